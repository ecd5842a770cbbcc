// SPDX-License-Identifier: LGPL-3.0-or-later
#include "linkfixture.h"
#include "testsupport.h"

#include <deviceaddress.h>
#include <machinesimulator.h>
#include <panelwindow.h>
#include <pltfile.h>
#include <replywatcher.h>

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QScopedPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTranslator>
#include <QtGui/QImage>
#include <QtTest/QtTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStatusBar>

using ZelSim::MachineSimulator;

namespace {

constexpr int TimeoutMs = 10000;
const QString TranslationsDir = QStringLiteral(ZEL_BINARY_DIR "/bin/translations");

// The bodies of the frames the machine received ("CMD;GET138;").
QList<QByteArray> bodies(const MachineSimulator &machine)
{
    QList<QByteArray> result;
    for (const QByteArray &frame : machine.receivedFrames()) {
        const QByteArray inner = frame.mid(1, frame.size() - 2);
        result << inner.mid(inner.indexOf(';') + 1);
    }
    return result;
}

// The panel over a device object of the real plugin, beside a simulated machine on loopback.
struct PanelFixture
{
    PanelFixture() : device(ZelTest::newModelDevice())
    {
        machine.listenTcp();
        if (device)
            window.reset(new PanelWindow(device.data()));
    }
    ~PanelFixture()
    {
        // The editors live in the window; it goes before the records that point at them.
        window.reset();
    }

    template<typename T> T *widget(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    QPushButton *button(const char *name) const { return widget<QPushButton>(name); }
    QString linkText() const { return widget<QLabel>("link")->text(); }
    QString statusText() const { return window->statusBar()->currentMessage(); }
    ZelDeviceProperty *record(const char *key) const { return device->property_ptr(key); }

    void click(const char *name) const { QTest::mouseClick(button(name), Qt::LeftButton); }
    void connectTo(const QString &address) const
    {
        widget<QLineEdit>("address")->setText(address);
        click("connect");
    }
    QString tcpAddress() const { return QStringLiteral("127.0.0.1:%1").arg(machine.tcpPort()); }

    MachineSimulator machine;
    QScopedPointer<ZelCommonInterface> device;
    QScopedPointer<PanelWindow> window;
};

QString writeJob(QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("job.plt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

} // namespace

class tst_Panel : public QObject
{
    Q_OBJECT
private slots:
    void screenshot_data();
    void screenshot();
    void address_data();
    void address();
    void pltFile_data();
    void pltFile();
    void replyWatcher_data();
    void replyWatcher();
    void translation_data();
    void translation();
    void actionsFollowTheLink();
    void readAndWrite_data();
    void readAndWrite();
    void retryAfterUsbError();
    void cutToTheEnd();
    void stopMidJob();
    void linkLostMidJob();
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

void tst_Panel::address_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("usb");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("refused");

    QTest::newRow("IPv4, default port")
        << " 192.168.1.20 " << false << "192.168.1.20" << 9100 << false;
    QTest::newRow("host name with port")
        << "cutter.local:9200" << false << "cutter.local" << 9200 << false;
    QTest::newRow("bracketed IPv6 with port") << "[::1]:9101" << false << "::1" << 9101 << false;
    QTest::newRow("bare IPv6") << "fe80::1" << false << "fe80::1" << 9100 << false;
    QTest::newRow("USB path") << "/dev/usb/lp0" << true << "/dev/usb/lp0" << 9100 << false;
    QTest::newRow("empty") << "  " << false << "" << 9100 << true;
    QTest::newRow("port 0") << "cutter:0" << false << "" << 0 << true;
    QTest::newRow("port 65536") << "cutter:65536" << false << "" << 65536 << true;
    QTest::newRow("port not a number") << "cutter:ab" << false << "" << 0 << true;
    QTest::newRow("port without host") << ":9100" << false << "" << 9100 << true;
    QTest::newRow("IPv6 without ]") << "[::1:9100" << false << "" << 9100 << true;
    QTest::newRow("text after ]") << "[::1]9100" << false << "" << 9100 << true;
}

void tst_Panel::address()
{
    QFETCH(QString, text);
    QFETCH(bool, usb);
    QFETCH(QString, target);
    QFETCH(int, port);
    QFETCH(bool, refused);

    const DeviceAddress address = DeviceAddress::parse(text);
    QCOMPARE(!address.error.isEmpty(), refused);
    if (refused)
        return;
    QCOMPARE(address.usb, usb);
    QCOMPARE(address.target, target);
    QCOMPARE(address.port, port);
}

void tst_Panel::pltFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");

    QTest::newRow("HP-GL with line breaks and a tab")
        << QByteArray("IN;\r\nPU0,0;\tPD400,0;\n") << QString();
    QTest::newRow("UTF-8 label") << QByteArray("IN;DT#;LBé#") << QString();
    QTest::newRow("empty") << QByteArray() << "job.plt is empty";
    QTest::newRow("blanks only") << QByteArray(" \r\n ") << "job.plt is empty";
    // An ETX between commands would end the frame early: the machine cuts half a job.
    QTest::newRow("ETX") << QByteArray("IN;PD0,0;\x03PD5,5;")
                         << "job.plt is not a PLT job (control byte 0x03 at offset 9)";
    QTest::newRow("STX") << QByteArray("\x02IN;")
                         << "job.plt is not a PLT job (control byte 0x02 at offset 0)";
    QTest::newRow("NUL") << QByteArray("IN;\0PD;", 7)
                         << "job.plt is not a PLT job (control byte 0x00 at offset 3)";
    QTest::newRow("not UTF-8") << QByteArray("IN;DT#;LB\xff#")
                               << "job.plt holds characters that the link cannot carry unchanged";
}

void tst_Panel::pltFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);

    QTemporaryDir dir;
    const QString path = writeJob(dir, bytes);
    QVERIFY(!path.isEmpty());
    const PltFile job = PltFile::read(path);
    QCOMPARE(job.error, error);
    if (error.isEmpty())
        QCOMPARE(job.text.toLocal8Bit(), bytes);
    else
        QVERIFY(job.text.isEmpty());
}

void tst_Panel::replyWatcher_data()
{
    QTest::addColumn<bool>("lastTime");
    QTest::addColumn<bool>("bytesArrive");
    QTest::addColumn<bool>("answered");

    QTest::newRow("bytes arrive") << true << true << true;
    QTest::newRow("nothing arrives") << true << false << false;
    QTest::newRow("no LAST_TIME record") << false << false << false;
}

void tst_Panel::replyWatcher()
{
    QFETCH(bool, lastTime);
    QFETCH(bool, bytesArrive);
    QFETCH(bool, answered);

    ZelTest::LinkDevice device;
    if (lastTime)
        ZelTest::addLinkRecords(&device);
    ReplyWatcher watcher(&device);
    QSignalSpy arrived(&watcher, &ReplyWatcher::arrived);
    QSignalSpy finished(&watcher, &ReplyWatcher::finished);
    QVERIFY(arrived.isValid() && finished.isValid());

    // The requests went out long ago, so a watcher that saw nothing gives up at once.
    const QDateTime sentAt = QDateTime::currentDateTime().addSecs(bytesArrive ? 0 : -60);
    watcher.start(sentAt);
    QVERIFY(watcher.isWaiting());
    if (bytesArrive) {
        device.property_ptr("LAST_TIME")->setValue(QDateTime::currentDateTime().addSecs(1));
        QVERIFY(arrived.wait(TimeoutMs));
    }
    QVERIFY(finished.count() == 1 || finished.wait(TimeoutMs));
    QCOMPARE(finished.first().first().toBool(), answered);
    QCOMPARE(arrived.isEmpty(), !bytesArrive);
    QVERIFY(!watcher.isWaiting());
}

void tst_Panel::translation_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("connect");
    QTest::addColumn<QString>("cut");

    QTest::newRow("ja_JP") << "ja_JP" << true << "接続"
                           << "ファイルをカット…";
    QTest::newRow("en_US: the source texts") << "en_US" << false << "Connect"
                                             << "Cut file…";
    QTest::newRow("de_DE: no file, English") << "de_DE" << false << "Connect"
                                             << "Cut file…";
}

void tst_Panel::translation()
{
    QFETCH(QString, locale);
    QFETCH(bool, loaded);
    QFETCH(QString, connect);
    QFETCH(QString, cut);

    QTranslator translator;
    QCOMPARE(PanelWindow::loadTranslation(translator, QLocale(locale), TranslationsDir), loaded);
    if (loaded)
        QVERIFY(QCoreApplication::installTranslator(&translator));
    PanelFixture panel;
    QCoreApplication::removeTranslator(&translator);
    QVERIFY(panel.window);
    QCOMPARE(panel.button("connect")->text(), connect);
    QCOMPARE(panel.button("cutFile")->text(), cut);
}

void tst_Panel::actionsFollowTheLink()
{
    PanelFixture panel;
    QVERIFY(panel.window);
    const QStringList names = {"connect", "readAll", "writeAll", "cutFile", "stop"};
    const auto enabled = [&panel, &names] {
        QStringList result;
        for (const QString &name : names) {
            if (panel.button(name.toLatin1().constData())->isEnabled())
                result << name;
        }
        return result;
    };
    QCOMPARE(enabled(), QStringList{"connect"});

    panel.connectTo(panel.tcpAddress());
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("TCP CONNECTED."), TimeoutMs);
    // Nothing was read yet: writing now would put the panel's defaults onto the machine.
    QCOMPARE(enabled(), (QStringList{"readAll", "cutFile", "stop"}));
    QVERIFY(panel.widget<QLineEdit>("address")->isReadOnly());

    panel.click("readAll");
    QTRY_VERIFY_WITH_TIMEOUT(panel.button("writeAll")->isEnabled(), TimeoutMs);

    panel.machine.dropLinks();
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("TCP DISCONNECTED."), TimeoutMs);
    QCOMPARE(enabled(), QStringList{"connect"});

    // Back on the link, the values must be read again before they can be written.
    panel.click("connect");
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("TCP CONNECTED."), TimeoutMs);
    QCOMPARE(enabled(), (QStringList{"readAll", "cutFile", "stop"}));
}

void tst_Panel::readAndWrite_data()
{
    QTest::addColumn<bool>("split");
    QTest::addColumn<bool>("garbage");
    QTest::addColumn<int>("delayMs");

    QTest::newRow("prompt machine") << false << false << 0;
    // Nothing comes back at once: the read waits for the first answer.
    QTest::newRow("slow machine") << false << false << 400;
    QTest::newRow("frames in pieces, junk between them") << true << true << 0;
}

void tst_Panel::readAndWrite()
{
    QFETCH(bool, split);
    QFETCH(bool, garbage);
    QFETCH(int, delayMs);

    PanelFixture panel;
    QVERIFY(panel.window);
    ZelSim::MachineFaults faults;
    faults.splitFrames = split;
    faults.garbage = garbage;
    faults.replyDelayMs = delayMs;
    panel.machine.setFaults(faults);
    panel.machine.setCmdValue(138, QStringLiteral("300"));
    // A pressure that its editor's scale does not bring back whole (100 shows 316, which
    // reads back as 99), and a cutting quality whose answers the device object drops.
    panel.machine.setCmdValue(2, QStringLiteral("100"));
    panel.machine.setCmdValue(27, QStringLiteral("2"));
    panel.machine.setMachineInfo({"Zel-KT9000View", "M-0042", "PCB-7", "v3", "2.1.0", "CFG-9"});
    panel.connectTo(panel.tcpAddress());
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("TCP CONNECTED."), TimeoutMs);

    panel.click("readAll");
    QTRY_VERIFY_WITH_TIMEOUT(panel.button("writeAll")->isEnabled(), TimeoutMs);
    const QList<QByteArray> sent = bodies(panel.machine);
    QVERIFY2(sent.contains("CMD;GET138;"), sent.join(' ').constData());
    QVERIFY2(sent.contains("CCMD;2;"), sent.join(' ').constData());
    QCOMPARE(panel.statusText(), QStringLiteral("Parameters read"));

    // The editors show the machine's values, the machine information included.
    QCOMPARE(panel.widget<QSpinBox>("FEED_SPEED")->value(), 300);
    QCOMPARE(panel.widget<QLineEdit>("DEVICE_ID")->text(), QStringLiteral("M-0042"));
    QCOMPARE(panel.widget<QLineEdit>("PCB_ID")->text(), QStringLiteral("PCB-7"));
    QCOMPARE(panel.widget<QLineEdit>("PCB_VERSION")->text(), QStringLiteral("v3"));
    QCOMPARE(panel.widget<QLineEdit>("FIRMWARE")->text(), QStringLiteral("2.1.0"));
    QCOMPARE(panel.widget<QLabel>("DEVICE_CONFIG_NO")->text(), QStringLiteral("CFG-9"));
    // Machine identity is shown, not edited.
    QVERIFY(panel.widget<QLineEdit>("DEVICE_ID")->isReadOnly());

    panel.machine.clearReceivedFrames();
    panel.widget<QSpinBox>("FEED_SPEED")->setValue(250);
    panel.click("writeAll");
    QTRY_COMPARE_WITH_TIMEOUT(panel.machine.cmdValue(138), QStringLiteral("250"), TimeoutMs);
    QCOMPARE(panel.statusText(), QStringLiteral("Parameters written: 1"));
    // Only the changed parameter goes out: nothing untouched, no machine information.
    QList<QByteArray> writes;
    for (const QByteArray &body : bodies(panel.machine)) {
        if (!body.startsWith("CMD;GET") && body != "CCMD;1010;")
            writes << body;
    }
    QCOMPARE(writes, QList<QByteArray>{"CMD;SET138:250;"});
    QCOMPARE(panel.machine.cmdValue(2), QStringLiteral("100"));
    QCOMPARE(panel.machine.cmdValue(27), QStringLiteral("2"));

    panel.click("writeAll");
    QCOMPARE(panel.statusText(), QStringLiteral("Nothing to write: no parameter was changed"));
}

void tst_Panel::retryAfterUsbError()
{
    PanelFixture panel;
    QVERIFY(panel.window);
    QTemporaryDir dir;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("UsbOperate")));
    panel.connectTo(dir.filePath(QStringLiteral("lp0")));
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("USB ERROR."), TimeoutMs);
    QVERIFY(panel.button("connect")->isEnabled());

    // The operator corrects the address: the panel goes there, not to the USB path again.
    panel.connectTo(panel.tcpAddress());
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("TCP CONNECTED."), TimeoutMs);
    QVERIFY(!panel.record("USB"));
}

void tst_Panel::cutToTheEnd()
{
    PanelFixture panel;
    QVERIFY(panel.window);
    panel.machine.setJobTiming(5, 4);
    QSignalSpy finished(&panel.machine, &MachineSimulator::jobFinished);
    panel.connectTo(panel.tcpAddress());
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("TCP CONNECTED."), TimeoutMs);

    QTemporaryDir dir;
    const QByteArray plt("IN;PU0,0;PD400,0;PD400,400;PU;");
    const QString path = writeJob(dir, plt);
    panel.widget<QSpinBox>("copies")->setValue(2);
    panel.window->cutFile(path);
    QVERIFY(!panel.button("cutFile")->isEnabled());
    QVERIFY(!panel.widget<QSpinBox>("copies")->isEnabled());

    QTRY_COMPARE_WITH_TIMEOUT(panel.widget<QProgressBar>("progress")->value(), 100, TimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(panel.widget<QLabel>("copiesDone")->text(),
                              QStringLiteral("2 of 2 copies"), TimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(panel.button("cutFile")->isEnabled(), TimeoutMs);
    QVERIFY2(panel.statusText().startsWith(QStringLiteral("Finished ")),
             qPrintable(panel.statusText()));
    QVERIFY(finished.count() == 1 || finished.wait(TimeoutMs));

    const QList<QByteArray> sent = bodies(panel.machine);
    const int copies = sent.indexOf("CMD;NUM:2;");
    QVERIFY2(copies >= 0, sent.join(' ').constData());
    QCOMPARE(sent.value(copies + 1), "PLT;" + plt);
    // The job was ended here once the machine reported its last copy.
    QVERIFY(panel.record("TASK_START_TIME")->value().toDateTime().isNull());
}

void tst_Panel::stopMidJob()
{
    PanelFixture panel;
    QVERIFY(panel.window);
    panel.machine.setJobTiming(50, 1000);
    panel.connectTo(panel.tcpAddress());
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("TCP CONNECTED."), TimeoutMs);
    QTemporaryDir dir;
    panel.window->cutFile(writeJob(dir, "IN;PU0,0;PD400,0;"));
    QTRY_VERIFY_WITH_TIMEOUT(panel.statusText().contains(QStringLiteral("0 of 1 copies")),
                             TimeoutMs);

    QSignalSpy finished(&panel.machine, &MachineSimulator::jobFinished);
    panel.click("stop");
    QVERIFY(finished.wait(TimeoutMs));
    QVERIFY(bodies(panel.machine).contains("CMD;SET125:2;"));
    QVERIFY(panel.record("TASK_START_TIME")->value().toDateTime().isNull());
    QVERIFY(panel.button("cutFile")->isEnabled());
    QVERIFY(panel.widget<QProgressBar>("progress")->value() < 100);
}

void tst_Panel::linkLostMidJob()
{
    PanelFixture panel;
    QVERIFY(panel.window);
    panel.machine.setJobTiming(50, 1000);
    panel.connectTo(panel.tcpAddress());
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("TCP CONNECTED."), TimeoutMs);
    QTemporaryDir dir;
    panel.window->cutFile(writeJob(dir, "IN;PU0,0;PD400,0;"));
    QTRY_VERIFY_WITH_TIMEOUT(panel.statusText().contains(QStringLiteral("0 of 1 copies")),
                             TimeoutMs);

    panel.machine.dropLinks();
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("TCP DISCONNECTED."), TimeoutMs);
    QVERIFY(panel.statusText().contains(QStringLiteral("the machine may still be cutting")));
    // The job can still be ended here, but no new one can start.
    QVERIFY(panel.button("stop")->isEnabled());
    QVERIFY(!panel.button("cutFile")->isEnabled());

    panel.click("stop");
    QVERIFY(panel.statusText().contains(QStringLiteral("the machine did not get the stop")));
    QVERIFY(panel.record("TASK_START_TIME")->value().toDateTime().isNull());
    QVERIFY(!panel.button("stop")->isEnabled());
    QVERIFY(panel.widget<QSpinBox>("copies")->isEnabled());
}

QTEST_MAIN(tst_Panel)
#include "tst_panel.moc"
