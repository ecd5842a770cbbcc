// SPDX-License-Identifier: LGPL-3.0-or-later
// zelctl as a user runs it: the built program in a process of its own, against a simulated
// machine served by this test's event loop.
#include "programrun.h"
#include "testsupport.h"

#include <cloudsimulator.h>
#include <machinesimulator.h>
#include <replaymachine.h>

#include <ZelDevice/zeldeviceinterface.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtNetwork/QTcpServer>
#include <QtTest/QtTest>

#include <csignal>

namespace {

// Runs the built zelctl as a separate process against simulators living in this one, and checks
// its exit code, its two output streams and the frames the machine received. init gives a test row
// a fresh MachineSimulator, tcp or address turns it into command-line arguments, and run starts
// zelctl and spins the event loop until it ends. That loop is what answers zelctl, so a wait that
// blocks it would leave the machine mute. Tests that act in the middle of a command do so in run's
// started callback, often with further runs nested inside it.
QString zelctl()
{
    return QStringLiteral(ZEL_BINARY_DIR "/bin/zelctl");
}

QString sampleJob()
{
    return QStringLiteral(ZEL_SOURCE_DIR "/examples/jobs/sample.plt");
}

// A job made by GNU plotutils: its size comes out right only with its IP/SC scaling.
QString scaledJob()
{
    return QStringLiteral(ZEL_TEST_DATA_DIR "/pltjobs/graph-parabola-hpgl1.plt");
}

// Gives an empty string when the file cannot be opened or written in full, which callers check
// before they use the path. The QFile closes on return, so the content is on disk by the time
// another process opens it.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

// A zelctl run and its output.
using Outcome = ProgramRun;

// The simulator reports a running job every few milliseconds, so a short watch for one
// finds it; the tests of a busy machine watch as long as a user's cut does.
const char ShortBusyWatch[] = "ZELCTL_BUSY_WATCH=0.1";
// These are whole NAME=value entries, the form in which run takes its environment list.
const char UsersBusyWatch[] = "ZELCTL_BUSY_WATCH=2";

// Runs zelctl to its end while this process keeps serving the simulator. started, when
// given, runs once the process is up (to interrupt it, for one).
Outcome run(const QStringList &arguments, const std::function<void(QProcess &)> &started = {},
            const QStringList &environment = {ShortBusyWatch})
{
    // The child gets this process's environment with the given entries laid over it. A caller that
    // passes a list replaces the default one, so a run that sets LC_ALL does without the short
    // busy watch unless it adds it.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Splits at the first '=' and keeps the rest whole, so a value may itself contain '='.
    for (const QString &entry : environment)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    // The spy is in place before the start, so that a process that ends quickly, or during the
    // started callback, is still counted.
    QSignalSpy finished(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    process.start(zelctl(), arguments);
    Outcome outcome;
    // A program that could not be started gives back the untouched Outcome; tests check finished
    // before they rely on the exit code.
    if (!process.waitForStarted(10000))
        return outcome;
    if (started)
        started(process);
    // The callback may have spun the event loop long enough for the process to end, so the count
    // is looked at first: wait would then sit out its time for a second signal. While it waits,
    // wait runs the event loop that serves the simulators.
    outcome.finished = finished.count() > 0 || finished.wait(120000);
    // After two minutes the process is killed so that it cannot outlive its test. finished stays
    // false, which is how a hang differs from an exit.
    if (!outcome.finished) {
        process.kill();
        process.waitForFinished();
    }
    outcome.exitCode = process.exitCode();
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

// The lines of a run's standard error: one failure makes one line in zelctl's own words, not
// one more of the plugin's log before it.
QStringList errorLines(const Outcome &o)
{
    return o.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int framesContaining(const QList<QByteArray> &frames, const QByteArray &text)
{
    // Counts the frames that hold the text, not how often the text occurs. Tests take the count
    // before and after a step and compare the difference.
    int count = 0;
    for (const QByteArray &frame : frames)
        count += frame.contains(text) ? 1 : 0;
    return count;
}

// A technician changes three settings on the machine's own panel.
void changeThreeValues(ZelSim::MachineSimulator &sim)
{
    // All three differ from what a fresh simulator holds (300 mm/s, 380 gf, 630 mm), so a backup
    // taken before this call has three values to restore. The arguments are in device units: 1200
    // half millimetres are 600 mm.
    sim.setCmdValue(138, QStringLiteral("250")); // FEED_SPEED, mm/s
    sim.setCmdValue(2, QStringLiteral("300")); // SP1_PRESSURE: 950 gf
    sim.setCmdValue(28, QStringLiteral("1200")); // WORKAREA_X: 600 mm
}

// One parameter of a backup file, found by key.
QJsonObject backupEntry(const QJsonObject &backup, const QString &key)
{
    // A key that is not in the file gives an empty object, whose fields read as undefined, so a
    // comparison in the test fails instead of reading out of range.
    const QJsonArray list = backup.value(QLatin1String("parameters")).toArray();
    for (const QJsonValue &item : list) {
        if (item.toObject().value(QLatin1String("key")).toString() == key)
            return item.toObject();
    }
    return QJsonObject();
}

// Tells whether a text reached the machine in one frame; a text split over two frames is not
// found.
bool anyFrameContains(const QList<QByteArray> &frames, const QByteArray &text)
{
    for (const QByteArray &frame : frames) {
        if (frame.contains(text))
            return true;
    }
    return false;
}

} // namespace

// One slot per behaviour of the command line. The exit codes compared here form a scheme: 2 for a
// wrong command line, 3 for refused input, 4 for the plugin, 5 for the link, 6 for a time-out, 7
// for a write that did not hold, 8 for differences, 9 for the cloud, 10 for a job in the way or
// missing, and 128 plus the signal number for an interrupted command. monitor is the exception, as
// Ctrl-C is its normal end.
class tst_Zelctl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void help_data();
    void help();
    void usageErrors_data();
    void usageErrors();
    void refusedEntries_data();
    void refusedEntries();
    void refusedPltFiles_data();
    void refusedPltFiles();
    void refusedUsbPaths_data();
    void refusedUsbPaths();
    void info_data();
    void info();
    void pluginPath_data();
    void pluginPath();
    void setThenGet_data();
    void setThenGet();
    void splitRepliesAreWaitedFor_data();
    void splitRepliesAreWaitedFor();
    void machineRefusesWrite_data();
    void machineRefusesWrite();
    void writeReports_data();
    void writeReports();
    void paramsJsonIsTheSameInEveryLocale();
    void optionTextInAnyLanguage_data();
    void optionTextInAnyLanguage();
    void getThroughItsGroup_data();
    void getThroughItsGroup();
    void getShowsScaledValuesAsTheEditor_data();
    void getShowsScaledValuesAsTheEditor();
    void silentMachineTimesOut_data();
    void silentMachineTimesOut();
    void unreachableMachine();
    void presetCommands_data();
    void presetCommands();
    void jobCommandsDuringAJob();
    void pausedCutFollowsItsJob();
    void commandsOnAPausedJob();
    void busyMachineRepeatingItsReport();
    void busyWatchSetting_data();
    void busyWatchSetting();
    void quietMachineCommands_data();
    void quietMachineCommands();
    void cutShowsProgress_data();
    void cutShowsProgress();
    void qrCut_data();
    void qrCut();
    void interruptStopsJob_data();
    void interruptStopsJob();
    void readerGoneStopsJob_data();
    void readerGoneStopsJob();
    void droppedLinkEndsJob_data();
    void droppedLinkEndsJob();
    void pluginWarningWithoutAnError_data();
    void pluginWarningWithoutAnError();
    void warningOfAnotherAreaBesideAFailure();
    void traceShowsControlBytes_data();
    void traceShowsControlBytes();
    void hostileMachineText_data();
    void hostileMachineText();
    void preview_data();
    void preview();
    void previewReadsWorkArea();
    void previewRefuses_data();
    void previewRefuses();
    void cutChecksWorkArea_data();
    void cutChecksWorkArea();
    void backupDiffRestore_data();
    void backupDiffRestore();
    void restoreDryRunWritesNothing_data();
    void restoreDryRunWritesNothing();
    void restoreRefuses_data();
    void restoreRefuses();
    void backupFaultyMachine_data();
    void backupFaultyMachine();
    void monitor_data();
    void monitor();
    void monitorJobStates_data();
    void monitorJobStates();
    void monitorCountsCopiesAsPause();
    void restoreInterruptedNamesKey_data();
    void restoreInterruptedNamesKey();
    void wrongPlugin_data();
    void wrongPlugin();
    void recordAndReplay_data();
    void recordAndReplay();
    void replayCheckedInRecording();
    void recordedCutReplaysInTheSimulator_data();
    void recordedCutReplaysInTheSimulator();
    void replayReportsMismatch();
    void recordRefusesUnwritableFile();
    void demo();
    void family437Model_data();
    void family437Model();
    void conventions_data();
    void conventions();
    void cloudRegistration_data();
    void cloudRegistration();
    void bashCompletion_data();
    void bashCompletion();
    void manPage();
    void manPageHasEveryOption_data();
    void manPageHasEveryOption();

private:
    // The port is known once init has made the simulator listen, so this belongs in test bodies
    // and not in the _data functions, which run before init.
    QStringList tcp() const
    {
        return {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(m_sim->tcpPort())};
    }
    // The simulator over TCP or over its pseudo-terminal, which zelctl opens as a USB node.
    QStringList address(const QString &transport)
    {
        // The pseudo-terminal is opened at the first request and its path kept, so that several
        // runs in one test talk to the same node. A TCP row opens none.
        if (transport == QLatin1String("tcp"))
            return tcp();
        if (m_ptyPath.isEmpty())
            m_ptyPath = m_sim->openPty();
        return {QStringLiteral("--usb"), m_ptyPath};
    }
    QString message(const Outcome &o) const { return o.describe(); }

    // Replaced in init for every row, so settings, faults and received frames do not carry over
    // from one row to the next.
    QScopedPointer<ZelSim::MachineSimulator> m_sim;
    // Belongs to the current m_sim and is empty until address opens the pseudo-terminal.
    QString m_ptyPath;
};

namespace {

// The address function knows these two names. Anything other than "tcp" is treated as USB.
const char *const transports[] = {"tcp", "usb"};

// One row per transport for a test whose only column is the transport.
void transportRows()
{
    QTest::addColumn<QString>("transport");
    for (const char *transport : transports)
        QTest::newRow(transport) << QString::fromLatin1(transport);
}

} // namespace

void tst_Zelctl::initTestCase()
{
    // The finished signal carries an ExitStatus, and QSignalSpy can record an argument only if its
    // type is registered.
    qRegisterMetaType<QProcess::ExitStatus>();
    // The rows that want a machine from the environment set it themselves.
    qunsetenv("ZEL_DEVICE");
    qunsetenv("ZEL_CLOUD_TOKEN");
    // A skip in initTestCase skips the whole class, so a build without the tools does not report
    // failures.
    if (!QFile::exists(zelctl()))
        QSKIP("zelctl is not built (ZEL_BUILD_TOOLS off).");
}

void tst_Zelctl::init()
{
    // The path of the last row's pseudo-terminal went with its simulator, so it is forgotten
    // before a new simulator is made.
    m_ptyPath.clear();
    m_sim.reset(new ZelSim::MachineSimulator);
    QVERIFY(m_sim->listenTcp());
    // In order: model, machine number, PCB, PCB version, firmware and configuration number. The
    // values are all different, so a field printed in another's place is noticed.
    m_sim->setMachineInfo({QStringLiteral("Zel-KT9000View"), QStringLiteral("KT9-42"),
                           QStringLiteral("PCB-9"), QStringLiteral("V3"), QStringLiteral("5.6.7"),
                           QStringLiteral("CFG-8")});
}

void tst_Zelctl::cleanup()
{
    m_sim.reset();
}

// Running zelctl with no arguments is treated as a request for help, with exit code 0, and not as
// a usage error.
void tst_Zelctl::help_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::newRow("general") << QStringList{QStringLiteral("--help")}
                             << QStringLiteral("Exit codes:");
    QTest::newRow("no arguments") << QStringList{} << QStringLiteral("Commands:");
    QTest::newRow("every command") << QStringList{QStringLiteral("--help-all")}
                                   << QStringLiteral("Options of cut:");
    const QStringList commands{
        QStringLiteral("demo"),   QStringLiteral("info"),   QStringLiteral("params"),
        QStringLiteral("get"),    QStringLiteral("set"),    QStringLiteral("cut"),
        QStringLiteral("jog"),    QStringLiteral("origin"), QStringLiteral("home"),
        QStringLiteral("pause"),  QStringLiteral("resume"), QStringLiteral("preview"),
        QStringLiteral("backup"), QStringLiteral("diff"),   QStringLiteral("restore"),
        QStringLiteral("monitor")};
    // Each command's own help must begin its usage line with that command's name, which tells it
    // from the general help.
    for (const QString &command : commands)
        QTest::newRow(qPrintable(command)) << QStringList{command, QStringLiteral("--help")}
                                           << QStringLiteral("Usage: zelctl %1").arg(command);
}

void tst_Zelctl::help()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    const Outcome o = run(arguments);
    QVERIFY2(o.finished, qPrintable(message(o)));
    QCOMPARE(o.exitCode, 0);
    QVERIFY2(o.out.contains(expected), qPrintable(message(o)));
    QVERIFY2(o.out.contains(QStringLiteral("130")), "every help lists the exit codes");
}

// These command lines are refused for their form alone, so the test passes no address of the
// simulator. A row holds a piece of the message that names the argument at fault, since exit code
// 2 is shared by all of them.
void tst_Zelctl::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unknown command")
        << QStringList{QStringLiteral("frobnicate")} << QStringLiteral("unknown command");
    QTest::newRow("no address") << QStringList{QStringLiteral("info")}
                                << QStringLiteral("--tcp HOST[:PORT] or --usb PATH");
    QTest::newRow("both addresses")
        << QStringList{QStringLiteral("info"), QStringLiteral("--tcp"), QStringLiteral("h"),
                       QStringLiteral("--usb"), QStringLiteral("/dev/null")}
        << QStringLiteral("either --tcp");
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("info"), QStringLiteral("--fast")} << QStringLiteral("fast");
    QTest::newRow("unknown option without a command")
        << QStringList{QStringLiteral("--bogus")} << QStringLiteral("Unknown option 'bogus'");
    QTest::newRow("json where output is no data")
        << QStringList{QStringLiteral("home"), QStringLiteral("--json")} << QStringLiteral("json");
    QTest::newRow("cut without file")
        << QStringList{QStringLiteral("cut"), QStringLiteral("--tcp"), QStringLiteral("h")}
        << QStringLiteral("FILE.plt");
    QTest::newRow("copies zero") << QStringList{QStringLiteral("cut"),      QStringLiteral("a.plt"),
                                                QStringLiteral("--copies"), QStringLiteral("0"),
                                                QStringLiteral("--tcp"),    QStringLiteral("h")}
                                 << QStringLiteral("--copies");
    QTest::newRow("jog axis") << QStringList{
        QStringLiteral("jog"), QStringLiteral("z"), QStringLiteral("+"), QStringLiteral("--tcp"),
        QStringLiteral("h")} << QStringLiteral("AXIS is x or y");
    QTest::newRow("jog direction")
        << QStringList{QStringLiteral("jog"), QStringLiteral("x"), QStringLiteral("5"),
                       QStringLiteral("--tcp"), QStringLiteral("h")}
        << QStringLiteral("DIR is +, - or 0");
    QTest::newRow("origin word") << QStringList{QStringLiteral("origin"), QStringLiteral("go"),
                                                QStringLiteral("--tcp"), QStringLiteral("h")}
                                 << QStringLiteral("origin set");
    QTest::newRow("timeout") << QStringList{QStringLiteral("info"), QStringLiteral("--tcp"),
                                            QStringLiteral("h"), QStringLiteral("--timeout"),
                                            QStringLiteral("-1")}
                             << QStringLiteral("--timeout");
    QTest::newRow("IPv6 address without its ]")
        << QStringList{QStringLiteral("info"), QStringLiteral("--tcp"), QStringLiteral("[::1")}
        << QStringLiteral("Missing ]");
    QTest::newRow("port out of range")
        << QStringList{QStringLiteral("info"), QStringLiteral("--tcp"), QStringLiteral("h:70000")}
        << QStringLiteral("1 to 65535");
    QTest::newRow("timeout not a number")
        << QStringList{QStringLiteral("info"), QStringLiteral("--tcp"), QStringLiteral("h"),
                       QStringLiteral("--timeout"), QStringLiteral("nan")}
        << QStringLiteral("--timeout");
    // A day has 86400 seconds and this is one more. conventions_data has the matching row, where
    // exactly 86400 is accepted.
    QTest::newRow("timeout over a day")
        << QStringList{QStringLiteral("info"), QStringLiteral("--tcp"), QStringLiteral("h"),
                       QStringLiteral("--timeout"), QStringLiteral("86401")}
        << QStringLiteral("a day");
    QTest::newRow("option without its value")
        << QStringList{QStringLiteral("info"), QStringLiteral("--tcp")}
        << QStringLiteral("Missing value");
    QTest::newRow("cloud half given")
        << QStringList{QStringLiteral("info"), QStringLiteral("--tcp"), QStringLiteral("h"),
                       QStringLiteral("--cloud"), QStringLiteral("http://127.0.0.1:1/")}
        << QStringLiteral("--device-code");
}

void tst_Zelctl::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    const Outcome o = run(arguments);
    QVERIFY2(o.finished, qPrintable(message(o)));
    // Exit code 2 covers mistakes in the command line itself; values and files that are refused
    // for their content give 3 in the tests below.
    QCOMPARE(o.exitCode, 2);
    QVERIFY2(o.err.contains(expected), qPrintable(message(o)));
    QVERIFY2(linesWithoutOnePeriod(o.err).isEmpty(),
             qPrintable(QStringLiteral("errors end with one period\n") + message(o)));
}

// Each row gives zelctl a valid address as well, so the refusal comes from the plugin's knowledge
// of its parameters. The expected text is the part of the message that tells the user what would
// be accepted or why nothing is.
void tst_Zelctl::refusedEntries_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    const QString set = QStringLiteral("set");
    QTest::newRow("misspelt key, suggestion") << QStringList{set, QStringLiteral("FEED_SPED=300")}
                                              << QStringLiteral("did you mean FEED_SPEED");
    QTest::newRow("lower-case key, suggestion") << QStringList{set, QStringLiteral("pu_speed=300")}
                                                << QStringLiteral("did you mean PU_SPEED");
    // The limits are inclusive, so 701 is the first whole number above the range.
    QTest::newRow("spin box above max")
        << QStringList{set, QStringLiteral("PU_SPEED=701")} << QStringLiteral("from 10 to 700");
    // WORK_MODE can be written but its answers are dropped, so get refuses it instead of printing
    // the value held before. writeReports and backupDiffRestore cover what that means for set and
    // backup.
    QTest::newRow("a key whose answers are dropped")
        << QStringList{QStringLiteral("get"), QStringLiteral("WORK_MODE")}
        << QStringLiteral("WORK_MODE cannot be read");
    QTest::newRow("spin box below min")
        << QStringList{set, QStringLiteral("SP1_SPEED=9")} << QStringLiteral("out of range");
    // The limit is in the editor's gf and not in device units, in which the pressure is a smaller
    // number: 950 gf is device value 300.
    QTest::newRow("scaled spin box above max")
        << QStringList{set, QStringLiteral("SP2_PRESSURE=1901")}
        << QStringLiteral("from 0 to 1900");
    QTest::newRow("not a whole number") << QStringList{set, QStringLiteral("FEED_SPEED=12.5")}
                                        << QStringLiteral("not a whole number");
    QTest::newRow("double spin box below min")
        << QStringList{set, QStringLiteral("CAMERA_OFFSET_X=-1000.5")}
        << QStringLiteral("out of range");
    // The three options have the indexes 0 to 2, so 3 is the first that is none of them.
    QTest::newRow("combo index past the items")
        << QStringList{set, QStringLiteral("WORK_MODE=3")} << QStringLiteral("not an option");
    QTest::newRow("combo text unknown")
        << QStringList{set, QStringLiteral("SP1_TOOL=laser")} << QStringLiteral("not an option");
    // The record holds whole half millimetres. 630.3 / 0.5 is 1260.6, which is no whole number, so
    // it is refused and not rounded. The upper limit is the largest unsigned 32-bit number,
    // 4294967295, times 0.5.
    QTest::newRow("scaled entry that is a fraction for the unsigned record")
        << QStringList{set, QStringLiteral("WORKAREA_X=630.3")}
        << QStringLiteral("a multiple of 0.5 from 0 to 2147483647.5");
    // An unsigned record alone is no reason to refuse a minus sign: setThenGet writes negative
    // values to unsigned records whose editors go below zero. This one's editor starts at 0.
    QTest::newRow("negative entry for the unsigned record")
        << QStringList{set, QStringLiteral("WORKAREA_X=-5")} << QStringLiteral("does not fit");
    QTest::newRow("entry beyond the record's type")
        << QStringList{set, QStringLiteral("SCALE_X=1e30")} << QStringLiteral("does not fit");
    // The text would be copied into a frame in which ';' ends a field and ',' parts the items, so
    // a value holding one could be read as a further command. The next two rows cover the comma
    // and the byte that begins a frame.
    QTest::newRow("text with the frame's separator")
        << QStringList{set, QStringLiteral("DEVICE_ID=KT9;SET1:0")}
        << QStringLiteral("would break the frame");
    QTest::newRow("text with the item separator")
        << QStringList{set, QStringLiteral("DEVICE_ID=KT9,77")}
        << QStringLiteral("would break the frame");
    QTest::newRow("text with a control byte")
        << QStringList{set, QStringLiteral("DEVICE_ID=KT9\x02")}
        << QStringLiteral("would break the frame");
    QTest::newRow("factory settings without --yes")
        << QStringList{set, QStringLiteral("FACTORY_SET=1")} << QStringLiteral("add --yes");
    QTest::newRow("machine identity without --yes")
        << QStringList{set, QStringLiteral("DEVICE_ID=KT9-77")} << QStringLiteral("add --yes");
    // The heartbeat keeps the link alive, so both 0 and an interval beyond the silence limit would
    // cut zelctl off from the machine it has just set.
    QTest::newRow("heartbeat that would stop the link")
        << QStringList{set, QStringLiteral("HEARTBEAT=0")} << QStringLiteral("would stop the link");
    QTest::newRow("heartbeat past the silence limit")
        << QStringList{set, QStringLiteral("HEARTBEAT=30")}
        << QStringLiteral("would stop the link");
    // FEED is a heading under which parameters are shown; it has no value of its own to write.
    QTest::newRow("display group")
        << QStringList{set, QStringLiteral("FEED=1")} << QStringLiteral("is a group");
    QTest::newRow("no write command")
        << QStringList{set, QStringLiteral("FIRMWARE=1.0")} << QStringLiteral("cannot be written");
    QTest::newRow("not KEY=VALUE")
        << QStringList{set, QStringLiteral("FEED_SPEED")} << QStringLiteral("not KEY=VALUE");
    // The entries are checked together before the first one is sent. FEED_SPEED=300 is fine by
    // itself, yet the test finds that no frame went out, so the machine is not left half set.
    QTest::newRow("one bad entry among good ones")
        << QStringList{set, QStringLiteral("FEED_SPEED=300"), QStringLiteral("PU_SPEED=0")}
        << QStringLiteral("PU_SPEED");
    QTest::newRow("get of a key nothing reads")
        << QStringList{QStringLiteral("get"), QStringLiteral("FACTORY_SET")}
        << QStringLiteral("nothing on the machine reads FACTORY_SET");
    QTest::newRow("get of an unknown key")
        << QStringList{QStringLiteral("get"), QStringLiteral("FEED_SPEEDS")}
        << QStringLiteral("did you mean FEED_SPEED");
}

void tst_Zelctl::refusedEntries()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    // The address works, so the zero link count below shows that zelctl chose not to connect, not
    // that it could not.
    const Outcome o = run(arguments + tcp());
    QVERIFY2(o.finished, qPrintable(message(o)));
    QCOMPARE(o.exitCode, 3);
    QVERIFY2(o.err.contains(expected), qPrintable(message(o)));
    QVERIFY2(linesWithoutOnePeriod(o.err, QStringLiteral("zelctl")).isEmpty(),
             qPrintable(message(o)));
    // Refused before the machine was even contacted.
    QCOMPARE(m_sim->receivedFrames().size(), 0);
    QCOMPARE(m_sim->linkCount(), 0);
}

// The offsets in the messages count bytes from 0. "IN;PU0,0;" is nine bytes long, so a byte
// straight after it stands at offset 9.
void tst_Zelctl::refusedPltFiles_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing") << QByteArray() << QStringLiteral("Cannot read job.plt");
    // An empty QByteArray is not a null one: this row writes a file of no bytes, while the row
    // before writes no file.
    QTest::newRow("empty") << QByteArray("") << QStringLiteral("job.plt is empty");
    QTest::newRow("blanks only") << QByteArray(" \r\n\t\n") << QStringLiteral("job.plt is empty");
    // The length is given because the text holds a zero byte, at which the plain constructor would
    // stop. Nine bytes come before it and six after it, 16 in all.
    QTest::newRow("zero byte") << QByteArray("IN;PU0,0;\0PD1,1;", 16)
                               << QStringLiteral("job.plt is not a PLT job (control byte 0x00 at "
                                                 "offset 9)");
    QTest::newRow("frame end byte")
        << QByteArray("IN;PD0,0;\x03PD5,5;")
        << QStringLiteral("job.plt is not a PLT job (control byte 0x03 at offset 9)");
    // The offset is that of the number and not of its command: "IN;" takes 0 to 2 and "PA" 3 and
    // 4, so the 10 begins at 5.
    QTest::newRow("x without y") << QByteArray("IN;PA10;")
                                 << QStringLiteral("(PA with an x and no y at offset 5)");
    // The pen stays up throughout, so the file is valid but would have the machine do nothing.
    QTest::newRow("moves only") << QByteArray("IN;SP1;PU400,400;PU0,0;")
                                << QStringLiteral("job.plt has nothing to cut: it draws no line "
                                                  "and writes no label");
    QTest::newRow("not text for the link")
        << QByteArray("IN;LB\xff\xfe\x03PD1,1;")
        << QStringLiteral("job.plt holds byte 0xff at offset 5, which the link cannot carry "
                          "unchanged");
    // A Latin-1 label in a UTF-8 system, after text that is UTF-8.
    QTest::newRow("8-bit byte after UTF-8 text")
        << QByteArray("IN;LBgr\xc3\xbc\xc3\x9f caf\xe9\x03PD1,1;")
        << QStringLiteral("job.plt holds byte 0xe9 at offset 15, which the link cannot carry "
                          "unchanged");
    QTest::newRow("8-bit byte between commands")
        << QByteArray("IN;PD1,1;\x80PD2,2;")
        << QStringLiteral("(byte 0x80 at offset 9)");
}

void tst_Zelctl::refusedPltFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("job.plt"));
    // The null array stands for the missing file, so nothing is created. For the other rows the
    // QFile closes at the end of this block, before zelctl reads the job.
    if (!content.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const Outcome o = run(QStringList{QStringLiteral("cut"), path} + tcp());
    QVERIFY2(o.finished, qPrintable(message(o)));
    QCOMPARE(o.exitCode, 3);
    QVERIFY2(o.err.contains(expected), qPrintable(message(o)));
    QVERIFY2(linesWithoutOnePeriod(o.err).isEmpty(), qPrintable(message(o)));
    // The job is judged before any connection is made, so a bad file cannot leave a machine with
    // half a job.
    QCOMPARE(m_sim->receivedFrames().size(), 0);
    QCOMPARE(m_sim->linkCount(), 0);
}

// A path that exists but is no device node is refused input (3), while a missing node counts as a
// machine that cannot be reached (5), as when a cable is unplugged.
void tst_Zelctl::refusedUsbPaths_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected");
    QTest::newRow("regular file") << QStringLiteral("file") << 3
                                  << QStringLiteral("is not a character device");
    QTest::newRow("directory") << QStringLiteral("directory") << 3
                               << QStringLiteral("is not a character device");
    QTest::newRow("no such node") << QStringLiteral("missing") << 5
                                  << QStringLiteral("there is no device node");
}

void tst_Zelctl::refusedUsbPaths()
{
    QFETCH(QString, kind);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(QStringLiteral("lp0"));
    if (kind == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("left alone");
    } else if (kind == QLatin1String("directory")) {
        path = dir.path();
    }
    // get is a command that has to send something to the machine, so a path opened by mistake
    // would have been written to.
    const Outcome o
        = run({QStringLiteral("get"), QStringLiteral("FEED_SPEED"), QStringLiteral("--usb"), path});
    QVERIFY2(o.finished, qPrintable(message(o)));
    QCOMPARE(o.exitCode, exitCode);
    QVERIFY2(o.err.contains(expected), qPrintable(message(o)));
    // The file must hold its old bytes: zelctl has to find out what the path is without truncating
    // it or sending a frame into it.
    if (kind == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("left alone"));
    }
}

void tst_Zelctl::info_data()
{
    transportRows();
}

void tst_Zelctl::info()
{
    QFETCH(QString, transport);
    Outcome o = run(QStringList{QStringLiteral("info")} + address(transport));
    QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
    // Five of the six identity fields set in init. They are looked for as bare values, so the
    // layout of the lines may change freely.
    for (const char *field : {"KT9-42", "PCB-9", "V3", "5.6.7", "CFG-8"})
        QVERIFY2(o.out.contains(QLatin1String(field)), qPrintable(message(o)));

    o = run(QStringList{QStringLiteral("info"), QStringLiteral("--json")} + address(transport));
    QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
    // The whole of standard output has to parse as one JSON document, so a stray line of text
    // among the data fails the row.
    QJsonParseError parseError;
    const QJsonObject json = QJsonDocument::fromJson(o.out.toUtf8(), &parseError).object();
    QVERIFY2(parseError.error == QJsonParseError::NoError, qPrintable(message(o)));
    QCOMPARE(json.value(QLatin1String("DEVICE_ID")).toString(), QStringLiteral("KT9-42"));
    QCOMPARE(json.value(QLatin1String("FIRMWARE")).toString(), QStringLiteral("5.6.7"));
}

void tst_Zelctl::pluginPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("exitCode");
    const QFileInfo plugin(QStringLiteral(ZEL_PLUGIN_FILE));
    QTest::newRow("as built") << plugin.filePath() << 0;
    // completeBaseName drops the last suffix, so the platform's library ending is left for zelctl
    // to find.
    QTest::newRow("without the platform suffix")
        << plugin.dir().filePath(plugin.completeBaseName()) << 0;
    // A path that leads to no loadable plugin gives exit code 4, whether nothing is there or, as
    // in the next row, a folder is.
    QTest::newRow("no such file") << plugin.dir().filePath(QStringLiteral("missing")) << 4;
    QTest::newRow("a folder") << plugin.path() << 4;
}

void tst_Zelctl::pluginPath()
{
    QFETCH(QString, path);
    QFETCH(int, exitCode);
    const Outcome o
        = run(QStringList{QStringLiteral("info"), QStringLiteral("--plugin"), path} + tcp());
    QVERIFY2(o.finished && o.exitCode == exitCode, qPrintable(message(o)));
    // One message covers both failures, because for the user they come to the same thing: --plugin
    // does not name a plugin.
    if (exitCode != 0)
        QVERIFY2(o.err.contains(QStringLiteral("cannot load the device plugin")),
                 qPrintable(message(o)));
}

void tst_Zelctl::setThenGet_data()
{
    transportRows();
}

void tst_Zelctl::setThenGet()
{
    QFETCH(QString, transport);
    // Values are given in the editor's units: 950 gf is the device value 300.
    Outcome o = run(QStringList{QStringLiteral("set"), QStringLiteral("FEED_SPEED=300"),
                                QStringLiteral("SP1_PRESSURE=950"), QStringLiteral("SP1_TOOL=1")}
                    + address(transport));
    QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
    // The simulator's own store is read, so these lines prove what reached the machine,
    // independent of how zelctl reports it. Codes 138, 2 and 128 are the feed speed, the pressure
    // and the tool.
    QCOMPARE(m_sim->cmdValue(138), QStringLiteral("300"));
    QCOMPARE(m_sim->cmdValue(2), QStringLiteral("300"));
    QCOMPARE(m_sim->cmdValue(128), QStringLiteral("1"));

    // A scaled entry goes to the machine in the record's own type: 630 mm is 1260, not text.
    o = run(QStringList{QStringLiteral("set"), QStringLiteral("WORKAREA_X=630")}
            + address(transport));
    QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
    QCOMPARE(m_sim->cmdValue(28), QStringLiteral("1260"));

    // Records kept unsigned whose editors go below zero take negative entries.
    o = run(QStringList{QStringLiteral("set"), QStringLiteral("SP1_ANGLE=-10"),
                        QStringLiteral("CAMERA_OFFSET_X=-1.5")}
            + address(transport));
    QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
    QCOMPARE(m_sim->cmdValue(131), QStringLiteral("-10"));
    // -1.5 is stored as -300, a 32-bit number spread over two 16-bit codes. In two's complement
    // the low half is 65536 - 300 = 65236, at code 11, and the high half is 65535, at code 12.
    QCOMPARE(m_sim->cmdValue(11), QStringLiteral("65236"));
    QCOMPARE(m_sim->cmdValue(12), QStringLiteral("65535"));

    // SP1 is a group, and asking for it gives its members under their own keys, which is why
    // SP1_PRESSURE, SP1_TOOL and SP1_ANGLE are found below.
    o = run(QStringList{QStringLiteral("get"), QStringLiteral("FEED_SPEED"), QStringLiteral("SP1"),
                        QStringLiteral("CAMERA_OFFSET_X"), QStringLiteral("--json")}
            + address(transport));
    QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
    const QJsonObject json = QJsonDocument::fromJson(o.out.toUtf8()).object();
    QCOMPARE(json.value(QLatin1String("FEED_SPEED")).toInt(), 300);
    // Back in the editor's units: the machine holds 300, and get undoes the scaling set applied.
    QCOMPARE(json.value(QLatin1String("SP1_PRESSURE")).toInt(), 950);
    QCOMPARE(json.value(QLatin1String("SP1_TOOL")).toInt(), 1);
    QCOMPARE(json.value(QLatin1String("SP1_ANGLE")).toInt(), -10);
    QCOMPARE(json.value(QLatin1String("CAMERA_OFFSET_X")).toDouble(), -1.5);
}

// The second command asks for a group as well as a single key, so the wait has to cover several
// answers at once.
void tst_Zelctl::splitRepliesAreWaitedFor_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected"); // in the JSON output, as KEY=VALUE
    for (const char *transport : transports) {
        QTest::addRow("info, %s", transport)
            << QString::fromLatin1(transport) << QStringList{QStringLiteral("info")}
            << QStringList{QStringLiteral("DEVICE_ID=KT9-42"), QStringLiteral("FIRMWARE=5.6.7"),
                           QStringLiteral("DEVICE_CONFIG_NO=CFG-8")};
        QTest::addRow("get, %s", transport)
            << QString::fromLatin1(transport)
            << QStringList{QStringLiteral("get"), QStringLiteral("FEED_SPEED"),
                           QStringLiteral("SP1")}
            << QStringList{QStringLiteral("FEED_SPEED=321"), QStringLiteral("SP1_PRESSURE=950"),
                           QStringLiteral("SP1_TOOL=1")};
    }
}

void tst_Zelctl::splitRepliesAreWaitedFor()
{
    QFETCH(QString, transport);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    // Every answer arrives in pieces: a value is printed only once its whole frame was
    // decoded, never the value held before the answer.
    m_sim->setCmdValue(138, QStringLiteral("321"));
    m_sim->setCmdValue(2, QStringLiteral("300"));
    m_sim->setCmdValue(128, QStringLiteral("1"));
    ZelSim::MachineFaults faults;
    // The simulator hands out its frames in pieces, so zelctl must join them before it decodes.
    faults.splitFrames = true;
    m_sim->setFaults(faults);
    const Outcome o = run(arguments + QStringList{QStringLiteral("--json")} + address(transport));
    QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
    const QJsonObject json = QJsonDocument::fromJson(o.out.toUtf8()).object();
    for (const QString &entry : expected) {
        const QString key = entry.section(QLatin1Char('='), 0, 0);
        const QString value = entry.section(QLatin1Char('='), 1);
        // JSON numbers and strings are both compared as text, which lets one column hold "321" for
        // a number and "KT9-42" for a string. A missing key gives an empty text and fails.
        QVERIFY2(json.value(key).toVariant().toString() == value, qPrintable(message(o)));
    }
}

void tst_Zelctl::machineRefusesWrite_data()
{
    transportRows();
}

void tst_Zelctl::machineRefusesWrite()
{
    QFETCH(QString, transport);
    ZelSim::MachineFaults faults;
    // A non-zero status is the machine's refusal. zelctl has to pass the number on, since it is
    // what the machine says about the reason.
    faults.writeStatus = 3;
    m_sim->setFaults(faults);
    // DEVICE_ID needs --yes, or zelctl would refuse the entry itself with exit code 3 and the
    // machine's refusal would not be reached.
    const Outcome o = run(QStringList{QStringLiteral("set"), QStringLiteral("DEVICE_ID=KT9-77"),
                                      QStringLiteral("--yes")}
                          + address(transport));
    QVERIFY2(o.finished, qPrintable(message(o)));
    QCOMPARE(o.exitCode, 7);
    QVERIFY2(o.err.contains(QStringLiteral("status 3")), qPrintable(message(o)));
}

// keepValues and writeStatus are two ways for a write to fail. With a status the machine says no;
// with keepValues it says yes and keeps its old value, which only reading back can reveal.
void tst_Zelctl::writeReports_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<bool>("keepValues");
    QTest::addColumn<int>("writeStatus");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QStringList>("err");
    for (const char *t : transports) {
        const QString transport = QString::fromLatin1(t);
        QTest::addRow("read back as written, %s", t)
            << transport << false << 0 << QStringList{QStringLiteral("FEED_SPEED=250")} << 0
            << QStringList{QStringLiteral("FEED_SPEED=250 mm/s  (written and verified)")}
            << QStringList{};
        // A fresh simulator holds a feed speed of 300, so that is what the read-back finds after
        // the write of 250.
        QTest::addRow("machine keeps its own value, %s", t)
            << transport << true << 0 << QStringList{QStringLiteral("FEED_SPEED=250")} << 7
            << QStringList{}
            << QStringList{
                   QStringLiteral("the machine holds FEED_SPEED=300 after the write of 250")};
        // The order of the entries matters: DEVICE_ID is refused first, so FEED_SPEED must be
        // named as not attempted.
        QTest::addRow("refused, the rest not attempted, %s", t)
            << transport << false << 3
            << QStringList{QStringLiteral("DEVICE_ID=KT9-77"), QStringLiteral("FEED_SPEED=250")}
            << 7 << QStringList{}
            << QStringList{QStringLiteral("refused DEVICE_ID (status 3)"),
                           QStringLiteral("FEED_SPEED: not attempted.")};
        // Nothing can read this key back, so the write counts as done on the machine's word alone,
        // and the output says that it is not verified.
        QTest::addRow("write-only key, %s", t)
            << transport << false << 0 << QStringList{QStringLiteral("FACTORY_SET=1")} << 0
            << QStringList{QStringLiteral("FACTORY_SET=1  (written, not verifiable")}
            << QStringList{};
        // The machine keeps its own value, but its answers to the read are dropped: nothing
        // can say whether the write held, so nothing claims it did.
        QTest::addRow("answers dropped, machine keeps its value, %s", t)
            << transport << true << 0 << QStringList{QStringLiteral("WORK_MODE=2")} << 0
            << QStringList{QStringLiteral("WORK_MODE=2 (Precision first)  (written, not "
                                          "verifiable: the machine cannot be asked for it)")}
            << QStringList{};
    }
}

void tst_Zelctl::writeReports()
{
    QFETCH(QString, transport);
    QFETCH(bool, keepValues);
    QFETCH(int, writeStatus);
    QFETCH(QStringList, entries);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);
    QFETCH(QStringList, err);
    ZelSim::MachineFaults faults;
    faults.keepValues = keepValues;
    faults.writeStatus = writeStatus;
    m_sim->setFaults(faults);
    // --yes goes to every row because two of the keys, DEVICE_ID and FACTORY_SET, are refused
    // without it; the others take no notice of it here.
    const Outcome o = run(QStringList{QStringLiteral("set"), QStringLiteral("--yes")} + entries
                          + address(transport));
    QVERIFY2(o.finished && o.exitCode == exitCode, qPrintable(message(o)));
    for (const QString &text : out)
        QVERIFY2(o.out.contains(text), qPrintable(message(o)));
    for (const QString &text : err)
        QVERIFY2(o.err.contains(text), qPrintable(message(o)));
    // In the row with two entries and an error, the second one is FEED_SPEED, which would be sent
    // as SET138. Its absence shows that writing stopped at the first refusal.
    if (!err.isEmpty() && entries.size() > 1)
        QVERIFY2(!anyFrameContains(m_sim->receivedFrames(), "SET138:"),
                 "a key after the failure must not be sent");
}

namespace {

// The JSON without the fields named for translated labels.
QJsonValue withoutLabels(const QJsonValue &value)
{
    // Works down through arrays and objects, so a label inside an option of a parameter goes as
    // well. Other values come back unchanged.
    if (value.isArray()) {
        QJsonArray result;
        for (const QJsonValue &item : value.toArray())
            result.append(withoutLabels(item));
        return result;
    }
    if (!value.isObject())
        return value;
    QJsonObject result = value.toObject();
    result.remove(QStringLiteral("label"));
    for (auto it = result.begin(); it != result.end(); ++it)
        it.value() = withoutLabels(it.value());
    return result;
}

// Like backupEntry, but for the bare array that params prints; a key that is not listed gives an
// empty object.
QJsonObject entryOf(const QJsonArray &params, const QString &key)
{
    for (const QJsonValue &item : params) {
        if (item.toObject().value(QLatin1String("key")).toString() == key)
            return item.toObject();
    }
    return QJsonObject();
}

} // namespace

void tst_Zelctl::paramsJsonIsTheSameInEveryLocale()
{
    const QStringList arguments
        = QStringList{QStringLiteral("params"), QStringLiteral("--json")} + tcp();
    // The list replaces run's default environment. LC_ALL overrides the other locale variables, so
    // the result does not depend on how the tests' own user is set up.
    const Outcome english = run(arguments, {}, {QStringLiteral("LC_ALL=en_US.UTF-8")});
    const Outcome japanese = run(arguments, {}, {QStringLiteral("LC_ALL=ja_JP.UTF-8")});
    QVERIFY2(english.finished && english.exitCode == 0, qPrintable(message(english)));
    QVERIFY2(japanese.finished && japanese.exitCode == 0, qPrintable(message(japanese)));
    const QJsonArray params = QJsonDocument::fromJson(english.out.toUtf8()).array();
    QVERIFY(!params.isEmpty());
    // Guards the comparison below: if the translation were not loaded, both outputs would be equal
    // and the test would pass without having checked a thing.
    QVERIFY2(japanese.out != english.out, "the labels are translated");
    // The model's description is itself a text the plugin translates.
    auto comparable = [](const QString &out) {
        // The order of the parameters is kept, so an entry that moves with the language fails just
        // like one whose value changes.
        QJsonArray result;
        for (const QJsonValue &item : QJsonDocument::fromJson(out.toUtf8()).array()) {
            if (item.toObject().value(QLatin1String("key")) != QLatin1String("DEVICE_MODEL_NAME"))
                result.append(withoutLabels(item));
        }
        return result;
    };
    QCOMPARE(comparable(japanese.out), comparable(english.out));

    const QJsonObject width = entryOf(params, QStringLiteral("WORKAREA_X"));
    // The type is that of the stored record and the factor leads from it to the editor's unit: a
    // stored 1260 times 0.5 is 630 mm.
    QCOMPARE(width.value(QLatin1String("type")).toString(), QStringLiteral("uint"));
    QCOMPARE(width.value(QLatin1String("factor")).toDouble(), 0.5);
    QCOMPARE(width.value(QLatin1String("minimum")).toDouble(), 0.0);
    const QJsonObject pressure = entryOf(params, QStringLiteral("SP1_PRESSURE"));
    QCOMPARE(pressure.value(QLatin1String("unit")).toString(), QStringLiteral("gf"));
    // The limit is given in the unit named beside it, gf, the same 1900 that refusedEntries meets.
    QCOMPARE(pressure.value(QLatin1String("maximum")).toDouble(), 1900.0);
    const QJsonArray options
        = entryOf(params, QStringLiteral("WORK_MODE")).value(QLatin1String("options")).toArray();
    QCOMPARE(options.size(), 3);
    QCOMPARE(options.at(2).toObject().value(QLatin1String("index")).toInt(), 2);
}

// An option can be given by its index, by its English text in any case of letters, by its text in
// the language of the locale, or by the source text. Scripts therefore keep working when the
// locale changes.
void tst_Zelctl::optionTextInAnyLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("stored"); // WORK_MODE's device value (CMD code 27)
    QTest::newRow("English text, English locale") << "en_US.UTF-8"
                                                  << "precision first"
                                                  << "2";
    QTest::newRow("English text, Japanese locale") << "ja_JP.UTF-8"
                                                   << "Precision first"
                                                   << "2";
    QTest::newRow("Japanese text, Japanese locale") << "ja_JP.UTF-8"
                                                    << "精度優先"
                                                    << "2";
    QTest::newRow("source text, Japanese locale") << "ja_JP.UTF-8"
                                                  << "精度优先"
                                                  << "2";
    QTest::newRow("English text, Chinese locale") << "zh_CN.UTF-8"
                                                  << "Speed first"
                                                  << "0";
    QTest::newRow("index, any locale") << "ja_JP.UTF-8"
                                       << "0"
                                       << "0";
}

void tst_Zelctl::optionTextInAnyLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QString, entry);
    QFETCH(QString, stored);
    const Outcome o
        = run(QStringList{QStringLiteral("set"), QStringLiteral("WORK_MODE=") + entry} + tcp(), {},
              {QStringLiteral("LC_ALL=") + locale});
    QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
    // WORK_MODE cannot be read back through zelctl, so the value is taken from the simulator
    // itself.
    QCOMPARE(m_sim->cmdValue(27), stored);
}

void tst_Zelctl::getThroughItsGroup_data()
{
    transportRows();
}

void tst_Zelctl::getThroughItsGroup()
{
    QFETCH(QString, transport);
    // No command reads the machine number alone; the machine information carries it.
    const int infoReadsBefore = framesContaining(m_sim->receivedFrames(), ";CCMD;2;");
    // Two members of one group are asked for, so that a read per key would show up as two
    // requests.
    const Outcome o = run(
        QStringList{QStringLiteral("get"), QStringLiteral("DEVICE_ID"), QStringLiteral("PCB_ID")}
        + address(transport));
    QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
    QVERIFY2(o.out.contains(QStringLiteral("DEVICE_ID=KT9-42")), qPrintable(message(o)));
    QVERIFY2(o.out.contains(QStringLiteral("PCB_ID=PCB-9")), qPrintable(message(o)));
    // Both come from one read of it.
    QCOMPARE(framesContaining(m_sim->receivedFrames(), ";CCMD;2;") - infoReadsBefore, 1);
}

void tst_Zelctl::getShowsScaledValuesAsTheEditor_data()
{
    // WORKAREA_X is held in half millimetres and shown in mm, as C's %g shows it.
    QTest::addColumn<QString>("deviceValue");
    QTest::addColumn<QString>("expected");
    // 1261 half millimetres are 630.5 mm, which %g's six significant digits hold exactly.
    QTest::newRow("half a millimetre") << QStringLiteral("1261") << QStringLiteral("630.5");
    // Seven digits: the exact half rounds to even, not away from zero.
    QTest::newRow("tie to even") << QStringLiteral("664097") << QStringLiteral("332048");
    // 2000001 / 2 is 1000000.5. Its seven digits before the point are more than %g's six, so it
    // turns to exponent form, and the rest is rounded away. In the row before, 332048.5 lies
    // midway between two numbers and goes to the even 332048.
    QTest::newRow("exponent") << QStringLiteral("2000001") << QStringLiteral("1e+06");
}

void tst_Zelctl::getShowsScaledValuesAsTheEditor()
{
    QFETCH(QString, deviceValue);
    QFETCH(QString, expected);
    m_sim->setCmdValue(28, deviceValue);
    const Outcome o = run(QStringList{QStringLiteral("get"), QStringLiteral("WORKAREA_X")} + tcp());
    QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
    // The whole output is compared, so the value must stand without a unit or a further line.
    QCOMPARE(o.out.trimmed(), QStringLiteral("WORKAREA_X=") + expected);
}

void tst_Zelctl::silentMachineTimesOut_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QStringList>("arguments");
    // One command of each kind that needs an answer: reading, writing, saving, moving and
    // controlling a job. %DIR% stands for a folder the test makes itself.
    const QList<QStringList> commands{
        {QStringLiteral("get"), QStringLiteral("FEED_SPEED")},
        {QStringLiteral("set"), QStringLiteral("FEED_SPEED=350")},
        {QStringLiteral("params")},
        {QStringLiteral("backup"), QStringLiteral("%DIR%/machine.json")},
        {QStringLiteral("origin"), QStringLiteral("set")},
        {QStringLiteral("home")},
        {QStringLiteral("jog"), QStringLiteral("x"), QStringLiteral("+")},
        {QStringLiteral("pause")},
        {QStringLiteral("resume")},
        {QStringLiteral("stop")},
    };
    for (const char *t : transports) {
        for (const QStringList &command : commands)
            QTest::addRow("%s, %s", qPrintable(command.join(QLatin1Char(' '))), t)
                << QString::fromLatin1(t) << command;
    }
}

void tst_Zelctl::silentMachineTimesOut()
{
    QFETCH(QString, transport);
    QFETCH(QStringList, arguments);
    ZelSim::MachineFaults faults;
    // Zero milliseconds means silent from the start: the link opens, but no request is answered.
    // That sets this apart from unreachableMachine, where there is no link and the exit code is 5.
    faults.silentAfterMs = 0;
    m_sim->setFaults(faults);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The fetched list is a copy belonging to this row, so the path can be put in without touching
    // the test data.
    arguments.replaceInStrings(QStringLiteral("%DIR%"), dir.path());
    const Outcome o
        = run(arguments + QStringList{QStringLiteral("--timeout"), QStringLiteral("0.5")}
              + address(transport));
    QVERIFY2(o.finished, qPrintable(message(o)));
    // Exit code 6 tells a script that waiting longer might help, and the message names the option
    // for it.
    QCOMPARE(o.exitCode, 6);
    QVERIFY2(o.err.contains(QStringLiteral("--timeout")), qPrintable(message(o)));
    // The write's frame left: the machine may hold the new value.
    if (arguments.first() == QLatin1String("set"))
        QVERIFY2(o.err.contains(QStringLiteral("FEED_SPEED=350 mm/s was sent; the machine may "
                                               "have taken it.")),
                 qPrintable(message(o)));
    // One line tells of the silence; after a write, a second what may have reached the machine.
    QVERIFY2(errorLines(o).size() == (arguments.first() == QLatin1String("set") ? 2 : 1),
             qPrintable(message(o)));
}

void tst_Zelctl::unreachableMachine()
{
    quint16 port;
    {
        // The system picks a free port for this server, which closes at the end of the block. The
        // number is then that of a port nobody listens on, so the connection is refused at once
        // and not left to time out.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        port = server.serverPort();
    }
    const Outcome o = run({QStringLiteral("info"), QStringLiteral("--tcp"),
                           QStringLiteral("127.0.0.1:%1").arg(port)});
    QVERIFY2(o.finished, qPrintable(message(o)));
    QCOMPARE(o.exitCode, 5);
    QVERIFY2(o.err.contains(QStringLiteral("cannot connect")), qPrintable(message(o)));
    QVERIFY2(errorLines(o).size() == 1, qPrintable(message(o)));
}

void tst_Zelctl::presetCommands_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    // Far beyond the 120 seconds run waits. A pause or resume that sat out this time-out would be
    // killed and leave finished false, so these rows prove an early answer.
    const QString longWait = QStringLiteral("--timeout=300");
    for (const char *t : transports) {
        const QString transport = QString::fromLatin1(t);
        QTest::addRow("origin set, %s", t)
            << transport << QStringList{QStringLiteral("origin"), QStringLiteral("set")}
            << QByteArray("CMD;SET87:1;") << 0 << QStringLiteral("set the origin");
        QTest::addRow("home, %s", t)
            << transport << QStringList{QStringLiteral("home")} << QByteArray("CMD;SET93:1;") << 0
            << QStringLiteral("returning the head");
        // With no job the machine takes the command but reports nothing: said at once, not
        // after a time-out far longer than the run is given.
        QTest::addRow("pause without a job, %s", t)
            << transport << QStringList{QStringLiteral("pause"), longWait}
            << QByteArray("CMD;SET125:0;") << 10 << QStringLiteral("reported no job to pause");
        QTest::addRow("resume without a job, %s", t)
            << transport << QStringList{QStringLiteral("resume"), longWait}
            << QByteArray("CMD;SET125:1;") << 10 << QStringLiteral("reported no job to resume");
        QTest::addRow("stop, %s", t)
            << transport << QStringList{QStringLiteral("stop")} << QByteArray("CMD;SET125:2;") << 0
            << QStringLiteral("took the stop");
        // 32868 is 32768 + 100, while the next row's - direction sends a plain 100. The sign
        // travels as the top bit of a 16-bit number, with the same 100 below it.
        QTest::addRow("jog x +, %s", t)
            << transport
            << QStringList{QStringLiteral("jog"), QStringLiteral("x"), QStringLiteral("+")}
            << QByteArray("CMD;SET82:32868;") << 0 << QStringLiteral("jogging the x axis +");
        QTest::addRow("jog y -, %s", t)
            << transport
            << QStringList{QStringLiteral("jog"), QStringLiteral("y"), QStringLiteral("-")}
            << QByteArray("CMD;SET83:100;") << 0 << QStringLiteral("jogging the y axis -");
    }
}

void tst_Zelctl::presetCommands()
{
    QFETCH(QString, transport);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, frame);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    const Outcome o = run(arguments + address(transport));
    QVERIFY2(o.finished && o.exitCode == exitCode, qPrintable(message(o)));
    // Confirmations come on standard output and refusals on standard error. Both are searched, as
    // the exit code already tells them apart.
    QVERIFY2((o.out + o.err).contains(said), qPrintable(message(o)));
    // zelctl may end before this process has read its last frame, so the check is repeated with
    // the event loop running.
    QTRY_VERIFY_WITH_TIMEOUT(anyFrameContains(m_sim->receivedFrames(), frame), 10000);
}

void tst_Zelctl::jobCommandsDuringAJob()
{
    // 200 steps of 200 ms make 40 seconds a copy, long enough for the four commands below to run
    // while the first job is still going.
    m_sim->setJobTiming(200, 200);
    QSignalSpy jobs(m_sim.data(), &ZelSim::MachineSimulator::jobStarted);
    Outcome pause, resume, second, forced;
    // The callback runs whole zelctl commands while the first one is still alive. Each nested run
    // spins the event loop, so the simulator serves all the links at the same time.
    const Outcome first = run(
        QStringList{QStringLiteral("cut"), sampleJob(), QStringLiteral("--copies"),
                    QStringLiteral("2")}
            + tcp(),
        [&](QProcess &) {
            // The commands below make sense only once the job runs. A failed QVERIFY leaves the
            // callback and not the test; the Outcomes are then still unset and fail their own
            // checks further down.
            QVERIFY(jobs.count() > 0 || jobs.wait(20000));
            pause = run(QStringList{QStringLiteral("pause")} + tcp());
            resume = run(QStringList{QStringLiteral("resume")} + tcp());
            // A second job is refused while the first runs, unless forced; forced, it takes
            // the machine over and the first says so instead of claiming its progress.
            second = run(QStringList{QStringLiteral("cut"), sampleJob()} + tcp(), {},
                         {UsersBusyWatch});
            // The forced job is to end quickly, so the timing is lowered to 4 steps of 10 ms
            // before it is sent.
            m_sim->setJobTiming(10, 4);
            forced = run(QStringList{QStringLiteral("cut"), sampleJob(), QStringLiteral("--force")}
                             + tcp(),
                         {}, {UsersBusyWatch});
        });
    QVERIFY2(pause.finished && pause.exitCode == 0, qPrintable(message(pause)));
    QVERIFY2(pause.out.contains(QStringLiteral("Paused: job1.plt, copy 1 of 2")),
             qPrintable(message(pause)));
    QVERIFY2(resume.finished && resume.exitCode == 0, qPrintable(message(resume)));
    // A new zelctl has seen no report before its command, so it cannot say that it resumed.
    QVERIFY2(resume.out.contains(QRegularExpression(QStringLiteral("^(Resumed|Running): job1.plt"))),
             qPrintable(message(resume)));
    QVERIFY2(second.finished && second.exitCode == 10, qPrintable(message(second)));
    QVERIFY2(second.err.contains(QStringLiteral("already running job1.plt")),
             qPrintable(message(second)));
    QVERIFY2(forced.finished && forced.exitCode == 0, qPrintable(message(forced)));
    QVERIFY2(forced.out.contains(QStringLiteral("Job finished: 1 of 1 copy in")),
             qPrintable(message(forced)));
    // The first cut ends with the code for a job in the way, not with success: the copies it was
    // following are no longer its own.
    QVERIFY2(first.finished && first.exitCode == 10, qPrintable(message(first)));
    QVERIFY2(first.err.contains(QStringLiteral("another job (job2.plt, 1 copy) took over")),
             qPrintable(message(first)));
    // The first job and the forced one. A third would mean that the refused cut had sent its job
    // after all.
    QCOMPARE(jobs.count(), 2);
}

void tst_Zelctl::pausedCutFollowsItsJob()
{
    // 20 steps of 100 ms give two seconds of cutting. With a --timeout of one second, reports
    // still come ten times as fast as needed, and the pause is the one stretch without progress.
    m_sim->setJobTiming(100, 20);
    QSignalSpy jobs(m_sim.data(), &ZelSim::MachineSimulator::jobStarted);
    QSignalSpy frames(m_sim.data(), &ZelSim::MachineSimulator::frameReceived);
    // Counts the heartbeats the simulator has received so far. They serve as a clock that ticks
    // while the job stands still.
    auto heartbeats = [&frames] {
        int count = 0;
        for (const QList<QVariant> &arguments : qAsConst(frames))
            count += arguments.at(0).toByteArray().contains(";CCMD;1010;");
        return count;
    };
    // Declared outside the callback so that the checks can wait until the cut has ended. A failed
    // check inside would leave the callback alone, with the cut still running.
    Outcome pause, resume;
    const Outcome cut = run(QStringList{QStringLiteral("cut"), sampleJob(), QStringLiteral("--timeout"),
                                        QStringLiteral("1")}
                                + tcp(),
                            [&](QProcess &) {
                                QVERIFY(jobs.count() > 0 || jobs.wait(20000));
                                pause = run(QStringList{QStringLiteral("pause")} + tcp());
                                // Two of the cut's heartbeats (every 2 s) go by: longer than
                                // its one-second wait for a progress report.
                                const int before = heartbeats();
                                QTRY_VERIFY_WITH_TIMEOUT(heartbeats() >= before + 2, 20000);
                                resume = run(QStringList{QStringLiteral("resume")} + tcp());
                            });
    QVERIFY2(pause.finished && pause.exitCode == 0, qPrintable(message(pause)));
    QVERIFY2(resume.finished && resume.exitCode == 0, qPrintable(message(resume)));
    QVERIFY2(cut.finished && cut.exitCode == 0, qPrintable(message(cut)));
    // The cut has to show the pause as well as survive it, so the user is not left looking at a
    // progress line that has stopped.
    QVERIFY2(cut.out.contains(QStringLiteral("paused")), qPrintable(message(cut)));
    QVERIFY2(cut.out.contains(QStringLiteral("Job finished")), qPrintable(message(cut)));
}

// A paused machine reports its job again and again: a second pause or resume says at once
// what it reports, and a second cut is refused instead of ending the paused job.
void tst_Zelctl::commandsOnAPausedJob()
{
    m_sim->setJobTiming(100, 20);
    QSignalSpy jobs(m_sim.data(), &ZelSim::MachineSimulator::jobStarted);
    // More than run's own 120 seconds, so a command that waits for a change of state that cannot
    // come would show as unfinished.
    const QStringList longWait{QStringLiteral("--timeout"), QStringLiteral("300")};
    Outcome pause, pauseAgain, second, resume, resumeAgain;
    const Outcome cut = run(
        QStringList{QStringLiteral("cut"), sampleJob(), QStringLiteral("--copies"),
                    QStringLiteral("2")}
            + tcp(),
        [&](QProcess &) {
            QVERIFY(jobs.count() > 0 || jobs.wait(20000));
            pause = run(QStringList{QStringLiteral("pause")} + longWait + tcp());
            pauseAgain = run(QStringList{QStringLiteral("pause")} + longWait + tcp());
            second = run(QStringList{QStringLiteral("cut"), sampleJob()} + tcp(), {},
                         {UsersBusyWatch});
            resume = run(QStringList{QStringLiteral("resume")} + longWait + tcp());
            resumeAgain = run(QStringList{QStringLiteral("resume")} + longWait + tcp());
        });
    // Either wording is right. A new zelctl knows that the job was paused already only if a report
    // reached it before it sent its command, and that depends on timing.
    const QRegularExpression paused(QStringLiteral("^(Already paused|Paused): job1.plt, copy 1 of 2"));
    QVERIFY2(pause.finished && pause.exitCode == 0 && pause.out.contains(paused),
             qPrintable(message(pause)));
    QVERIFY2(pauseAgain.finished && pauseAgain.exitCode == 0 && pauseAgain.out.contains(paused),
             qPrintable(message(pauseAgain)));
    QVERIFY2(second.finished && second.exitCode == 10, qPrintable(message(second)));
    // No copy was finished before the pause, so the refusal counts 0 of 2 while the pause
    // confirmation speaks of copy 1 of 2: one counts the copies done, the other names the one in
    // work.
    QVERIFY2(second.err.contains(QStringLiteral("the machine already has job1.plt paused (0 of 2 copies "
                                                "done); wait for it to end, resume it")),
             qPrintable(message(second)));
    const QRegularExpression running(
        QStringLiteral("^(Resumed|Running|Already running): job1.plt"));
    QVERIFY2(resume.finished && resume.exitCode == 0 && resume.out.contains(running),
             qPrintable(message(resume)));
    QVERIFY2(resumeAgain.finished && resumeAgain.exitCode == 0
                 && resumeAgain.out.contains(running),
             qPrintable(message(resumeAgain)));
    QVERIFY2(cut.finished && cut.exitCode == 0, qPrintable(message(cut)));
    QVERIFY2(cut.out.contains(QStringLiteral("Job finished: 2 of 2 copies")), qPrintable(message(cut)));
    // One job in all, so the refused cut did not replace the paused one.
    QCOMPARE(jobs.count(), 1);
}

void tst_Zelctl::busyMachineRepeatingItsReport()
{
    // A machine that repeats one unchanged "working" report is busy all the same.
    QTimer repeat;
    // The report reads: state 2 (working), the job's name, 3 copies, 1 finished, 30 percent. It is
    // the same each time, so zelctl cannot rely on progress to see that the machine is busy.
    connect(&repeat, &QTimer::timeout, this,
            [this] { m_sim->sendFrame("CCMD;66,2,other.plt,3,1,30,0,0,0;"); });
    // The user's watch lasts two seconds, so about ten of these reports fall into it.
    repeat.start(200);
    const Outcome o = run(QStringList{QStringLiteral("cut"), sampleJob()} + tcp(), {},
                          {UsersBusyWatch});
    QVERIFY2(o.finished && o.exitCode == 10, qPrintable(message(o)));
    QVERIFY2(o.err.contains(QStringLiteral("already running other.plt")), qPrintable(message(o)));
    // The exit code alone could come after the damage; this shows that no job data was sent.
    for (const QByteArray &frame : m_sim->receivedFrames())
        QVERIFY2(!frame.contains(";PLT;"), "the job went into the running one");
}

void tst_Zelctl::busyWatchSetting_data()
{
    QTest::addColumn<QString>("watch");
    QTest::newRow("not a number") << QStringLiteral("soon");
    QTest::newRow("zero") << QStringLiteral("0");
    // 90000 seconds are more than the 86400 of a day, the same limit --timeout has.
    QTest::newRow("beyond a day") << QStringLiteral("90000");
}

// A watch that cannot be one is refused before the machine is contacted, not taken as 2 s.
void tst_Zelctl::busyWatchSetting()
{
    QFETCH(QString, watch);
    const Outcome o = run(QStringList{QStringLiteral("cut"), sampleJob()} + tcp(), {},
                          {QStringLiteral("ZELCTL_BUSY_WATCH=") + watch});
    QVERIFY2(o.finished && o.exitCode == 2, qPrintable(message(o)));
    QVERIFY2(o.err.contains(QStringLiteral("ZELCTL_BUSY_WATCH takes a number of seconds")),
             qPrintable(message(o)));
    // Checked before connecting: the setting guards a running job, so a value that cannot be used
    // must not lead to a cut with some other watch.
    QCOMPARE(m_sim->linkCount(), 0);
}

// The confirmation column is text that a normal run prints and a run with -q must not. Where a
// command also reports something it found out, that part is not listed here, as it has to stay.
void tst_Zelctl::quietMachineCommands_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("confirmation");
    QTest::newRow("jog") << QStringList{QStringLiteral("jog"), QStringLiteral("x"),
                                        QStringLiteral("+")}
                         << QStringLiteral("The machine is jogging");
    QTest::newRow("origin set") << QStringList{QStringLiteral("origin"), QStringLiteral("set")}
                                << QStringLiteral("The machine set the origin");
    QTest::newRow("home") << QStringList{QStringLiteral("home")}
                          << QStringLiteral("returning the head");
    QTest::newRow("stop") << QStringList{QStringLiteral("stop")}
                          << QStringLiteral("The machine took the stop command");
    // %DIR% holds a backup of the machine as it is.
    QTest::newRow("backup") << QStringList{QStringLiteral("backup"),
                                           QStringLiteral("%DIR%/again.json")}
                            << QStringLiteral("Saved");
    QTest::newRow("diff, nothing differs")
        << QStringList{QStringLiteral("diff"), QStringLiteral("%DIR%/backup.json")}
        << QStringLiteral("The machine holds every value");
    QTest::newRow("restore, nothing to write")
        << QStringList{QStringLiteral("restore"), QStringLiteral("%DIR%/backup.json"),
                       QStringLiteral("--yes")}
        << QStringLiteral("Nothing to restore");
    QTest::newRow("preview") << QStringList{QStringLiteral("preview"), sampleJob(),
                                            QStringLiteral("-o"), QStringLiteral("%DIR%/job.png")}
                             << QStringLiteral("Wrote");
}

// -q leaves out the confirmation a command gives once the machine answered; what it found
// out stays.
void tst_Zelctl::quietMachineCommands()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, confirmation);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Taken for every row, so that the rows for diff and restore have a file that matches the
    // machine.
    const Outcome saved = run(
        QStringList{QStringLiteral("backup"), dir.filePath(QStringLiteral("backup.json"))} + tcp());
    QVERIFY2(saved.finished && saved.exitCode == 0, qPrintable(message(saved)));
    for (QString &argument : arguments)
        argument.replace(QLatin1String("%DIR%"), dir.path());
    // The command runs twice against the same machine, first as usual. Without that first run, a
    // confirmation whose wording had changed would look like one that -q had silenced.
    const Outcome loud = run(arguments + tcp());
    QVERIFY2(loud.finished && loud.exitCode == 0 && loud.out.contains(confirmation),
             qPrintable(message(loud)));
    const Outcome quiet = run(arguments + QStringList{QStringLiteral("-q")} + tcp());
    QVERIFY2(quiet.finished && quiet.exitCode == 0, qPrintable(message(quiet)));
    QVERIFY2(!quiet.out.contains(confirmation), qPrintable(message(quiet)));
    // What is left under -q must be lines of the normal output. This rules out other wordings
    // while still allowing results to be printed.
    for (const QString &line : quiet.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        QVERIFY2(loud.out.contains(line), qPrintable(message(quiet)));
}

void tst_Zelctl::cutShowsProgress_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<int>("jobBytes"); // 0: the sample job
    for (const char *transport : transports) {
        QTest::addRow("sample job, %s", transport) << QString::fromLatin1(transport) << 0;
        // Far more than any buffer on the way holds: the relay queues and pauses.
        QTest::addRow("4 MiB job, %s", transport)
            << QString::fromLatin1(transport) << 4 * 1024 * 1024;
        // Larger than the simulator once took.
        QTest::addRow("20 MiB job, %s", transport)
            << QString::fromLatin1(transport) << 20 * 1024 * 1024;
    }
}

void tst_Zelctl::cutShowsProgress()
{
    QFETCH(QString, transport);
    QFETCH(int, jobBytes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString job = sampleJob();
    // Zero keeps the sample job; any other size is filled up with made-up strokes.
    if (jobBytes > 0) {
        job = dir.filePath(QStringLiteral("large.plt"));
        QFile file(job);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray text("IN;PU0,0;");
        // The remainders keep x below 4000 and y below 3000 plotter units, about 100 x 75 mm, so
        // the job passes the work area check however long it gets. The loop goes by the size
        // reached, so the file ends a few bytes past it, on a whole command.
        for (int i = 0; text.size() < jobBytes; ++i)
            text += "PD" + QByteArray::number(i % 4000) + ',' + QByteArray::number(i % 3000) + ';';
        file.write(text);
    }
    m_sim->setJobTiming(10, 4);
    QSignalSpy jobs(m_sim.data(), &ZelSim::MachineSimulator::jobStarted);
    const Outcome o = run(
        QStringList{QStringLiteral("cut"), job, QStringLiteral("--copies"), QStringLiteral("3")}
        + address(transport));
    QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
    QVERIFY2(o.out.contains(QStringLiteral("100 %")), qPrintable(message(o)));
    QVERIFY2(o.out.contains(QStringLiteral("copies 3/3")), qPrintable(message(o)));
    // One start for three copies: the copies are a setting of the job, not repeated transfers.
    QCOMPARE(jobs.count(), 1);
    // The signal's first argument is the number of copies and its second the bytes of the job
    // received.
    QCOMPARE(jobs.at(0).at(0).toInt(), 3);
    // Every byte of the job arrived, none twice.
    QCOMPARE(jobs.at(0).at(1).toLongLong(), QFileInfo(job).size());
    // The number of copies goes in a frame of its own, apart from the job's data.
    QVERIFY(anyFrameContains(m_sim->receivedFrames(), "CMD;NUM:3;"));
}

// A QR job waits on the machine until a sheet is scanned. The simulator's operator takes one
// copy's time for that, so stepMs and steps set both the wait and the cutting.
void tst_Zelctl::qrCut_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<int>("stepMs"); // the simulator's operator lays a sheet in after one
    QTest::addColumn<int>("steps"); // copy's time: stepMs * steps
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected"); // in stdout for success, in stderr otherwise
    const QStringList twoCopies{QStringLiteral("--copies"), QStringLiteral("2")};
    for (const char *transport : transports)
        QTest::addRow("progress to the end, %s", transport)
            << QString::fromLatin1(transport) << 10 << 4 << twoCopies << 0
            << QStringLiteral("copies 2/2");
    // The sheet comes long after --timeout; progress reports come well within it.
    QTest::newRow("--timeout does not end the wait for a sheet")
        << QStringLiteral("tcp") << 100 << 20
        << QStringList{QStringLiteral("--timeout"), QStringLiteral("0.8")} << 0
        << QStringLiteral("100 %");
    // The operator would take 1000 x 1000 ms, far longer than half a second, so the scan time-out
    // ends the wait. zelctl must then stop the job, or the machine would cut the next sheet laid
    // in.
    QTest::newRow("no sheet within --scan-timeout")
        << QStringLiteral("tcp") << 1000 << 1000
        << QStringList{QStringLiteral("--scan-timeout"), QStringLiteral("0.5")} << 6
        << QStringLiteral("no sheet was scanned within 0.5 s (--scan-timeout); the QR job was "
                          "stopped on the machine.");
}

void tst_Zelctl::qrCut()
{
    QFETCH(QString, transport);
    QFETCH(int, stepMs);
    QFETCH(int, steps);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);
    m_sim->setJobTiming(stepMs, steps);
    QSignalSpy jobs(m_sim.data(), &ZelSim::MachineSimulator::jobStarted);
    QSignalSpy ended(m_sim.data(), &ZelSim::MachineSimulator::jobFinished);
    const Outcome o = run(QStringList{QStringLiteral("cut"), sampleJob(), QStringLiteral("--qr")}
                          + options + address(transport));
    QVERIFY2(o.finished && o.exitCode == exitCode, qPrintable(message(o)));
    // A failure is explained on standard error, which keeps standard output to progress and
    // results.
    QVERIFY2((exitCode == 0 ? o.out : o.err).contains(expected), qPrintable(message(o)));
    // Whether it was cut or stopped, the machine is not left waiting for a sheet.
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 10000);
    // The simulator counts a job as started once its sheet is in, so the row without a sheet sees
    // an end with no start.
    QCOMPARE(jobs.count(), exitCode == 0 ? 1 : 0);
    // The stop frame must be there after a time-out and must be missing after a normal cut; both
    // are checked by the one comparison.
    QCOMPARE(anyFrameContains(m_sim->receivedFrames(), "CMD;SET125:2;"), exitCode != 0);
}

// The stop is looked for as a frame because the families word it differently: SET125 with value 2
// for one, command 27 with value 2 for the other.
void tst_Zelctl::interruptStopsJob_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QByteArray>("stop"); // the stop command as the machine receives it
    QTest::addColumn<int>("signalNumber");
    for (const char *t : transports) {
        const QString transport = QString::fromLatin1(t);
        const QString plugin = QStringLiteral(ZEL_PLUGIN_FILE);
        const QByteArray stop("CMD;SET125:2;");
        QTest::addRow("Ctrl-C, %s", t) << transport << plugin << stop << SIGINT;
        // timeout(1), a service manager, a closed SSH session.
        QTest::addRow("SIGTERM, %s", t) << transport << plugin << stop << SIGTERM;
        QTest::addRow("SIGHUP, %s", t) << transport << plugin << stop << SIGHUP;
        QTest::addRow("family 437, %s", t) << transport << QStringLiteral(ZEL_FAMILY437_PLUGIN_FILE)
                                           << QByteArray("CCMD;27,2;") << SIGINT;
    }
}

void tst_Zelctl::interruptStopsJob()
{
    QFETCH(QString, transport);
    QFETCH(QString, plugin);
    QFETCH(QByteArray, stop);
    QFETCH(int, signalNumber);
    // The simulator has to speak the family of the plugin, or zelctl would end with the
    // wrong-plugin error before a job began.
    if (plugin == QLatin1String(ZEL_FAMILY437_PLUGIN_FILE))
        m_sim->setCommandFamily(ZelSim::CommandFamily::Family437);
    // A job long enough to be interrupted in the middle.
    m_sim->setJobTiming(200, 200);
    QSignalSpy jobs(m_sim.data(), &ZelSim::MachineSimulator::jobStarted);
    const Outcome o
        = run(QStringList{QStringLiteral("cut"), sampleJob(), QStringLiteral("--plugin"), plugin}
                  + address(transport),
              [&](QProcess &process) {
                  // A signal sent earlier would interrupt the connection or the busy watch, and
                  // there would be no job to stop.
                  QVERIFY(jobs.count() > 0 || jobs.wait(20000));
                  ::kill(pid_t(process.processId()), signalNumber);
              });
    QVERIFY2(o.finished, qPrintable(message(o)));
    // The shell's convention for a process ended by a signal: SIGINT (2) gives 130, SIGTERM (15)
    // 143 and SIGHUP (1) 129. Scripts can thus tell an interrupted cut from a failed one.
    QCOMPARE(o.exitCode, 128 + signalNumber);
    // The stop may still be on its way when the process is gone, so the frame is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(anyFrameContains(m_sim->receivedFrames(), stop), 10000);
}

void tst_Zelctl::readerGoneStopsJob_data()
{
    transportRows();
}

void tst_Zelctl::readerGoneStopsJob()
{
    QFETCH(QString, transport);
    // "zelctl cut ... | head -c 1": the progress lines then go nowhere (SIGPIPE, or EPIPE
    // where Qt's sockets ignore the signal).
    m_sim->setJobTiming(200, 200);
    QProcess shell;
    QSignalSpy finished(&shell, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    // The word after the script becomes $0, and what follows is "$@", so paths reach zelctl
    // without being parsed by the shell. pipefail makes the pipeline report zelctl's status
    // instead of that of head, which succeeds.
    QStringList arguments{
        QStringLiteral("-c"),   QStringLiteral("set -o pipefail; \"$@\" | head -c 1 > /dev/null"),
        QStringLiteral("bash"), zelctl(),
        QStringLiteral("cut"),  sampleJob()};
    arguments += address(transport);
    shell.start(QStringLiteral("bash"), arguments);
    // Waits with the event loop running, as the simulator in this process has to answer the zelctl
    // inside the pipeline.
    QVERIFY(finished.wait(60000));
    // SIGPIPE is 13, so 141 is expected however the broken pipe was noticed. A cut whose reader
    // has gone is treated like an interrupted one and stops its job.
    QCOMPARE(shell.exitCode(), 128 + SIGPIPE);
    QTRY_VERIFY_WITH_TIMEOUT(anyFrameContains(m_sim->receivedFrames(), "CMD;SET125:2;"), 10000);
}

void tst_Zelctl::droppedLinkEndsJob_data()
{
    transportRows();
}

void tst_Zelctl::droppedLinkEndsJob()
{
    QFETCH(QString, transport);
    // The cable is pulled in the middle of a long job: zelctl ends at once, not at a time-out.
    m_sim->setJobTiming(200, 200);
    QSignalSpy jobs(m_sim.data(), &ZelSim::MachineSimulator::jobStarted);
    // With a time-out of 60 seconds, an end by time-out would give exit code 6 and not the 5
    // checked below.
    const Outcome o = run(QStringList{QStringLiteral("cut"), sampleJob(),
                                      QStringLiteral("--timeout"), QStringLiteral("60")}
                              + address(transport),
                          [&](QProcess &) {
                              QVERIFY(jobs.count() > 0 || jobs.wait(20000));
                              m_sim->dropLinks();
                          });
    QVERIFY2(o.finished, qPrintable(message(o)));
    QCOMPARE(o.exitCode, 5);
    QVERIFY2(o.err.contains(QStringLiteral("the link to the machine dropped")),
             qPrintable(message(o)));
    // One line in all: the plugin's own log of the lost link must not appear beside zelctl's
    // message.
    QVERIFY2(errorLines(o).size() == 1, qPrintable(message(o)));
}

void tst_Zelctl::pluginWarningWithoutAnError_data()
{
    // The same dropped frame is told in two forms: with zelctl's prefix in normal use, and as the
    // plugin logged it under --trace.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("line"); // the line of stderr that tells of the dropped frame
    QTest::newRow("in zelctl's words") << QStringList()
                                       << QStringLiteral("zelctl: warning: ZelFrameReader::");
    QTest::newRow("--trace: as it comes")
        << QStringList{QStringLiteral("--trace")} << QStringLiteral("ZelFrameReader::");
}

// The machine sends a frame too long to be one, then answers: the command succeeds, and the
// dropped frame, which no error of zelctl's tells of, is still shown.
void tst_Zelctl::pluginWarningWithoutAnError()
{
    QFETCH(QStringList, options);
    QFETCH(QString, line);
    // Hooked to linkUp so that the junk goes out as soon as the link is there, while the command
    // is only beginning.
    connect(m_sim.data(), &ZelSim::MachineSimulator::linkUp, this, [this] {
        // A start byte, 70000 letters and an end byte, 70002 bytes in all: the frame is well
        // formed and wrong in its length alone.
        m_sim->sendRaw('\x02' + QByteArray(70000, 'a') + '\x03');
    });
    const Outcome o = run(QStringList{QStringLiteral("info")} + options + tcp());
    QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
    // The identity still arrives, so the reader finds the next good frame after the one it
    // dropped.
    QVERIFY2(o.out.contains(QStringLiteral("KT9-42")), qPrintable(message(o)));
    // Arriving whole, the frame is dropped as too long; arriving in pieces, as soon as its
    // unfinished part outgrows a frame. Either way it is told once.
    const QStringList told = errorLines(o).filter(QRegularExpression(
        QStringLiteral("dropped (a frame of 70002 bytes|an unfinished frame of \\d+ bytes)")));
    QVERIFY2(told.size() == 1 && told.first().startsWith(line), qPrintable(message(o)));
}

// A failure zelctl tells of drops only the warnings of its own area: the frame the machine
// sent too long is still told when the registration then fails.
void tst_Zelctl::warningOfAnotherAreaBesideAFailure()
{
    connect(m_sim.data(), &ZelSim::MachineSimulator::linkUp, this, [this] {
        m_sim->sendRaw('\x02' + QByteArray(70000, 'a') + '\x03');
    });
    ZelSim::CloudSimulator cloud;
    // The lookup fails at the service, which gives zelctl an error of its own to report. The
    // command's machine part still works.
    cloud.setLookupMode(ZelSim::CloudSimulator::LookupMode::ServerError);
    QVERIFY(cloud.start());
    const Outcome o = run(QStringList{QStringLiteral("info")} + tcp()
                          + QStringList{QStringLiteral("--cloud"), cloud.restUrl().toString(),
                                        QStringLiteral("--cloud-ws"), cloud.wsUrl().toString(),
                                        QStringLiteral("--device-code"),
                                        QStringLiteral("KT-TEST")});
    QVERIFY2(o.finished && o.exitCode == 9, qPrintable(message(o)));
    const QStringList lines = errorLines(o);
    // One line for each trouble: the cloud failure takes the place of its own log lines, and the
    // frame warning, which concerns the machine, stays beside it.
    QVERIFY2(lines.size() == 2, qPrintable(message(o)));
    QVERIFY2(lines.filter(QStringLiteral("zelctl: warning: ZelFrameReader::")).size() == 1,
             qPrintable(message(o)));
    QVERIFY2(lines.filter(QStringLiteral("cloud registration failed")).size() == 1,
             qPrintable(message(o)));
}

// Both transports are traced, since each has its own path for sending and receiving.
void tst_Zelctl::traceShowsControlBytes_data()
{
    transportRows();
}

void tst_Zelctl::traceShowsControlBytes()
{
    QFETCH(QString, transport);
    const Outcome o
        = run(QStringList{QStringLiteral("info"), QStringLiteral("--trace")} + address(transport));
    QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
    // Both directions: the read the device object sent, the answer the machine gave.
    QVERIFY2(o.err.contains(QStringLiteral("-> frame <STX>12;CCMD;2;<ETX>")),
             qPrintable(message(o)));
    QVERIFY2(o.err.contains(QStringLiteral("<- frame <STX>"))
                 && o.err.contains(QStringLiteral("KT9-42")),
             qPrintable(message(o)));
}

// The rows cover the places where text from the machine is shown: the identity, a job's name and a
// scanned code. The JSON row differs from the rest, because JSON has its own way to escape.
void tst_Zelctl::hostileMachineText_data()
{
    QTest::addColumn<QStringList>("arguments"); // %DIR% is a folder of the test's own
    QTest::addColumn<int>("reportStatus"); // 0: none; else a job report kept coming
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("onStdout"); // where the machine's text is shown
    QTest::addColumn<bool>("json");
    const QString info = QStringLiteral("info");
    QTest::newRow("identity, info") << QStringList{info} << 0 << 0 << true << false;
    QTest::newRow("identity, info --json")
        << QStringList{info, QStringLiteral("--json")} << 0 << 0 << true << true;
    QTest::newRow("identity, get") << QStringList{QStringLiteral("get"), QStringLiteral("DEVICE_ID")}
                                   << 0 << 0 << true << false;
    QTest::newRow("identity, params") << QStringList{QStringLiteral("params")} << 0 << 0 << true
                                      << false;
    QTest::newRow("identity, backup")
        << QStringList{QStringLiteral("backup"), QStringLiteral("%DIR%/backup.json")} << 0 << 0
        << true << false;
    // The name comes in a refusal, so it is looked for on standard error together with exit code
    // 10.
    QTest::newRow("job name, cut onto a busy machine")
        << QStringList{QStringLiteral("cut"), sampleJob()} << int(ZelDeviceInterface::Working) << 10
        << false << false;
    QTest::newRow("job name, pause")
        << QStringList{QStringLiteral("pause")} << int(ZelDeviceInterface::Pause) << 0 << true
        << false;
    QTest::newRow("QR text, cut --qr")
        << QStringList{QStringLiteral("cut"), sampleJob(), QStringLiteral("--qr")} << 0 << 0
        << false << false;
}

// Names and texts from the machine reach the terminal with every control character shown by
// name, and markers such as %1 in them stay as they are.
void tst_Zelctl::hostileMachineText()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, reportStatus);
    QFETCH(int, exitCode);
    QFETCH(bool, onStdout);
    QFETCH(bool, json);
    const QString hostile = ZelSim::hostileText();
    // All six identity fields hold the text, so whichever one a command prints is covered.
    m_sim->setMachineInfo({hostile, hostile, hostile, hostile, hostile, hostile});
    // Command 55 carries the scanned QR text, the one this machine answers with when cut --qr
    // asks.
    m_sim->setCcmdValue(55, hostile);
    ZelSim::MachineFaults faults;
    faults.jobName = hostile;
    m_sim->setFaults(faults);
    m_sim->setJobTiming(10, 4);
    QTimer report;
    // Repeats the report because zelctl may connect at any moment; a single one could come before
    // there was a link to carry it.
    connect(&report, &QTimer::timeout, this, [&] {
        m_sim->sendFrame("CCMD;66," + QByteArray::number(reportStatus) + ',' + hostile.toUtf8()
                         + ",3,1,30,0,0,0;");
    });
    if (reportStatus != 0)
        report.start(100);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (QString &argument : arguments)
        argument.replace(QLatin1String("%DIR%"), dir.path());

    const Outcome o = run(arguments + tcp(), {}, {ShortBusyWatch});
    QVERIFY2(o.finished && o.exitCode == exitCode, qPrintable(message(o)));
    for (const QString &text : {o.out, o.err}) {
        // Allowed is everything but the control characters below 0x20, DEL (0x7f), the C1 range
        // 0x80 to 0x9f and U+202E, which reverses the direction of text. The newline is the one
        // exception, as zelctl ends its own lines with it.
        for (const QChar c : text) {
            const ushort u = c.unicode();
            QVERIFY2((u >= 0x20 && u != 0x7f && !(u >= 0x80 && u <= 0x9f) && u != 0x202e)
                         || u == '\n',
                     qPrintable(QStringLiteral("U+%1 reached the terminal\n").arg(u, 4, 16, QLatin1Char('0'))
                                + message(o)));
        }
    }
    const QString shown = onStdout ? o.out : o.err;
    if (json) {
        const QJsonObject object = QJsonDocument::fromJson(o.out.toUtf8()).object();
        // In JSON nothing may be lost: the characters are escaped in the file, and decoding gives
        // the machine's text back exactly.
        QCOMPARE(object.value(QLatin1String("DEVICE_ID")).toString(), hostile);
    } else {
        // Control characters appear by name in angle brackets, while %1 and %2 come through as
        // they are. Had the text been used as a format string, they would have been filled in.
        QVERIFY2(shown.contains(QStringLiteral("<ESC>[2J<ESC>[31mred<BEL>%1%2<CR><LF>zelctl: "
                                               "done<x9b>0m<U+202E>")),
                 qPrintable(message(o)));
    }
}

void tst_Zelctl::preview_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("expected");

    QTest::newRow("png, scaled job, work area")
        << scaledJob() << QStringLiteral("job.png")
        << QStringList{QStringLiteral("--work-area"), QStringLiteral("630x1000")}
        << QStringLiteral("graph-parabola-hpgl1.plt 132.5 x 131.0 mm, path 1004 mm, work area 630 "
                          "x 1000 mm");
    QTest::newRow("svg without a work area")
        << sampleJob() << QStringLiteral("job.svg") << QStringList()
        << QStringLiteral("sample.plt 100.0 x 60.0 mm, path 576 mm\n");
    // The sample is 100 x 60 mm, so 100 - 50.5 = 49.5 mm stick out in x and 60 - 50 = 10 in y.
    // preview reports this and still succeeds, unlike cut. The row also has a file ending in
    // capitals and blanks around the x.
    QTest::newRow("job beyond the work area")
        << sampleJob() << QStringLiteral("JOB.PNG")
        << QStringList{QStringLiteral("--work-area"), QStringLiteral("50.5 x 50")}
        << QStringLiteral("sample.plt does not fit the work area of 50.5 x 50.0 mm: it reaches "
                          "49.5 mm beyond x, 10.0 mm beyond y");
}

void tst_Zelctl::preview()
{
    QFETCH(QString, job);
    QFETCH(QString, picture);
    QFETCH(QStringList, options);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(picture);
    // No machine is named, so the picture is made from the file and the options alone; the link
    // count below confirms it.
    const Outcome o
        = run(QStringList{QStringLiteral("preview"), job, QStringLiteral("-o"), path} + options);
    QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
    QVERIFY2(o.out.contains(expected), qPrintable(message(o)));
    QCOMPARE(m_sim->linkCount(), 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // SVG is text, so its elements can be looked for directly; the pixel checks below are for the
    // bitmap.
    if (picture.endsWith(QLatin1String(".svg"))) {
        QVERIFY(bytes.contains("<svg"));
        // The cut paths, as polylines.
        QVERIFY(bytes.contains("<polyline"));
        return;
    }
    QImage image;
    QVERIFY(image.loadFromData(bytes, "PNG"));
    // The longer side is set to 1600 pixels and the shorter follows from the proportions, so
    // either may be the one.
    QCOMPARE(qMax(image.width(), image.height()), 1600);
    // The cut paths are drawn in blue, the work area's frame in green.
    bool cutDrawn = false, areaDrawn = false;
    // Every second pixel in both directions is enough to find a line, and it quarters the work.
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            cutDrawn = cutDrawn || (c.blue() > 120 && c.red() < 80);
            areaDrawn = areaDrawn || (c.green() > 100 && c.red() < 60 && c.blue() < 60);
        }
    }
    QVERIFY(cutDrawn);
    // The frame must be there when an area was given and must be missing otherwise, so preview
    // does not draw a work area it was not told about.
    QCOMPARE(areaDrawn, options.contains(QStringLiteral("--work-area")));
}

void tst_Zelctl::previewReadsWorkArea()
{
    // 200 and 100 half millimetres are 100 x 50 mm. The sample is 60 mm high, so it reaches 10 mm
    // beyond y and fits in x exactly.
    m_sim->setCmdValue(28, QStringLiteral("200")); // half millimetres
    m_sim->setCmdValue(29, QStringLiteral("100"));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Outcome o = run(QStringList{QStringLiteral("preview"), sampleJob(), QStringLiteral("-o"),
                                      dir.filePath(QStringLiteral("job.png"))}
                          + tcp());
    QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
    QVERIFY2(o.out.contains(QStringLiteral("work area 100 x 50 mm")), qPrintable(message(o)));
    QVERIFY2(o.out.contains(QStringLiteral("does not fit the work area of 100.0 x 50.0 mm: it "
                                           "reaches 10.0 mm beyond y")),
             qPrintable(message(o)));
    // Both sizes were read from the machine. They are two separate commands here, so one without
    // the other would leave a dimension to guess.
    QVERIFY(anyFrameContains(m_sim->receivedFrames(), "CMD;GET28;"));
    QVERIFY(anyFrameContains(m_sim->receivedFrames(), "CMD;GET29;"));
}

// The exit codes follow the cause: 2 for options that make no sense, 3 for a job that cannot be
// used, and 1 when the picture cannot be written.
void tst_Zelctl::previewRefuses_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected");

    const QByteArray job("IN;PU0,0;PD400,0;");
    const QStringList png{QStringLiteral("-o"), QStringLiteral("@DIR@/job.png")};
    QTest::newRow("no picture") << job << QStringList() << 2 << QStringLiteral("-o takes");
    QTest::newRow("not png or svg")
        << job << QStringList{QStringLiteral("-o"), QStringLiteral("@DIR@/job.jpg")} << 2
        << QStringLiteral("FILE.png or FILE.svg");
    QTest::newRow("work area without x")
        << job << png + QStringList{QStringLiteral("--work-area"), QStringLiteral("630")} << 2
        << QStringLiteral("--work-area takes WIDTHxHEIGHT");
    QTest::newRow("empty work area")
        << job << png + QStringList{QStringLiteral("--work-area"), QStringLiteral("0x1000")} << 2
        << QStringLiteral("--work-area takes WIDTHxHEIGHT");
    // The two ways to give the work area exclude each other, so that zelctl need not pick one
    // silently. The refusal comes from the arguments, before the port is tried.
    QTest::newRow("work area and a machine") << job
                                             << png
            + QStringList{QStringLiteral("--work-area"), QStringLiteral("630x1000"),
                          QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:1")}
                                             << 2 << QStringLiteral("not both");
    QTest::newRow("not HP-GL") << QByteArray("IN;PD0,0;\x03PD5,5;") << png << 3
                               << QStringLiteral("job.plt is not a PLT job (control byte 0x03 at "
                                                 "offset 9)");
    QTest::newRow("picture in a missing folder")
        << job << QStringList{QStringLiteral("-o"), QStringLiteral("@DIR@/none/job.svg")} << 1
        << QStringLiteral("cannot write");
}

void tst_Zelctl::previewRefuses()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString job = writeFile(dir, QStringLiteral("job.plt"), content);
    QVERIFY(!job.isEmpty());
    // The options carry @DIR@ because the folder exists only once the test runs.
    options.replaceInStrings(QStringLiteral("@DIR@"), dir.path());
    const Outcome o = run(QStringList{QStringLiteral("preview"), job} + options);
    QVERIFY2(o.finished, qPrintable(message(o)));
    QCOMPARE(o.exitCode, exitCode);
    QVERIFY2(o.err.contains(expected), qPrintable(message(o)));
    // No picture is left after a refusal. The job is judged before the output file is created.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("job.png"))));
}

// There are 40 plotter units to a millimetre, so the coordinates in these jobs divide by 40 to
// give the distances in the messages.
void tst_Zelctl::cutChecksWorkArea_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("expected"); // the simulator's work area is 630 x 1000 mm
    QTest::addColumn<bool>("cut");

    QFile scaled(scaledJob());
    QVERIFY(scaled.open(QIODevice::ReadOnly));
    QTest::newRow("scaled job fits")
        << scaled.readAll() << false
        << QStringLiteral("Cutting job.plt, 1 copy (132.5 x 131.0 mm, path 1004 mm)") << true;
    // The centre is at 50 mm and the radius is 1000 mm, so the circle runs from -950 to 1050 on
    // both axes. That is 1050 - 630 = 420 beyond x and 1050 - 1000 = 50 beyond y, and the curve is
    // measured, not just its centre.
    QTest::newRow("a 2 m circle")
        << QByteArray("IN;SP1;PU2000,2000;CI40000;") << false
        << QStringLiteral("it reaches 420.0 mm beyond x, 950.0 mm below x 0, 50.0 mm beyond y, "
                          "950.0 mm below y 0;")
        << false;
    // 26000 / 40 is 650 mm, which is 20 more than the 630 of the work area.
    QTest::newRow("too wide")
        << QByteArray("IN;PU0,0;PD26000,0;") << false
        << QStringLiteral("job.plt does not fit the work area of 630.0 x 1000.0 mm: it reaches "
                          "20.0 mm beyond x; --force cuts it anyway.")
        << false;
    // The move draws nothing, but the head would still travel to 40400 / 40 = 1010 mm, so moves
    // count towards the extent too.
    QTest::newRow("a pen-up move beyond the top")
        << QByteArray("IN;PU0,40400;PU0,0;PD400,0;") << false
        << QStringLiteral("it reaches 10.0 mm beyond y;") << false;
    // -400 and -80 units are 10 and 2 mm below zero. The machine cannot reach behind its origin,
    // whatever the size of the job.
    QTest::newRow("below the origin")
        << QByteArray("IN;PU-400,-80;PD400,0;") << false
        << QStringLiteral("it reaches 10.0 mm below x 0, 2.0 mm below y 0;") << false;
    QTest::newRow("too wide, forced") << QByteArray("IN;PU0,0;PD26000,0;") << true
                                      << QStringLiteral("(650.0 x 0.0 mm, path 650 mm)") << true;
}

void tst_Zelctl::cutChecksWorkArea()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, force);
    QFETCH(QString, expected);
    QFETCH(bool, cut);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString job = writeFile(dir, QStringLiteral("job.plt"), content);
    QVERIFY(!job.isEmpty());
    m_sim->setJobTiming(10, 2);
    QSignalSpy jobs(m_sim.data(), &ZelSim::MachineSimulator::jobStarted);
    QStringList arguments{QStringLiteral("cut"), job};
    if (force)
        arguments.append(QStringLiteral("--force"));
    const Outcome o = run(arguments + tcp());
    QVERIFY2(o.finished, qPrintable(message(o)));
    // A job that does not fit is refused input like a bad file, so it shares exit code 3.
    QCOMPARE(o.exitCode, cut ? 0 : 3);
    QVERIFY2((cut ? o.out : o.err).contains(expected), qPrintable(message(o)));
    QCOMPARE(jobs.count(), cut ? 1 : 0);
    // Code 28 is the width of the work area. With --force it is not even asked for, as the answer
    // would not change anything.
    QCOMPARE(anyFrameContains(m_sim->receivedFrames(), "CMD;GET28;"), !force);
}

void tst_Zelctl::backupDiffRestore_data()
{
    transportRows();
}

void tst_Zelctl::backupDiffRestore()
{
    QFETCH(QString, transport);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("machine.json"));
    // Kept for all the runs of the test, which must reach the same machine.
    const QStringList machine = address(transport);

    Outcome o = run(QStringList{QStringLiteral("backup"), path} + machine);
    QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject identity = saved.value(QLatin1String("machine")).toObject();
    QCOMPARE(identity.value(QLatin1String("machine_number")).toString(), QStringLiteral("KT9-42"));
    QCOMPARE(identity.value(QLatin1String("configuration")).toString(), QStringLiteral("CFG-8"));
    // Device units with the editor's beside them; identity recorded, not for restoring.
    const QJsonObject pressure = backupEntry(saved, QStringLiteral("SP1_PRESSURE"));
    // The value is what the machine holds and is what a restore sends; the editor's number is
    // there for the reader. 120 stands to 380 as 300 does to 950.
    QCOMPARE(pressure.value(QLatin1String("value")).toDouble(), 120.0);
    QCOMPARE(pressure.value(QLatin1String("editor")).toDouble(), 380.0);
    QCOMPARE(pressure.value(QLatin1String("restore")).toBool(), true);
    QCOMPARE(backupEntry(saved, QStringLiteral("DEVICE_ID")).value(QLatin1String("restore")),
             QJsonValue(false));
    QCOMPARE(backupEntry(saved, QStringLiteral("FIRMWARE")).value(QLatin1String("value")),
             QJsonValue(QStringLiteral("5.6.7")));
    // A setting the machine cannot be asked for is recorded as not read, with no value.
    const QJsonObject quality = backupEntry(saved, QStringLiteral("WORK_MODE"));
    // Recorded with read and restore both false, so that a later restore does not write a value
    // nobody saw.
    QCOMPARE(quality.value(QLatin1String("read")), QJsonValue(false));
    QCOMPARE(quality.value(QLatin1String("restore")), QJsonValue(false));
    QVERIFY(!quality.contains(QLatin1String("value")));
    QVERIFY2(o.out.contains(QStringLiteral("WORK_MODE recorded as not read")),
             qPrintable(message(o)));

    // Changed behind zelctl's back, as on the panel, so diff has to ask the machine and cannot
    // rely on what it knew.
    changeThreeValues(*m_sim);
    o = run(QStringList{QStringLiteral("diff"), path} + machine);
    // Differences have their own exit code, 8, so a script can tell "differs" from "could not
    // compare".
    QVERIFY2(o.finished && o.exitCode == 8, qPrintable(message(o)));
    QVERIFY2(o.out.contains(QStringLiteral("SP1_PRESSURE: machine 950 (gf), backup 380 (gf)")),
             qPrintable(message(o)));
    QVERIFY2(o.out.contains(QStringLiteral("3 of ")), qPrintable(message(o)));

    // ";SET" matches write frames of whatever key. The count before the restore is taken off
    // below, which leaves the writes of this restore.
    const int writesBefore = framesContaining(m_sim->receivedFrames(), ";SET");
    o = run(QStringList{QStringLiteral("restore"), path, QStringLiteral("--yes")} + machine);
    QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
    for (const char *line : {"FEED_SPEED=300 mm/s  (written and verified)",
                             "SP1_PRESSURE=380 (gf)  (written and verified)",
                             "WORKAREA_X=630  (written and verified)"})
        QVERIFY2(o.out.contains(QLatin1String(line)), qPrintable(message(o)));
    // Only what differed was written.
    QCOMPARE(framesContaining(m_sim->receivedFrames(), ";SET") - writesBefore, 3);

    // Equal as far as the machine can be asked: the key it cannot be asked for is named, and
    // no line claims the machine holds every value of the file.
    o = run(QStringList{QStringLiteral("diff"), path} + machine);
    QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
    QVERIFY2(o.out.contains(QStringLiteral("WORK_MODE not compared")), qPrintable(message(o)));
    QVERIFY2(o.out.contains(QStringLiteral("that it can be asked for")), qPrintable(message(o)));
    // A second restore must find nothing to do, which also proves that the first one left the
    // machine as the file says.
    o = run(QStringList{QStringLiteral("restore"), path, QStringLiteral("--yes")} + machine);
    QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
    QVERIFY2(o.out.contains(QStringLiteral("Nothing to restore")), qPrintable(message(o)));
    QVERIFY2(o.out.contains(QStringLiteral("WORK_MODE not restored")), qPrintable(message(o)));
    QVERIFY2(!anyFrameContains(m_sim->receivedFrames(), "SET27:"),
             "a value never read is never written");
}

void tst_Zelctl::restoreDryRunWritesNothing_data()
{
    QTest::addColumn<bool>("three"); // else one value differs
    QTest::addColumn<QString>("planned");
    QTest::addColumn<QString>("refused");
    QTest::newRow("three values") << true << "Dry run: 3 values would be written"
                                  << "restoring writes 3 values; add --yes to write them";
    QTest::newRow("one value") << false << "Dry run: 1 value would be written"
                               << "restoring writes 1 value; add --yes to write it";
}

// A restore without --yes behaves like a dry run that ends in a refusal: it prints the same plan,
// writes nothing and exits with 3 where --dry-run exits with 0.
void tst_Zelctl::restoreDryRunWritesNothing()
{
    QFETCH(bool, three);
    QFETCH(QString, planned);
    QFETCH(QString, refused);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("machine.json"));
    Outcome o = run(QStringList{QStringLiteral("backup"), path} + tcp());
    QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
    if (three)
        changeThreeValues(*m_sim);
    else
        m_sim->setCmdValue(138, QStringLiteral("250")); // FEED_SPEED, mm/s
    // The empty string stands for the run without a flag.
    for (const QString &mode : {QStringLiteral("--dry-run"), QString()}) {
        // Frames from the backup and from the previous turn of the loop are cut off with mid
        // below, so that the check covers this run's frames alone.
        const int framesBefore = m_sim->receivedFrames().size();
        QStringList arguments{QStringLiteral("restore"), path};
        if (!mode.isEmpty())
            arguments.append(mode);
        o = run(arguments + tcp());
        QVERIFY2(o.finished && o.exitCode == (mode.isEmpty() ? 3 : 0), qPrintable(message(o)));
        QVERIFY2(o.out.contains(QStringLiteral("FEED_SPEED: 250 mm/s -> 300 mm/s")),
                 qPrintable(message(o)));
        QVERIFY2((o.out + o.err).contains(mode.isEmpty() ? refused : planned),
                 qPrintable(message(o)));
        const QList<QByteArray> frames = m_sim->receivedFrames().mid(framesBefore);
        QCOMPARE(framesContaining(frames, ";SET"), 0);
    }
}

void tst_Zelctl::restoreRefuses_data()
{
    // How the good backup is spoilt: "file:TEXT" replaces it, "cut" keeps its first half,
    // "param:KEY:FIELD:JSON" and "machine:FIELD:JSON" change one field.
    QTest::addColumn<QString>("spoil");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("connects"); // refused only after reading the machine

    QTest::newRow("not JSON") << QStringLiteral("file:FEED_SPEED=300") << QStringList()
                              << QStringLiteral("is not a zelctl backup: no JSON") << false;
    QTest::newRow("truncated") << QStringLiteral("cut") << QStringList()
                               << QStringLiteral("is not a zelctl backup: no JSON") << false;
    QTest::newRow("another format")
        << QStringLiteral("file:{\"format\": \"other\"}") << QStringList()
        << QStringLiteral("\"format\" is not \"zelctl backup\"") << false;
    QTest::newRow("unknown key") << QStringLiteral("param:FEED_SPEED:key:\"FEED_SPEEDY\"")
                                 << QStringList()
                                 << QStringLiteral("parameters this plugin does not have: "
                                                   "FEED_SPEEDY")
                                 << false;
    // 9000 is a device value. The message gives the limits in the editor's units, where the range
    // is 0 to 1900.
    QTest::newRow("value out of range")
        << QStringLiteral("param:SP1_PRESSURE:value:9000") << QStringList()
        << QStringLiteral("SP1_PRESSURE takes a whole number from 0 to 1900") << false;
    QTest::newRow("text for a number")
        << QStringLiteral("param:FEED_SPEED:value:\"fast\"") << QStringList()
        << QStringLiteral("the value fast of FEED_SPEED does not fit") << false;
    QTest::newRow("fraction for a whole number")
        << QStringLiteral("param:FEED_SPEED:value:300.5") << QStringList()
        << QStringLiteral("the value 300.5 of FEED_SPEED does not fit") << false;
    // The identity is kept in the file to tell machines apart. Marking it for restoring would copy
    // one machine's number onto another, so the file is refused as a whole.
    QTest::newRow("identity marked for restoring")
        << QStringLiteral("param:DEVICE_ID:restore:true") << QStringList()
        << QStringLiteral("DEVICE_ID is the machine's identity") << false;
    // The file contradicts itself: a key that was not read can have no value. Trusting the value
    // would write something the machine never reported.
    QTest::newRow("a key not read holding a value")
        << QStringLiteral("param:WORK_MODE:value:2") << QStringList()
        << QStringLiteral("WORK_MODE is marked as not read but holds a value") << false;
    QTest::newRow("a key not read marked for restoring")
        << QStringLiteral("param:WORK_MODE:restore:true") << QStringList()
        << QStringLiteral("WORK_MODE is marked as not read") << false;
    QTest::newRow("restore not a flag")
        << QStringLiteral("param:FEED_SPEED:restore:\"yes\"") << QStringList()
        << QStringLiteral("FEED_SPEED has no \"restore\" true or false") << false;
    // The model can be compared only with what the machine says, so this refusal comes after
    // connecting. --yes agrees to the writing but does not cover a different machine; that takes
    // --force.
    QTest::newRow("another model")
        << QStringLiteral("machine:model:\"Zel-KT437\"") << QStringList{QStringLiteral("--yes")}
        << QStringLiteral("saved from model Zel-KT437, this "
                          "machine's is Zel-KT9000View; --force")
        << true;
    QTest::newRow("another configuration")
        << QStringLiteral("machine:configuration:\"CFG-9\"") << QStringList{QStringLiteral("--yes")}
        << QStringLiteral("saved from configuration number CFG-9") << true;
}

void tst_Zelctl::restoreRefuses()
{
    QFETCH(QString, spoil);
    QFETCH(QStringList, options);
    QFETCH(QString, expected);
    QFETCH(bool, connects);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("machine.json"));
    Outcome o = run(QStringList{QStringLiteral("backup"), path} + tcp());
    QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray content = file.readAll();
    file.close();
    QJsonObject root = QJsonDocument::fromJson(content).object();
    // For the "param" and "machine" forms this gives the list, key, field and JSON value in turn;
    // the values used hold no colon of their own.
    const QStringList parts = spoil.split(QLatin1Char(':'));
    if (parts.first() == QLatin1String("file")) {
        // Taken from the whole string, after the five characters of "file:", because JSON text
        // contains colons and would have been split.
        content = spoil.mid(5).toUtf8();
    } else if (parts.first() == QLatin1String("cut")) {
        // Half a JSON document does not parse, as when a copy of the file broke off.
        content.truncate(content.size() / 2);
    } else {
        // QJsonDocument reads an array or an object at the top level, not a bare value, so the
        // value is wrapped in brackets and taken out again. "9000" becomes [9000] and then the
        // number.
        const QJsonValue value
            = QJsonDocument::fromJson("[" + parts.last().toUtf8() + "]").array().first();
        if (parts.first() == QLatin1String("machine")) {
            QJsonObject machine = root.value(QLatin1String("machine")).toObject();
            machine.insert(parts.at(1), value);
            // The nested object is a copy, so it has to be inserted into the root again for the
            // change to reach the file. The parameter list below is handled in the same way.
            root.insert(QStringLiteral("machine"), machine);
        } else {
            QJsonArray list = root.value(QLatin1String("parameters")).toArray();
            for (int i = 0; i < list.size(); ++i) {
                QJsonObject item = list.at(i).toObject();
                if (item.value(QLatin1String("key")).toString() == parts.at(1)) {
                    item.insert(parts.at(2), value);
                    list.replace(i, item);
                }
            }
            root.insert(QStringLiteral("parameters"), list);
        }
        content = QJsonDocument(root).toJson();
    }
    QVERIFY(!writeFile(dir, QStringLiteral("machine.json"), content).isEmpty());
    // Gives the restore something to write, so that the unchanged number of writes below means a
    // refusal and not merely an empty task.
    changeThreeValues(*m_sim);
    const int framesBefore = m_sim->receivedFrames().size();
    const int writesBefore = framesContaining(m_sim->receivedFrames(), ";SET");
    o = run(QStringList{QStringLiteral("restore"), path} + options + tcp());
    QVERIFY2(o.finished, qPrintable(message(o)));
    QCOMPARE(o.exitCode, 3);
    QVERIFY2(o.err.contains(expected), qPrintable(message(o)));
    // True in both directions: the rows about the machine must have asked it, and the others must
    // have been settled from the file alone.
    QCOMPARE(m_sim->receivedFrames().size() > framesBefore, connects);
    QCOMPARE(framesContaining(m_sim->receivedFrames(), ";SET"), writesBefore);
    if (!connects) {
        // diff refuses the same file, as early.
        o = run(QStringList{QStringLiteral("diff"), path} + tcp());
        QVERIFY2(o.finished, qPrintable(message(o)));
        // A value the file may hold differs; a file that is no backup is refused.
        const bool wellFormed = !spoil.contains(QLatin1String("WORK_MODE"))
            && (spoil.contains(QLatin1String(":value:"))
                || spoil.contains(QLatin1String(":restore:true")));
        // diff is more lenient than restore. A pressure of 9000 or an identity marked for
        // restoring can be compared and differs (8), while an unknown key, a flag that is no
        // boolean or a contradictory WORK_MODE entry makes the file unusable (3).
        QCOMPARE(o.exitCode, wellFormed ? 8 : 3);
    }
    if (connects) {
        // --force overrides the mismatch of model or configuration, and the restore then runs like
        // any other.
        o = run(QStringList{QStringLiteral("restore"), path, QStringLiteral("--yes"),
                            QStringLiteral("--force")}
                + tcp());
        QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
        QVERIFY2(o.out.contains(QStringLiteral("FEED_SPEED=300 mm/s  (written and verified)")),
                 qPrintable(message(o)));
    }
}

// Three kinds of fault: a silent machine ends in the time-out, split frames with junk between them
// must make no difference, and values kept after a write are found by reading back.
void tst_Zelctl::backupFaultyMachine_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("exitCode");

    for (const char *command : {"backup", "diff", "restore"}) {
        QTest::addRow("%s, silent", command)
            << QString::fromLatin1(command) << QStringLiteral("silent") << 6;
        // The values were changed before diff and restore run, so success for diff means finding
        // those differences, which is exit code 8.
        QTest::addRow("%s, split frames and garbage", command)
            << QString::fromLatin1(command) << QStringLiteral("hostile")
            << (QByteArray(command) == "diff" ? 8 : 0);
    }
    // The machine answers every write as taken but keeps its values: the read-back says so.
    QTest::newRow("restore, values kept")
        << QStringLiteral("restore") << QStringLiteral("refusing") << 7;
}

void tst_Zelctl::backupFaultyMachine()
{
    QFETCH(QString, command);
    QFETCH(QString, fault);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("machine.json"));
    // diff and restore need a file to work with. It is saved while the machine is still in order,
    // before the faults are set.
    if (command != QLatin1String("backup")) {
        const Outcome o = run(QStringList{QStringLiteral("backup"), path} + tcp());
        QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
        changeThreeValues(*m_sim);
    }
    ZelSim::MachineFaults faults;
    // -1 turns the silence off, and 0 starts it at once.
    faults.silentAfterMs = fault == QLatin1String("silent") ? 0 : -1;
    faults.splitFrames = faults.garbage = fault == QLatin1String("hostile");
    faults.keepValues = fault == QLatin1String("refusing");
    m_sim->setFaults(faults);
    const Outcome o
        = run(QStringList{command, path, QStringLiteral("--timeout"), QStringLiteral("1")}
              + (command == QLatin1String("restore") ? QStringList{QStringLiteral("--yes")}
                                                     : QStringList())
              + tcp());
    QVERIFY2(o.finished, qPrintable(message(o)));
    QCOMPARE(o.exitCode, exitCode);
    if (command == QLatin1String("backup"))
        QCOMPARE(QFile::exists(path), exitCode == 0);
}

void tst_Zelctl::monitor_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<bool>("linkDrops"); // the end: the link goes down, or Ctrl-C
    for (const char *transport : transports) {
        QTest::addRow("%s, Ctrl-C", transport) << QString::fromLatin1(transport) << false;
        QTest::addRow("%s, link drops", transport) << QString::fromLatin1(transport) << true;
    }
}

// monitor prints one JSON object a line until it is stopped. The test feeds it reports, ends it by
// Ctrl-C or by dropping the link, and examines the collected lines afterwards.
void tst_Zelctl::monitor()
{
    QFETCH(QString, transport);
    QFETCH(bool, linkDrops);
    QString seen;
    const Outcome o
        = run(QStringList{QStringLiteral("monitor")} + address(transport), [&](QProcess &process) {
              // Reading takes the output out of the process, so what has been read is added up in
              // seen. run later collects just the rest, and the two are joined once the process
              // has ended.
              auto saw = [&](const char *text) {
                  seen += QString::fromUtf8(process.readAllStandardOutput());
                  return seen.contains(QLatin1String(text));
              };
              // Reports sent before monitor is connected would be lost, so its own start event is
              // awaited first.
              QTRY_VERIFY_WITH_TIMEOUT(saw("\"event\":\"start\""), 20000);
              // What the machine reports: a task, a parameter value and a QR code.
              m_sim->sendFrame("CCMD;66,2,job7.plt,3,1,45,0,0,0;");
              // An answer to a read nobody made: monitor has to show values the machine sends of
              // its own accord.
              m_sim->sendFrame("CMD;GET138:250;");
              m_sim->sendFrame("CCMD;55,KT-QR-7;");
              QTRY_VERIFY_WITH_TIMEOUT(saw("\"event\":\"parameter\""), 20000);
              QTRY_VERIFY_WITH_TIMEOUT(saw("\"event\":\"qr\""), 20000);
              if (linkDrops)
                  m_sim->dropLinks();
              else
                  ::kill(pid_t(process.processId()), SIGINT);
          });
    QVERIFY2(o.finished, qPrintable(message(o)));
    // Ctrl-C is the ordinary way to leave monitor and counts as success, unlike for the commands
    // that end by themselves. A lost link is an error.
    QCOMPARE(o.exitCode, linkDrops ? 5 : 0);
    seen += o.out;
    QMultiMap<QString, QJsonObject> byEvent;
    for (const QString &line : seen.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QJsonParseError error;
        const QJsonObject event = QJsonDocument::fromJson(line.toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(line));
        QVERIFY2(
            QDateTime::fromString(event.value(QLatin1String("time")).toString(), Qt::ISODateWithMs)
                .isValid(),
            qPrintable(line));
        byEvent.insert(event.value(QLatin1String("event")).toString(), event);
    }
    const QJsonObject task = byEvent.value(QStringLiteral("task"));
    QCOMPARE(task.value(QLatin1String("job")).toString(), QStringLiteral("job7.plt"));
    QCOMPARE(task.value(QLatin1String("copies")).toInt(), 3);
    QCOMPARE(task.value(QLatin1String("percent")).toInt(), 45);
    const QJsonObject feedSpeed{
        {"event", "parameter"}, {"key", "FEED_SPEED"}, {"value", 250}, {"unit", "mm/s"}};
    bool reported = false;
    // Taken by value because the time is removed before the comparison. The remaining fields must
    // match exactly, so an extra or missing one fails too.
    for (QJsonObject parameter : byEvent.values(QStringLiteral("parameter"))) {
        parameter.remove(QStringLiteral("time"));
        reported = reported || parameter == feedSpeed;
    }
    QVERIFY2(reported, qPrintable(seen));
    QCOMPARE(byEvent.value(QStringLiteral("qr")).value(QLatin1String("code")).toString(),
             QStringLiteral("KT-QR-7"));
    if (linkDrops) {
        // The device object's own text may come before or after it.
        QStringList linkTexts;
        for (const QJsonObject &link : byEvent.values(QStringLiteral("link")))
            linkTexts << link.value(QLatin1String("text")).toString();
        QVERIFY2(linkTexts.contains(QStringLiteral("down")), qPrintable(seen));
        // One line, in zelctl's words, on what it was doing.
        QVERIFY2(errorLines(o).size() == 1
                     && errorLines(o).first().startsWith(
                         QStringLiteral("zelctl monitor: the link to the machine dropped"))
                     && errorLines(o).first().endsWith(
                         QStringLiteral("while waiting for the machine's next report.")),
                 qPrintable(message(o)));
    }
}

namespace {

// The monitor's NDJSON events of one kind, in order.
QList<QJsonObject> events(const QString &ndjson, const QString &kind)
{
    // The lines are taken in the order printed, which the sequence of states below depends on.
    QList<QJsonObject> result;
    for (const QString &line : ndjson.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonObject event = QJsonDocument::fromJson(line.toUtf8()).object();
        if (event.value(QLatin1String("event")).toString() == kind)
            result.append(event);
    }
    return result;
}

} // namespace

// The first number of a report is the machine's state and the two after the job's name are the
// copies ordered and finished. State 1 covers two endings: with 2 of 2 copies done the job is
// finished, with 1 of 2 it was stopped.
void tst_Zelctl::monitorJobStates_data()
{
    QTest::addColumn<QList<QByteArray>>("reports"); // task reports the machine sends
    QTest::addColumn<bool>("linkDrops"); // then the link goes down
    QTest::addColumn<QStringList>("states"); // of the monitor's task events, in order
    const QByteArray running = "CCMD;66,2,job7.plt,2,0,10,0,0,0;";
    QTest::newRow("paused, resumed, finished")
        << QList<QByteArray>{running, "CCMD;66,3,job7.plt,2,1,60,0,0,0;",
                             "CCMD;66,2,job7.plt,2,1,70,0,0,0;",
                             "CCMD;66,1,job7.plt,2,2,100,0,0,0;",
                             // An idle machine repeating itself changes nothing.
                             "CCMD;66,1,job7.plt,2,2,100,1,0,0;"}
        << false << QStringList{"running", "paused", "running", "finished"};
    QTest::newRow("stopped before the last copy")
        << QList<QByteArray>{running, "CCMD;66,1,job7.plt,2,1,55,0,0,0;"} << false
        << QStringList{"running", "stopped"};
    QTest::newRow("failed on the machine")
        << QList<QByteArray>{running, "CCMD;66,5,job7.plt,2,0,12,0,0,0;"} << false
        << QStringList{"running", "failed"};
    // The machine cannot report anything more, so monitor has to close the job itself, as failed,
    // when the link goes.
    QTest::newRow("link lost while running") << QList<QByteArray>{running} << true
                                             << QStringList{"running", "failed"};
    // A new name after a finished job begins a new run of states and is not taken as the old one
    // starting again.
    QTest::newRow("the next job after one finished")
        << QList<QByteArray>{running, "CCMD;66,1,job7.plt,2,2,100,0,0,0;",
                             "CCMD;66,2,job8.plt,1,0,5,0,0,0;"}
        << false << QStringList{"running", "finished", "running"};
}

// monitor names the job's state from the machine's reports, and its clock stops at the end.
void tst_Zelctl::monitorJobStates()
{
    QFETCH(QList<QByteArray>, reports);
    QFETCH(bool, linkDrops);
    QFETCH(QStringList, states);
    QString seen;
    const Outcome o = run(QStringList{QStringLiteral("monitor")} + tcp(), [&](QProcess &process) {
        auto saw = [&](const char *text) {
            seen += QString::fromUtf8(process.readAllStandardOutput());
            return seen.contains(QLatin1String(text));
        };
        // monitor has to be listening first, or the early reports would be missing from the
        // sequence.
        QTRY_VERIFY_WITH_TIMEOUT(saw("\"event\":\"start\""), 20000);
        for (const QByteArray &report : reports)
            m_sim->sendFrame(report);
        // Frames are taken in order: once this value is reported, every report was.
        m_sim->sendFrame("CMD;GET138:251;");
        // The value is sent last and serves as a marker. Ending the process before it shows up
        // could cut off states still to be printed.
        QTRY_VERIFY_WITH_TIMEOUT(saw("\"event\":\"parameter\""), 20000);
        if (linkDrops)
            m_sim->dropLinks();
        else
            ::kill(pid_t(process.processId()), SIGINT);
    });
    QVERIFY2(o.finished, qPrintable(message(o)));
    QCOMPARE(o.exitCode, linkDrops ? 5 : 0);
    seen += o.out;
    const QList<QJsonObject> tasks = events(seen, QStringLiteral("task"));
    QStringList shown;
    for (const QJsonObject &task : tasks)
        shown.append(task.value(QLatin1String("state")).toString());
    // The exact sequence is compared, so a state printed twice fails as well as one left out.
    QCOMPARE(shown, states);
    // Neighbouring events of the same job are compared; a new job starts its own clock, so its
    // smaller number is not held against it.
    for (int i = 1; i < tasks.size(); ++i) {
        if (tasks.at(i).value("job") == tasks.at(i - 1).value("job"))
            QVERIFY(tasks.at(i).value("elapsed_ms").toDouble()
                    >= tasks.at(i - 1).value("elapsed_ms").toDouble());
    }
    // While it runs the copy being cut is named; an ended job names none.
    QCOMPARE(tasks.first().value(QLatin1String("copy")).toInt(), 1);
    if (states.last() != QLatin1String("running"))
        QVERIFY(!tasks.last().contains(QLatin1String("copy")));
}

// A paused job's copy is the same number in monitor and in pause's confirmation.
void tst_Zelctl::monitorCountsCopiesAsPause()
{
    // Ten steps of 50 ms give half a second a copy, which leaves time to pause within the second
    // of three.
    m_sim->setJobTiming(50, 10);
    QSignalSpy jobs(m_sim.data(), &ZelSim::MachineSimulator::jobStarted);
    QString seen;
    Outcome pause;
    // A plain process, because run would not return until the cut had ended, and the pause has to
    // come while it is going.
    QProcess cut;
    const Outcome o = run(QStringList{QStringLiteral("monitor")} + tcp(), [&](QProcess &process) {
        auto saw = [&](const char *text) {
            seen += QString::fromUtf8(process.readAllStandardOutput());
            return seen.contains(QLatin1String(text));
        };
        QTRY_VERIFY_WITH_TIMEOUT(saw("\"event\":\"start\""), 20000);
        cut.start(zelctl(), QStringList{QStringLiteral("cut"), sampleJob(),
                                        QStringLiteral("--copies"), QStringLiteral("3")}
                                + tcp());
        QVERIFY(jobs.count() > 0 || jobs.wait(20000));
        // Into the second copy, so a count from 0 and one from 1 differ.
        QTRY_VERIFY_WITH_TIMEOUT(saw("\"finished\":1,"), 20000);
        pause = run(QStringList{QStringLiteral("pause")} + tcp());
        QTRY_VERIFY_WITH_TIMEOUT(saw("\"state\":\"paused\""), 20000);
        const Outcome resume = run(QStringList{QStringLiteral("resume")} + tcp());
        // The monitor is stopped only after the job has finished, so a resume that failed is
        // reported here and not as a missing state 20 seconds later.
        QVERIFY2(resume.exitCode == 0, qPrintable(message(resume)));
        QTRY_VERIFY_WITH_TIMEOUT(saw("\"state\":\"finished\""), 20000);
        ::kill(pid_t(process.processId()), SIGINT);
    });
    // The simulator runs on this event loop: the cut is waited for with it running.
    QTRY_VERIFY_WITH_TIMEOUT(cut.state() == QProcess::NotRunning, 60000);
    QVERIFY2(cut.exitCode() == 0, cut.readAllStandardError().constData());
    QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
    QVERIFY2(pause.finished && pause.exitCode == 0, qPrintable(message(pause)));
    seen += o.out;
    QJsonObject paused;
    // Keeps the last paused event, should the state be reported more than once.
    for (const QJsonObject &task : events(seen, QStringLiteral("task"))) {
        if (task.value(QLatin1String("state")).toString() == QLatin1String("paused"))
            paused = task;
    }
    QVERIFY2(!paused.isEmpty(), qPrintable(seen));
    // Builds the wording of pause's confirmation from monitor's numbers, so the two commands are
    // compared directly and not each with a constant alone.
    const QString copy = QStringLiteral("copy %1 of %2")
                             .arg(paused.value(QLatin1String("copy")).toInt())
                             .arg(paused.value(QLatin1String("copies")).toInt());
    QCOMPARE(copy, QStringLiteral("copy 2 of 3"));
    QVERIFY2(pause.out.contains(copy), qPrintable(message(pause) + seen));
}

// The signal's name is part of the message: SIGINT is shown as the Ctrl-C the user pressed.
void tst_Zelctl::restoreInterruptedNamesKey_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("signalName");
    QTest::newRow("Ctrl-C") << int(SIGINT) << QStringLiteral("Ctrl-C");
    QTest::newRow("SIGTERM") << int(SIGTERM) << QStringLiteral("SIGTERM");
}

void tst_Zelctl::restoreInterruptedNamesKey()
{
    QFETCH(int, signalNumber);
    QFETCH(QString, signalName);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("machine.json"));
    Outcome o = run(QStringList{QStringLiteral("backup"), path} + tcp());
    QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
    changeThreeValues(*m_sim);
    // Slow answers, so the signal comes while the first write waits for its answer.
    ZelSim::MachineFaults faults;
    // The answer takes 1.5 seconds, which leaves time to see the write arrive and to send the
    // signal before it is confirmed.
    faults.replyDelayMs = 1500;
    m_sim->setFaults(faults);
    o = run(QStringList{QStringLiteral("restore"), path, QStringLiteral("--yes")} + tcp(),
            [&](QProcess &process) {
                // Waits for the write itself: the reads before it leave nothing on the machine
                // that the message would have to mention.
                QTRY_VERIFY_WITH_TIMEOUT(anyFrameContains(m_sim->receivedFrames(), ";SET"), 30000);
                ::kill(pid_t(process.processId()), signalNumber);
            });
    QVERIFY2(o.finished, qPrintable(message(o)));
    QCOMPARE(o.exitCode, 128 + signalNumber);
    // The first value that differs in the file's order is the pressure (950 -> 380 gf).
    QCOMPARE(framesContaining(m_sim->receivedFrames(), ";SET"), 1);
    // 120 is the device value of 380 gf. The frame was received, so "may have taken it" is the
    // honest report for this key, while the keys after it are named as not attempted.
    QVERIFY(anyFrameContains(m_sim->receivedFrames(), "SET2:120;"));
    QVERIFY2(o.err.contains(QStringLiteral("interrupted by %1 while writing SP1_PRESSURE=380 (gf); "
                                           "the machine may have taken it.")
                                .arg(signalName)),
             qPrintable(message(o)));
    QVERIFY2(o.err.contains(QStringLiteral("FEED_SPEED: not attempted.")), qPrintable(message(o)));
}

// The expected texts name both sides, what the machine is and what the plugin drives, and point to
// --plugin, which is how the user puts it right.
void tst_Zelctl::wrongPlugin_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<bool>("machineOf437"); // the machine speaks family 437; else 157
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("expected");
    const QString plugin437 = QStringLiteral(ZEL_FAMILY437_PLUGIN_FILE);
    for (const char *t : transports) {
        const QString transport = QString::fromLatin1(t);
        QTest::addRow("default plugin, family-437 machine, info, %s", t)
            << transport << true << QStringList{QStringLiteral("info")}
            << QStringLiteral("is a Command family 437 reference model, not a Zel-KT9000View as "
                              "the plugin Zel-KT9000View.so drives; use --plugin ");
        QTest::addRow("family-437 plugin, default machine, info, %s", t)
            << transport << false
            << QStringList{QStringLiteral("info"), QStringLiteral("--plugin"), plugin437}
            << QStringLiteral("is a Zel-KT9000View, not a Command family 437 reference model as "
                              "the plugin Zel-Family437Reference.so drives; use --plugin ");
    }
    QTest::newRow("default plugin, family-437 machine, backup")
        << QStringLiteral("tcp") << true
        << QStringList{QStringLiteral("backup"), QStringLiteral("%DIR%/machine.json")}
        << QStringLiteral("is a Command family 437 reference model, not a Zel-KT9000View");
    // A command that fails on a machine that does answer (here its heartbeat, every 2 s) looks
    // at the identity before it says why.
    QTest::newRow("default plugin, family-437 machine, get")
        << QStringLiteral("tcp") << true
        << QStringList{QStringLiteral("get"), QStringLiteral("FEED_SPEED"),
                       QStringLiteral("--timeout"), QStringLiteral("3")}
        << QStringLiteral("is a Command family 437 reference model, not a Zel-KT9000View");
    // Every command that asks the machine does, in one error line.
    const QList<QStringList> asking{
        {QStringLiteral("set"), QStringLiteral("FEED_SPEED=250")},
        {QStringLiteral("jog"), QStringLiteral("x"), QStringLiteral("+")},
        {QStringLiteral("home")},
        {QStringLiteral("pause")},
        {QStringLiteral("stop")},
        {QStringLiteral("cut"), sampleJob()},
    };
    // The time-out of 3 seconds is longer than the heartbeat's 2, so the machine has been heard
    // from by the time the command gives up. Without that, the failure would look like silence.
    for (const QStringList &command : asking)
        QTest::addRow("default plugin, family-437 machine, %s", qPrintable(command.first()))
            << QStringLiteral("tcp") << true
            << command + QStringList{QStringLiteral("--timeout"), QStringLiteral("3")}
            << QStringLiteral("is a Command family 437 reference model, not a Zel-KT9000View");
    QTest::newRow("family-437 plugin, default machine, set")
        << QStringLiteral("tcp") << false
        << QStringList{QStringLiteral("set"), QStringLiteral("SCALE_X=1.5"),
                       QStringLiteral("--plugin"), plugin437}
        << QStringLiteral("is a Zel-KT9000View, not a Command family 437 reference model");
    QTest::newRow("family-437 plugin, default machine, diff")
        << QStringLiteral("tcp") << false
        << QStringList{QStringLiteral("diff"), QStringLiteral("%DIR%/machine.json"),
                       QStringLiteral("--plugin"), plugin437}
        << QStringLiteral("is a Zel-KT9000View, not a Command family 437 reference model");
}

// A plugin of the other command family is told apart from the machine's answers and named,
// instead of showing the identity as blanks or zeros.
void tst_Zelctl::wrongPlugin()
{
    QFETCH(QString, transport);
    QFETCH(bool, machineOf437);
    QFETCH(QStringList, command);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // diff checks its file before it connects, so it needs one that the chosen plugin accepts; any
    // other would end in exit code 3 before the machine was looked at.
    if (command.first() == QLatin1String("diff")) {
        // A backup the family-437 plugin wrote, from a family-437 machine.
        m_sim->setCommandFamily(ZelSim::CommandFamily::Family437);
        const Outcome saved
            = run(QStringList{QStringLiteral("backup"), dir.filePath("machine.json"),
                              QStringLiteral("--plugin"), QStringLiteral(ZEL_FAMILY437_PLUGIN_FILE)}
                  + tcp());
        QVERIFY2(saved.finished && saved.exitCode == 0, qPrintable(message(saved)));
    }
    // Set after the backup, which may have needed the other family.
    m_sim->setCommandFamily(machineOf437 ? ZelSim::CommandFamily::Family437
                                         : ZelSim::CommandFamily::Family157);
    command.replaceInStrings(QStringLiteral("%DIR%"), dir.path());
    const Outcome o = run(command + address(transport));
    QVERIFY2(o.finished, qPrintable(message(o)));
    QCOMPARE(o.exitCode, 4);
    QVERIFY2(o.err.contains(expected), qPrintable(message(o)));
    QVERIFY2(errorLines(o).size() == 1, qPrintable(message(o)));
    // Nothing the wrong plugin took from the answers is shown as the machine's.
    QVERIFY2(o.out.isEmpty(), qPrintable(message(o)));
    // After a refusal there must be no file, as it would hold a foreign machine's answers read
    // with the wrong plugin. The path was filled in above, so it is the real one.
    if (command.first() == QLatin1String("backup"))
        QVERIFY(!QFile::exists(command.at(1)));
}

void tst_Zelctl::recordAndReplay_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("expected");
    for (const char *transport : transports)
        QTest::addRow("info, recorded over %s", transport)
            << QString::fromLatin1(transport) << QStringList{QStringLiteral("info")}
            << QStringLiteral("DEVICE_ID          KT9-42");
    QTest::newRow("cut, two copies") << QStringLiteral("tcp")
                                     << QStringList{QStringLiteral("cut"), sampleJob(),
                                                    QStringLiteral("--copies"), QStringLiteral("2")}
                                     << QStringLiteral("Job finished: 2 of 2 copies");
}

// The command is run once against the simulator with --record and then against the recording
// alone. The second run must send the same frames and print the same result.
void tst_Zelctl::recordAndReplay()
{
    QFETCH(QString, transport);
    QFETCH(QStringList, command);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString recording = dir.filePath(QStringLiteral("session.ndjson"));
    m_sim->setJobTiming(20, 4);
    const Outcome recorded
        = run(command + QStringList{QStringLiteral("--record"), recording} + address(transport));
    QVERIFY2(recorded.finished && recorded.exitCode == 0, qPrintable(message(recorded)));
    QVERIFY2(recorded.out.contains(expected), qPrintable(message(recorded)));

    // Every line one object; control bytes escaped, so the file is plain text.
    QFile file(recording);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The byte that begins a frame has to be in its escaped form and must not appear raw, so the
    // recording can be read and sent as text.
    QVERIFY(text.contains("\\u0002") && !text.contains('\x02'));
    for (const QByteArray &line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        // An entry needs its time in milliseconds, its bytes and one of two directions. Without
        // the direction a replay could not tell which frames to expect and which to send.
        QVERIFY2(entry.value(QLatin1String("ms")).isDouble() && entry.contains("bytes")
                     && (entry.value(QLatin1String("dir")) == QLatin1String("to_machine")
                         || entry.value(QLatin1String("dir")) == QLatin1String("from_machine")),
                 line.constData());
    }

    ZelSim::ReplayMachine replay;
    QString error;
    QVERIFY2(replay.load(recording, &error), qPrintable(error));
    QVERIFY(replay.listenTcp());
    QSignalSpy finished(&replay, &ZelSim::ReplayMachine::finished);
    QSignalSpy mismatches(&replay, &ZelSim::ReplayMachine::mismatch);
    // The same command, now without --record and at the replay's address. Other arguments could
    // lead to other frames and a mismatch.
    const Outcome replayed
        = run(command
              + QStringList{QStringLiteral("--tcp"),
                            QStringLiteral("127.0.0.1:%1").arg(replay.tcpPort())});
    QVERIFY2(replayed.finished && replayed.exitCode == 0, qPrintable(message(replayed)));
    QVERIFY2(replayed.out.contains(expected), qPrintable(message(replayed)));
    // finished comes once the script has been played to its end, so a zelctl that stopped early
    // with the right output would still be noticed.
    QVERIFY(finished.count() == 1 || finished.wait(10000));
    QCOMPARE(mismatches.count(), 0);
}

// The faults belong to the recorded machine, so the recording contains split frames, junk and late
// answers, and the replay has to bring them back in a form zelctl can follow.
void tst_Zelctl::recordedCutReplaysInTheSimulator_data()
{
    QTest::addColumn<bool>("split"); // the recorded machine's faults
    QTest::addColumn<bool>("garbage");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<int>("copies");
    const QString plugin = QStringLiteral(ZEL_PLUGIN_FILE);
    QTest::newRow("a plain cut") << false << false << 0 << plugin << 1;
    QTest::newRow("two copies from a machine that splits frames and sends junk")
        << true << true << 0 << plugin << 2;
    QTest::newRow("a machine slow to answer") << false << false << 150 << plugin << 1;
    QTest::newRow("family 437") << false << false << 0 << QStringLiteral(ZEL_FAMILY437_PLUGIN_FILE)
                                << 1;
}

// What a technician does: "zelctl --record FILE cut job.plt" at the machine, then
// "zel-sim --replay FILE" at the desk, and the same cut against the replay ends as it did.
void tst_Zelctl::recordedCutReplaysInTheSimulator()
{
    QFETCH(bool, split);
    QFETCH(bool, garbage);
    QFETCH(int, delayMs);
    QFETCH(QString, plugin);
    QFETCH(int, copies);
    if (plugin == QLatin1String(ZEL_FAMILY437_PLUGIN_FILE))
        m_sim->setCommandFamily(ZelSim::CommandFamily::Family437);
    ZelSim::MachineFaults faults;
    faults.splitFrames = split;
    faults.garbage = garbage;
    faults.replyDelayMs = delayMs;
    m_sim->setFaults(faults);
    m_sim->setJobTiming(20, 4);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString recording = dir.filePath(QStringLiteral("cut.ndjson"));
    // The same list is used for both runs, so that the two differ in nothing but the recording
    // option and the address.
    const QStringList cut{QStringLiteral("cut"), sampleJob(), QStringLiteral("--copies"),
                          QString::number(copies), QStringLiteral("--plugin"), plugin};
    // The recording watches for a running job as long as a user's cut does; the replay not.
    const Outcome recorded = run(QStringList{QStringLiteral("--record"), recording} + cut + tcp(),
                                 {}, {UsersBusyWatch});
    QVERIFY2(recorded.finished && recorded.exitCode == 0, qPrintable(message(recorded)));

    QProcess replay;
    replay.setProcessChannelMode(QProcess::SeparateChannels);
    QSignalSpy replayEnded(&replay,
                           QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    // Port 0 lets the system choose a free one, so tests running side by side do not collide. The
    // number is read from the line zel-sim prints.
    replay.start(QStringLiteral(ZEL_BINARY_DIR "/bin/zel-sim"),
                 {QStringLiteral("--replay"), recording, QStringLiteral("--port"),
                  QStringLiteral("0")});
    QVERIFY(replay.waitForStarted(10000));
    QString announced;
    // The reading is part of the condition: each try adds what has arrived since, until a whole
    // line is there and its port cannot be cut short.
    QTRY_VERIFY_WITH_TIMEOUT(
        (announced += QString::fromUtf8(replay.readAllStandardOutput()))
            .contains(QLatin1Char('\n')),
        10000);
    const QRegularExpressionMatch port
        = QRegularExpression(QStringLiteral("on 127\\.0\\.0\\.1:(\\d+)")).match(announced);
    QVERIFY2(port.hasMatch(), qPrintable(announced));

    const Outcome replayed
        = run(cut + QStringList{QStringLiteral("--tcp"),
                                QStringLiteral("127.0.0.1:") + port.captured(1)});
    QVERIFY2(replayed.finished && replayed.exitCode == 0,
             qPrintable(message(replayed) + QString::fromUtf8(replay.readAllStandardError())));
    // arg fills both places with the same number, and "cop" matches "copy" as well as "copies".
    QVERIFY2(replayed.out.contains(QStringLiteral("Job finished: %1 of %1 cop").arg(copies)),
             qPrintable(message(replayed)));
    // zel-sim ends by itself when the recording has been played, and its exit code 0 says that the
    // frames agreed.
    QVERIFY(replayEnded.count() > 0 || replayEnded.wait(20000));
    QCOMPARE(replay.exitCode(), 0);
}

void tst_Zelctl::replayCheckedInRecording()
{
    // A session from before: the plugin must still speak it frame for frame.
    ZelSim::ReplayMachine replay;
    QString error;
    QVERIFY2(replay.load(QStringLiteral(ZEL_TEST_DATA_DIR "/recordings/cut-sample-2-copies.ndjson"),
                         &error),
             qPrintable(error));
    // Work area, copies, job; heartbeats are answered apart from the script.
    QCOMPARE(replay.expectedFrames(), 4);
    QVERIFY(replay.listenTcp());
    QSignalSpy finished(&replay, &ZelSim::ReplayMachine::finished);
    QSignalSpy mismatches(&replay, &ZelSim::ReplayMachine::mismatch);
    const Outcome o = run(QStringList{
        QStringLiteral("cut"), sampleJob(), QStringLiteral("--copies"), QStringLiteral("2"),
        QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(replay.tcpPort())});
    QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
    QVERIFY2(o.out.contains(QStringLiteral("Job finished: 2 of 2 copies")), qPrintable(message(o)));
    QVERIFY(finished.count() == 1 || finished.wait(10000));
    // On failure the first mismatch is shown; value gives an empty entry when there is none, so
    // building the message cannot read past the list.
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.value(0).value(0).toString()));
}

void tst_Zelctl::replayReportsMismatch()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString recording = dir.filePath(QStringLiteral("info.ndjson"));
    Outcome o
        = run(QStringList{QStringLiteral("info"), QStringLiteral("--record"), recording} + tcp());
    QVERIFY2(o.finished && o.exitCode == 0, qPrintable(message(o)));
    ZelSim::ReplayMachine replay;
    QString error;
    QVERIFY2(replay.load(recording, &error), qPrintable(error));
    QVERIFY(replay.listenTcp());
    QSignalSpy mismatches(&replay, &ZelSim::ReplayMachine::mismatch);
    // A different command from the one recorded, so its first frame already departs from the
    // script.
    o = run(QStringList{QStringLiteral("get"), QStringLiteral("FEED_SPEED"),
                        QStringLiteral("--tcp"),
                        QStringLiteral("127.0.0.1:%1").arg(replay.tcpPort())});
    // The replay does not answer a frame it did not expect, and for zelctl that is a lost link and
    // no wrong value.
    QVERIFY2(o.finished && o.exitCode == 5, qPrintable(message(o)));
    QVERIFY(mismatches.count() == 1 || mismatches.wait(10000));
    // The number that opens a frame is its whole length in bytes. For the first, the start byte,
    // "12", ";CCMD;2;" and the end byte make 1 + 2 + 8 + 1 = 12; for the second, 1 + 2 + 12 + 1 =
    // 16.
    QCOMPARE(mismatches.at(0).at(0).toString(),
             QStringLiteral("replay: frame 1 of the host differs: expected <STX>12;CCMD;2;<ETX>, "
                            "got <STX>16;CMD;GET138;<ETX>"));

    // A file that is not a recording is refused before anyone connects.
    const QString notOne
        = writeFile(dir, QStringLiteral("bad.ndjson"), "{\"dir\": \"sideways\"}\n");
    ZelSim::ReplayMachine refused;
    QVERIFY(!refused.load(notOne, &error));
    // The message names the line, as a recording can be long and may have been edited by hand.
    QVERIFY2(error.contains(QStringLiteral("line 1 of")), qPrintable(error));
}

void tst_Zelctl::recordRefusesUnwritableFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder "none" does not exist, so the file cannot be created there.
    const Outcome o = run(QStringList{QStringLiteral("info"), QStringLiteral("--record"),
                                      dir.filePath(QStringLiteral("none/session.ndjson"))}
                          + tcp());
    QVERIFY2(o.finished && o.exitCode == 3, qPrintable(message(o)));
    QVERIFY2(o.err.contains(QStringLiteral("cannot write the recording")), qPrintable(message(o)));
    // The recording is opened before the machine is contacted, so a session is not run and then
    // found to be unrecorded.
    QCOMPARE(m_sim->receivedFrames().size(), 0);
}

// Needs no address. The work record at the end shows that the cloud side of a job is part of the
// demonstration too, with both copies counted.
void tst_Zelctl::demo()
{
    const Outcome o = run({QStringLiteral("demo")});
    QVERIFY2(o.finished, qPrintable(message(o)));
    QCOMPARE(o.exitCode, 0);
    QVERIFY2(o.out.contains(QStringLiteral("100 %")), qPrintable(message(o)));
    QVERIFY2(o.out.contains(QStringLiteral("copies 2/2")), qPrintable(message(o)));
    QVERIFY2(o.out.contains(QStringLiteral("work record:")), qPrintable(message(o)));
    QVERIFY2(o.out.contains(QStringLiteral("\"finish_copies\":2")), qPrintable(message(o)));
}

void tst_Zelctl::family437Model_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QStringList>("arguments"); // before the plugin and the address
    QTest::addColumn<int>("writeStatus");
    QTest::addColumn<bool>("keepValues"); // the machine answers writes as taken, keeps its values
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out"); // texts the output contains
    // The machine's store is checked after each run, including those that fail, so a refused write
    // that changed something would be seen.
    QTest::addColumn<QStringList>("held"); // "code=value" the machine holds afterwards
    QTest::addColumn<int>("jobCopies"); // the copies of the job the machine started; 0: none

    for (const char *t : transports) {
        const QString transport = QString::fromLatin1(t);
        QTest::addRow("info, %s", t)
            << transport << QStringList{"info", "--json"} << 0 << false << 0
            << QStringList{"F437-9", "PCB-437Z", "2.2", "4.3.7b"} << QStringList() << 0;
        QTest::addRow("params, %s", t) << transport << QStringList{"params"} << 0 << false << 0
                                       << QStringList{"WORK_MODE",  "CAMERA_OFFSET_Y", "-1.5",
                                                      "WORKAREA_X", "SCALE_Y",         "F437-9"}
                                       << QStringList() << 0;
        QTest::addRow("get of a command group, %s", t)
            << transport << QStringList{"get", "CAMERA_OFFSET", "--json"} << 0 << false << 0
            << QStringList{"-1.5", "2.25"} << QStringList() << 0;
        QTest::addRow("set, %s", t)
            << transport << QStringList{"set", "WORK_MODE=2", "SCALE_X=1.5"} << 0 << false << 0
            << QStringList{"WORK_MODE=", "SCALE_X=1.5"} << QStringList{"64=2", "61=1.5"} << 0;
        // Code 62 keeps its 1, since the status 3 means that the machine turned the write down.
        QTest::addRow("set refused, %s", t) << transport << QStringList{"set", "SCALE_Y=0.5"} << 3 << false
                                            << 7 << QStringList() << QStringList{"62=1"} << 0;
        // The machine says it took the value and still holds 1, which zelctl finds by reading
        // back: exit code 7, as for the other family.
        QTest::addRow("set, the machine keeps its values, %s", t)
            << transport << QStringList{"set", "WORK_MODE=2"} << 0 << true << 7 << QStringList()
            << QStringList{"64=1"} << 0;
        QTest::addRow("cut, %s", t)
            << transport << QStringList{"cut", sampleJob(), "--copies", "2"} << 0 << false << 0
            << QStringList{"copies 2/2", "100 %"} << QStringList{"30=2"} << 2;
        // Camera offset and work area travel as one command per group: a member is written
        // with the other as the machine holds it, and read back through the group.
        QTest::addRow("set a camera offset member, %s", t)
            << transport << QStringList{"set", "CAMERA_OFFSET_X=1"} << 0 << false << 0
            << QStringList{"CAMERA_OFFSET_X=1.000  (written and verified)"}
            << QStringList{"16=1,2.25"} << 0;
        // The command carries both sides of the area, so the width of 630 must be sent along
        // unchanged with the new 500.
        QTest::addRow("set a work area member, %s", t)
            << transport << QStringList{"set", "WORKAREA_Y=500"} << 0 << false << 0
            << QStringList{"WORKAREA_Y=500.000  (written and verified)"}
            << QStringList{"63=630,500"} << 0;
        // WORKAREA_Y=500 would be allowed, but the entry beside it is not, so the pair stays at
        // 630,1000: nothing is written when one entry is refused.
        QTest::addRow("set members, one out of range, %s", t)
            << transport << QStringList{"set", "WORKAREA_Y=500", "WORKAREA_X=-5"} << 0 << false << 3
            << QStringList() << QStringList{"63=630,1000"} << 0;
        QTest::addRow("set a group member refused, %s", t)
            << transport << QStringList{"set", "CAMERA_OFFSET_Y=5"} << 3 << false << 7 << QStringList()
            << QStringList{"16=-1.5,2.25"} << 0;
        QTest::addRow("backup, %s", t)
            << transport << QStringList{"backup", "%DIR%/machine.json"} << 0 << false << 0
            << QStringList{"Saved 11 parameters of F437-9 to"} << QStringList() << 0;
    }
}

// zelctl drives the family-437 reference model through the interface alone, as it drives the
// Zel-KT9000View: the plugin is the only thing that changes.
void tst_Zelctl::family437Model()
{
    QFETCH(QString, transport);
    QFETCH(QStringList, arguments);
    QFETCH(int, writeStatus);
    QFETCH(bool, keepValues);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);
    QFETCH(QStringList, held);
    QFETCH(int, jobCopies);
    // Has to come before the values below are set, since they are stored under this family's
    // command codes.
    m_sim->setCommandFamily(ZelSim::CommandFamily::Family437);
    // The dashes fill the model and the configuration number, two fields this family does not
    // report. The backup check below makes sure that neither finds its way into the file.
    m_sim->setMachineInfo({"-", "F437-9", "PCB-437Z", "2.2", "4.3.7b", "-"});
    m_sim->setCcmdValue(16, QStringLiteral("-1.5,2.25"));
    m_sim->setJobTiming(10, 4);
    ZelSim::MachineFaults faults;
    faults.writeStatus = writeStatus;
    faults.keepValues = keepValues;
    m_sim->setFaults(faults);
    QSignalSpy jobs(m_sim.data(), &ZelSim::MachineSimulator::jobStarted);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    arguments.replaceInStrings(QStringLiteral("%DIR%"), dir.path());
    const QStringList plugin{"--plugin", QStringLiteral(ZEL_FAMILY437_PLUGIN_FILE)};
    const Outcome o = run(arguments + plugin + address(transport));
    QVERIFY2(o.finished && o.exitCode == exitCode, qPrintable(message(o)));
    if (arguments.first() == QLatin1String("backup")) {
        // This family reports no model and no configuration number: none is made up.
        QFile file(arguments.at(1));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject machine
            = QJsonDocument::fromJson(file.readAll()).object().value("machine").toObject();
        // The whole object is compared, so a model or configuration entry that was made up would
        // fail even if it were empty.
        QCOMPARE(machine, (QJsonObject{{"machine_number", "F437-9"},
                                       {"pcb", "PCB-437Z"},
                                       {"pcb_version", "2.2"},
                                       {"firmware", "4.3.7b"}}));
        // Restoring the file straight away must find no difference, which shows that values
        // written by this plugin are read back by it as the same values.
        const Outcome restored
            = run(QStringList{"restore", arguments.at(1), "--yes"} + plugin + address(transport));
        QVERIFY2(restored.finished && restored.exitCode == 0, qPrintable(message(restored)));
        QVERIFY2(restored.out.contains("Nothing to restore"), qPrintable(message(restored)));
    }
    for (const QString &text : qAsConst(out))
        QVERIFY2(o.out.contains(text), qPrintable(text + QLatin1Char('\n') + message(o)));
    for (const QString &entry : qAsConst(held)) {
        // Splits at the first '='. What follows is compared as text with the stored value, commas
        // included, so "63=630,500" checks both members of the pair.
        const int equals = entry.indexOf(QLatin1Char('='));
        QCOMPARE(m_sim->ccmdValue(entry.left(equals).toInt()), entry.mid(equals + 1));
    }
    QCOMPARE(jobs.count(), jobCopies > 0 ? 1 : 0);
    if (jobCopies > 0) {
        QCOMPARE(jobs.first().at(0).toInt(), jobCopies);
        QCOMPARE(jobs.first().at(1).toLongLong(), QFileInfo(sampleJob()).size());
        // This family starts its job frame with another word than the other one does, so the test
        // also makes sure that the plugin's own form was used.
        QVERIFY(anyFrameContains(m_sim->receivedFrames(), "PPLT;"));
    }
}

QTEST_MAIN(tst_Zelctl)
void tst_Zelctl::cloudRegistration_data()
{
    using Lookup = ZelSim::CloudSimulator::LookupMode;
    QTest::addColumn<Lookup>("lookup");
    QTest::addColumn<int>("creationStatus");
    QTest::addColumn<QString>("serviceToken"); // the token the service asks for
    QTest::addColumn<QString>("restUrl"); // %REST% is the service's own
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected"); // in stdout for exit code 0, else in stderr
    const QString rest = QStringLiteral("%REST%");
    const QStringList info{QStringLiteral("info")};
    const QString registered
        = QStringLiteral("Registered with the cloud as KT-TEST, device id 4711.");
    // The lookup mode sets how the simulated service answers the first question, whether the
    // device is known, and the creation status how it answers the request to add it. A row that
    // never gets to the creation leaves the status at 200.
    QTest::newRow("found, info") << Lookup::Found << 200 << QString() << rest << info << 0
                                 << registered;
    QTest::newRow("created, set") << Lookup::Create << 200 << QString() << rest
                                  << QStringList{QStringLiteral("set"),
                                                 QStringLiteral("FEED_SPEED=300")}
                                  << 0 << registered;
    QTest::newRow("found, quiet") << Lookup::Found << 200 << QString() << rest
                                  << QStringList{QStringLiteral("get"),
                                                 QStringLiteral("FEED_SPEED"), QStringLiteral("-q")}
                                  << 0 << QStringLiteral("FEED_SPEED=");
    QTest::newRow("creation failed at the service")
        << Lookup::Create << 500 << QString() << rest << info << 9
        << QStringLiteral("POST device_model failed at the cloud service: HTTP status 500.");
    // A 404 to a creation means that the address is wrong and not the device, so the message
    // points to the URL the user gave.
    QTest::newRow("creation not found")
        << Lookup::Create << 404 << QString() << rest << info << 9
        << QStringLiteral("POST device_model refused: HTTP status 404; the service has no such "
                          "request: check the --cloud URL.");
    QTest::newRow("lookup answered 500") << Lookup::ServerError << 200 << QString() << rest << info
                                         << 9 << QStringLiteral("HTTP status 500");
    // initTestCase removed ZEL_CLOUD_TOKEN from the environment, so zelctl has no token to show
    // and the service turns the lookup down.
    QTest::newRow("token not accepted")
        << Lookup::Found << 200 << QStringLiteral("s3cret") << rest << info << 9
        << QStringLiteral("GET device refused: HTTP status 401; check the access token in "
                          "ZEL_CLOUD_TOKEN");
    QTest::newRow("connection closed without an answer")
        << Lookup::Silent << 200 << QString() << rest << info << 9
        << QStringLiteral("GET device: the cloud service closed the connection without an "
                          "answer.");
    QTest::newRow("answer cut off mid-body")
        << Lookup::CutOff << 200 << QString() << rest << info << 9
        << QStringLiteral("GET device: the answer (HTTP status 200) was cut off.");
    QTest::newRow("connection refused")
        << Lookup::Found << 200 << QString() << QStringLiteral("http://127.0.0.1:1/api/") << info
        << 9 << QStringLiteral("GET device: the cloud service's host refused the connection.");
    QTest::newRow("answer without an id")
        << Lookup::Malformed << 200 << QString() << rest << info << 9
        << QStringLiteral("GET device answered HTTP status 200 without an id");
    QTest::newRow("lookup refused") << Lookup::Refused << 200 << QString() << rest << info << 9
                                    << QStringLiteral("HTTP status 403");
    QTest::newRow("loopback by name")
        << Lookup::Found << 200 << QString() << QStringLiteral("http://localhost:%PORT%/api/")
        << info << 0 << registered;
    // Refused as a usage error before a request is made, since a token sent over plain http could
    // be read on the way. Loopback addresses are exempt, as the row before shows for a name.
    QTest::newRow("plain http to another host")
        << Lookup::Found << 200 << QString() << QStringLiteral("http://cloud.example.com/api/")
        << info << 2 << QStringLiteral("--insecure");
    QTest::newRow("plain http to another host, --insecure")
        // 0.0.0.0 is not a loopback name, yet a connection to it stays on this machine.
        << Lookup::Found << 200 << QString() << QStringLiteral("http://0.0.0.0:1/api/")
        << QStringList{QStringLiteral("info"), QStringLiteral("--insecure"),
                       QStringLiteral("--timeout"), QStringLiteral("1")}
        << 9
        << QStringLiteral("cloud registration failed: GET device: the cloud service's host "
                          "refused the connection.");
}

// Every command with --cloud says in one line how registration went; a failure is exit code 9.
void tst_Zelctl::cloudRegistration()
{
    QFETCH(ZelSim::CloudSimulator::LookupMode, lookup);
    QFETCH(int, creationStatus);
    QFETCH(QString, serviceToken);
    QFETCH(QString, restUrl);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);
    ZelSim::CloudSimulator cloud;
    cloud.setLookupMode(lookup);
    cloud.setCreationStatus(creationStatus);
    cloud.setDeviceId(4711);
    cloud.setAccessToken(serviceToken);
    QVERIFY(cloud.start());
    // The service picks its ports when it starts, so the addresses can be filled in only now. The
    // row for "localhost" needs the port alone, as it names the host itself.
    restUrl.replace(QLatin1String("%REST%"), cloud.restUrl().toString());
    restUrl.replace(QLatin1String("%PORT%"), QString::number(cloud.restUrl().port()));
    const Outcome o
        = run(arguments + tcp()
              + QStringList{QStringLiteral("--cloud"), restUrl, QStringLiteral("--cloud-ws"),
                            cloud.wsUrl().toString(), QStringLiteral("--device-code"),
                            QStringLiteral("KT-TEST")});
    QVERIFY2(o.finished && o.exitCode == exitCode, qPrintable(message(o)));
    QVERIFY2((exitCode == 0 ? o.out : o.err).contains(expected), qPrintable(message(o)));
    // The failure is to be told in one line, with no log lines of the library beside it, and the
    // output must not claim a registration at the same time.
    if (exitCode == 9) {
        QCOMPARE(o.err.count(QStringLiteral("cloud registration failed")), 1);
        QVERIFY2(errorLines(o).size() == 1, qPrintable(message(o)));
        QVERIFY2(!o.out.contains(QStringLiteral("Registered")), qPrintable(message(o)));
    }
    // The library's debug lines are for --trace.
    QVERIFY2(!o.err.contains(QStringLiteral("setCorvoCloud")), qPrintable(message(o)));
    // The device record the service is given carries the machine's identity.
    const QList<ZelSim::CloudRequest> requests = cloud.requests();
    for (const ZelSim::CloudRequest &request : requests) {
        // No request carries an id the service did not give.
        if (request.method == "PUT")
            QCOMPARE(request.bodyObject().value(QLatin1String("id")), QJsonValue(4711));
        if (request.method == "POST" && request.path.endsWith(QLatin1String("/device_model")))
            QCOMPARE(request.bodyObject().value(QLatin1String("device_id")).toString(),
                     QStringLiteral("KT9-42"));
    }
}

void tst_Zelctl::bashCompletion_data()
{
    QTest::addColumn<QStringList>("words"); // after "zelctl"; the last is being completed
    QTest::addColumn<QStringList>("offered"); // all among the completions
    QTest::addColumn<QStringList>("notOffered");
    // An empty last word is what bash passes when Tab is pressed after a blank. "Commands", the
    // heading in the help, must not be offered as if it were a command.
    QTest::newRow("commands") << QStringList{QString()}
                              << QStringList{QStringLiteral("info"), QStringLiteral("cut"),
                                             QStringLiteral("home"), QStringLiteral("pause")}
                              << QStringList{QStringLiteral("Commands")};
    QTest::newRow("a command begun")
        << QStringList{QStringLiteral("pa")}
        << QStringList{QStringLiteral("params"), QStringLiteral("pause")}
        << QStringList{QStringLiteral("info")};
    // The value of --tcp is no command, so the word after it is still completed as one.
    QTest::newRow("after an option's value")
        << QStringList{QStringLiteral("--tcp"), QStringLiteral("cutter.local"),
                       QStringLiteral("ge")}
        << QStringList{QStringLiteral("get")} << QStringList{};
    QTest::newRow("the command's own options")
        << QStringList{QStringLiteral("cut"), QStringLiteral("--")}
        << QStringList{QStringLiteral("--copies"), QStringLiteral("--qr"), QStringLiteral("--tcp")}
        << QStringList{QStringLiteral("--json")};
    // After --timeout a number is due. Commands must not be offered there, or accepting one would
    // make it the option's value.
    QTest::newRow("an option's value is no command")
        << QStringList{QStringLiteral("--timeout"), QString()} << QStringList{}
        << QStringList{QStringLiteral("info"), QStringLiteral("cut")};
    QTest::newRow("a file for a FILE value")
        << QStringList{QStringLiteral("cut"), QStringLiteral("--record"),
                       QStringLiteral(ZEL_SOURCE_DIR "/README.m")}
        << QStringList{QStringLiteral(ZEL_SOURCE_DIR "/README.md")} << QStringList{};
    QTest::newRow("origin set") << QStringList{QStringLiteral("origin"), QString()}
                                << QStringList{QStringLiteral("set")} << QStringList{};
}

// The installed completion, run by bash as it runs it: words in COMP_WORDS, the replies read
// from COMPREPLY. It asks the built zelctl for its commands and options.
void tst_Zelctl::bashCompletion()
{
    QFETCH(QStringList, words);
    QFETCH(QStringList, offered);
    QFETCH(QStringList, notOffered);
    // The program's name is word 0, as in bash. The words are put in single quotes, so that an
    // empty one still takes its place in the array; a word with a quote of its own would break the
    // script.
    QStringList quoted{zelctl()};
    for (const QString &word : words)
        quoted << QStringLiteral("'%1'").arg(word);
    // arg replaces only the numbered places, so the "%s" meant for printf stays. COMP_CWORD is the
    // index of the word being completed: with the name at 0, the last of n words has index n.
    const QString script
        = QStringLiteral("source '%1'; COMP_WORDS=(%2); COMP_CWORD=%3; _zelctl; "
                         "printf '%s\\n' \"${COMPREPLY[@]}\"")
              .arg(QStringLiteral(ZEL_SOURCE_DIR "/tools/zelctl/zelctl.bash-completion"),
                   quoted.join(QLatin1Char(' ')))
              .arg(words.size());
    const ProgramRun bash = runProgram(QStringLiteral("bash"), {QStringLiteral("-c"), script});
    QVERIFY2(bash.finished && bash.exitCode == 0, qPrintable(bash.describe()));
    // Whole replies are compared below, so "--tcp" is not found just because a longer option
    // contains it.
    const QStringList replies = bash.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &word : offered)
        QVERIFY2(replies.contains(word), qPrintable(word + QLatin1Char('\n') + bash.describe()));
    for (const QString &word : notOffered)
        QVERIFY2(!replies.contains(word), qPrintable(word + QLatin1Char('\n') + bash.describe()));
}

// The man page the build makes from the help: every command, and the installed plugin path
// rather than the build tree's.
void tst_Zelctl::manPage()
{
    QFile page(QStringLiteral(ZEL_BINARY_DIR "/share/man/man1/zelctl.1"));
    QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(page.fileName()));
    const QString text = QString::fromUtf8(page.readAll());
    QVERIFY(text.startsWith(QLatin1String(".\\\"")) || text.contains(QLatin1String(".TH ZELCTL")));
    for (const char *command : {"info", "set", "cut", "origin", "home", "pause", "resume"})
        QVERIFY2(text.contains(QLatin1String(command)), command);
    // roff writes a hyphen as "\-", so the path of the build folder is brought into that form
    // first. Searched for as it is, a path with a hyphen would never be found.
    QVERIFY2(!text.contains(
                 QStringLiteral(ZEL_BINARY_DIR).replace(QLatin1Char('-'), QLatin1String("\\-"))),
             "the build tree's path");
}

void tst_Zelctl::manPageHasEveryOption_data()
{
    QTest::addColumn<QString>("command");
    // A command added to zelctl needs its name here to have its options checked against the man
    // page.
    for (const char *command : {"demo", "info", "params", "get", "set", "cut", "monitor", "backup",
                                "diff", "restore", "convert", "preview", "jog", "origin", "home",
                                "pause", "resume", "stop"})
        QTest::newRow(command) << QString::fromLatin1(command);
}

// The man page carries every option a command's own help lists, with the help's words.
void tst_Zelctl::manPageHasEveryOption()
{
    QFETCH(QString, command);
    QFile page(QStringLiteral(ZEL_BINARY_DIR "/share/man/man1/zelctl.1"));
    QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(page.fileName()));
    // roff writes "-" as "\-", marks bold and roman type and breaks lines anywhere; the
    // words are compared as one text.
    const auto words = [](QString text) {
        text.replace(QLatin1String("\\-"), QLatin1String("-"));
        text.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
        return text.simplified();
    };
    // simplified turns each run of blanks and line breaks into one blank, so a description can be
    // found wherever roff broke the line.
    const QString man = words(QString::fromUtf8(page.readAll()));
    QVERIFY2(man.contains(QStringLiteral("zelctl %1").arg(command)), qPrintable(command));
    const ProgramRun help = runProgram(zelctl(), {command, QStringLiteral("--help")});
    QVERIFY2(help.finished && help.exitCode == 0, qPrintable(help.describe()));
    // The part between the two headings holds the command's own options; a "--word" mentioned in
    // the text above or below is not taken for one.
    const QString options = help.out.section(QStringLiteral("\nOptions:\n"), 1)
                                .section(QStringLiteral("\nExit codes:"), 0, 0);
    // Matches a line that begins with two blanks, an optional short form, the long form and an
    // optional value in angle brackets. The first capture is the long name and the second the
    // start of its description. Continuation lines do not begin with an option and are passed
    // over.
    static const QRegularExpression option(
        QStringLiteral("^  (?:-\\w, )?(--[\\w-]+)(?: <[^>]+>)?\\s+(\\S.*)$"),
        QRegularExpression::MultilineOption);
    int seen = 0;
    for (auto it = option.globalMatch(options); it.hasNext(); ++seen) {
        const QRegularExpressionMatch m = it.next();
        QVERIFY2(man.contains(m.captured(1)), qPrintable(m.captured(1)));
        // The first words of its description, as the help gives them.
        const QString described = m.captured(2).section(QLatin1Char(' '), 0, 3);
        QVERIFY2(man.contains(described), qPrintable(m.captured(1) + QLatin1String(": ") + described));
    }
    // Without this, a changed layout of the help would match nothing and the test would pass
    // without having compared an option.
    QVERIFY2(seen > 0, qPrintable(help.out));
}

#include "tst_zelctl.moc"

void tst_Zelctl::conventions_data()
{
    QTest::addColumn<QString>("environment"); // ZEL_DEVICE; %PORT% and %PTY% filled in
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // expected in stdout; empty: stdout stays empty
    QTest::addColumn<QString>("err");
    const QString info = QStringLiteral("info");
    QTest::newRow("version") << QString() << QStringList{QStringLiteral("--version")} << 0
                             << QStringLiteral("zelctl " ZEL_VERSION) << QString();
    QTest::newRow("machine from ZEL_DEVICE, tcp")
        << QStringLiteral("tcp:127.0.0.1:%PORT%") << QStringList{info} << 0
        << QStringLiteral("KT9-42") << QString();
    QTest::newRow("machine from ZEL_DEVICE, usb")
        << QStringLiteral("usb:%PTY%") << QStringList{info} << 0 << QStringLiteral("KT9-42")
        << QString();
    // ZEL_DEVICE names a port where no machine answers, so success proves that --tcp was the
    // address used.
    QTest::newRow("--tcp before ZEL_DEVICE")
        << QStringLiteral("tcp:127.0.0.1:1")
        << (QStringList{info} << QStringLiteral("--tcp") << QStringLiteral("%ADDRESS%")) << 0
        << QStringLiteral("KT9-42") << QString();
    // The address is right but lacks its "tcp:", and zelctl refuses it instead of guessing which
    // transport was meant.
    QTest::newRow("ZEL_DEVICE without its transport")
        << QStringLiteral("127.0.0.1:%PORT%") << QStringList{info} << 2 << QString()
        << QStringLiteral("tcp:HOST[:PORT] or usb:PATH");
    QTest::newRow("ZEL_DEVICE with a bad port")
        << QStringLiteral("tcp:127.0.0.1:99999") << QStringList{info} << 2 << QString()
        << QStringLiteral("1 to 65535");
    // set succeeds in silence: with -q the exit code is the whole answer.
    QTest::newRow("quiet set says nothing")
        << QStringLiteral("tcp:127.0.0.1:%PORT%")
        << QStringList{QStringLiteral("set"), QStringLiteral("FEED_SPEED=300"),
                       QStringLiteral("-q")}
        << 0 << QString() << QString();
    // -q drops confirmations, but the value is what get was asked for, so it is still printed.
    QTest::newRow("quiet get gives the data")
        << QStringLiteral("tcp:127.0.0.1:%PORT%")
        << QStringList{QStringLiteral("get"), QStringLiteral("FEED_SPEED"),
                       QStringLiteral("--quiet")}
        << 0 << QStringLiteral("FEED_SPEED=") << QString();
    QTest::newRow("quiet cut shows no progress")
        << QStringLiteral("tcp:127.0.0.1:%PORT%")
        << QStringList{QStringLiteral("cut"), sampleJob(), QStringLiteral("-q")} << 0 << QString()
        << QString();
    QTest::newRow("timeout of a day")
        << QStringLiteral("tcp:127.0.0.1:%PORT%")
        << QStringList{info, QStringLiteral("--timeout"), QStringLiteral("86400")} << 0
        << QStringLiteral("KT9-42") << QString();
}

void tst_Zelctl::conventions()
{
    QFETCH(QString, environment);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const auto fillIn = [this](QString text) {
        text.replace(QLatin1String("%PORT%"), QString::number(m_sim->tcpPort()));
        text.replace(QLatin1String("%ADDRESS%"), tcp().last());
        // The pseudo-terminal is opened only for a text that names it, as asking for its address
        // is what creates it.
        if (text.contains(QLatin1String("%PTY%")))
            text.replace(QLatin1String("%PTY%"), address(QStringLiteral("usb")).last());
        return text;
    };
    for (QString &argument : arguments)
        argument = fillIn(argument);
    // Set in this process, from which run copies the environment of the child.
    if (!environment.isEmpty())
        qputenv("ZEL_DEVICE", fillIn(environment).toUtf8());
    // A failed QVERIFY returns from the function at once; the guard still removes the variable, so
    // the next row does not inherit a machine address.
    const auto unset = qScopeGuard([] { qunsetenv("ZEL_DEVICE"); });
    const Outcome o = run(arguments);
    QVERIFY2(o.finished && o.exitCode == exitCode, qPrintable(message(o)));
    if (out.isEmpty())
        QVERIFY2(o.out.isEmpty(), qPrintable(message(o)));
    else
        QVERIFY2(o.out.contains(out), qPrintable(message(o)));
    QVERIFY2(o.err.contains(err), qPrintable(message(o)));
}
