// SPDX-License-Identifier: LGPL-3.0-or-later
// The cutter as a CUPS queue, for real: a private cupsd runs the installed backend and
// filter as it runs them for any queue, against a simulated machine served by this test's
// event loop; a second cupsd is a workstation that prints to the first over IPP.
#include "cupsserver.h"
#include "programrun.h"
#include "testsupport.h"

#include <machinesimulator.h>
#include <pltfile.h>
#include <pltparser.h>

#include <QtCore/QFile>
#include <QtCore/QScopedPointer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

#include <algorithm>

namespace {

// IPP job-state values.
enum JobState { Pending = 3, Held = 4, Processing = 5, Canceled = 7, Aborted = 8, Completed = 9 };

// Upper limit for one job to reach the awaited state; the waits return as soon as it does.
constexpr int JobTimeoutMs = 60000;

QString sampleJob()
{
    return QStringLiteral(ZEL_SOURCE_DIR "/examples/jobs/sample.plt");
}

QString dataFile(const char *name)
{
    return QStringLiteral(ZEL_TEST_DATA_DIR "/cups/") + QLatin1String(name);
}

// A job's text as every tool sends it to the machine.
QByteArray sentText(const QString &path)
{
    return PltFile::read(path).text.toLocal8Bit();
}

// The text of the last job frame the machine received.
QByteArray lastJobText(const ZelSim::MachineSimulator &machine)
{
    const QList<QByteArray> frames = machine.receivedFrames();
    for (auto it = frames.crbegin(); it != frames.crend(); ++it) {
        const int at = it->indexOf(";PLT;");
        if (at >= 0)
            return it->mid(at + 5, it->size() - at - 6);
    }
    return QByteArray();
}

// The write command of a record, as the model builds it.
QByteArray commandOf(const char *key)
{
    QScopedPointer<ZelCommonInterface> device(ZelTest::newModelDevice());
    ZelDeviceProperty *record = device ? device->property_ptr(key) : nullptr;
    return record ? record->set_cmd_bytes() : QByteArray();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, one after another, on the same
// server, queues and simulated machine. What a test changes on them therefore reaches the next one
// unless cleanup() puts it back. The slots ending in _data supply the rows for the test of the
// same name.
class TestCups : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void cutsCopiesWithProgress();
    void rawQueueTakesPlt();
    void refusedJobIsCancelled_data();
    void refusedJobIsCancelled();
    void machineOffKeepsJobQueued();
    void cancelStopsTheMachine();
    void drawingsArriveAsPlt_data();
    void drawingsArriveAsPlt();
    void unconvertibleDrawingIsCancelled_data();
    void unconvertibleDrawingIsCancelled();
    void otherDocumentsAreNotCut_data();
    void otherDocumentsAreNotCut();
    void workstationPrintsOverIpp();

private:
    // Submits a file with lp; the job id, or -1 with the reason logged.
    int submit(const QString &queue, const QString &file, const QStringList &options = {});
    // Returns 0 when the server does not answer or the job is unknown, which is none of the
    // JobState values.
    int jobState(int id) const;
    // Waits until the job reaches one of states; false with the server's view logged.
    bool waitForState(int id, const QList<int> &states, int timeoutMs = JobTimeoutMs);
    bool addQueue(const QString &name, const QString &uri, bool raw);

    // Stays null when initTestCase() skips, so cleanup() checks it before use.
    QScopedPointer<CupsServer> m_server;
    ZelSim::MachineSimulator m_machine;
    // Holds the documents the tests write for lp; removed with the test object.
    QTemporaryDir m_files;
};

// A skip here skips every test, since none can run without cupsd. The machine listens before the
// queues are added because their device URI carries its port.
void TestCups::initTestCase()
{
    const QString unavailable = CupsServer::unavailableReason();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    QVERIFY(m_machine.listenTcp());
    // Ten steps of 100 ms, about a second a copy: quick, yet long enough to catch progress part
    // way.
    m_machine.setJobTiming(100, 10);
    m_server.reset(new CupsServer(QStringLiteral(ZEL_TEST_PREFIX)));
    QString error;
    QVERIFY2(m_server->start(&error), qPrintable(error));
    const QString uri = QStringLiteral("zel://127.0.0.1:%1").arg(m_machine.tcpPort());
    // Both queues lead to the same machine. The first has the PPD and with it the project's
    // filter; the raw one hands the file to the backend as it is.
    QVERIFY(addQueue(QStringLiteral("cutter"), uri, false));
    QVERIFY(addQueue(QStringLiteral("cutter-raw"), uri, true));
}

// Runs after each test. The timing goes back to the default because cancelStopsTheMachine() slows
// it down, and the frames are dropped so that lastJobText() cannot find the job of an earlier
// test.
void TestCups::cleanup()
{
    m_machine.setJobTiming(100, 10);
    m_machine.clearReceivedFrames();
    if (QTest::currentTestFailed() && m_server)
        qWarning().noquote() << "cupsd's log:\n" << m_server->errorLog().right(6000);
}

// With lpadmin, -E after -p enables the queue and lets it accept jobs; before -p it would ask for
// encryption instead. The last two arguments form a pair: -m raw, or -P with the PPD file.
bool TestCups::addQueue(const QString &name, const QString &uri, bool raw)
{
    const ProgramRun added = m_server->run(
        QStringLiteral("lpadmin"),
        {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"), uri,
         raw ? QStringLiteral("-m") : QStringLiteral("-P"),
         raw ? QStringLiteral("raw") : m_server->ppd()});
    if (added.exitCode != 0)
        qWarning().noquote() << "lpadmin" << name << added.describe();
    return added.exitCode == 0;
}

// The options go before the file name. A refusal by lp shows up as a missing job id, so its output
// is logged here, where it is still at hand.
int TestCups::submit(const QString &queue, const QString &file, const QStringList &options)
{
    const ProgramRun lp = m_server->run(QStringLiteral("lp"),
                                        QStringList{QStringLiteral("-d"), queue} + options
                                            + QStringList{file});
    const int id = CupsServer::jobId(lp);
    if (id < 0)
        qWarning().noquote() << "lp" << lp.describe();
    return id;
}

int TestCups::jobState(int id) const
{
    return m_server->jobAttributes(id).value(QStringLiteral("job-state")).toInt();
}

// Each poll asks the server afresh. Between polls qWaitFor() runs the event loop, and that is what
// lets the simulated machine answer the backend; a plain sleep would stall the job. A server that
// does not answer reads as state 0, so the wait goes on.
bool TestCups::waitForState(int id, const QList<int> &states, int timeoutMs)
{
    if (QTest::qWaitFor([&] { return states.contains(jobState(id)); }, timeoutMs))
        return true;
    qWarning() << "job" << id << m_server->jobAttributes(id);
    return false;
}

void TestCups::cutsCopiesWithProgress()
{
    // Set up before the job is submitted, so a quick start is not missed.
    QSignalSpy started(&m_machine, &ZelSim::MachineSimulator::jobStarted);
    const int id = submit(QStringLiteral("cutter"), sampleJob(),
                          {QStringLiteral("-n"), QStringLiteral("2"), QStringLiteral("-t"),
                           QStringLiteral("Sign for the shop")});
    QVERIFY(id > 0);
    // The progress the backend reports is the job's media progress while it runs.
    QList<int> progress;
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QMap<QString, QVariant> job = m_server->jobAttributes(id);
            const int state = job.value(QStringLiteral("job-state")).toInt();
            // The progress is collected while the job is processing, and a value is added when it
            // differs from the last one, so the list shows the steps and not the number of polls.
            if (state == Processing && job.contains(QStringLiteral("job-media-progress"))) {
                const int now = job.value(QStringLiteral("job-media-progress")).toInt();
                if (progress.isEmpty() || progress.last() != now)
                    progress.append(now);
            }
            // Canceled (7), Aborted (8) and Completed (9) are the final states, so any of them
            // ends the wait; the compare below then tells which one it was.
            return state >= Canceled;
        },
        JobTimeoutMs));
    QCOMPARE(jobState(id), int(Completed));
    // Two copies reach the machine as one job with a count of 2, not as two jobs.
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.first().first().toInt(), 2);
    QCOMPARE(lastJobText(m_machine), sentText(sampleJob()));
    // The progress of the sheet being cut, seen part way.
    QVERIFY2(std::any_of(progress.cbegin(), progress.cend(), [](int p) { return p > 0 && p < 100; }),
             qPrintable(QStringLiteral("progress seen: %1").arg(progress.size())));
    QVERIFY(std::all_of(progress.cbegin(), progress.cend(), [](int p) { return p >= 0 && p <= 100; }));
    // Each copy counted as a page.
    QCOMPARE(m_server->jobAttributes(id).value(QStringLiteral("job-impressions-completed")).toInt(), 2);
    const ProgramRun completed = m_server->run(
        QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("completed"),
                                   QStringLiteral("-o"), QStringLiteral("cutter")});
    // The space after the id keeps job 1 from matching a line for "cutter-12".
    QVERIFY2(completed.out.contains(QStringLiteral("cutter-%1 ").arg(id)), qPrintable(completed.describe()));
}

// No filter runs on this queue, so the backend itself has to turn the file into the same job text
// that the filtered queue sends.
void TestCups::rawQueueTakesPlt()
{
    const int id = submit(QStringLiteral("cutter-raw"), sampleJob());
    QVERIFY(id > 0);
    QVERIFY(waitForState(id, {Completed}));
    QCOMPARE(lastJobText(m_machine), sentText(sampleJob()));
}

// Each row is a document sent as PLT and a part of the reason the user must see. A PLT unit is
// 1/40 mm, so in the third row PD40000 reaches 40000 / 40 = 1000 mm, which is 370.0 mm past the
// 630 mm width.
void TestCups::refusedJobIsCancelled_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    // "IN;PU0,0;PD" takes offsets 0 to 10, so the first control byte is at 11. The length is given
    // because the content is raw bytes.
    QTest::newRow("control bytes") << QByteArray("IN;PU0,0;PD\x01\x02\xff;", 14)
                                   << QStringLiteral("control byte 0x01 at offset 11");
    // The PNG header has zero bytes in it, so without the length of 16 the array would end after
    // the first 8.
    QTest::newRow("an image") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)
                              << QStringLiteral("is not a PLT job");
    // The simulated machine's work area is 630 x 1000 mm.
    QTest::newRow("beyond the work area") << QByteArray("IN;PU0,0;PD40000,0,40000,400;")
                                          << QStringLiteral("370.0 mm");
    // All moves are made with the pen up, so the job is valid but draws no line.
    QTest::newRow("nothing to cut")
        << QByteArray("IN;SP1;PU400,400;PU0,0;") << QStringLiteral("has nothing to cut");
}

void TestCups::refusedJobIsCancelled()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    // The row's name becomes the file name: "control bytes" gives control-bytes.plt.
    const QString path = m_files.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')) + QStringLiteral(".plt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    // Closing flushes the content to disk before lp reads it.
    file.close();
    QSignalSpy started(&m_machine, &ZelSim::MachineSimulator::jobStarted);
    // Stating the format keeps CUPS from judging the type by the content. The image row would
    // otherwise be taken for a PNG and not reach the PLT check.
    const int id = submit(QStringLiteral("cutter"), path,
                          {QStringLiteral("-o"), QStringLiteral("document-format=application/vnd.hp-HPGL")});
    QVERIFY(id > 0);
    // Waits for any final state, so a job that is wrongly cut or aborted fails at the compare
    // below instead of running into the timeout.
    QVERIFY(waitForState(id, {Canceled, Aborted, Completed}));
    const QMap<QString, QVariant> job = m_server->jobAttributes(id);
    QCOMPARE(job.value(QStringLiteral("job-state")).toInt(), int(Canceled));
    const QString message = job.value(QStringLiteral("job-printer-state-message")).toString();
    QVERIFY2(!message.isEmpty() && message.contains(reason), qPrintable(message));
    // The refusal must come before the machine is told to start.
    QCOMPARE(started.count(), 0);
}

// The job must outlast a machine that is switched off. It is held after the failed try, and the
// server's one-second JobRetryInterval makes it try again by itself once something listens on the
// port.
void TestCups::machineOffKeepsJobQueued()
{
    // A port where no machine listens yet.
    quint16 port = 0;
    {
        // The probe finds an unused port and gives it up at the end of the block, so that
        // connections are refused until the late machine takes it.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    // A queue can be added without its device being there; the address is used when a job is
    // printed.
    QVERIFY(addQueue(QStringLiteral("cutter-off"), QStringLiteral("zel://127.0.0.1:%1").arg(port), false));
    const int id = submit(QStringLiteral("cutter-off"), sampleJob());
    QVERIFY(id > 0);
    // Held for a later try, not lost or failed...
    QVERIFY(waitForState(id, {Held}));
    QVERIFY(m_server->jobAttributes(id).value(QStringLiteral("job-state-reasons")).toString().contains(QLatin1String("resources-are-not-ready")));
    // ...tried again, and cut once the machine is switched on.
    ZelSim::MachineSimulator late;
    late.setJobTiming(50, 4);
    // It has to be the same port, since the queue's URI is fixed.
    QVERIFY(late.listenTcp(QHostAddress::LocalHost, port));
    // The final states for failure are included so that a job given up early shows up at once;
    // Held and Processing are passed through on the way.
    QVERIFY(waitForState(id, {Completed, Canceled, Aborted}));
    QCOMPARE(jobState(id), int(Completed));
    QCOMPARE(lastJobText(late), sentText(sampleJob()));
}

// Cancelling must reach the machine, not just the queue: the test looks for the stop command among
// the received frames as well as at the job's state.
void TestCups::cancelStopsTheMachine()
{
    m_machine.setJobTiming(200, 200); // 40 s a copy: the job is running when cancelled
    QSignalSpy started(&m_machine, &ZelSim::MachineSimulator::jobStarted);
    QSignalSpy finished(&m_machine, &ZelSim::MachineSimulator::jobFinished);
    const int id = submit(QStringLiteral("cutter"), sampleJob());
    QVERIFY(id > 0);
    // Cancelling before the machine has started would just remove the job from the queue, and no
    // stop would be needed.
    QVERIFY(started.wait(JobTimeoutMs));
    const ProgramRun cancelled = m_server->run(QStringLiteral("cancel"), {QString::number(id)});
    QCOMPARE(cancelled.exitCode, 0);
    // The signal may already have come while the cancel command ran. wait() sees new signals only,
    // so the count is checked first.
    QVERIFY(finished.count() > 0 || finished.wait(JobTimeoutMs));
    // The frame must equal, byte for byte, the stop command that the device model builds.
    QVERIFY(m_machine.receivedFrames().contains(commandOf("TASK_STOP")));
    // The backend may still be finishing when the machine has stopped, so the state is waited for.
    QVERIFY(waitForState(id, {Canceled}));
}

void TestCups::drawingsArriveAsPlt_data()
{
    QTest::addColumn<QString>("file");
    // A 100 x 50 mm rectangle and a circle of 30 mm inside it.
    QTest::newRow("PDF") << dataFile("drawing.pdf");
    QTest::newRow("SVG") << dataFile("drawing.svg");
}

// Sends a drawing without naming its format, so CUPS detects the type and picks the filter. The
// text that reached the machine is then parsed back to measure what would be cut.
void TestCups::drawingsArriveAsPlt()
{
    QFETCH(QString, file);
    const int id = submit(QStringLiteral("cutter"), file);
    QVERIFY(id > 0);
    QVERIFY(waitForState(id, {Completed, Canceled, Aborted}));
    QCOMPARE(jobState(id), int(Completed));
    const PltParser::Result job = PltParser::parse(lastJobText(m_machine));
    QVERIFY2(job.ok, qPrintable(job.error));
    // The circle lies inside the rectangle, so the rectangle alone sets the extent: 100 x 50 mm,
    // with 1 mm allowed in width and 0.5 mm in height. A wrong scale, such as 96 units to the inch
    // read as 72, would be far outside that.
    QVERIFY2(qAbs(job.cut.width() - 100) <= 1 && qAbs(job.cut.height() - 50) <= 0.5,
             qPrintable(QStringLiteral("%1 x %2 mm").arg(job.cut.width()).arg(job.cut.height())));
}

// Each row is a drawing that CUPS accepts but the filter cannot turn into a job. The SVG reasons
// begin with the file name, so the name in the row must match the one in the text.
void TestCups::unconvertibleDrawingIsCancelled_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    // The content stops in the middle of an attribute, so the XML cannot be parsed.
    QTest::newRow("SVG cut short")
        << QStringLiteral("short.svg")
        << QByteArray("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                      "width=\"40mm\" height=\"40mm\">\n<rect width=\"10\" height=")
        << QStringLiteral("short.svg cannot be cut: it is not well-formed XML");
    // There is no width, height or viewBox, so nothing tells how many millimetres the 10 units
    // are.
    QTest::newRow("SVG without a size")
        << QStringLiteral("sizeless.svg")
        << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"10\" "
                      "height=\"10\"/></svg>")
        << QStringLiteral("sizeless.svg cannot be cut: it gives no physical size");
    // The expected reason stops inside the parenthesis on purpose of the match: contains() needs
    // just this part, whatever follows it.
    QTest::newRow("SVG of text alone")
        << QStringLiteral("label.svg")
        << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40mm\" height=\"20mm\">"
                      "<text x=\"2\" y=\"10\">Open</text></svg>")
        << QStringLiteral("label.svg cannot be cut: it has nothing to cut (1 text object is not "
                          "cut");
    // The page is valid but empty, and the reason speaks of "The document" instead of a file name.
    QTest::newRow("blank PostScript page")
        << QStringLiteral("blank.ps") << QByteArray("%!PS\nshowpage\n")
        << QStringLiteral("The document has nothing to cut");
}

void TestCups::unconvertibleDrawingIsCancelled()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    // The file keeps the row's name, as lp passes it on as the job's title and the reason quotes
    // it.
    const QString path = m_files.filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    file.close();
    QSignalSpy started(&m_machine, &ZelSim::MachineSimulator::jobStarted);
    const int id = submit(QStringLiteral("cutter"), path);
    QVERIFY(id > 0);
    // A filter that fails could also leave the job aborted; waiting for each final state lets the
    // compare below tell that apart from a cancel.
    QVERIFY(waitForState(id, {Canceled, Aborted, Completed}));
    const QMap<QString, QVariant> job = m_server->jobAttributes(id);
    // Cancelled with the filter's reason, not left stopped in the queue or cut as nothing.
    QCOMPARE(job.value(QStringLiteral("job-state")).toInt(), int(Canceled));
    const QString message = job.value(QStringLiteral("job-printer-state-message")).toString();
    QVERIFY2(message.contains(reason), qPrintable(message));
    QCOMPARE(started.count(), 0);
}

// The rows give a name and a MIME type; the test makes the content to suit. The type is also what
// the message must name.
void TestCups::otherDocumentsAreNotCut_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::newRow("text") << QStringLiteral("letter.txt") << QStringLiteral("text/plain");
    QTest::newRow("picture") << QStringLiteral("photo.png") << QStringLiteral("image/png");
}

// Two outcomes are right, depending on the converters the machine has: CUPS refuses the document
// at once, or it converts it and the job is cancelled with a reason. In both the machine must stay
// idle.
void TestCups::otherDocumentsAreNotCut()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    const QString path = m_files.filePath(name);
    if (type == QLatin1String("image/png")) {
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        QVERIFY(picture.save(path, "PNG"));
    } else {
        // The file closes at the end of this branch, so the text is on disk before lp runs.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly)
                && file.write("Dear customer,\nyour sign is ready.\n") > 0);
    }
    QSignalSpy started(&m_machine, &ZelSim::MachineSimulator::jobStarted);
    // Calls lp directly and not through submit(), because a refusal is a valid result here and its
    // error text is needed.
    const ProgramRun lp = m_server->run(QStringLiteral("lp"),
                                        {QStringLiteral("-d"), QStringLiteral("cutter"), path});
    const int id = CupsServer::jobId(lp);
    if (id < 0) {
        // No converter for it on this machine: CUPS refuses it at once.
        QVERIFY2(lp.err.contains(QStringLiteral("Unsupported document-format \"%1\"").arg(type)),
                 qPrintable(lp.describe()));
    } else {
        // CUPS's own filters (cups-filters) make a PDF of it first; the text's letters or the
        // picture's pixels are no outlines to cut.
        QVERIFY(waitForState(id, {Canceled, Aborted, Completed}));
        const QMap<QString, QVariant> job = m_server->jobAttributes(id);
        // The message must name the type the user sent, not the PDF that the other filters made of
        // it.
        QCOMPARE(job.value(QStringLiteral("job-state")).toInt(), int(Canceled));
        const QString message = job.value(QStringLiteral("job-printer-state-message")).toString();
        QVERIFY2(
            message.contains(
                QStringLiteral("cuts PDF, PostScript, SVG and PLT documents, not %1").arg(type)),
            qPrintable(message));
    }
    // Holds for the refused document and for the cancelled one.
    QCOMPARE(started.count(), 0);
}

// Follows one job through two servers: the workstation's raw queue forwards the file over IPP, and
// the first server's queue filters it and cuts it. The workstation object ends its cupsd when the
// test returns, also after a failed check.
void TestCups::workstationPrintsOverIpp()
{
    CupsServer workstation{QStringLiteral(ZEL_TEST_PREFIX)};
    // Has to come before start(), which links the backends.
    workstation.setIppBackend(true);
    QString error;
    QVERIFY2(workstation.start(&error), qPrintable(error));
    // Uses the loopback port of the first server, since an ipp URI names a host and port and not a
    // unix socket.
    const QString shared = QStringLiteral("ipp://127.0.0.1:%1/printers/cutter").arg(m_server->port());
    // Raw, so the file leaves the workstation unchanged and is converted once, by the server that
    // has the cutter.
    const ProgramRun added = workstation.run(
        QStringLiteral("lpadmin"), {QStringLiteral("-p"), QStringLiteral("cutter"), QStringLiteral("-E"),
                                    QStringLiteral("-v"), shared, QStringLiteral("-m"), QStringLiteral("raw")});
    QVERIFY2(added.exitCode == 0, qPrintable(added.describe()));
    const ProgramRun lp = workstation.run(QStringLiteral("lp"), {QStringLiteral("-d"), QStringLiteral("cutter"), sampleJob()});
    // This id belongs to the workstation; the first server gives the forwarded job an id of its
    // own, so the state is asked of the workstation below.
    const int id = CupsServer::jobId(lp);
    QVERIFY2(id > 0, qPrintable(lp.describe()));
    QSignalSpy started(&m_machine, &ZelSim::MachineSimulator::jobStarted);
    const bool done = QTest::qWaitFor([&] { return workstation.jobAttributes(id).value(QStringLiteral("job-state")).toInt() >= Canceled; }, JobTimeoutMs);
    // Logs the workstation's side before the checks end the test; cleanup() logs just the first
    // server, and by then the workstation is gone.
    if (!done || workstation.jobAttributes(id).value(QStringLiteral("job-state")).toInt() != Completed)
        qWarning().noquote() << "workstation's log:\n" << workstation.errorLog().right(6000);
    QVERIFY(done);
    QCOMPARE(workstation.jobAttributes(id).value(QStringLiteral("job-state")).toInt(), int(Completed));
    // The workstation's job and the machine's start are reported separately, so the start is
    // waited for if it has not been seen yet.
    QVERIFY(started.count() > 0 || started.wait(JobTimeoutMs));
    QCOMPARE(lastJobText(m_machine), sentText(sampleJob()));
}

// Makes a QCoreApplication, so the test needs no display. QImage, used for the picture row, works
// without a GUI application.
QTEST_GUILESS_MAIN(TestCups)
#include "tst_cups.moc"
