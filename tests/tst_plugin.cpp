// SPDX-License-Identifier: LGPL-3.0-or-later
#include "testsupport.h"

#include <QtCore/QJsonArray>
#include <QtCore/QPluginLoader>
#include <QtCore/QProcess>
#include <QtCore/QTextStream>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>

namespace {

// Counts the LanguageChange events the application receives: one for every non-empty
// translator installed and for every translator removed.
class LanguageChanges : public QObject
{
public:
    // The filter needs an existing application object, so create a counter only after
    // `QApplication`. Qt delivers LanguageChange synchronously while a translator is installed or
    // removed, so the count is current as soon as that call returns.
    LanguageChanges() { QCoreApplication::instance()->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A filter on the application object also sees events bound for other objects, and
        // `QApplication` passes LanguageChange on to top-level widgets. Without the check on the
        // receiver, one translator change could count several times.
        if (watched == QCoreApplication::instance() && event->type() == QEvent::LanguageChange)
            ++count;
        // False lets the event continue to its receiver; the counter only observes.
        return false;
    }
    int count = 0;
};

// The folder sits beside the test executable and has no trailing slash, so callers add their own.
QString translationFolder()
{
    return QCoreApplication::applicationDirPath() + QLatin1String("/translations");
}

} // namespace

// Checks the plugin's metadata, the lifetime of its root object, the independence of the device
// objects it builds, and the choice of translator by locale. Slots run in declaration order and
// share one loader, yet none relies on a root from an earlier slot: each asks for the instance
// again, and Qt builds a new root if the last one was deleted.
class tst_Plugin : public QObject
{
    Q_OBJECT
private slots:
    void metaData();
    void rootIsTheDeviceInterface();
    void sameRootWhileAlive();
    void newRootAfterDelete();
    void deviceObjectsAreIndependent();
    void everyModelLoadsByTheInterfaceId_data();
    void everyModelLoadsByTheInterfaceId();
    void translatorFollowsTheLanguageCode_data();
    void translatorFollowsTheLanguageCode();

private:
    QPluginLoader m_loader{QStringLiteral(ZEL_PLUGIN_FILE)};
};

void tst_Plugin::metaData()
{
    // Qt can read the metadata without creating the root object, so this check does not depend on
    // a successful load.
    const QJsonObject data = m_loader.metaData();
    QCOMPARE(data.value(QStringLiteral("IID")).toString(),
             QStringLiteral("org.qt-project.Qt.QGenericPluginFactoryInterface"));
    QCOMPARE(data.value(QStringLiteral("className")).toString(), QStringLiteral("ZelKT9000View"));
    QCOMPARE(data.value(QStringLiteral("MetaData")).toObject(),
             QJsonObject({{QStringLiteral("Keys"), QJsonArray()}}));
}

void tst_Plugin::rootIsTheDeviceInterface()
{
    QObject *root = m_loader.instance();
    QVERIFY2(root, qPrintable(m_loader.errorString()));
    QCOMPARE(root->metaObject()->className(), "ZelKT9000View");
    QVERIFY(root->qt_metacast("Tessel.corvo.zeldeviceinterface"));
    auto *device = qobject_cast<ZelDeviceInterface *>(root);
    QVERIFY(device);
    QCOMPARE(device->icon(), 58916);
    QVERIFY(!root->parent());
}

void tst_Plugin::sameRootWhileAlive()
{
    QObject *root = m_loader.instance();
    QVERIFY(root);
    QCOMPARE(m_loader.instance(), root);
    QPluginLoader other(QStringLiteral(ZEL_PLUGIN_FILE));
    // Qt keeps one root object per loaded library, not per loader, so a second loader on the same
    // file returns the same pointer.
    QCOMPARE(other.instance(), root);
}

void tst_Plugin::newRootAfterDelete()
{
    QPointer<QObject> root = m_loader.instance();
    QVERIFY(root);
    // Created after the root exists, so the root's own installation is not counted and the
    // deletion below accounts for the single event.
    LanguageChanges changes;
    delete root.data();
    QVERIFY(!root);
    // Its translator left the application with it.
    QCOMPARE(changes.count, 1);

    QPointer<QObject> fresh = m_loader.instance();
    QVERIFY(fresh);
    QVERIFY(qobject_cast<ZelDeviceInterface *>(fresh));
    QCOMPARE(m_loader.instance(), fresh.data());
}

void tst_Plugin::deviceObjectsAreIndependent()
{
    auto *root = qobject_cast<ZelDeviceInterface *>(m_loader.instance());
    QVERIFY(root);
    QScopedPointer<ZelDeviceInterface> first(root->initInstance());
    QScopedPointer<ZelDeviceInterface> second(root->initInstance());
    QVERIFY(first);
    QVERIFY(second);
    QVERIFY(first != second);
    // The scoped pointers own these objects. A parent would be a second owner that could delete
    // them as well.
    QVERIFY(!first->parent());
    QCOMPARE(first->icon(), 58916);
    QCOMPARE(second->icon(), 58916);

    // Deleting the root leaves the device objects alive.
    QPointer<ZelDeviceInterface> alive(first.data());
    // The library stays loaded after this, so the code behind both device objects remains valid.
    // Only the root goes, and the next `instance()` call makes another.
    delete root;
    QVERIFY(alive);
    QCOMPARE(first->icon(), 58916);
}

void tst_Plugin::everyModelLoadsByTheInterfaceId_data()
{
    // Columns must be declared before rows, and each row must supply its values in this order and
    // with these types.
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QByteArray>("familyKey"); // a key only that model's command family has
    QTest::addColumn<int>("icon");
    QTest::newRow("Zel-KT9000View")
        << ZelTest::kt9000ViewPlugin << "ZelKT9000View" << QByteArray("HEARTBEAT") << 58916;
    QTest::newRow("family 437 reference")
        << ZelTest::family437Plugin << "ZelFamily437Reference" << QByteArray("DEVICE_STATUS") << 0;
}

// Each model plugin carries the same metadata form, and its root object and device objects
// are device interfaces of its own class, built from its own command family.
void tst_Plugin::everyModelLoadsByTheInterfaceId()
{
    QFETCH(QString, plugin);
    QFETCH(QString, className);
    QFETCH(QByteArray, familyKey);
    QFETCH(int, icon);
    QPluginLoader loader(plugin);
    const QJsonObject data = loader.metaData();
    QCOMPARE(data.value(QStringLiteral("IID")).toString(),
             QStringLiteral("org.qt-project.Qt.QGenericPluginFactoryInterface"));
    QCOMPARE(data.value(QStringLiteral("className")).toString(), className);
    QCOMPARE(data.value(QStringLiteral("MetaData")).toObject(),
             QJsonObject({{QStringLiteral("Keys"), QJsonArray()}}));

    QObject *instance = loader.instance();
    QVERIFY2(instance, qPrintable(loader.errorString()));
    auto *root = qobject_cast<ZelDeviceInterface *>(instance);
    QVERIFY(root);
    QVERIFY(instance->qt_metacast("Tessel.corvo.zeldeviceinterface"));
    QScopedPointer<ZelDeviceInterface> device(root->initInstance());
    QVERIFY(device);
    // If `initInstance()` handed back the root itself, the scoped pointer would delete the
    // plugin's shared instance.
    QVERIFY(device.data() != root);
    QCOMPARE(QString::fromLatin1(device->metaObject()->className()), className);
    QVERIFY(device->property_ptr(familyKey.constData()));
    QCOMPARE(device->icon(), icon);
}

void tst_Plugin::translatorFollowsTheLanguageCode_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("code");

    QTest::newRow("ja_JP") << "ja_JP.UTF-8"
                           << "ja_JP";
    // The expected code is empty here, so the file looked for is `Zel-KT9000View_.qm`.
    QTest::newRow("zh_CN, no translation file") << "zh_CN.UTF-8"
                                                << "";
    // British English and German both expect en_US, which covers the fallback for locales without
    // a code of their own.
    QTest::newRow("en_GB") << "en_GB.UTF-8"
                           << "en_US";
    QTest::newRow("de_DE") << "de_DE.UTF-8"
                           << "en_US";
}

void tst_Plugin::translatorFollowsTheLanguageCode()
{
    QFETCH(QString, locale);
    QFETCH(QString, code);

    // The system locale is read once per process: probe it in a child process.
    QProcess probe;
    // Starting from the parent's environment keeps settings such as library paths. LC_ALL then
    // overrides LANG and the other LC_ variables.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), locale);
    // Only the presence of this variable is tested in `main()`; its value is not read.
    environment.insert(QStringLiteral("ZEL_LANGUAGE_PROBE"), QStringLiteral("1"));
    probe.setProcessEnvironment(environment);
    probe.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(probe.waitForFinished(60000));
    QCOMPARE(probe.exitCode(), 0);
    // Only the last line counts, so earlier output from the child does no harm. Empty fields are
    // kept: a report beginning `|empty|removed|` still splits into four parts, the first being the
    // empty code.
    const QStringList report = QString::fromUtf8(probe.readAllStandardOutput())
                                   .trimmed()
                                   .split(QLatin1Char('\n'))
                                   .last()
                                   .split(QLatin1Char('|'));
    QCOMPARE(report.size(), 4);

    QCOMPARE(report.at(0), code);
    // The expectation comes from the files on disk, so the test holds whether or not the
    // translations were built.
    const bool present
        = QFile::exists(translationFolder() + QStringLiteral("/Zel-KT9000View_%1.qm").arg(code));
    // A translator that loaded announces itself when installed.
    QCOMPARE(report.at(1), present ? QStringLiteral("loaded") : QStringLiteral("empty"));
    // Loaded or not, it was installed: it leaves the application with its device object.
    QCOMPARE(report.at(2), QStringLiteral("removed"));
    // With no translation found, `translate()` returns its source text unchanged.
    if (!present)
        QCOMPARE(report.at(3), QStringLiteral("主动转刀自送料平板机"));
}

namespace {

// In the child process: build one device object and report what its translator did.
int probeLanguage()
{
    QPluginLoader loader(QStringLiteral(ZEL_PLUGIN_FILE));
    auto *root = qobject_cast<ZelCommonInterface *>(loader.instance());
    if (!root)
        return 1;
    // Counting starts after the root is loaded, so only the device object's translator is
    // measured.
    LanguageChanges changes;
    QScopedPointer<ZelDeviceInterface> device(root->initInstance());
    const bool loaded = changes.count == 1;
    const QString text = QCoreApplication::translate("ZelKT9000View", "主动转刀自送料平板机");
    // Without this reset, a loaded translator would reach 2 after its removal, one event for each
    // step, and be reported as kept.
    changes.count = 0;
    device.reset();
    // The root is still alive to give its language code. The temporary stream flushes when it is
    // destroyed at the end of the statement, before the process exits.
    QTextStream(stdout) << root->languageCode() << '|' << (loaded ? "loaded" : "empty") << '|'
                        << (changes.count == 1 ? "removed" : "kept") << '|' << text << '\n';
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The child runs this same executable, so this branch must come before the tests; otherwise
    // the child would run the suite and start probes of its own.
    if (qEnvironmentVariableIsSet("ZEL_LANGUAGE_PROBE"))
        return probeLanguage();
    tst_Plugin test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_plugin.moc"
