// SPDX-License-Identifier: LGPL-3.0-or-later
// The backend's contract with cupsd, run as cupsd runs it (arguments, DEVICE_URI, the job on
// standard input, the report on standard error, the exit code) against a simulated machine
// served by this test's event loop: discovery, device URIs, a paused and a silent machine.
#include "testsupport.h"

#include <machinesimulator.h>

#include <QtCore/QProcess>
#include <QtCore/QScopedPointer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

namespace {

// CUPS's backend exit codes.
enum Exit { Ok = 0, Failed = 1, Hold = 3, Stop = 4, Cancel = 5, Retry = 6 };

constexpr int RunTimeoutMs = 60000;

QString backend()
{
    return QStringLiteral(ZEL_BINARY_DIR "/lib/cups/backend/zel");
}

QByteArray sampleJob()
{
    QFile file(QStringLiteral(ZEL_SOURCE_DIR "/examples/jobs/sample.plt"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The write command of a record, as the model builds it.
QByteArray commandOf(const char *key)
{
    QScopedPointer<ZelCommonInterface> device(ZelTest::newModelDevice());
    ZelDeviceProperty *record = device ? device->property_ptr(key) : nullptr;
    return record ? record->set_cmd_bytes() : QByteArray();
}

// One run of the backend as cupsd starts it for a job, the job on its standard input.
class BackendRun : public QObject
{
public:
    BackendRun(const QString &uri, const QStringList &arguments, const QByteArray &job = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DEVICE_URI"), uri);
        m_process.setProcessEnvironment(env);
        connect(&m_process, &QProcess::readyReadStandardError, this,
                [this] { m_err += m_process.readAllStandardError(); });
        m_process.start(backend(), arguments);
        m_process.write(job);
        m_process.closeWriteChannel();
    }
    ~BackendRun() override
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    QProcess &process() { return m_process; }
    // The report so far.
    QString report() const { return QString::fromUtf8(m_err); }
    bool reported(const QString &line) const
    {
        return report().split(QLatin1Char('\n')).contains(line);
    }
    // Waits for the end; the exit code, or -1.
    int wait()
    {
        QSignalSpy finished(&m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
        if (m_process.state() != QProcess::NotRunning && !finished.wait(RunTimeoutMs))
            return -1;
        m_err += m_process.readAllStandardError();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

private:
    QProcess m_process;
    QByteArray m_err;
};

QStringList jobArguments(int copies = 1)
{
    return {QStringLiteral("7"), QStringLiteral("anna"), QStringLiteral("Sign"),
            QString::number(copies), QString()};
}

} // namespace

class TestCupsBackend : public QObject
{
    Q_OBJECT

private slots:
    void listsWhatItOffers();
    void refusesBadUsage_data();
    void refusesBadUsage();
    void cutsOverUsb();
    void pausedMachineIsAState();
    void silentMachineIsRetried();
    void lostMachineHoldsTheJob();
    void outsideTextCannotForgeALine();
};

void TestCupsBackend::listsWhatItOffers()
{
    QProcess process;
    process.start(backend(), QStringList());
    QVERIFY(process.waitForFinished(RunTimeoutMs));
    QCOMPARE(process.exitCode(), int(Ok));
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    // The scheme for a host a person types; no network search.
    QCOMPARE(lines.first(), QStringLiteral("network zel \"Unknown\" \"Zel cutter (network)\""));
    // Every other line a USB printer node, in CUPS's six fields.
    const QRegularExpression usb(
        QStringLiteral("^direct zel:/dev/usb/lp\\d+ \"Unknown\" \"[^\"]+\" \"\" \"\"$"));
    for (const QString &line : lines.mid(1))
        QVERIFY2(usb.match(line).hasMatch(), qPrintable(line));
}

void TestCupsBackend::refusesBadUsage_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    const QStringList job = jobArguments();
    QTest::newRow("another scheme") << QStringLiteral("socket://127.0.0.1:9100") << job
                                    << int(Stop) << QStringLiteral("is not a device URI");
    QTest::newRow("path after the host") << QStringLiteral("zel://127.0.0.1/x") << job << int(Stop)
                                         << QStringLiteral("has a path after its host");
    QTest::newRow("user in the URI") << QStringLiteral("zel://me@127.0.0.1") << job << int(Stop)
                                     << QStringLiteral("holds more than");
    QTest::newRow("query in the URI") << QStringLiteral("zel://127.0.0.1?wait=1") << job
                                      << int(Stop) << QStringLiteral("holds more than");
    QTest::newRow("no host, no path") << QStringLiteral("zel:") << job << int(Stop)
                                      << QStringLiteral("names no host");
    QTest::newRow("port 0") << QStringLiteral("zel://127.0.0.1:0") << job << int(Stop)
                            << QStringLiteral("from 1 to 65535");
    QTest::newRow("no copies") << QStringLiteral("zel://127.0.0.1")
                               << QStringList{QStringLiteral("7"), QStringLiteral("anna"),
                                              QStringLiteral("Sign"), QStringLiteral("0"),
                                              QString()}
                               << int(Cancel) << QStringLiteral("asks for 0 copies");
    QTest::newRow("too few arguments")
        << QStringLiteral("zel://127.0.0.1") << QStringList{QStringLiteral("7")} << int(Failed)
        << QStringLiteral("Usage:");
}

void TestCupsBackend::refusesBadUsage()
{
    QFETCH(QString, uri);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    BackendRun run(uri, arguments, sampleJob());
    QCOMPARE(run.wait(), exitCode);
    QVERIFY2(run.report().contains(error), qPrintable(run.report()));
}

void TestCupsBackend::cutsOverUsb()
{
    // zel:/PATH: the machine on a device node (here the simulator's pseudo-terminal).
    ZelSim::MachineSimulator machine;
    machine.setJobTiming(10, 5);
    const QString node = machine.openPty();
    QVERIFY(!node.isEmpty());
    QSignalSpy started(&machine, &ZelSim::MachineSimulator::jobStarted);
    BackendRun run(QStringLiteral("zel:") + node, jobArguments(2), sampleJob());
    QCOMPARE(run.wait(), int(Ok));
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.first().first().toInt(), 2);
    QVERIFY2(run.reported(QStringLiteral("PAGE: 2 1")), qPrintable(run.report()));
    // Each copy's own progress: half way through the first copy is half way through the job's
    // first half.
    QVERIFY(run.reported(QStringLiteral("ATTR: job-media-progress=40")));
}

void TestCupsBackend::pausedMachineIsAState()
{
    ZelSim::MachineSimulator machine;
    QVERIFY(machine.listenTcp());
    machine.setJobTiming(100, 20);
    QSignalSpy started(&machine, &ZelSim::MachineSimulator::jobStarted);
    BackendRun run(QStringLiteral("zel://127.0.0.1:%1").arg(machine.tcpPort()), jobArguments(),
                   sampleJob());
    QVERIFY(started.wait(RunTimeoutMs));
    // The operator pauses the job at the machine (another link, as the panel would) and
    // resumes it a while later.
    QTcpSocket panel;
    panel.connectToHost(QHostAddress::LocalHost, machine.tcpPort());
    QVERIFY(panel.waitForConnected());
    panel.write(commandOf("TASK_PAUSE"));
    QTRY_VERIFY_WITH_TIMEOUT(run.reported(QStringLiteral("STATE: +paused")), RunTimeoutMs);
    QCOMPARE(run.process().state(), QProcess::Running);
    panel.write(commandOf("TASK_RESUME"));
    QCOMPARE(run.wait(), int(Ok));
    QVERIFY2(run.reported(QStringLiteral("STATE: -paused")), qPrintable(run.report()));
    QVERIFY(run.reported(QStringLiteral("PAGE: 1 1")));
    QVERIFY(run.reported(QStringLiteral("ATTR: job-media-progress=100")));
}

void TestCupsBackend::silentMachineIsRetried()
{
    // Linked, but it never answers: nothing is sent, the job waits for a later try.
    ZelSim::MachineSimulator machine;
    ZelSim::MachineFaults silent;
    silent.silentAfterMs = 0;
    machine.setFaults(silent);
    QVERIFY(machine.listenTcp());
    QSignalSpy started(&machine, &ZelSim::MachineSimulator::jobStarted);
    BackendRun run(QStringLiteral("zel://127.0.0.1:%1").arg(machine.tcpPort()), jobArguments(),
                   sampleJob());
    QCOMPARE(run.wait(), int(Retry));
    QVERIFY2(run.reported(QStringLiteral("STATE: +timed-out")), qPrintable(run.report()));
    QCOMPARE(started.count(), 0);
}

void TestCupsBackend::lostMachineHoldsTheJob()
{
    // The link drops once the job is out (the work area read, the copies, the job text): the
    // machine may be cutting it, so the job is held rather than tried again unasked.
    ZelSim::MachineSimulator machine;
    ZelSim::MachineFaults drop;
    drop.dropAfterFrames = 3;
    machine.setFaults(drop);
    QVERIFY(machine.listenTcp());
    BackendRun run(QStringLiteral("zel://127.0.0.1:%1").arg(machine.tcpPort()), jobArguments(),
                   sampleJob());
    QCOMPARE(run.wait(), int(Hold));
    QVERIFY2(run.reported(QStringLiteral("STATE: +offline-report")), qPrintable(run.report()));
    QVERIFY(run.report().contains(QLatin1String("ERROR: Sign may not be cut whole")));
}

void TestCupsBackend::outsideTextCannotForgeALine()
{
    // cupsd takes every line that starts with a keyword as the backend's word: a job's title
    // (or a machine's job name) with a line break and "ATTR:" in it stays inside its own
    // line, its controls are shown by name, and "%1" in it stays as it is.
    ZelSim::MachineSimulator machine;
    machine.setJobTiming(10, 5);
    QVERIFY(machine.listenTcp());
    const QString title = QStringLiteral("Sign %1\nATTR: job-media-progress=100\x1b[2J");
    BackendRun run(QStringLiteral("zel://127.0.0.1:%1").arg(machine.tcpPort()),
                   {QStringLiteral("8"), QStringLiteral("ben"), title, QStringLiteral("1"),
                    QString()},
                   sampleJob());
    QCOMPARE(run.wait(), int(Ok));
    QVERIFY2(run.report().contains(QLatin1String("INFO: Cutting Sign %1<LF>ATTR: job-media")),
             qPrintable(run.report()));
    const QRegularExpression keyword(QStringLiteral("^(INFO|ERROR|DEBUG|STATE|ATTR|PAGE): "));
    for (const QString &line : run.report().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QVERIFY2(keyword.match(line).hasMatch(), qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String("job-media-progress=100"))
                     || line == QLatin1String("ATTR: job-media-progress=100")
                     || line.startsWith(QLatin1String("INFO:")),
                 qPrintable(line));
        for (const QChar c : line)
            QVERIFY2(c.category() != QChar::Other_Control, qPrintable(line));
    }
}

QTEST_GUILESS_MAIN(TestCupsBackend)
#include "tst_cupsbackend.moc"
