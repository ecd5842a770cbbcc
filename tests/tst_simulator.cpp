// SPDX-License-Identifier: LGPL-3.0-or-later
#include "frame_p.h"
#include <machinesimulator.h>
#include <programrun.h>
#include <ZelDevice/usboperate.h>

#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

using ZelSim::MachineFaults;
using ZelSim::MachineSimulator;

namespace {

// Drives a machine simulator over real local links and checks the exact frames it sends back. A
// small host class writes framed requests to the simulator's TCP port and cuts the incoming stream
// into frames, which the tests compare as bodies or as progress reports. Every test gets a fresh
// simulator from init, sets timing, faults or command family on it, then connects and sends.
// Waiting is done with macros that run the event loop, since answers and reports arrive only while
// it runs. The last tests use a pseudo-terminal, the built program and its man page instead of the
// TCP host.
constexpr int timeoutMs = 10000;

// A host on a raw TCP socket: it writes frames and cuts what comes back with the frame reader,
// keeping count of the bytes outside frames.
class Host : public QObject
{
public:
    // The read handler is connected before the connection is begun, so the first bytes find it in
    // place. connectToHost returns at once; call waitConnected before relying on the link.
    explicit Host(quint16 port)
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this] { take(socket.readAll()); });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool waitConnected() { return socket.waitForConnected(timeoutMs); }
    void send(const QByteArray &body) { socket.write(ZelFrameWriter::frame(body)); }
    void sendRaw(const QByteArray &bytes) { socket.write(bytes); }
    // The bodies of the frames received so far ("CMD;GET138:300;").
    QList<QByteArray> bodies() const
    {
        QList<QByteArray> result;
        for (const QByteArray &frame : frames) {
            // Drops the first and last byte, the marks \x02 and \x03 that enclose a frame.
            const QByteArray inner = frame.mid(1, frame.size() - 2);
            // Drops the field up to the first semicolon. Without a semicolon indexOf gives -1, so
            // mid(0) keeps the whole text.
            result << inner.mid(inner.indexOf(';') + 1);
        }
        return result;
    }
    // Picks the progress reports out of all bodies, in order of arrival. The comma in the prefix
    // keeps out other codes that merely begin with 66.
    QList<QByteArray> reports() const
    {
        QList<QByteArray> result;
        for (const QByteArray &body : bodies()) {
            if (body.startsWith("CCMD;66,"))
                result << body;
        }
        return result;
    }

    QTcpSocket socket;
    // Whole frames with their marks, oldest first; bodies() and reports() are worked out from this
    // list on each call.
    QList<QByteArray> frames;
    // Bytes that came outside any frame (junk between frames).
    int junkBytes() const { return int(received - framed - buffer.size()); }

private:
    // Runs for every chunk the socket delivers. A chunk may hold several frames or part of one, so
    // the loop takes all that are whole and leaves the rest in the buffer for the next call.
    void take(const QByteArray &bytes)
    {
        received += bytes.size();
        buffer += bytes;
        QByteArray frame;
        while (reader.nextFrame(buffer, frame)) {
            frames << frame;
            framed += frame.size();
        }
        // Must follow the loop: junkBytes() subtracts the buffer's size, which has to be the
        // unread rest only. With 3 junk bytes, a 20-byte frame and 5 bytes of the next, 28 - 20 -
        // 5 leaves 3.
        reader.discardRead(buffer);
    }
    QByteArray buffer;
    ZelFrameReader reader;
    qint64 received = 0;
    qint64 framed = 0;
};

// The order matters, as the answer to code 2 lists the fields like this. Writing code 44 replaces
// the second one, and family 437 reads the fifth under code 51.
const QStringList testInfo{"Zel-KT9000View", "SN-0042", "PCB-1", "V3", "FW-2.0", "CFG-9"};

} // namespace

class tst_Simulator : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();


    void replies_data();
    void replies();
    void writesAreStored();
    void family437Answers_data();
    void family437Answers();
    void family437Job();
    void jobReportsProgress();
    void timingChangeWaitsForNextJob();
    void pauseHoldsAndResumeContinues();
    void stopEndsTheJob();
    void qrJobCutsTheScannedSheet();
    void qrJobStopsWhileWaitingForASheet();
    void repliesToTheAskerReportsToEveryHost();
    void faultsKeepFramesIntact_data();
    void faultsKeepFramesIntact();
    void messyInputIsTolerated();
    void dropAfterFrames();
    void silentAfterKeepsTheLinkButAnswersNothing();
    void ptyLinkWithReconnect();
    void commandLine_data();
    void commandLine();
    void manPage();

private:
    // Made in init and deleted in cleanup, which Qt Test runs around every test function and every
    // data row, so stored values, job numbers and faults do not carry over.
    MachineSimulator *sim = nullptr;
};

void tst_Simulator::init()
{
    sim = new MachineSimulator;
    QVERIFY(sim->listenTcp());
    sim->setMachineInfo(testInfo);
    // Stored under 55, this value is also what a read of code 11 answers.
    sim->setCcmdValue(55, QStringLiteral("QR-TEST"));
}

void tst_Simulator::cleanup()
{
    delete sim;
    sim = nullptr;
}

// Each row is one request, the status the machine is told to give writes, and the one body
// expected back.
void tst_Simulator::replies_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("writeStatus");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("CMD read") << QByteArray("CMD;GET138;") << 0 << QByteArray("CMD;GET138:300;");
    QTest::newRow("CMD read of three codes")
        << QByteArray("CMD;GET11;12;13;") << 0 << QByteArray("CMD;GET11:0;12:0;13:0;");
    QTest::newRow("CMD read of the working area")
        << QByteArray("CMD;GET28;") << 0 << QByteArray("CMD;GET28:1260;");
    QTest::newRow("CMD write echoed")
        << QByteArray("CMD;SET11:4464;12:1;13:0;") << 0 << QByteArray("CMD;SET11:4464;12:1;13:0;");
    QTest::newRow("task command echoed")
        << QByteArray("CMD;SET125:2;") << 0 << QByteArray("CMD;SET125:2;");
    // An ordinary read answers with a status before the value: here status 0, value 1.
    QTest::newRow("CCMD read") << QByteArray("CCMD;54;") << 0 << QByteArray("CCMD;54,0,1;");
    // The heartbeat has no status field; the 2 is its value.
    QTest::newRow("heartbeat") << QByteArray("CCMD;1010;") << 0 << QByteArray("CCMD;1010,2;");
    QTest::newRow("heartbeat write carries the value")
        << QByteArray("CCMD;1010,5;") << 0 << QByteArray("CCMD;1010,5;");
    QTest::newRow("machine information")
        << QByteArray("CCMD;2;") << 0
        << QByteArray("CCMD;2,0,Zel-KT9000View,SN-0042,PCB-1,V3,FW-2.0,CFG-9;");
    // In this family a CCMD write is answered with its status alone, without the value written.
    QTest::newRow("CCMD write") << QByteArray("CCMD;44,SN-7;") << 0 << QByteArray("CCMD;44,0;");
    QTest::newRow("CCMD write refused")
        << QByteArray("CCMD;44,SN-7;") << 3 << QByteArray("CCMD;44,3;");
    // This answer carries the code's text directly, with no status before it.
    QTest::newRow("QR code read") << QByteArray("CCMD;11;") << 0 << QByteArray("CCMD;11,QR-TEST;");
}

void tst_Simulator::replies()
{
    QFETCH(QByteArray, request);
    QFETCH(int, writeStatus);
    QFETCH(QByteArray, reply);

    MachineFaults faults;
    faults.writeStatus = writeStatus;
    sim->setFaults(faults);
    Host host(sim->tcpPort());
    QVERIFY(host.waitConnected());
    host.send(request);
    QTRY_VERIFY_WITH_TIMEOUT(!host.frames.isEmpty(), timeoutMs);
    // Compares the whole frame, marks and leading field included, not just the body.
    QCOMPARE(host.frames.first(), ZelFrameWriter::frame(reply));
    QCOMPARE(host.junkBytes(), 0);
    // The simulator must have taken in exactly one frame, byte for byte the one that was sent.
    QCOMPARE(sim->receivedFrames(), QList<QByteArray>{ZelFrameWriter::frame(request)});
}

void tst_Simulator::writesAreStored()
{
    Host host(sim->tcpPort());
    QVERIFY(host.waitConnected());
    host.send("CMD;SET138:250;");
    host.send("CMD;GET138;");
    host.send("CCMD;44,SN-7;");
    host.send("CCMD;2;");
    // All four requests are answered, writes too, so the reply to request n stands at index n - 1.
    QTRY_COMPARE_WITH_TIMEOUT(host.frames.size(), 4, timeoutMs);
    QCOMPARE(host.bodies().at(1), QByteArray("CMD;GET138:250;"));
    // The write to code 44 shows up in the machine information: SN-0042 has become SN-7.
    QCOMPARE(host.bodies().at(3),
             QByteArray("CCMD;2,0,Zel-KT9000View,SN-7,PCB-1,V3,FW-2.0,CFG-9;"));
    QCOMPARE(sim->cmdValue(138), QStringLiteral("250"));

    // A refused write changes nothing.
    MachineFaults faults;
    faults.writeStatus = 1;
    sim->setFaults(faults);
    host.send("CCMD;54,9;");
    host.send("CCMD;54;");
    // Two more frames make six: the refusal is an answer as well.
    QTRY_COMPARE_WITH_TIMEOUT(host.frames.size(), 6, timeoutMs);
    // The read reports status 0 although writeStatus is still 1, and the value is the old 1 rather
    // than 9.
    QCOMPARE(host.bodies().at(5), QByteArray("CCMD;54,0,1;"));
}

// The requests of a row go out in turn on one link, so a later read shows what an earlier write
// left behind.
void tst_Simulator::family437Answers_data()
{
    QTest::addColumn<QByteArrayList>("requests");
    QTest::addColumn<int>("writeStatus");
    QTest::addColumn<bool>("keepValues");
    QTest::addColumn<QByteArrayList>("replies");

    QTest::newRow("read, status before the value")
        << QByteArrayList{"CCMD;64;"} << 0 << false << QByteArrayList{"CCMD;64,0,1;"};
    QTest::newRow("group read") << QByteArrayList{"CCMD;63;"} << 0 << false
                                << QByteArrayList{"CCMD;63,0,630,1000;"};
    // Code 23 writes the value and code 64 reads it; 15 with 16 and 22 with 63 pair up in the same
    // way.
    QTest::newRow("written under the set code, read under the get code")
        << QByteArrayList{"CCMD;23,2;", "CCMD;64;"} << 0 << false
        << QByteArrayList{"CCMD;23,0,2;", "CCMD;64,0,2;"};
    QTest::newRow("group write") << QByteArrayList{"CCMD;15,-1.5,2.25;", "CCMD;16;"} << 0 << false
                                 << QByteArrayList{"CCMD;15,0,-1.5,2.25;", "CCMD;16,0,-1.5,2.25;"};
    // After the refusal status 3 come the values still held, 630 and 1000, not the 100 and 200
    // that were sent.
    QTest::newRow("refused write answers the values kept")
        << QByteArrayList{"CCMD;22,100,200;", "CCMD;63;"} << 3 << false
        << QByteArrayList{"CCMD;22,3,630,1000;", "CCMD;63,0,630,1000;"};
    // With keepValues the write looks accepted, status 0 and the new value 2, yet the read still
    // gives 1. A host can notice this only by reading back.
    QTest::newRow("kept values: answered as written, read as held")
        << QByteArrayList{"CCMD;23,2;", "CCMD;64;"} << 0 << true
        << QByteArrayList{"CCMD;23,0,2;", "CCMD;64,0,1;"};
    QTest::newRow("kept values of a group")
        << QByteArrayList{"CCMD;22,100,200;", "CCMD;63;"} << 0 << true
        << QByteArrayList{"CCMD;22,0,100,200;", "CCMD;63,0,630,1000;"};
    QTest::newRow("identity entries")
        << QByteArrayList{"CCMD;44,SN-9;", "CCMD;45;", "CCMD;51;"} << 0 << false
        << QByteArrayList{"CCMD;44,0,SN-9;", "CCMD;45,0,SN-9;", "CCMD;51,0,FW-2.0;"};
    // The exception in this family: code 11 answers without a status field, while code 55 gives
    // the same text with one.
    QTest::newRow("QR code read") << QByteArrayList{"CCMD;11;"} << 0 << false
                                  << QByteArrayList{"CCMD;11,QR-TEST;"};
    QTest::newRow("QR file read") << QByteArrayList{"CCMD;55;"} << 0 << false
                                  << QByteArrayList{"CCMD;55,0,QR-TEST;"};
    QTest::newRow("task command") << QByteArrayList{"CCMD;27,0;"} << 0 << false
                                  << QByteArrayList{"CCMD;27,0,0;"};
    // The two CMD requests are taken in but get no answer, so three requests yield one reply.
    QTest::newRow("CMD is not of this family")
        << QByteArrayList{"CMD;GET138;", "CMD;NUM:2;", "CCMD;64;"} << 0 << false
        << QByteArrayList{"CCMD;64,0,1;"};
}

// Family 437: every answer carries a status field before the values, and what is written
// under a set code reads back under its get code.
void tst_Simulator::family437Answers()
{
    QFETCH(QByteArrayList, requests);
    QFETCH(int, writeStatus);
    QFETCH(bool, keepValues);
    QFETCH(QByteArrayList, replies);
    // init stored the information and the QR text before the family was chosen. They are stored
    // again after the switch, so the rows do not depend on what a switch keeps.
    sim->setCommandFamily(ZelSim::CommandFamily::Family437);
    sim->setMachineInfo(testInfo);
    sim->setCcmdValue(55, QStringLiteral("QR-TEST"));
    MachineFaults faults;
    faults.writeStatus = writeStatus;
    faults.keepValues = keepValues;
    Host host(sim->tcpPort());
    QVERIFY(host.waitConnected());
    for (const QByteArray &request : requests) {
        // Only writes meet the fault; the read that follows shows what the machine kept.
        faults.writeStatus = request.contains(',') ? writeStatus : 0;
        // A comma marks a write: "CCMD;23,2;" has one, "CCMD;64;" has none.
        sim->setFaults(faults);
        const int before = sim->receivedFrames().size();
        host.send(request);
        // Waits until the simulator has the frame before the loop changes the faults again;
        // otherwise the settings for the next request could meet this one.
        QTRY_COMPARE_WITH_TIMEOUT(sim->receivedFrames().size(), before + 1, timeoutMs);
    }
    QTRY_COMPARE_WITH_TIMEOUT(host.bodies().size(), replies.size(), timeoutMs);
    QCOMPARE(host.bodies(), replies);
}

void tst_Simulator::family437Job()
{
    sim->setCommandFamily(ZelSim::CommandFamily::Family437);
    // The arguments are the milliseconds per step and the steps per copy. At 5 ms, 100000 steps
    // make a copy last at least 500 s, far beyond the timeout, so only the stop command can end
    // this job.
    sim->setJobTiming(5, 100000);
    // The spies must exist before the job is sent, as a spy records only what is emitted after its
    // creation.
    QSignalSpy started(sim, &MachineSimulator::jobStarted);
    QSignalSpy finished(sim, &MachineSimulator::jobFinished);
    Host host(sim->tcpPort());
    QVERIFY(host.waitConnected());
    const QByteArray plt("IN;PD1,1;");
    // Sets three copies for the next job. This family uses code 30 and the PPLT prefix where the
    // other uses CMD;NUM: and PLT.
    host.send("CCMD;30,3;");
    host.send("PPLT;" + plt);
    QVERIFY(started.wait(timeoutMs));
    QCOMPARE(started.first().at(0).toInt(), 3);
    // The size counts the job data alone, 9 bytes here, without the "PPLT;" in front.
    QCOMPARE(started.first().at(1).toInt(), plt.size());
    QTRY_VERIFY_WITH_TIMEOUT(host.reports().size() >= 2, timeoutMs);
    // The fields after 66 are the state, the job's name, the copies asked for and the copies
    // finished. State 2 is running, 3 paused and 1 idle.
    QVERIFY(host.reports().first().startsWith("CCMD;66,2,job1.plt,3,0,"));

    host.send("CCMD;27,0;");
    QTRY_VERIFY_WITH_TIMEOUT(host.reports().last().startsWith("CCMD;66,3,"), timeoutMs);
    host.send("CCMD;27,2;");
    QVERIFY(finished.wait(timeoutMs));
    // The stopped job ends idle with 0 of 3 copies finished.
    QTRY_VERIFY_WITH_TIMEOUT(host.reports().last().startsWith("CCMD;66,1,job1.plt,3,0,"),
                             timeoutMs);
    // Unlike CMD;NUM:, setting the copies with code 30 is answered.
    QVERIFY(host.bodies().contains("CCMD;30,0,3;"));
}

void tst_Simulator::jobReportsProgress()
{
    sim->setJobTiming(5, 2);
    QSignalSpy started(sim, &MachineSimulator::jobStarted);
    QSignalSpy finished(sim, &MachineSimulator::jobFinished);
    Host host(sim->tcpPort());
    QVERIFY(host.waitConnected());
    const QByteArray plt("IN;PU0,0;PD400,0;PD400,400;PU0,0;");
    host.send("CMD;NUM:2;");
    host.send("PLT;" + plt);
    QVERIFY(finished.wait(timeoutMs));
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.at(0).at(0).toInt(), 2);
    QCOMPARE(started.at(0).at(1).toInt(), plt.size());
    // Two copies of two steps make four steps of 25 percent, plus the report at the start: five in
    // all. The second step completes a copy, so 50 percent comes with 1 finished. The wait is
    // needed because jobFinished can come before the last report has crossed the socket.
    QTRY_COMPARE_WITH_TIMEOUT(host.reports().size(), 5, timeoutMs);
    // Two steps per copy: a report at the start, after every step, the last one idle.
    QCOMPARE(host.reports(),
             (QList<QByteArray>{
                 "CCMD;66,2,job1.plt,2,0,0,0,0,0;",
                 "CCMD;66,2,job1.plt,2,0,25,0,0,0;",
                 "CCMD;66,2,job1.plt,2,1,50,0,0,0;",
                 "CCMD;66,2,job1.plt,2,1,75,0,0,0;",
                 "CCMD;66,1,job1.plt,2,2,100,0,0,0;",
             }));
    QCOMPARE(host.frames.size(), 5); // the copies command and the job are not answered
}

void tst_Simulator::timingChangeWaitsForNextJob()
{
    sim->setJobTiming(5, 2);
    QSignalSpy finished(sim, &MachineSimulator::jobFinished);
    Host host(sim->tcpPort());
    QVERIFY(host.waitConnected());
    host.send("CMD;NUM:1;");
    host.send("PLT;IN;PU0,0;PD10,0;");
    // The first report proves the job is running, so the new timing set next really meets a job
    // under way.
    QTRY_VERIFY_WITH_TIMEOUT(!host.reports().isEmpty(), timeoutMs);
    // A running job keeps its own steps: it never reports more copies than it has.
    sim->setJobTiming(5, 40);
    QVERIFY(finished.wait(timeoutMs));
    QTRY_COMPARE_WITH_TIMEOUT(host.reports().last(), QByteArray("CCMD;66,1,job1.plt,1,1,100,0,0,0;"),
                              timeoutMs);
    // One copy of two steps gives the start and two step reports. Had the 40 steps applied, there
    // would have been many more.
    QCOMPARE(host.reports().size(), 3);
}

void tst_Simulator::pauseHoldsAndResumeContinues()
{
    // No step can pass before the pause arrives; after it the job runs quickly.
    sim->setJobTiming(24 * 3600 * 1000, 3);
    QSignalSpy finished(sim, &MachineSimulator::jobFinished);
    Host host(sim->tcpPort());
    QVERIFY(host.waitConnected());
    // No copies command comes before this job, and it runs with one copy, as the reports below
    // show.
    host.send("PLT;IN;PD1,1;");
    host.send("CMD;SET125:0;");
    QTRY_COMPARE_WITH_TIMEOUT(host.reports().size(), 2, timeoutMs);
    // While paused nothing moves: the next frame after a full round trip is the answer.
    host.send("CCMD;1010;");
    // The four frames are the running report, the paused report, the echo of the pause command and
    // this answer.
    QTRY_COMPARE_WITH_TIMEOUT(host.frames.size(), 4, timeoutMs);
    QCOMPARE(host.bodies().last(), QByteArray("CCMD;1010,2;"));
    // The step count stays at 3; only the interval drops from a day to 5 ms, which the job uses
    // once resumed.
    sim->setJobTiming(5, 3);
    host.send("CMD;SET125:1;");
    QVERIFY(finished.wait(timeoutMs));
    QTRY_COMPARE_WITH_TIMEOUT(host.reports().size(), 6, timeoutMs);
    // Resuming repeats the running report at 0 percent. The steps then give 33 and 66, thirds with
    // the fraction cut off, before the final 100.
    QCOMPARE(host.reports(),
             (QList<QByteArray>{
                 "CCMD;66,2,job1.plt,1,0,0,0,0,0;",
                 "CCMD;66,3,job1.plt,1,0,0,0,0,0;",
                 "CCMD;66,2,job1.plt,1,0,0,0,0,0;",
                 "CCMD;66,2,job1.plt,1,0,33,0,0,0;",
                 "CCMD;66,2,job1.plt,1,0,66,0,0,0;",
                 "CCMD;66,1,job1.plt,1,1,100,0,0,0;",
             }));
}

void tst_Simulator::stopEndsTheJob()
{
    sim->setJobTiming(5, 100000);
    QSignalSpy finished(sim, &MachineSimulator::jobFinished);
    Host host(sim->tcpPort());
    QVERIFY(host.waitConnected());
    host.send("CMD;NUM:3;");
    host.send("PLT;IN;PD1,1;");
    // Three reports mean that steps have passed, so the stop meets a job in motion.
    QTRY_VERIFY_WITH_TIMEOUT(host.reports().size() >= 3, timeoutMs);
    host.send("CMD;SET125:2;");
    QVERIFY(finished.wait(timeoutMs));
    QTRY_VERIFY_WITH_TIMEOUT(host.reports().last().startsWith("CCMD;66,1,"), timeoutMs);
    QVERIFY(host.bodies().contains("CMD;SET125:2;"));
    const QByteArray last = host.reports().last();
    // A stopped job reports idle like a finished one; 0 finished of 3 copies and a percentage
    // below 100 tell them apart.
    QVERIFY2(last.startsWith("CCMD;66,1,job1.plt,3,0,"), last.constData());
    QVERIFY(!last.contains(",100,"));

    // Nothing follows the last report but the answer to the next question.
    const int before = host.frames.size();
    host.send("CCMD;1010;");
    QTRY_COMPARE_WITH_TIMEOUT(host.frames.size(), before + 1, timeoutMs);
    QCOMPARE(host.bodies().last(), QByteArray("CCMD;1010,2;"));
    // The last report is unchanged after a full round trip, so no step was still to come after the
    // stop.
    QCOMPARE(host.reports().last(), last);
}

void tst_Simulator::qrJobCutsTheScannedSheet()
{
    sim->setJobTiming(5, 2);
    QSignalSpy started(sim, &MachineSimulator::jobStarted);
    QSignalSpy finished(sim, &MachineSimulator::jobFinished);
    Host host(sim->tcpPort());
    QVERIFY(host.waitConnected());
    // Job data before any sheet was scanned belongs to no job.
    host.send("QR_PLT;IN;PD0,0;");
    // Starts a QR job of two copies. The machine echoes the command, then sends the scanned code
    // under 55 without being asked.
    host.send("CCMD;54,2;");
    QTRY_COMPARE_WITH_TIMEOUT(host.bodies().size(), 2, timeoutMs);
    QCOMPARE(host.bodies(), (QList<QByteArray>{"CCMD;54,2;", "CCMD;55,QR-TEST;"}));
    // Neither the early job data nor the scan counts as a start; jobStarted comes only with data
    // sent after the code.
    QCOMPARE(started.count(), 0);
    host.send("QR_PLT;IN;PD0,0;");
    QVERIFY(finished.wait(timeoutMs));
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.at(0).at(0).toInt(), 2);
    // Progress as for a file job, under the scanned code, to the last copy.
    QTRY_VERIFY_WITH_TIMEOUT(!host.reports().isEmpty()
                                 && host.reports().last() == "CCMD;66,1,QR-TEST,2,2,100,0,0,0;",
                             timeoutMs);
    // The scanned code stands where a file job has a name such as job1.plt.
    QCOMPARE(host.reports().first(), QByteArray("CCMD;66,2,QR-TEST,2,0,0,0,0,0;"));
}

void tst_Simulator::qrJobStopsWhileWaitingForASheet()
{
    sim->setJobTiming(1000, 1000);
    QSignalSpy finished(sim, &MachineSimulator::jobFinished);
    Host host(sim->tcpPort());
    QVERIFY(host.waitConnected());
    host.send("CCMD;54,1;");
    host.send("CMD;SET125:2;");
    // Stopping emits jobFinished even though no job data has arrived.
    QVERIFY(finished.wait(timeoutMs));
    // Stopped, it takes no job data for the sheet it waited for.
    QSignalSpy started(sim, &MachineSimulator::jobStarted);
    host.send("QR_PLT;IN;PD0,0;");
    // Sent last as a marker: once its answer is back, the job data before it on the same link has
    // been dealt with, and the check for no start means something.
    host.send("CCMD;1010;");
    QTRY_VERIFY_WITH_TIMEOUT(host.bodies().contains("CCMD;1010,2;"), timeoutMs);
    QCOMPARE(started.count(), 0);
    QVERIFY(!host.bodies().contains("CCMD;55,QR-TEST;"));
}

void tst_Simulator::repliesToTheAskerReportsToEveryHost()
{
    // One step per copy and one copy give exactly two reports, the start and the end.
    sim->setJobTiming(5, 1);
    Host asker(sim->tcpPort());
    Host watcher(sim->tcpPort());
    QVERIFY(asker.waitConnected());
    QVERIFY(watcher.waitConnected());
    // waitConnected speaks only for the host's end. Both links must be counted by the simulator
    // before the job starts, or the watcher could miss the first report.
    QTRY_COMPARE_WITH_TIMEOUT(sim->linkCount(), 2, timeoutMs);
    asker.send("CCMD;1010;");
    asker.send("PLT;IN;");
    QTRY_COMPARE_WITH_TIMEOUT(watcher.reports().size(), 2, timeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(asker.reports().size(), 2, timeoutMs);
    QCOMPARE(asker.bodies().first(), QByteArray("CCMD;1010,2;"));
    // The two reports are all the watcher got; the heartbeat answer went to the asker alone.
    QCOMPARE(watcher.frames.size(), 2);
}

void tst_Simulator::faultsKeepFramesIntact_data()
{
    QTest::addColumn<bool>("split");
    QTest::addColumn<bool>("garbage");
    QTest::addColumn<int>("delayMs");

    QTest::newRow("split") << true << false << 0;
    QTest::newRow("garbage") << false << true << 0;
    QTest::newRow("split and garbage") << true << true << 0;
    QTest::newRow("slow replies") << false << false << 30;
}

void tst_Simulator::faultsKeepFramesIntact()
{
    QFETCH(bool, split);
    QFETCH(bool, garbage);
    QFETCH(int, delayMs);

    MachineFaults faults;
    faults.splitFrames = split;
    faults.garbage = garbage;
    faults.replyDelayMs = delayMs;
    sim->setFaults(faults);
    Host host(sim->tcpPort());
    QVERIFY(host.waitConnected());
    const QList<QByteArray> requests{"CMD;GET138;", "CCMD;1010;", "CCMD;2;", "CMD;GET11;12;13;",
                                     "CMD;GET1;"};
    // All requests are sent without waiting for answers, so the replies must keep the order of the
    // requests even when they are split or delayed.
    for (const QByteArray &request : requests)
        host.send(request);
    QTRY_COMPARE_WITH_TIMEOUT(host.frames.size(), requests.size(), timeoutMs);
    QCOMPARE(host.frames,
             (QList<QByteArray>{
                 ZelFrameWriter::frame("CMD;GET138:300;"),
                 ZelFrameWriter::frame("CCMD;1010,2;"),
                 ZelFrameWriter::frame("CCMD;2,0,Zel-KT9000View,SN-0042,PCB-1,V3,FW-2.0,CFG-9;"),
                 ZelFrameWriter::frame("CMD;GET11:0;12:0;13:0;"),
                 ZelFrameWriter::frame("CMD;GET1:300;"),
             }));
    // Compares two truth values: junk must be seen in the rows that ask for it and be absent in
    // the others.
    QCOMPARE(host.junkBytes() > 0, garbage);
}

void tst_Simulator::messyInputIsTolerated()
{
    QStringList log;
    connect(sim, &MachineSimulator::logLine, this, [&log](const QString &line) { log << line; });
    Host host(sim->tcpPort());
    QVERIFY(host.waitConnected());
    const QByteArray read = ZelFrameWriter::frame("CMD;GET138;");
    // Begins with a stray end mark, text outside any frame and a start mark that leads nowhere,
    // then the first six bytes of a good frame.
    host.sendRaw("\x03noise\x02" + read.left(6));
    // Runs the event loop between the two halves, giving the simulator a chance to read the cut
    // frame before its rest arrives.
    QTRY_COMPARE_WITH_TIMEOUT(sim->linkCount(), 1, timeoutMs);
    // After the rest of the good frame come an unknown type, an empty frame, one without a type
    // and a read whose code is missing.
    host.sendRaw(read.mid(6)
                 + "\x02"
                   "12;BOGUS;\x03"
                   "\x02\x03"
                   "\x02"
                   "9;HELLO\x07\x03"
                 + ZelFrameWriter::frame("CMD;GET;x;"));
    host.send("CCMD;1010;");
    QTRY_COMPARE_WITH_TIMEOUT(host.frames.size(), 2, timeoutMs);
    QCOMPARE(host.bodies(), (QList<QByteArray>{"CMD;GET138:300;", "CCMD;1010,2;"}));
    QCOMPARE(sim->receivedFrames().first(), read);
    // Received counts the bad frames too: the good read, four that are ignored and the heartbeat.
    // Only the first and the last are answered. In the log a control character such as \x07
    // appears as a dot.
    QCOMPARE(sim->receivedFrames().size(), 6);
    // One line per frame the machine cannot act on, saying what came.
    QCOMPARE(log.filter(QStringLiteral("ignored")),
             (QStringList{"tcp#1 unknown frame type ignored",
                          "tcp#1 rx a frame without a type, ignored: (empty)",
                          "tcp#1 rx a frame without a type, ignored: 9;HELLO.",
                          "tcp#1 malformed read ignored"}));
}

void tst_Simulator::dropAfterFrames()
{
    MachineFaults faults;
    faults.dropAfterFrames = 2;
    sim->setFaults(faults);
    QSignalSpy down(sim, &MachineSimulator::linkDown);
    Host host(sim->tcpPort());
    QVERIFY(host.waitConnected());
    QSignalSpy disconnected(&host.socket, &QTcpSocket::disconnected);
    host.send("CCMD;1010;");
    // The first answer is awaited before the second request goes out, which shows that the link
    // still works after one frame and is cut at the second.
    QTRY_COMPARE_WITH_TIMEOUT(host.frames.size(), 1, timeoutMs);
    host.send("CCMD;1010;");
    QVERIFY(disconnected.wait(timeoutMs));
    QTRY_COMPARE_WITH_TIMEOUT(down.count(), 1, timeoutMs);
    QCOMPARE(sim->linkCount(), 0);
}

void tst_Simulator::silentAfterKeepsTheLinkButAnswersNothing()
{
    MachineFaults faults;
    // Zero means silent from the start, not that the fault is off.
    faults.silentAfterMs = 0;
    sim->setFaults(faults);
    QStringList log;
    connect(sim, &MachineSimulator::logLine, this, [&log](const QString &line) { log << line; });
    QSignalSpy received(sim, &MachineSimulator::frameReceived);
    Host host(sim->tcpPort());
    QVERIFY(host.waitConnected());
    host.send("CCMD;1010;");
    host.send("CMD;NUM:1;");
    host.send("PLT;IN;");
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 3, timeoutMs);
    // The answers are decided while the frames are taken in: none was queued.
    QVERIFY(log.contains("tcp#1 goes silent"));
    // Nothing was logged as sent, neither the heartbeat answer nor a job report, although all
    // three frames were received.
    QVERIFY(log.filter(" tx ").isEmpty());
    QCOMPARE(sim->linkCount(), 1);
    QCOMPARE(host.socket.state(), QAbstractSocket::ConnectedState);
}

void tst_Simulator::ptyLinkWithReconnect()
{
    const QString path = sim->openPty();
    QVERIFY(!path.isEmpty());
    // The pseudo-terminal counts as a link as soon as it is opened, before a host has connected to
    // its path.
    QCOMPARE(sim->linkCount(), 1);

    UsbOperate usb;
    QSignalSpy status(&usb, &UsbOperate::statusChanged);
    QByteArray received;
    connect(&usb, &UsbOperate::readData, this,
            [&received](const QByteArray &bytes) { received += bytes; });
    const QByteArray heartbeat = ZelFrameWriter::frame("CCMD;1010,2;");
    // The second round connects again to the same path without a disconnect. Each round must add
    // one status signal, with value 1 for connected.
    for (int round = 1; round <= 2; ++round) {
        usb.usbConnect(path, UsbOperate::ReadWrite, false);
        QTRY_COMPARE_WITH_TIMEOUT(status.count(), round, timeoutMs);
        QCOMPARE(status.last().at(0).toInt(), 1);
        usb.send(QString::fromLatin1(ZelFrameWriter::frame("CCMD;1010;")));
        // The received bytes pile up over both rounds, so round 2 expects two heartbeats in a row
        // and would show a lost or doubled one.
        QTRY_COMPARE_WITH_TIMEOUT(received, heartbeat.repeated(round), timeoutMs);
    }

    sim->dropLinks();
    // Dropping the links gives the third status signal, this time 0 for disconnected.
    QTRY_COMPARE_WITH_TIMEOUT(status.count(), 3, timeoutMs);
    QCOMPARE(status.last().at(0).toInt(), 0);
    QCOMPARE(sim->linkCount(), 0);
}

QTEST_MAIN(tst_Simulator)
#include "tst_simulator.moc"

void tst_Simulator::commandLine_data()
{
    // The out and err columns hold text to look for in the program's output, not the whole of it.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                             << QStringLiteral("zel-sim " ZEL_VERSION) << QString();
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0
                          << QStringLiteral("--cloud-lookup") << QString();
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("--bogus")} << 2 << QString() << QStringLiteral("bogus");
    // A TCP port has 16 bits, so 70000 lies above the highest value, 65535. As with the other bad
    // arguments, the exit code is 2.
    QTest::newRow("value out of range")
        << QStringList{QStringLiteral("--port"), QStringLiteral("70000")} << 2 << QString()
        << QStringLiteral("--port");
    QTest::newRow("unknown family") << QStringList{QStringLiteral("--family"), QStringLiteral("5")}
                                    << 2 << QString() << QStringLiteral("157 or 437");
}

// The program's own command line, run as a user runs it.
void tst_Simulator::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const QString program = QStringLiteral(ZEL_BINARY_DIR "/bin/zel-sim");
    if (!QFileInfo::exists(program))
        QSKIP("zel-sim is not built (ZEL_BUILD_TOOLS is off)");
    const ProgramRun run = runProgram(program, arguments);
    // The run must have finished as well as returned the code; on failure the description of the
    // run is printed.
    QVERIFY2(run.finished && run.exitCode == exitCode, qPrintable(run.describe()));
    QVERIFY2(run.out.contains(out) && run.err.contains(err), qPrintable(run.describe()));
    QVERIFY2(linesWithoutOnePeriod(run.err).isEmpty(), qPrintable(run.describe()));
}

// The man page the build makes from the help carries every option.
void tst_Simulator::manPage()
{
    QFile page(QStringLiteral(ZEL_BINARY_DIR "/share/man/man1/zel-sim.1"));
    // The binary decides whether to skip. If it was built but the page is missing, opening the
    // page below fails the test.
    if (!QFileInfo::exists(QStringLiteral(ZEL_BINARY_DIR "/bin/zel-sim")))
        QSKIP("zel-sim is not built (ZEL_BUILD_TOOLS is off)");
    QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(page.fileName()));
    const QString text = QString::fromUtf8(page.readAll());
    // The page's source writes a hyphen as a backslash and a hyphen, so the names are searched for
    // in that form.
    for (const char *option : {"cloud\\-lookup", "silent\\-after", "family", "version"})
        QVERIFY2(text.contains(QLatin1String(option)), option);
}
