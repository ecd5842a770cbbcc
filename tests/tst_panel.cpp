// SPDX-License-Identifier: LGPL-3.0-or-later
#include "testsupport.h"

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QtTest>

class tst_Panel : public QObject
{
    Q_OBJECT
private slots:
    void screenshot_data();
    void screenshot();
};

void tst_Panel::screenshot_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("ownPlugin");
    QTest::addColumn<bool>("badPlugin");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("English, plugin beside the executable") << "en_US.UTF-8" << false << false << 0;
    QTest::newRow("Japanese, --plugin") << "ja_JP.UTF-8" << true << false << 0;
    QTest::newRow("plugin that does not load") << "C.UTF-8" << true << true << 2;
}

void tst_Panel::screenshot()
{
    QFETCH(QString, locale);
    QFETCH(bool, ownPlugin);
    QFETCH(bool, badPlugin);
    QFETCH(int, exitCode);

    const QString panel = QStringLiteral(ZEL_BINARY_DIR "/bin/zel-panel");
    if (!QFileInfo::exists(panel))
        QSKIP("zel-panel is not built (ZEL_BUILD_TOOLS is off)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("panel.png"));

    QStringList arguments = {QStringLiteral("--screenshot"), file};
    if (ownPlugin)
        arguments << QStringLiteral("--plugin")
                  << (badPlugin ? dir.filePath(QStringLiteral("missing.so"))
                                : QStringLiteral(ZEL_PLUGIN_FILE));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LC_ALL"), locale);
    environment.insert(QStringLiteral("LANG"), locale);
    process.setProcessEnvironment(environment);
    process.start(panel, arguments);
    QVERIFY2(process.waitForFinished(60000), qPrintable(process.errorString()));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);

    if (exitCode != 0) {
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(process.readAllStandardError().contains("cannot load the device plugin"));
        return;
    }
    const QImage image(file, "PNG");
    QVERIFY(!image.isNull());
    QVERIFY(image.width() >= 1000 && image.height() >= 600);
}

QTEST_MAIN(tst_Panel)
#include "tst_panel.moc"
