// SPDX-License-Identifier: LGPL-3.0-or-later
#include "testsupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTranslator>
#include <QtTest/QtTest>

namespace {

using Builder = void (ZelCommonInterface::*)(ZelDeviceInterface *);

// Pointers to member functions, so collectSources() can run each builder on a device of its own. A
// builder left out of this table also drops out of the translation check, unless its texts turn up
// elsewhere.
const Builder allBuilders[] = {
    &ZelCommonInterface::init157,           &ZelCommonInterface::feed_157,
    &ZelCommonInterface::sp1_157,           &ZelCommonInterface::sp2_157,
    &ZelCommonInterface::camera_offset_157, &ZelCommonInterface::tool_space_157,
    &ZelCommonInterface::work_area_157,     &ZelCommonInterface::scale_157,
    &ZelCommonInterface::move_157,          &ZelCommonInterface::info_157,
    &ZelCommonInterface::init437,           &ZelCommonInterface::info_437,
    &ZelCommonInterface::camera_offset_437, &ZelCommonInterface::scale_437,
    &ZelCommonInterface::work_area_437,
};

// The files are taken from the build tree: "ja_JP" gives
// .../bin/translations/Zel-KT9000View_ja_JP.qm. Existence is not checked, and the row with "xx_XX"
// relies on that.
QString qmFile(const QString &language)
{
    return QStringLiteral(ZEL_BINARY_DIR "/bin/translations/Zel-KT9000View_%1.qm").arg(language);
}

// Looks for one UTF-16 unit in the range 0x4E00 to 0x9FFF. Kana lie outside it but kanji lie
// inside, so the result can't tell Chinese from Japanese. Empty text gives false.
bool hasChineseCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    }
    return false;
}

// One lookup key for QTranslator::translate(). Both parts are UTF-8 bytes and must match the
// source exactly, leading blanks included.
struct Source
{
    QByteArray context;
    QByteArray text;
};

// Every translated text of the system in its source form, read off records built while no
// translator is installed, plus the texts that other operations create later.
QList<Source> collectSources()
{
    QList<Source> sources = {
        {"ZelDeviceInterface", "USB"},
        {"ZelDeviceInterface", "TCP"},
        {"ZelCommonInterface", "USB 地址"},
        {"ZelCommonInterface", "IP 地址"},
        {"ZelCommonInterface", "当前任务"},
        {"ZelKT9000View", "主动转刀自送料平板机"},
        {"ZelKT9000View", "名称"},
        {"ZelKT9000View", "背切"},
        {"ZelKT9000View", "   关"},
        {"ZelKT9000View", "   开"},
        {"ZelFamily437Reference", "命令族437参考机型"},
        {"ZelFamily437Reference", "名称"},
        {"ZelFamily437Reference", "机器信息"},
    };
    for (const Builder builder : allBuilders) {
        // A fresh device for each builder keeps the records of earlier builders from being
        // collected again.
        ZelCommonInterface device;
        (device.*builder)(&device);
        // Each builder leaves its records as dynamic properties, so their names serve as the keys
        // for property_ptr(). The loop counts on a record behind every name.
        for (const QByteArray &key : device.dynamicPropertyNames()) {
            ZelDeviceProperty *record = device.property_ptr(key.constData());
            if (!record->label().isEmpty())
                sources.append({"ZelCommonInterface", record->label().toUtf8()});
            // Only these two units are collected. A further unit that needs translating has to be
            // added here, or the check will not see it.
            if (record->uint() == QStringLiteral("份") || record->uint() == QStringLiteral("秒"))
                sources.append({"ZelCommonInterface", record->uint().toUtf8()});
            const QJsonObject descriptor = record->property("WIDGET").toJsonObject();
            const QString option = descriptor.value(QLatin1String("option")).toString();
            // The items are translated one by one, so the list is split: "   速度优先;   平衡;   精度优先"
            // gives three sources, each still with its three blanks. Without the test for empty,
            // split() would add an empty item.
            if (!option.isEmpty()) {
                for (const QString &item : option.split(QLatin1Char(';')))
                    sources.append({"ZelCommonInterface", item.toUtf8()});
            }
        }
    }
    // Texts shared by several records stay in the list more than once, which merely repeats their
    // lookup.
    return sources;
}

} // namespace

// Checks the translation files at three levels: the files themselves against all collected source
// texts, records built under a translator the test installs, and model devices whose plugin has to
// bring its own. The sources are collected once in initTestCase(), since they must be read while
// texts still appear untranslated. The last test goes further and runs a separate program in a
// temporary prefix, to see which copy of a file is picked.
class tst_Translation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyTextIsTranslated_data();
    void everyTextIsTranslated();
    void labelsFollowTheInstalledTranslator_data();
    void labelsFollowTheInstalledTranslator();
    void modelDeviceOnAnEnglishSystem_data();
    void modelDeviceOnAnEnglishSystem();
    void foundWhereInstalled_data();
    void foundWhereInstalled();

private:
    QList<Source> m_sources;
};

// The comparison guards the collection below: with a translator active, the records would hold
// translated labels, and these would then be looked up as if they were sources.
void tst_Translation::initTestCase()
{
    // Before the plugin is loaded, so no translator is installed yet.
    QCOMPARE(QCoreApplication::translate("ZelCommonInterface", "切割质量"),
             QStringLiteral("切割质量"));
    m_sources = collectSources();
    QVERIFY(!m_sources.isEmpty());
}

void tst_Translation::everyTextIsTranslated_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "en_US";
    QTest::newRow("Japanese") << "ja_JP";
}

// Queries the translator directly without installing it, so the result does not depend on the
// system locale or on what else is installed.
void tst_Translation::everyTextIsTranslated()
{
    QFETCH(QString, language);
    QTranslator translator;
    QVERIFY2(translator.load(qmFile(language)), qPrintable(qmFile(language)));

    QStringList missing;
    // Failures are gathered rather than stopping at the first, so one run names every text that
    // still needs work.
    for (const Source &source : qAsConst(m_sources)) {
        const QString translated = translator.translate(source.context, source.text);
        // Option items carry their indentation in the text. "   关" may become "   Off" but not
        // "Off", which would lose its place in the list.
        const bool blanksKept
            = translated.startsWith(QLatin1Char(' ')) == source.text.startsWith(' ');
        // An empty result means that the file has no entry for this context and text. The search
        // for Chinese characters is limited to English, because a correct Japanese text such as
        // "カット品質" contains them too.
        if (translated.isEmpty() || !blanksKept
            || (language == QLatin1String("en_US") && hasChineseCharacter(translated)))
            missing.append(QString::fromUtf8(source.context + ' ' + source.text));
    }
    QCOMPARE(missing, QStringList());
}

void tst_Translation::labelsFollowTheInstalledTranslator_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("option");

    // The option column holds the whole joined list, although the translation file knows only its
    // single items.
    QTest::newRow("English") << qmFile("en_US") << "Cutting quality"
                             << "s"
                             << "   Speed first;   Balanced;   Precision first";
    QTest::newRow("Japanese") << qmFile("ja_JP") << "カット品質"
                              << "秒"
                              << "   速度優先;   バランス;   精度優先";
    // No such file exists, so loading fails and the translator stays empty. The labels must then
    // fall back to the source text instead of becoming blank.
    QTest::newRow("missing file keeps the source") << qmFile("xx_XX") << "切割质量"
                                                   << "秒"
                                                   << "   速度优先;   平衡;   精度优先";
}

void tst_Translation::labelsFollowTheInstalledTranslator()
{
    QFETCH(QString, file);
    QFETCH(QString, label);
    QFETCH(QString, unit);
    QFETCH(QString, option);

    QTranslator translator;
    // For "xx_XX" both sides are false and the test goes on. For a file that exists, loading has
    // to succeed.
    QCOMPARE(translator.load(file), QFileInfo::exists(file));
    // The translator must be in place before init157() builds the records and is removed before
    // they are read. Translated text seen afterwards therefore was fixed while building, not
    // looked up on reading.
    QCoreApplication::installTranslator(&translator);
    ZelCommonInterface device;
    device.init157(&device);
    QCoreApplication::removeTranslator(&translator);

    ZelDeviceProperty *quality = device.property_ptr("WORK_MODE");
    QCOMPARE(quality->label(), label);
    QCOMPARE(quality->property("WIDGET").toJsonObject().value("option").toString(), option);
    QCOMPARE(device.property_ptr("HEARTBEAT")->uint(), unit);
}

void tst_Translation::modelDeviceOnAnEnglishSystem_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("what"); // "label", "value" or "option"
    QTest::addColumn<QString>("english");

    const QString kt = ZelTest::kt9000ViewPlugin;
    const QString f437 = ZelTest::family437Plugin;
    QTest::newRow("KT9000View name label") << kt << QByteArray("DEVICE_MODEL_NAME") << "label"
                                           << "Name";
    QTest::newRow("KT9000View description")
        << kt << QByteArray("DEVICE_MODEL_NAME") << "value"
        << "Flatbed cutter with active rotary knife and automatic feeding";
    // The two items come from the model's own context, where they are stored as "   关" and "   开".
    QTest::newRow("KT9000View back cut options") << kt << QByteArray("BACK_CUT") << "option"
                                                 << "   Off;   On";
    QTest::newRow("KT9000View catalogue label") << kt << QByteArray("FEED") << "label"
                                                << "Feeding";
    QTest::newRow("family 437 description") << f437 << QByteArray("DEVICE_MODEL_NAME") << "value"
                                            << "Command family 437 reference model";
    QTest::newRow("family 437 identity group") << f437 << QByteArray("DEVICE_INFO") << "label"
                                               << "Machine information";
    // The library's texts come with the model's own.
    QTest::newRow("family 437 catalogue label") << f437 << QByteArray("WORK_MODE") << "label"
                                                << "Cutting quality";
}

// No translator is installed here by the test, so English text can only come from what creating
// the model device sets up.
void tst_Translation::modelDeviceOnAnEnglishSystem()
{
    QFETCH(QString, plugin);
    QFETCH(QByteArray, key);
    QFETCH(QString, what);
    QFETCH(QString, english);
    // These two locales would not lead to English. Any other one is expected to, as the check of
    // languageCode() shows.
    if (QLocale::system().name() == QLatin1String("zh_CN")
        || QLocale::system().name() == QLatin1String("ja_JP"))
        QSKIP("needs a system locale other than Chinese or Japanese (the tests set LC_ALL)");
    // The temporary from toUtf8() lives until the end of this statement, so its pointer is valid
    // during the call. The scoped pointer deletes the device on each way out, failed checks
    // included.
    QScopedPointer<ZelCommonInterface> device(ZelTest::newModelDevice(plugin.toUtf8().constData()));
    QVERIFY(device);
    QCOMPARE(device->languageCode(), QStringLiteral("en_US"));
    ZelDeviceProperty *record = device->property_ptr(key.constData());
    QVERIFY(record);
    // Anything other than "label" and "value" is read as an option list, so a misspelt word in the
    // data ends up in the last branch.
    const QString shown = what == QLatin1String("label") ? record->label()
        : what == QLatin1String("value")
        ? record->value().toString()
        : record->property("WIDGET").toJsonObject().value(QLatin1String("option")).toString();
    QCOMPARE(shown, english);
}

void tst_Translation::foundWhereInstalled_data()
{
    // Which copies of the English file a prefix laid out as installed holds.
    QTest::addColumn<bool>("besideExecutable");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("label");

    // The label tells which copy was loaded: "Status" is the English file, "状態" the Japanese one,
    // and "状态" the untranslated source.
    QTest::newRow("installed with the SDK only") << false << true << "Status";
    // Beside the executable, the Japanese file stands under the English name: it must win.
    QTest::newRow("beside the executable first") << true << true << "状態";
    QTest::newRow("nowhere: source text") << false << false << "状态";
}

// A host in a prefix of its own, run from another folder under an English locale: the plugin
// finds the translations installed with it, relative to its own file.
void tst_Translation::foundWhereInstalled()
{
    QFETCH(bool, besideExecutable);
    QFETCH(bool, installed);
    QFETCH(QString, label);

    QTemporaryDir prefix;
    // Serves as the working directory and stays empty, so a search relative to the current folder
    // finds nothing.
    QTemporaryDir elsewhere;
    QVERIFY(prefix.isValid() && elsewhere.isValid());
    const QDir root(prefix.path());
    // Copies a file under its own name into a folder below the prefix, creating the folder when
    // needed. QFile::copy() does not overwrite, so placing the same file twice returns false.
    const auto place = [&root](const QString &from, const QString &folder) {
        return root.mkpath(folder)
            && QFile::copy(from,
                           root.filePath(folder + QLatin1Char('/') + QFileInfo(from).fileName()));
    };
    const QString probe = QStringLiteral(ZEL_BINARY_DIR "/bin/zel-translation-probe");
    QVERIFY(place(probe, QStringLiteral("bin")));
    QVERIFY(place(ZelTest::kt9000ViewPlugin, QStringLiteral(ZEL_PLUGIN_INSTALL_DIR)));
    if (installed)
        QVERIFY(
            place(qmFile(QStringLiteral("en_US")), QStringLiteral(ZEL_TRANSLATIONS_INSTALL_DIR)));
    // Copied directly, because place() would keep the name and here the Japanese file has to take
    // the English one.
    if (besideExecutable) {
        QVERIFY(root.mkpath(QStringLiteral("bin/translations")));
        QVERIFY(
            QFile::copy(qmFile(QStringLiteral("ja_JP")),
                        root.filePath(QStringLiteral("bin/translations/Zel-KT9000View_en_US.qm"))));
    }

    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides LANG and the other LC_ variables, so the host runs in English whatever
    // locale the tests were started with.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    // Only the program and the plugin are copied, so the shared libraries are still taken from the
    // build tree.
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(ZEL_BINARY_DIR "/lib"));
    host.setProcessEnvironment(environment);
    host.setWorkingDirectory(elsewhere.path());
    // The plugin is passed by its path inside the prefix. The copy in the build tree has other
    // folders around it and would make the result meaningless.
    const QString plugin = root.filePath(QStringLiteral(ZEL_PLUGIN_INSTALL_DIR "/")
                                         + QFileInfo(ZelTest::kt9000ViewPlugin).fileName());
    host.start(root.filePath(QStringLiteral("bin/zel-translation-probe")), {plugin});
    // Also returns false when the program could not be started, so the exit code is looked at only
    // after a real run.
    QVERIFY(host.waitForFinished(60000));
    QCOMPARE(host.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(host.readAllStandardOutput()).trimmed(), label);
}

QTEST_MAIN(tst_Translation)
#include "tst_translation.moc"
