// SPDX-License-Identifier: LGPL-3.0-or-later
#include "linkfixture.h"
#include "testsupport.h"

#include <deviceaddress.h>
#include <machinesimulator.h>
#include <panelwindow.h>
#include <pltfile.h>
#include <sideswidget.h>

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QScopedPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTranslator>
#include <QtGui/QImage>
#include <QtTest/QtTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QStyle>

#include <programrun.h>

using ZelSim::MachineSimulator;

namespace {

// Drives the panel window, and in some tests the built zel-panel program, against a simulated
// machine on loopback, then compares what the widgets show with the frames the machine recorded.
// An in-process test builds a PanelFixture, connects through the address field and the Connect
// button, and waits for the link text before it reads, writes or cuts. Simulator and test share
// one event loop, so a wait for the machine has to keep that loop running; a blocking wait would
// stop the answers too. Tests of the program start a separate process and judge it by exit code,
// error output and, where a machine is involved, the frames that arrived.
constexpr int TimeoutMs = 10000;
// ZEL_BINARY_DIR has to be defined as a string literal: the path is joined to it by the compiler,
// inside QStringLiteral.
const QString TranslationsDir = QStringLiteral(ZEL_BINARY_DIR "/bin/translations");

// The bodies of the frames the machine received ("CMD;GET138;").
QList<QByteArray> bodies(const MachineSimulator &machine)
{
    // Works in two cuts: the first and last byte of the frame go, then the first field with its
    // semicolon. An inside of "x;CMD;GET138;" leaves "CMD;GET138;". With no semicolon indexOf()
    // gives -1, and mid(0) keeps the whole inside. The order of arrival is kept, which cutToTheEnd
    // relies on to find the job right behind its number of copies.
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
    // The window is built only if the plugin gave a device object. Otherwise it stays null, so a
    // test that uses the window checks panel.window first; the helpers below dereference it
    // without a check.
    PanelFixture() : device(ZelTest::newModelDevice())
    {
        // Listening starts here because tcpAddress() needs the port the simulator was given.
        machine.listenTcp();
        if (device)
            window.reset(new PanelWindow(device.data()));
    }
    ~PanelFixture()
    {
        // The editors live in the window; it goes before the records that point at them.
        window.reset();
    }

    // Finds a child at any depth by object name and type, and gives null if either does not match.
    // Most callers use the result unchecked, so renaming an object in the panel, or changing its
    // widget class, crashes the tests here instead of failing a comparison. The editor of a
    // machine value is named after its record's key, such as "FEED_SPEED".
    template<typename T> T *widget(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    QPushButton *button(const char *name) const { return widget<QPushButton>(name); }
    // The device object's own link text; the status bar shows it translated.
    QString linkText() const { return widget<QLabel>("link")->toolTip(); }
    QString statusText() const { return window->statusBar()->currentMessage(); }
    // Null if the device object holds no such record; retryAfterUsbError uses that to see that the
    // USB record is gone.
    ZelDeviceProperty *record(const char *key) const { return device->property_ptr(key); }

    // The click goes to the widget itself, so the window need not be shown. A disabled button
    // ignores it without an error, which is why tests wait for a button to be enabled before they
    // click it.
    void click(const char *name) const { QTest::mouseClick(button(name), Qt::LeftButton); }
    // Starts connecting and returns at once. The link comes up later from the event loop, so
    // callers wait for linkText() to say so.
    void connectTo(const QString &address) const
    {
        widget<QLineEdit>("address")->setText(address);
        click("connect");
    }
    QString tcpAddress() const { return QStringLiteral("127.0.0.1:%1").arg(machine.tcpPort()); }

    // Members are destroyed in reverse order, so the simulator outlives the device object and the
    // window that talk to it. Keep it declared first.
    MachineSimulator machine;
    QScopedPointer<ZelCommonInterface> device;
    QScopedPointer<PanelWindow> window;
};

// Gives the path of the written file, or an empty string if it could not be opened or written in
// full. The QFile closes on return, so its buffer is on disk before anyone reads the path. The
// default name matters: the expected error texts and status lines quote "job.plt".
QString writeJob(QTemporaryDir &dir, const QByteArray &bytes,
                 const QString &name = QStringLiteral("job.plt"))
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// The editors that show a machine value, on both sides of the window.
QList<QWidget *> valueEditors(const QWidget *window)
{
    // The search starts at the content of the "sides" scroll area, so fields placed elsewhere in
    // the window are not handed to it.
    return PanelWindow::valueEditors(
        window->findChild<QScrollArea *>(QStringLiteral("sides"))->widget());
}

// Collects names, not a count, so that a failed comparison tells which editor was enabled.
// isEnabled() is also false for an editor whose parent is disabled, so it does not matter at which
// level the panel locks them.
QStringList enabledEditors(const QWidget *window)
{
    QStringList names;
    for (const QWidget *editor : valueEditors(window)) {
        if (editor->isEnabled())
            names << editor->objectName();
    }
    return names;
}

} // namespace

// Qt Test calls the private slots in the order declared here and runs a test once for each row of
// the function with the same name and "_data". A test builds its own fixture, so no link, job or
// machine value carries over from one to the next.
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
    void translation_data();
    void translation();
    void actionsFollowTheLink();
    void machineFieldsLookReadOnly();
    void readableAtWindowSize_data();
    void readableAtWindowSize();
    void linkStatusText_data();
    void linkStatusText();
    void readAndWrite_data();
    void readAndWrite();
    void writeReport_data();
    void writeReport();
    void retryAfterUsbError();
    void cutToTheEnd();
    void stopFollowsTheMachinesJob_data();
    void stopFollowsTheMachinesJob();
    void machinesJobInItsWords_data();
    void machinesJobInItsWords();
    void pauseAndResume();
    void workAreaRefusal_data();
    void workAreaRefusal();
    void stopMidJob();
    void linkLostMidJob();
    void commandLine_data();
    void commandLine();
    void commandLineCutOnBusyMachine();
    void commandLineStopsItsJobWhenStopped();
};

// badPlugin counts only together with ownPlugin, since the path is passed only then. The rows that
// cut also connect, because the program refuses --cut without --connect (see commandLine_data).
void tst_Panel::screenshot_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("ownPlugin");
    QTest::addColumn<bool>("badPlugin");
    QTest::addColumn<bool>("connect");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("English, plugin beside the executable")
        << "en_US.UTF-8" << false << false << false << false << 0;
    QTest::newRow("Japanese, --plugin") << "ja_JP.UTF-8" << true << false << false << false << 0;
    QTest::newRow("English, connected") << "en_US.UTF-8" << false << false << true << false << 0;
    QTest::newRow("Japanese, connected") << "ja_JP.UTF-8" << false << false << true << false << 0;
    QTest::newRow("English, cutting") << "en_US.UTF-8" << false << false << true << true << 0;
    QTest::newRow("Japanese, cutting") << "ja_JP.UTF-8" << false << false << true << true << 0;
    QTest::newRow("Chinese, cutting") << "zh_CN.UTF-8" << false << false << true << true << 0;
    QTest::newRow("plugin that does not load") << "C.UTF-8" << true << true << false << false << 2;
}

// Runs the real program without a display and looks at it from three sides: its exit code, the
// picture it saved and the frames the simulator received meanwhile.
void tst_Panel::screenshot()
{
    QFETCH(QString, locale);
    QFETCH(bool, ownPlugin);
    QFETCH(bool, badPlugin);
    QFETCH(bool, connect);
    QFETCH(bool, cut);
    QFETCH(int, exitCode);

    const QString panel = QStringLiteral(ZEL_BINARY_DIR "/bin/zel-panel");
    if (!QFileInfo::exists(panel))
        QSKIP("zel-panel is not built (ZEL_BUILD_TOOLS is off)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("panel.png"));
    MachineSimulator machine;
    // Must come before the arguments are put together, as they name the port.
    QVERIFY(machine.listenTcp());
    machine.setJobTiming(20, 10);

    QStringList arguments = {QStringLiteral("--screenshot"), file};
    // "missing.so" is never created in the fresh temporary directory, so loading it is bound to
    // fail.
    if (ownPlugin)
        arguments << QStringLiteral("--plugin")
                  << (badPlugin ? dir.filePath(QStringLiteral("missing.so"))
                                : QStringLiteral(ZEL_PLUGIN_FILE));
    if (connect)
        arguments << QStringLiteral("--connect")
                  << QStringLiteral("127.0.0.1:%1").arg(machine.tcpPort());
    // The same bytes are looked for in the machine's frames at the end of the test, so both places
    // have to change together.
    if (cut)
        arguments << QStringLiteral("--cut") << writeJob(dir, "IN;PU0,0;PD400,0;PD400,400;PU;");
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // LC_ALL overrides LANG and the single LC_ categories. Setting LANG alone would lose to an
    // LC_ALL inherited from the session that runs the tests.
    environment.insert(QStringLiteral("LC_ALL"), locale);
    environment.insert(QStringLiteral("LANG"), locale);
    process.setProcessEnvironment(environment);
    // The machine answers from this event loop while the panel runs.
    QSignalSpy finished(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    process.start(panel, arguments);
    // QProcess::waitForFinished() would block this thread's event loop: the simulator could not
    // answer and the rows that connect would hang. If the program cannot be started, finished is
    // never emitted, so the wait runs out and errorString() gives the cause.
    QVERIFY2(finished.wait(60000), qPrintable(process.errorString()));
    // Checked before the exit code, which means something only after a normal exit.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);

    // A run that fails must leave no picture behind, so a script cannot take an old or empty file
    // for a result.
    if (exitCode != 0) {
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(process.readAllStandardError().contains("cannot load the device plugin"));
        return;
    }
    // The window opens no larger than the screen (offscreen: 800 x 600).
    const QImage image(file, "PNG");
    QVERIFY(!image.isNull());
    // The lower limit on the width catches a window that collapsed because its content was not
    // laid out.
    QVERIFY2(image.width() <= 800 && image.height() <= 600 && image.width() >= 600,
             qPrintable(QStringLiteral("%1 x %2").arg(image.width()).arg(image.height())));
    // Connected means read; cutting means the job reached the machine.
    const QList<QByteArray> sent = bodies(machine);
    // Compared with the flag and not just required, so the rows that do not connect or cut also
    // prove that nothing was read and no job was sent.
    QCOMPARE(sent.contains("CMD;GET138;"), connect);
    QCOMPARE(sent.contains("PLT;IN;PU0,0;PD400,0;PD400,400;PU;"), cut);
}

// The target and port of a refused row are not compared, because address() returns once the
// refusal is confirmed. In the USB row the port is compared: it stays at the default 9100 although
// a device path has none.
void tst_Panel::address_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("usb");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("refused");

    // The blanks around the address also check that it is trimmed.
    QTest::newRow("IPv4, default port")
        << " 192.168.1.20 " << false << "192.168.1.20" << 9100 << false;
    QTest::newRow("host name with port")
        << "cutter.local:9200" << false << "cutter.local" << 9200 << false;
    QTest::newRow("bracketed IPv6 with port") << "[::1]:9101" << false << "::1" << 9101 << false;
    // Without brackets the colons belong to the address: "fe80::1" must not be split into a host
    // and port 1.
    QTest::newRow("bare IPv6") << "fe80::1" << false << "fe80::1" << 9100 << false;
    QTest::newRow("USB path") << "/dev/usb/lp0" << true << "/dev/usb/lp0" << 9100 << false;
    QTest::newRow("empty") << "  " << false << "" << 9100 << true;
    // Ports 0 and 65536 are the nearest values outside the valid range 1 to 65535.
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
    // Exactly the refused rows may carry an error, so a good address with a stray error text fails
    // too.
    QCOMPARE(!address.error.isEmpty(), refused);
    if (refused)
        return;
    QCOMPARE(address.usb, usb);
    QCOMPARE(address.target, target);
    QCOMPARE(address.port, port);
}

// An expected error is the whole message. Offsets count bytes from 0: "IN;PD0,0;" is 9 bytes long,
// so the ETX behind it is at offset 9.
void tst_Panel::pltFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");

    // CR, LF and tab are control characters that a job may hold; the rows below show others that
    // it may not.
    QTest::newRow("HP-GL with line breaks and a tab")
        << QByteArray("IN;\r\nPU0,0;\tPD400,0;\n") << QString();
    QTest::newRow("UTF-8 label") << QByteArray("IN;DT#;LBé#") << QString();
    QTest::newRow("empty") << QByteArray() << "job.plt is empty";
    // A file of nothing but white space has no command to cut and is reported like an empty one.
    QTest::newRow("blanks only") << QByteArray(" \r\n ") << "job.plt is empty";
    // An ETX between commands would end the frame early: the machine cuts half a job.
    QTest::newRow("ETX") << QByteArray("IN;PD0,0;\x03PD5,5;")
                         << "job.plt is not a PLT job (control byte 0x03 at offset 9)";
    QTest::newRow("STX") << QByteArray("\x02IN;")
                         << "job.plt is not a PLT job (control byte 0x02 at offset 0)";
    // The length is given because a QByteArray made from the bare literal would end at the NUL. It
    // counts 3 bytes before it, the NUL itself and 3 after it: 7.
    QTest::newRow("NUL") << QByteArray("IN;\0PD;", 7)
                         << "job.plt is not a PLT job (control byte 0x00 at offset 3)";
    // The escape ends at "#", which is no hex digit. "IN;DT#;LB" is 9 bytes, hence offset 9 for
    // the bad byte.
    QTest::newRow("not UTF-8") << QByteArray("IN;DT#;LB\xff#")
                               << "job.plt holds byte 0xff at offset 9, which the link cannot "
                                  "carry unchanged";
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
    // Turning the text back into bytes must give the file's own content, which shows that decoding
    // neither dropped nor replaced a character. On an error the text has to be empty, so that no
    // part of a refused job can be sent.
    if (error.isEmpty())
        QCOMPARE(job.text.toLocal8Bit(), bytes);
    else
        QVERIFY(job.text.isEmpty());
}

// "loaded" is true for English and German as well. The %1 in the connecting text is filled in by
// the test with the simulator's address.
void tst_Panel::translation_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("connect");
    QTest::addColumn<QString>("cut");
    QTest::addColumn<QString>("connecting");
    QTest::addColumn<QString>("connected");

    // "Connecting" and "connected" are different words in every language.
    QTest::newRow("ja_JP") << "ja_JP" << true << "接続"
                           << "ファイルをカット…"
                           << "%1 に接続中…"
                           << "TCP で接続済み";
    QTest::newRow("zh_CN") << "zh_CN" << true << "连接"
                           << "切割文件…"
                           << "正在连接 %1…"
                           << "已通过 TCP 连接";
    QTest::newRow("en_US: the source texts") << "en_US" << true << "Connect"
                                             << "Cut file…"
                                             << "Connecting to %1…"
                                             << "Connected over TCP";
    // A language without a file of its own falls back to English and still reports success. The
    // German row of machinesJobInItsWords depends on this for "1 copy" in the singular.
    QTest::newRow("de_DE: no file, English") << "de_DE" << true << "Connect"
                                             << "Cut file…"
                                             << "Connecting to %1…"
                                             << "Connected over TCP";
}

void tst_Panel::translation()
{
    QFETCH(QString, locale);
    QFETCH(bool, loaded);
    QFETCH(QString, connect);
    QFETCH(QString, cut);
    QFETCH(QString, connecting);
    QFETCH(QString, connected);

    // Declared before the fixture so that it outlives the window whose texts it supplies. If a
    // check fails and returns early, QTranslator's destructor takes it out of the application, so
    // the next row does not inherit the language.
    QTranslator translator;
    QCOMPARE(PanelWindow::loadTranslation(translator, QLocale(locale), TranslationsDir), loaded);
    // The translator has to be installed before the window is built, because the button texts are
    // compared right after that.
    if (loaded)
        QVERIFY(QCoreApplication::installTranslator(&translator));
    PanelFixture panel;
    QVERIFY(panel.window);
    QCOMPARE(panel.button("connect")->text(), connect);
    QCOMPARE(panel.button("cutFile")->text(), cut);
    panel.connectTo(panel.tcpAddress());
    // Read straight after the click, without a pass of the event loop in between. Any wait put
    // here would let the link come up and replace the text.
    QCOMPARE(panel.statusText(), connecting.arg(panel.tcpAddress()));
    // linkText() is the device object's own wording, the same in each language, so it can be
    // waited for; the label's visible text is the translated one.
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("TCP CONNECTED."), TimeoutMs);
    QCOMPARE(panel.widget<QLabel>("link")->text(), connected);
    QCoreApplication::removeTranslator(&translator);
}

// Takes one panel through the link's states in turn: not connected, connected but unread, read,
// dropped by the machine, connected again, and disconnected by the operator. At each stop it
// compares the complete set of enabled buttons, so a button enabled by mistake fails as surely as
// a missing one.
void tst_Panel::actionsFollowTheLink()
{
    PanelFixture panel;
    QVERIFY(panel.window);
    const QStringList names = {"connect", "disconnect", "readAll", "writeAll", "cutFile",
                               "pause",   "resume",     "stop"};
    // The result follows the order of the names above, and the expected lists have to be written
    // in that order.
    const auto enabled = [&panel, &names] {
        QStringList result;
        for (const QString &name : names) {
            if (panel.button(name.toLatin1().constData())->isEnabled())
                result << name;
        }
        return result;
    };
    // Until a Read all the editors hold the panel's defaults, not the machine's values.
    QVERIFY(valueEditors(panel.window.data()).size() > 20);
    QCOMPARE(enabled(), QStringList{"connect"});
    // The size check above keeps this from passing merely because no editors were found.
    QCOMPARE(enabledEditors(panel.window.data()), QStringList());

    panel.connectTo(panel.tcpAddress());
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("TCP CONNECTED."), TimeoutMs);
    // Nothing was read yet: writing now would put the panel's defaults onto the machine.
    // No job runs, so there is nothing to stop.
    QCOMPARE(enabled(), (QStringList{"disconnect", "readAll", "cutFile"}));
    QCOMPARE(enabledEditors(panel.window.data()), QStringList());
    QVERIFY(panel.widget<QLineEdit>("address")->isReadOnly());
    QCOMPARE(panel.widget<QLabel>("link")->text(), QStringLiteral("Connected over TCP"));
    // Once the link is up, the status line no longer says it is connecting.
    QTRY_COMPARE_WITH_TIMEOUT(panel.statusText(),
                              QStringLiteral("Connected to %1").arg(panel.tcpAddress()), TimeoutMs);

    panel.click("readAll");
    QTRY_VERIFY_WITH_TIMEOUT(panel.button("writeAll")->isEnabled(), TimeoutMs);
    // After a read the two counts must match, so fields that cannot be edited are made read-only
    // and not disabled.
    QCOMPARE(enabledEditors(panel.window.data()).size(), valueEditors(panel.window.data()).size());

    // The machine's side closes the link here; the panel has to notice by itself and lock its
    // buttons and editors.
    panel.machine.dropLinks();
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("TCP DISCONNECTED."), TimeoutMs);
    QCOMPARE(enabled(), QStringList{"connect"});
    QCOMPARE(enabledEditors(panel.window.data()), QStringList());

    // Back on the link, the values must be read again before they can be written.
    panel.click("connect");
    // Connect was clicked without entering the address again: the field kept it through the loss
    // of the link.
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("TCP CONNECTED."), TimeoutMs);
    QCOMPARE(enabled(), (QStringList{"disconnect", "readAll", "cutFile"}));
    QCOMPARE(enabledEditors(panel.window.data()), QStringList());

    // Disconnect leaves the link; Connect takes it up again.
    panel.click("disconnect");
    // Waited for, because the link may be taken down only on a later pass of the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(enabled(), QStringList{"connect"}, TimeoutMs);
    QVERIFY(!panel.window->isLinked());
    QVERIFY(!panel.widget<QLineEdit>("address")->isReadOnly());
}

// Tells fields that show the machine's data from fields that take input by three signs: read-only,
// no frame, and a background equal to the window's. FEED_SPEED is the counterexample that keeps
// the colour check honest: a palette with one colour for both would fail there.
void tst_Panel::machineFieldsLookReadOnly()
{
    PanelFixture panel;
    QVERIFY(panel.window);
    const QStringList keys = {"FIRMWARE",   "DEVICE_ID",  "PCB_ID",  "PCB_VERSION",
                              "WORKAREA_X", "WORKAREA_Y", "SCALE_X", "SCALE_Y"};
    for (const QString &key : keys) {
        const QLineEdit *field = panel.widget<QLineEdit>(key.toLatin1().constData());
        // Checked before the first use, so a missing field reports its key instead of crashing the
        // test.
        QVERIFY2(field, qPrintable(key));
        QVERIFY2(field->isReadOnly(), qPrintable(key));
        // Text on the window, not a white box that invites typing.
        QVERIFY2(!field->hasFrame(), qPrintable(key));
        // The colour group is named because the window is never shown here: asking for the current
        // group would depend on whether it is active.
        QCOMPARE(field->palette().color(QPalette::Active, QPalette::Base),
                 field->palette().color(QPalette::Active, QPalette::Window));
    }
    // The job settings are edited and look like it.
    const QLineEdit *speed = panel.widget<QSpinBox>("FEED_SPEED")->findChild<QLineEdit *>();
    // A spin box draws its text in an inner line edit, so that is the widget whose state and
    // colours are compared.
    QVERIFY(!speed->isReadOnly());
    QVERIFY(speed->palette().color(QPalette::Active, QPalette::Base)
            != speed->palette().color(QPalette::Active, QPalette::Window));
}

void tst_Panel::readableAtWindowSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("sideBySide");

    QTest::newRow("800 x 600: one side above the other") << QSize(800, 600) << false;
    QTest::newRow("1600 x 1000: side by side") << QSize(1600, 1000) << true;
}

// The values are read from the machine before the window is resized and shown, so the layout is
// measured with the widest texts already in place.
void tst_Panel::readableAtWindowSize()
{
    QFETCH(QSize, size);
    QFETCH(bool, sideBySide);

    PanelFixture panel;
    QVERIFY(panel.window);
    // Values as wide as the machine gives them: a working width of 2000 (shows "1000").
    panel.machine.setCmdValue(28, QStringLiteral("1260"));
    panel.machine.setCmdValue(29, QStringLiteral("2000"));
    panel.connectTo(panel.tcpAddress());
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("TCP CONNECTED."), TimeoutMs);
    panel.click("readAll");
    QTRY_VERIFY_WITH_TIMEOUT(panel.button("writeAll")->isEnabled(), TimeoutMs);
    // Makes sure the wide value is in its field; with a shorter default the fit checks below would
    // prove little.
    QCOMPARE(panel.widget<QLineEdit>("WORKAREA_Y")->text(), QStringLiteral("1000"));

    panel.window->resize(size);
    panel.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.window.data()));
    const auto *scroll = panel.widget<QScrollArea>("sides");
    // The layout settles through posted events after the window is exposed, so the widths are
    // waited for. Equal widths and a scroll bar maximum of 0 mean that nothing has to be scrolled
    // sideways.
    QTRY_COMPARE(scroll->widget()->width(), scroll->viewport()->width());
    QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
    // The cast is unchecked and holds only while the scroll area's content is itself the
    // SidesWidget.
    QCOMPARE(static_cast<const SidesWidget *>(scroll->widget())->isSideBySide(), sideBySide);

    // Every text fits its widget: nothing cut ("(mm" for "(mm x mm)") or squeezed ("000").
    for (const QLabel *label : scroll->widget()->findChildren<QLabel *>()) {
        // Labels with word wrap are left out, since they may be narrower than their size hint and
        // take more lines instead. Hidden labels may never have been laid out.
        if (label->isVisibleTo(panel.window.data()) && !label->wordWrap())
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
    }
    for (const QLineEdit *edit : scroll->widget()->findChildren<QLineEdit *>()) {
        if (!edit->isVisibleTo(panel.window.data()))
            continue;
        // What is left for text after the style's frame on both sides and the 2 pixels QLineEdit
        // keeps free at each end. A field 60 wide with a frame of 2 has room for 60 - 4 - 4 = 52
        // pixels.
        const int room
            = edit->width() - 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) - 4;
        QVERIFY2(edit->fontMetrics().horizontalAdvance(edit->text()) <= room,
                 qPrintable(edit->objectName() + QLatin1Char('=') + edit->text()));
    }
}

// The texts on the left are the device object's own, final period included. They are matched as a
// whole, so a change of wording there would show up untranslated in the panel, as the "NEW." row
// does.
void tst_Panel::linkStatusText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("TCP up") << "en_US"
                            << "TCP CONNECTED."
                            << "Connected over TCP";
    QTest::newRow("TCP down") << "en_US"
                              << "TCP DISCONNECTED."
                              << "TCP link down";
    QTest::newRow("USB up") << "en_US"
                            << "USB CONNECTED."
                            << "Connected over USB";
    QTest::newRow("USB error") << "en_US"
                               << "USB ERROR."
                               << "USB error";
    QTest::newRow("USB down") << "en_US"
                              << "USB DISCONNECTED."
                              << "USB link down";
    QTest::newRow("silent machine") << "en_US"
                                    << "HEARTBEAT TIMEOUT 30S."
                                    << "The machine has not answered for 30 s";
    QTest::newRow("a text the panel does not know stays") << "en_US"
                                                          << "NEW."
                                                          << "NEW.";
    QTest::newRow("Japanese, TCP up") << "ja_JP"
                                      << "TCP CONNECTED."
                                      << "TCP で接続済み";
    QTest::newRow("Chinese, USB up") << "zh_CN"
                                     << "USB CONNECTED."
                                     << "已通过 USB 连接";
    QTest::newRow("Chinese, silent machine") << "zh_CN"
                                             << "HEARTBEAT TIMEOUT 30S."
                                             << "机器已 30 秒没有应答";
    QTest::newRow("Japanese, silent machine") << "ja_JP"
                                              << "HEARTBEAT TIMEOUT 30S."
                                              << "機械から 30 秒間応答がありません";
}

void tst_Panel::linkStatusText()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QString, shown);

    QTranslator translator;
    if (PanelWindow::loadTranslation(translator, QLocale(locale), TranslationsDir))
        QVERIFY(QCoreApplication::installTranslator(&translator));
    // Needs no window: the function is static and uses only the installed translator. The result
    // is kept so that the translator is removed before the comparison can end the test.
    const QString result = PanelWindow::linkStatusText(text);
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(result, shown);
}

void tst_Panel::readAndWrite_data()
{
    QTest::addColumn<bool>("split");
    QTest::addColumn<bool>("garbage");
    QTest::addColumn<int>("delayMs");

    QTest::newRow("prompt machine") << false << false << 0;
    // Nothing comes back at once: the read waits for the first answer.
    QTest::newRow("slow machine") << false << false << 400;
    // Frames arriving in pieces with other bytes between them must give the same values as whole
    // ones, so this row shares the expectations of the others.
    QTest::newRow("frames in pieces, junk between them") << true << true << 0;
}

// Follows a value in both directions: the machine's 300 appears in the FEED_SPEED editor, 250 is
// entered, and Write all must send that one change. A second Write all then finds nothing to send.
// The other values are chosen so that writing an untouched editor would alter the machine.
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
    // Set before connecting, so the faults apply from the first frame on.
    panel.machine.setFaults(faults);
    panel.machine.setCmdValue(138, QStringLiteral("300"));
    // A pressure that its editor's scale does not bring back whole (100 shows 316, which
    // reads back as 99), and a cutting quality whose answers the device object drops.
    panel.machine.setCmdValue(2, QStringLiteral("100"));
    panel.machine.setCmdValue(27, QStringLiteral("2"));
    // Five of these are looked for below: M-0042 as DEVICE_ID, PCB-7 as PCB_ID, v3 as PCB_VERSION,
    // 2.1.0 as FIRMWARE and CFG-9 as DEVICE_CONFIG_NO. They all differ, so swapped fields are
    // noticed.
    panel.machine.setMachineInfo({"Zel-KT9000View", "M-0042", "PCB-7", "v3", "2.1.0", "CFG-9"});
    panel.connectTo(panel.tcpAddress());
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("TCP CONNECTED."), TimeoutMs);

    panel.click("readAll");
    // Write all becoming available is the sign that the read is over; before that the editors may
    // still hold the panel's defaults.
    QTRY_VERIFY_WITH_TIMEOUT(panel.button("writeAll")->isEnabled(), TimeoutMs);
    const QList<QByteArray> sent = bodies(panel.machine);
    QVERIFY2(sent.contains("CMD;GET138;"), sent.join(' ').constData());
    QVERIFY2(sent.contains("CCMD;2;"), sent.join(' ').constData());
    // The cutting quality's editor still shows the panel's own value, and says so.
    QCOMPARE(panel.statusText(),
             QStringLiteral("Parameters read; the machine cannot be asked for %1")
                 .arg(panel.record("WORK_MODE")->label()));
    // The tooltip marks the one editor whose value did not come from the machine, while
    // FEED_SPEED, which was read, has none.
    QVERIFY(!panel.widget<QComboBox>("WORK_MODE")->toolTip().isEmpty());
    QVERIFY(panel.widget<QSpinBox>("FEED_SPEED")->toolTip().isEmpty());

    // The editors show the machine's values, the machine information included.
    QCOMPARE(panel.widget<QSpinBox>("FEED_SPEED")->value(), 300);
    QCOMPARE(panel.widget<QLineEdit>("DEVICE_ID")->text(), QStringLiteral("M-0042"));
    QCOMPARE(panel.widget<QLineEdit>("PCB_ID")->text(), QStringLiteral("PCB-7"));
    QCOMPARE(panel.widget<QLineEdit>("PCB_VERSION")->text(), QStringLiteral("v3"));
    QCOMPARE(panel.widget<QLineEdit>("FIRMWARE")->text(), QStringLiteral("2.1.0"));
    QCOMPARE(panel.widget<QLabel>("DEVICE_CONFIG_NO")->text(), QStringLiteral("CFG-9"));
    // Machine identity is shown, not edited.
    QVERIFY(panel.widget<QLineEdit>("DEVICE_ID")->isReadOnly());

    // Forgets the traffic of the read, so the frames examined below come from the write or later.
    panel.machine.clearReceivedFrames();
    panel.widget<QSpinBox>("FEED_SPEED")->setValue(250);
    // The spy is set up before the click, and the wait passes only if the signal comes from a
    // later pass of the event loop, after the machine was asked what it now holds.
    QSignalSpy written(panel.window.data(), &PanelWindow::writeFinished);
    panel.click("writeAll");
    QVERIFY(written.wait(TimeoutMs));
    QCOMPARE(panel.machine.cmdValue(138), QStringLiteral("250"));
    QCOMPARE(panel.statusText(), QStringLiteral("FEED_SPEED written and read back"));
    // Only the changed parameter goes out: nothing untouched, no machine information.
    QList<QByteArray> writes;
    // Reading back sends GET requests, and "CCMD;1010;" sets no parameter either. Both are left
    // out so that the comparison sees what was written and nothing else.
    for (const QByteArray &body : bodies(panel.machine)) {
        if (!body.startsWith("CMD;GET") && body != "CCMD;1010;")
            writes << body;
    }
    QCOMPARE(writes, QList<QByteArray>{"CMD;SET138:250;"});
    // Had the untouched pressure been sent, its editor's 316 would have gone out as 99 in place of
    // 100.
    QCOMPARE(panel.machine.cmdValue(2), QStringLiteral("100"));
    QCOMPARE(panel.machine.cmdValue(27), QStringLiteral("2"));

    // The value read back has become the new base for comparison, so 250 no longer counts as
    // changed. With nothing to send the report is there at once and needs no wait.
    panel.click("writeAll");
    QCOMPARE(panel.statusText(), QStringLiteral("Nothing to write: no parameter was changed"));
}

// In the second row the machine refuses the change: it goes on holding 300 after being sent 250,
// and both the report and the editor must say 300.
void tst_Panel::writeReport_data()
{
    QTest::addColumn<bool>("keepValues");
    QTest::addColumn<QString>("report");
    QTest::addColumn<int>("shown");

    QTest::newRow("taken") << false << "FEED_SPEED written and read back" << 250;
    QTest::newRow("the machine keeps its value")
        << true << "FEED_SPEED not taken: the machine holds 300" << 300;
}

void tst_Panel::writeReport()
{
    QFETCH(bool, keepValues);
    QFETCH(QString, report);
    QFETCH(int, shown);

    // Write all says what the machine did with each key, from what it read back.
    PanelFixture panel;
    QVERIFY(panel.window);
    ZelSim::MachineFaults faults;
    faults.keepValues = keepValues;
    panel.machine.setFaults(faults);
    panel.machine.setCmdValue(138, QStringLiteral("300"));
    panel.connectTo(panel.tcpAddress());
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("TCP CONNECTED."), TimeoutMs);
    panel.click("readAll");
    QTRY_VERIFY_WITH_TIMEOUT(panel.button("writeAll")->isEnabled(), TimeoutMs);

    panel.widget<QSpinBox>("FEED_SPEED")->setValue(250);
    QSignalSpy written(panel.window.data(), &PanelWindow::writeFinished);
    panel.click("writeAll");
    // The report is built from values read back, so it is complete only once writeFinished has
    // been emitted.
    QVERIFY(written.wait(TimeoutMs));
    QCOMPARE(panel.statusText(), report);
    // The editor shows what the machine holds.
    QCOMPARE(panel.widget<QSpinBox>("FEED_SPEED")->value(), shown);
}

// Fails on a USB path first and then connects over TCP, to show that the failed target leaves
// nothing behind that would be tried again.
void tst_Panel::retryAfterUsbError()
{
    PanelFixture panel;
    QVERIFY(panel.window);
    QTemporaryDir dir;
    // Has to be registered before the attempt. It also acts as a check: Qt Test fails the test if
    // the warning never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("UsbOperate")));
    // An absolute path is taken as a USB device, and no file of this name exists in the new
    // directory, so opening it fails.
    panel.connectTo(dir.filePath(QStringLiteral("lp0")));
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("USB ERROR."), TimeoutMs);
    QVERIFY(panel.button("connect")->isEnabled());

    // The operator corrects the address: the panel goes there, not to the USB path again.
    panel.connectTo(panel.tcpAddress());
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("TCP CONNECTED."), TimeoutMs);
    // While the record existed, the device object would still have a USB target next to the TCP
    // one.
    QVERIFY(!panel.record("USB"));
}

// Follows a job of two copies from the call to the end: controls locked at once, preview and size
// shown, progress reported, controls released. The frames are checked last, when the job is known
// to be over.
void tst_Panel::cutToTheEnd()
{
    PanelFixture panel;
    QVERIFY(panel.window);
    panel.machine.setJobTiming(5, 4);
    // Created before the job starts, so an early end is not missed.
    QSignalSpy finished(&panel.machine, &MachineSimulator::jobFinished);
    panel.connectTo(panel.tcpAddress());
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("TCP CONNECTED."), TimeoutMs);

    QTemporaryDir dir;
    // The path reaches 400 plotter units in x and in y. At 40 units a millimetre that is 10 mm
    // each way, the size expected further down.
    const QByteArray plt("IN;PU0,0;PD400,0;PD400,400;PU;");
    const QString path = writeJob(dir, plt, QStringLiteral("star.plt"));
    panel.widget<QSpinBox>("copies")->setValue(2);
    // Called directly because a click on the button has no way to pass a path. The number of
    // copies has to be set before this call.
    panel.window->cutFile(path);
    // These checks run without a wait: the controls must lock inside cutFile(), before the machine
    // has reported anything, or a second job could be started in between.
    QVERIFY(!panel.button("cutFile")->isEnabled());
    QVERIFY(!panel.widget<QSpinBox>("copies")->isEnabled());
    QVERIFY(panel.button("stop")->isEnabled());
    // The job's picture beside the progress: its cut path drawn in blue.
    const QImage image = panel.widget<QLabel>("jobPreview")->pixmap(Qt::ReturnByValue).toImage();
    QVERIFY(!image.isNull());
    bool cutDrawn = false;
    // Looks for one pixel of the cut colour and stops both loops at the first. The limits are
    // loose enough for smoothed lines yet exclude white, whose red is 255, and black, whose blue
    // is 0.
    for (int y = 0; y < image.height() && !cutDrawn; ++y) {
        for (int x = 0; x < image.width() && !cutDrawn; ++x) {
            const QColor c = image.pixelColor(x, y);
            cutDrawn = c.blue() > 120 && c.red() < 80;
        }
    }
    QVERIFY(cutDrawn);
    QCOMPARE(panel.widget<QLabel>("jobSize")->text(), QStringLiteral("10.0 × 10.0 mm"));
    QCOMPARE(panel.widget<QLabel>("jobPreview")->toolTip(),
             QStringLiteral("star.plt: 10.0 × 10.0 mm"));
    // The operator's names for the job: the file chosen and the copies asked for, never the
    // machine's internal job name ("job1.plt").
    QCOMPARE(panel.statusText(), QStringLiteral("Cutting star.plt, copies: 2"));
    // The colon tells the two texts apart: the status reads "Cutting star.plt, copies: 2" until
    // the first progress report turns it into "Cutting star.plt: ...".
    QTRY_VERIFY_WITH_TIMEOUT(panel.statusText().startsWith(QStringLiteral("Cutting star.plt: ")),
                             TimeoutMs);
    QVERIFY2(panel.statusText().contains(QStringLiteral(" of 2 copies, ")),
             qPrintable(panel.statusText()));

    QTRY_COMPARE_WITH_TIMEOUT(panel.widget<QProgressBar>("progress")->value(), 100, TimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(panel.widget<QLabel>("copiesDone")->text(),
                              QStringLiteral("2 of 2 copies"), TimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(panel.button("cutFile")->isEnabled(), TimeoutMs);
    QCOMPARE(panel.statusText(), QStringLiteral("Finished star.plt: 2 of 2 copies"));
    QVERIFY(!panel.button("stop")->isEnabled());
    // The signal may have arrived during the waits above. Calling wait() alone would then look for
    // a second one and time out.
    QVERIFY(finished.count() == 1 || finished.wait(TimeoutMs));

    const QList<QByteArray> sent = bodies(panel.machine);
    const int copies = sent.indexOf("CMD;NUM:2;");
    QVERIFY2(copies >= 0, sent.join(' ').constData());
    // The job has to follow its number of copies directly. value() gives an empty array past the
    // end of the list, so a job that was never sent fails the comparison and does not crash.
    QCOMPARE(sent.value(copies + 1), "PLT;" + plt);
    // The job was ended here once the machine reported its last copy.
    QVERIFY(panel.record("TASK_START_TIME")->value().toDateTime().isNull());
}

// The first number of a report is the machine's state: 2 cutting, 3 paused, 1 idle. The enabled
// names must stand in the order in which the test asks for them.
void tst_Panel::stopFollowsTheMachinesJob_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("enabled");

    QTest::newRow("cutting") << 2 << true << "The machine is cutting job7.plt: 1 of 3 copies, 45 %"
                             << QStringList{"pause", "stop"};
    QTest::newRow("paused") << 3 << true
                            << "The machine is cutting job7.plt: 1 of 3 copies, 45 % (paused)"
                            << QStringList{"resume", "stop"};
    QTest::newRow("idle again") << 1 << false << "The machine ended job7.plt after 1 of 3 copies"
                                << QStringList{"cutFile"};
}

void tst_Panel::stopFollowsTheMachinesJob()
{
    QFETCH(int, status);
    QFETCH(bool, running);
    QFETCH(QString, shown);
    QFETCH(QStringList, enabled);

    // A job started by another host (zelctl on the same machine) can be paused, resumed and
    // stopped here, and no job of this panel's can be started on top of it.
    PanelFixture panel;
    QVERIFY(panel.window);
    panel.connectTo(panel.tcpAddress());
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("TCP CONNECTED."), TimeoutMs);
    // Shows that Stop is enabled by the report that follows and was not so from the start.
    QVERIFY(!panel.button("stop")->isEnabled());
    // The fields after 66 are the state, the job's name, the copies asked for, the copies done and
    // the percentage: "2,job7.plt,3,1,40" is shown as cutting job7.plt, 1 of 3 copies, 40 %.
    panel.machine.sendFrame("CCMD;66,2,job7.plt,3,1,40,0,0,0;");
    QTRY_VERIFY_WITH_TIMEOUT(panel.button("stop")->isEnabled(), TimeoutMs);
    QVERIFY(!panel.button("cutFile")->isEnabled());

    // The percentage moves from 40 to 45 so that the text waited for cannot be left over from the
    // first report.
    panel.machine.sendFrame("CCMD;66," + QByteArray::number(status) + ",job7.plt,3,1,45,0,0,0;");
    QTRY_COMPARE_WITH_TIMEOUT(panel.statusText(), shown, TimeoutMs);
    QStringList shownEnabled;
    for (const char *name : {"cutFile", "pause", "resume", "stop"}) {
        if (panel.button(name)->isEnabled())
            shownEnabled << QLatin1String(name);
    }
    QCOMPARE(shownEnabled, enabled);

    // A job asked for while the machine cuts another is refused, and says why.
    QTemporaryDir dir;
    // The count is compared without a wait, so a refusal has to be signalled before cutFile()
    // returns.
    QSignalSpy refused(panel.window.data(), &PanelWindow::jobRefused);
    // cutFile() returns whether the job was taken. In the idle row it must be, because the other
    // host's job has ended.
    QCOMPARE(panel.window->cutFile(writeJob(dir, "IN;PU0,0;PD400,0;")), !running);
    QCOMPARE(refused.count(), running ? 1 : 0);
    if (running)
        QCOMPARE(panel.statusText(),
                 QStringLiteral("The machine is busy with a job: the job was not sent"));
}

// The report column holds the fields from the state to the percentage; the test adds the rest of
// the frame. The noun follows the copies asked for and not those done: 0 of 1 gives "copy", 1 of 2
// gives "copies".
void tst_Panel::machinesJobInItsWords_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("copiesDone");

    QTest::newRow("one copy") << "en_US" << QByteArray("2,job7.plt,1,0,45")
                              << "The machine is cutting job7.plt: 0 of 1 copy, 45 %"
                              << "0 of 1 copy";
    QTest::newRow("two copies") << "en_US" << QByteArray("2,job7.plt,2,1,45")
                                << "The machine is cutting job7.plt: 1 of 2 copies, 45 %"
                                << "1 of 2 copies";
    QTest::newRow("one copy, a language without a file")
        << "de_DE" << QByteArray("2,job7.plt,1,0,45")
        << "The machine is cutting job7.plt: 0 of 1 copy, 45 %" << "0 of 1 copy";
    QTest::newRow("one copy, Japanese") << "ja_JP" << QByteArray("2,job7.plt,1,0,45")
                                        << "機械が job7.plt をカット中: 0 / 1 部、45 %"
                                        << "0 / 1 部";
    // The machine's name for its job is put in as it is, markers and all.
    QTest::newRow("a name holding markers") << "en_US" << QByteArray("2,a%2b%1.plt,3,1,45")
                                            << "The machine is cutting a%2b%1.plt: 1 of 3 copies, 45 %"
                                            << "1 of 3 copies";
}

// Counts of copies take their number, in English as in the translations.
void tst_Panel::machinesJobInItsWords()
{
    QFETCH(QString, locale);
    QFETCH(QByteArray, report);
    QFETCH(QString, shown);
    QFETCH(QString, copiesDone);

    QTranslator translator;
    // Needed for English too: the translation supplies the singular "1 copy", which the source
    // text does not have (stopMidJob, without a translator, sees "0 of 1 copies").
    QVERIFY(PanelWindow::loadTranslation(translator, QLocale(locale), TranslationsDir));
    QVERIFY(QCoreApplication::installTranslator(&translator));
    PanelFixture panel;
    QVERIFY(panel.window);
    panel.connectTo(panel.tcpAddress());
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("TCP CONNECTED."), TimeoutMs);
    panel.machine.sendFrame("CCMD;66," + report + ",0,0,0;");
    // For the name "a%2b%1.plt" this holds only if the values are put in together. With one arg()
    // call after another, a later one would replace the markers inside the name.
    QTRY_COMPARE_WITH_TIMEOUT(panel.statusText(), shown, TimeoutMs);
    QCOMPARE(panel.widget<QLabel>("copiesDone")->text(), copiesDone);
    QCoreApplication::removeTranslator(&translator);
}

// Pausing sends SET125 with 0, resuming with 1, and Stop, as stopMidJob shows, with 2. After each
// click the test waits for the opposite button, so exactly one of Pause and Resume is available at
// a time.
void tst_Panel::pauseAndResume()
{
    PanelFixture panel;
    QVERIFY(panel.window);
    panel.machine.setJobTiming(50, 1000);
    panel.connectTo(panel.tcpAddress());
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("TCP CONNECTED."), TimeoutMs);
    QTemporaryDir dir;
    QVERIFY(panel.window->cutFile(writeJob(dir, "IN;PU0,0;PD400,0;")));
    QTRY_VERIFY_WITH_TIMEOUT(panel.button("pause")->isEnabled(), TimeoutMs);
    QVERIFY(!panel.button("resume")->isEnabled());

    panel.click("pause");
    QTRY_VERIFY_WITH_TIMEOUT(panel.button("resume")->isEnabled(), TimeoutMs);
    QVERIFY(bodies(panel.machine).contains("CMD;SET125:0;"));
    QVERIFY(!panel.button("pause")->isEnabled());
    // Waited for separately, since the button and the status text need not change in the same pass
    // of the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(panel.statusText().endsWith(QStringLiteral("(paused)")), TimeoutMs);

    panel.click("resume");
    QTRY_VERIFY_WITH_TIMEOUT(panel.button("pause")->isEnabled(), TimeoutMs);
    QVERIFY(bodies(panel.machine).contains("CMD;SET125:1;"));
    QVERIFY(!panel.button("resume")->isEnabled());
    panel.click("stop");
}

// beyondX is in millimetres relative to the width of the work area: -1 ends 1 mm inside it, 5 ends
// 5 mm past it. "said" is only the end of the message.
void tst_Panel::workAreaRefusal_data()
{
    QTest::addColumn<double>("beyondX");
    QTest::addColumn<bool>("outsideAllowed");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("said");

    QTest::newRow("inside") << -1.0 << false << true << "Cutting job.plt, copies: 1";
    QTest::newRow("beyond x: refused with the overshoot")
        << 5.0 << false << false << "5.0 mm beyond x; Cut anyway sends it all the same";
    QTest::newRow("beyond x, cut anyway") << 5.0 << true << true << "Cutting job.plt, copies: 1";
}

void tst_Panel::workAreaRefusal()
{
    QFETCH(double, beyondX);
    QFETCH(bool, outsideAllowed);
    QFETCH(bool, sent);
    QFETCH(QString, said);

    PanelFixture panel;
    QVERIFY(panel.window);
    panel.machine.setJobTiming(50, 1000);
    panel.connectTo(panel.tcpAddress());
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("TCP CONNECTED."), TimeoutMs);
    // The check is made against the area the machine reports, so the values have to be read before
    // the job is offered.
    panel.click("readAll");
    QTRY_VERIFY_WITH_TIMEOUT(panel.button("writeAll")->isEnabled(), TimeoutMs);
    const QSizeF area = panel.window->workArea();
    // An empty area would make the "inside" job end at -1 mm, and the rows would no longer test
    // the limit.
    QVERIFY(!area.isEmpty());

    // 40 plotter units a millimetre.
    const QByteArray plt = "IN;PU0,0;PD" + QByteArray::number(qRound((area.width() + beyondX) * 40))
        + ",0;PU;";
    // The job above ends at the width plus beyondX, converted to whole units: with a width of 600
    // mm and 5 mm beyond, 605 * 40 = 24200.
    QTemporaryDir dir;
    QSignalSpy refused(panel.window.data(), &PanelWindow::jobRefused);
    // CutOutside sends the job that Check refuses. The return value, the status text and the
    // number of refusals must agree on which of the two happened.
    QCOMPARE(panel.window->cutFile(writeJob(dir, plt),
                                   outsideAllowed ? PanelWindow::WorkAreaCheck::CutOutside
                                                  : PanelWindow::WorkAreaCheck::Check),
             sent);
    QVERIFY2(panel.statusText().endsWith(said), qPrintable(panel.statusText()));
    QCOMPARE(refused.count(), sent ? 0 : 1);
    if (sent) {
        // Waits until the job has reached the machine, so that Stop has something to end.
        QTRY_VERIFY_WITH_TIMEOUT(bodies(panel.machine).contains("PLT;" + plt), TimeoutMs);
        panel.click("stop");
    } else {
        // A refused job must leave the panel ready for another try, with nothing sent.
        QVERIFY(panel.button("cutFile")->isEnabled());
        for (const QByteArray &body : bodies(panel.machine))
            QVERIFY(!body.startsWith("PLT;"));
    }
}

void tst_Panel::stopMidJob()
{
    PanelFixture panel;
    QVERIFY(panel.window);
    // Makes the job last long enough to be caught while no copy is done.
    panel.machine.setJobTiming(50, 1000);
    panel.connectTo(panel.tcpAddress());
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("TCP CONNECTED."), TimeoutMs);
    QTemporaryDir dir;
    panel.window->cutFile(writeJob(dir, "IN;PU0,0;PD400,0;"));
    // The text comes from a progress report, so the machine is known to be cutting before Stop is
    // clicked. Without a translator the source text stands as it is, plural even for one copy.
    QTRY_VERIFY_WITH_TIMEOUT(panel.statusText().contains(QStringLiteral("0 of 1 copies")),
                             TimeoutMs);

    QSignalSpy finished(&panel.machine, &MachineSimulator::jobFinished);
    panel.click("stop");
    QVERIFY(finished.wait(TimeoutMs));
    QVERIFY(bodies(panel.machine).contains("CMD;SET125:2;"));
    // Ended once the machine reported the stop.
    QTRY_COMPARE_WITH_TIMEOUT(panel.statusText(), QStringLiteral("Stopped job.plt"), TimeoutMs);
    QVERIFY(panel.record("TASK_START_TIME")->value().toDateTime().isNull());
    QVERIFY(panel.button("cutFile")->isEnabled());
    // The bar must not jump to 100, or a stopped job would look like a finished one.
    QVERIFY(panel.widget<QProgressBar>("progress")->value() < 100);
}

// Covers the case in which panel and machine disagree: the panel gives the job up when the link
// goes, while the machine cuts on alone. The panel connects again only after the machine is done,
// and must not bring the old job back.
void tst_Panel::linkLostMidJob()
{
    PanelFixture panel;
    QVERIFY(panel.window);
    // A job the machine ends by itself a few seconds after the link went down.
    panel.machine.setJobTiming(50, 100);
    panel.connectTo(panel.tcpAddress());
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("TCP CONNECTED."), TimeoutMs);
    QTemporaryDir dir;
    panel.window->cutFile(writeJob(dir, "IN;PU0,0;PD400,0;"));
    QTRY_VERIFY_WITH_TIMEOUT(panel.statusText().contains(QStringLiteral("0 of 1 copies")),
                             TimeoutMs);

    panel.machine.dropLinks();
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("TCP DISCONNECTED."), TimeoutMs);
    // The client settles the loss of the link on a later pass of the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(
        panel.statusText(),
        QStringLiteral("The link went down during job.plt; the machine may still be cutting"),
        TimeoutMs);
    // The client's record of the job is cleared although the machine is still cutting, and the
    // controls are released with it.
    QVERIFY(panel.record("TASK_START_TIME")->value().toDateTime().isNull());
    QVERIFY(!panel.button("stop")->isEnabled());
    QVERIFY(panel.widget<QSpinBox>("copies")->isEnabled());

    // Back on a machine that no longer cuts, the old job is not shown as running.
    QSignalSpy finished(&panel.machine, &MachineSimulator::jobFinished);
    // The job has to be still running at this point, because the spy has just been created and
    // sees only an end that comes later. A much shorter job timing would make the wait run out.
    QVERIFY(finished.wait(TimeoutMs));
    panel.click("connect");
    QTRY_COMPARE_WITH_TIMEOUT(panel.linkText(), QStringLiteral("TCP CONNECTED."), TimeoutMs);
    // The loss message must give way to the connected text; had the old job been taken up again,
    // the status would name it.
    QTRY_COMPARE_WITH_TIMEOUT(panel.statusText(),
                              QStringLiteral("Connected to %1").arg(panel.tcpAddress()), TimeoutMs);
    QVERIFY(panel.button("cutFile")->isEnabled());
    QVERIFY(!panel.button("stop")->isEnabled());
    QVERIFY(!panel.statusText().contains(QStringLiteral("Cutting")));
}

// Creates the QApplication that widgets need, and the main() that runs the slots. The moc output
// is included below because the class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_MAIN(tst_Panel)
#include "tst_panel.moc"

void tst_Panel::commandLine_data()
{
    // "out" and "err" are parts of the output, not the whole of it. Exit code 2 stands for a wrong
    // command line and 1 for a start that failed, here for want of a display.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0
                          << QStringLiteral("--connect") << QString();
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                             << QStringLiteral("zel-panel " ZEL_VERSION) << QString();
    // This row and the next differ only in whether a platform is given, which shows that a bad
    // option is reported the same way with and without a display.
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("--bogus"), QStringLiteral("-platform"),
                       QStringLiteral("offscreen")}
        << 2 << QString() << QStringLiteral("bogus");
    QTest::newRow("unknown option, no display")
        << QStringList{QStringLiteral("--bogus")} << 2 << QString() << QStringLiteral("bogus");
    QTest::newRow("no display for the window")
        << QStringList() << 1 << QString() << QStringLiteral("no display");
    QTest::newRow("cut without connect")
        << QStringList{QStringLiteral("--cut"), QStringLiteral("job.plt"),
                       QStringLiteral("-platform"), QStringLiteral("offscreen")}
        << 2 << QString() << QStringLiteral("--connect");
}

// The program's command line where no display is: the help and the version need none.
void tst_Panel::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const QString panel = QStringLiteral(ZEL_BINARY_DIR "/bin/zel-panel");
    if (!QFileInfo::exists(panel))
        QSKIP("zel-panel is not built (ZEL_BUILD_TOOLS is off)");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without these three variables Qt finds no display, even when the tests run in a desktop
    // session. Rows that need a platform pass -platform themselves.
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QLatin1String(name));
    const ProgramRun run = runProgram(panel, arguments, environment);
    QVERIFY2(run.finished && run.exitCode == exitCode, qPrintable(run.describe()));
    // contains() is true for an empty text, so a row that leaves a column empty does not check
    // that stream.
    QVERIFY2(run.out.contains(out) && run.err.contains(err), qPrintable(run.describe()));
    // The panel's own errors (Qt may add lines about the session) end with one period.
    QVERIFY2(linesWithoutOnePeriod(run.err, QStringLiteral("zel-panel:")).isEmpty(),
             qPrintable(run.describe()));
}

// --cut onto a machine that cuts another job sends nothing, exits non-zero and says why.
void tst_Panel::commandLineCutOnBusyMachine()
{
    const QString program = QStringLiteral(ZEL_BINARY_DIR "/bin/zel-panel");
    if (!QFileInfo::exists(program))
        QSKIP("zel-panel is not built (ZEL_BUILD_TOOLS is off)");
    // Only the fixture's simulator takes part. Its own window is never connected; the client is
    // the separate process started below.
    PanelFixture panel;
    // The machine repeats one unchanged report of a job another host started; one goes out
    // with every frame it takes, so the panel has one before its read is answered.
    QObject::connect(&panel.machine, &MachineSimulator::frameReceived, &panel.machine, [&panel] {
        // Capturing the fixture by reference is sound because the machine is a member of it, and
        // the connection ends with the machine.
        panel.machine.sendFrame("CCMD;66,2,other.plt,3,1,40,0,0,0;");
    });
    QTemporaryDir dir;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Keeps the program's messages in English, so they can be compared with the source text below.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(program, {QStringLiteral("--connect"), panel.tcpAddress(), QStringLiteral("--cut"),
                            writeJob(dir, "IN;PU0,0;PD400,0;"), QStringLiteral("--screenshot"),
                            dir.filePath(QStringLiteral("shot.png"))});
    QVERIFY(process.waitForStarted());
    // Polls with the event loop running, so the simulator can answer the process. The limit is
    // four times the usual one, as it covers the start of the program, the connection, the read
    // and the refusal.
    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 4 * TimeoutMs);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(process.exitCode() == 1, qPrintable(err + process.readAllStandardOutput()));
    QVERIFY2(err.contains(QStringLiteral("The machine is busy with a job: the job was not sent")),
             qPrintable(err));
    for (const QByteArray &body : bodies(panel.machine))
        QVERIFY(!body.startsWith("PLT;"));
    // The refusal ends the run before the screenshot, so no picture may suggest that the job was
    // cut.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("shot.png"))));
}

// A --cut ended from outside (Ctrl-C, a session closing) does not leave its job cutting.
void tst_Panel::commandLineStopsItsJobWhenStopped()
{
    const QString program = QStringLiteral(ZEL_BINARY_DIR "/bin/zel-panel");
    if (!QFileInfo::exists(program))
        QSKIP("zel-panel is not built (ZEL_BUILD_TOOLS is off)");
    PanelFixture panel;
    // The job's progress stays at 0 % long enough for the panel to be stopped during it.
    panel.machine.setJobTiming(1000, 1000);
    // Both spies exist before the process starts, so neither signal can come too early to be seen.
    QSignalSpy started(&panel.machine, &MachineSimulator::jobStarted);
    QSignalSpy finished(&panel.machine, &MachineSimulator::jobFinished);
    QTemporaryDir dir;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(program, {QStringLiteral("--connect"), panel.tcpAddress(), QStringLiteral("--cut"),
                            writeJob(dir, "IN;PU0,0;PD400,0;"), QStringLiteral("--screenshot"),
                            dir.filePath(QStringLiteral("shot.png"))});
    QVERIFY(process.waitForStarted());
    // Stopping the process before its job has started would leave nothing to prove, so the start
    // is waited for first.
    QVERIFY(started.count() == 1 || started.wait(4 * TimeoutMs));
    // Sends SIGTERM on Unix, which a program can handle, unlike kill(). The panel uses the chance
    // to stop its job before it exits.
    process.terminate();
    QVERIFY(finished.count() == 1 || finished.wait(TimeoutMs));
    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, TimeoutMs);
    // The machine ended the job because it was told to stop, and not because the job ran out.
    QVERIFY(bodies(panel.machine).contains("CMD;SET125:2;"));
    // 143 is the shell's convention for an end by signal 15, SIGTERM. The program returns it
    // itself after cleaning up.
    QCOMPARE(process.exitCode(), 128 + 15);
}
