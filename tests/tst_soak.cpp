// SPDX-License-Identifier: LGPL-3.0-or-later
// A long run against a misbehaving machine: the simulator splits its frames, puts junk between
// them, goes silent, drops links and refuses writes, while a host keeps reconnecting and
// cutting jobs. A relay between the two sees every byte each way, so the run can tell what
// was sent while a link was up and check that all of it arrived, intact and once.
// Runs $ZEL_SOAK_SECONDS seconds (75 by default).
#include "linkfixture.h"
#include "simfixture.h"
#include "testsupport.h"

#include <machinesimulator.h>

#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Whole frames cut from a byte stream by the device object's own rule: up to each ETX, from
// the last STX before it. Bytes outside frames are counted as stray.
class FrameCutter
{
public:
    QList<QByteArray> feed(const QByteArray &bytes)
    {
        QList<QByteArray> frames;
        m_buffer += bytes;
        int etx;
        while ((etx = m_buffer.indexOf('\x03')) >= 0) {
            const QByteArray chunk = m_buffer.left(etx + 1);
            m_buffer.remove(0, etx + 1);
            const int stx = chunk.lastIndexOf('\x02');
            stray += stx < 0 ? chunk.size() : stx;
            if (stx >= 0)
                frames << chunk.mid(stx);
        }
        return frames;
    }
    qint64 stray = 0;

private:
    QByteArray m_buffer;
};

// One device link through the relay.
struct Session
{
    QPointer<QTcpSocket> device;
    QPointer<QTcpSocket> machine;
    QByteArray pendingUp; // from the device before the machine side is connected
    FrameCutter fromMachine;
    FrameCutter fromDevice;
    QList<QByteArray> framesToMachine; // every frame the device wrote, in order
    QList<QByteArray> reportsToDevice; // every intact task report the machine sent
    bool droppedByMachine = false;
};

// A transparent TCP relay in front of the simulator.
class Relay : public QObject
{
public:
    explicit Relay(quint16 machinePort)
        : m_machinePort(machinePort)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                open(socket);
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return m_server.serverPort(); }
    QList<Session *> sessions;
    ~Relay() override { qDeleteAll(sessions); }

private:
    void open(QTcpSocket *device)
    {
        auto *s = new Session;
        sessions << s;
        s->device = device;
        s->machine = new QTcpSocket(this);
        device->setParent(this);
        connect(s->machine, &QTcpSocket::connected, this, [s] {
            s->machine->write(s->pendingUp);
            s->pendingUp.clear();
        });
        connect(device, &QTcpSocket::readyRead, this, [s] {
            const QByteArray bytes = s->device->readAll();
            s->framesToMachine << s->fromDevice.feed(bytes);
            if (s->machine && s->machine->state() == QAbstractSocket::ConnectedState)
                s->machine->write(bytes);
            else
                s->pendingUp += bytes;
        });
        connect(s->machine, &QTcpSocket::readyRead, this, [s] { forwardDown(s); });
        connect(s->machine, &QTcpSocket::disconnected, this, [s] {
            forwardDown(s);
            // A link the device closed first ends here too; only the machine's own cut counts.
            s->droppedByMachine = s->device && s->device->state() == QAbstractSocket::ConnectedState;
            if (s->device)
                s->device->disconnectFromHost(); // after what is already on its way
        });
        connect(device, &QTcpSocket::disconnected, this, [s] {
            if (s->machine)
                s->machine->disconnectFromHost();
        });
        s->machine->connectToHost(QHostAddress::LocalHost, m_machinePort);
    }

    static void forwardDown(Session *s)
    {
        const QByteArray bytes = s->machine->readAll();
        for (const QByteArray &frame : s->fromMachine.feed(bytes)) {
            const QList<QByteArray> pieces = frame.split(';');
            if (pieces.size() >= 3 && pieces.at(1) == "CCMD" && pieces.at(2).startsWith("66,")
                && pieces.at(2).split(',').size() >= 9)
                s->reportsToDevice << frame;
        }
        if (s->device && s->device->state() == QAbstractSocket::ConnectedState)
            s->device->write(bytes);
    }

    QTcpServer m_server;
    quint16 m_machinePort;
};

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

ZelDeviceInterface::ZelDeviceStatus status(ZelDeviceInterface *device)
{
    return ZelDeviceInterface::toStatus(device->property_ptr("STATUS")->value());
}

} // namespace

class tst_Soak : public QObject
{
    Q_OBJECT
private slots:
    void misbehavingMachine();
    void jobLoopHeapStaysFlat();
};

void tst_Soak::misbehavingMachine()
{
    const int seconds = qEnvironmentVariableIsSet("ZEL_SOAK_SECONDS")
            ? qEnvironmentVariableIntValue("ZEL_SOAK_SECONDS")
            : 75;
    // The fault mix changes with every link, so each link meets one way of going wrong (on
    // top of split frames and junk, which every link has).
    QList<ZelSim::MachineFaults> mixes;
    for (int i = 0; i < 4; ++i) {
        ZelSim::MachineFaults faults;
        faults.splitFrames = true;
        faults.garbage = true;
        if (i == 0)
            faults.dropAfterFrames = 25;
        if (i == 1)
            faults.silentAfterMs = 1500;
        if (i == 2) {
            faults.writeStatus = 3;
            faults.dropAfterFrames = 40;
        }
        if (i == 3) {
            faults.replyDelayMs = 5;
            faults.dropAfterFrames = 30;
        }
        mixes << faults;
    }

    ZelSim::MachineSimulator machine;
    QVERIFY(machine.listenTcp());
    machine.setJobTiming(10, 6);
    int machineLinks = 0;
    QList<QByteArray> machineFrames;
    connect(&machine, &ZelSim::MachineSimulator::linkUp, this,
            [&] { machine.setFaults(mixes.at(machineLinks++ % mixes.size())); });
    connect(&machine, &ZelSim::MachineSimulator::frameReceived, this,
            [&](const QByteArray &frame) { machineFrames << frame; });
    Relay relay(machine.tcpPort());
    QVERIFY(relay.listen());

    QScopedPointer<ZelCommonInterface> device(ZelTest::newModelDevice());
    QVERIFY(device);
    device->setIPAddress(QStringLiteral("127.0.0.1"));
    device->property_ptr("TCP_PORT")->setValue(int(relay.port()));
    device->property_ptr("HEARTBEAT")->setValue(1);
    ZelDeviceProperty *copies = device->property_ptr("TASK_COPIES");
    ZelDeviceProperty *feedSpeed = device->property_ptr("FEED_SPEED");
    ZelDeviceProperty *deviceId = device->property_ptr("DEVICE_ID");
    QVERIFY(copies && feedSpeed && deviceId);

    bool starting = true; // false once the run winds down: the open job ends, no new one
    bool jobOpen = false;
    int jobs = 0, abandoned = 0, reconnects = 0, timeouts = 0, refusedWrites = 0;
    QStringList reports;
    auto startJob = [&] {
        if (!starting || jobOpen || status(device.data()) != ZelDeviceInterface::Working)
            return;
        jobOpen = true;
        copies->setValue(1 + jobs % 2);
        feedSpeed->setValue(uint(100 + jobs % 400));
        device->sendCMD(feedSpeed->set_cmd_bytes());
        deviceId->setValue(QStringLiteral("SOAK-%1").arg(jobs));
        device->sendCMD(deviceId->set_cmd_bytes());
        device->setPlt(QStringLiteral("IN;PU0,0;PD%1,0;PD%1,%1;PU0,0;").arg(100 + jobs));
        device->startTask();
    };
    auto reconnect = [&] {
        QTimer::singleShot(0, device.data(), [&] {
            auto *socket = device->findChild<QTcpSocket *>();
            const bool attempt = socket
                    && (socket->state() == QAbstractSocket::HostLookupState
                        || socket->state() == QAbstractSocket::ConnectingState);
            if (!attempt && status(device.data()) == ZelDeviceInterface::DisConnected)
                device->connectDevice();
        });
    };
    connect(deviceId, &ZelDeviceProperty::retStatus, this, [&](int ret) { refusedWrites += ret != 0; });
    connect(device.data(), &ZelDeviceInterface::message, this,
            [&](ZelDeviceInterface::ZelDeviceMessage kind, const QString &text) {
                if (kind == ZelDeviceInterface::DevTasK) {
                    reports << text;
                    // "66,status,file,copies,finished,percent,..."
                    const QStringList f = text.split(QLatin1Char(','));
                    if (jobOpen && f.value(3).toInt() > 0 && f.value(4) == f.value(3)
                        && f.value(5).toDouble() >= 100) {
                        device->stopTask();
                        jobOpen = false;
                        ++jobs;
                        QTimer::singleShot(0, device.data(), startJob);
                    }
                } else if (text == QLatin1String("TCP CONNECTED.")) {
                    startJob();
                } else if (text == QLatin1String("TCP DISCONNECTED.")) {
                    ++reconnects;
                    if (jobOpen) {
                        device->stopTask();
                        jobOpen = false;
                        ++abandoned;
                    }
                    reconnect();
                } else if (text == QLatin1String("HEARTBEAT TIMEOUT 30S.")) {
                    ++timeouts;
                    reconnect();
                }
            });
    // A machine that stays silent for a second is declared silent at the next tick, as if
    // thirty seconds had passed.
    QTimer silenceWatch;
    connect(&silenceWatch, &QTimer::timeout, this, [&] {
        const QDateTime last = device->property_ptr("LAST_TIME")->value().toDateTime();
        if (status(device.data()) == ZelDeviceInterface::Working
            && last.msecsTo(QDateTime::currentDateTime()) > 1000)
            ZelTest::ageLastTime(device.data(), 31);
    });
    silenceWatch.start(200);

    QVERIFY(device->connectDevice());
    qint64 warmMemory = 0;
    QEventLoop run;
    QTimer::singleShot(qMax(5, seconds / 6) * 1000, this, [&] { warmMemory = residentBytes(); });
    QTimer::singleShot(seconds * 1000, &run, &QEventLoop::quit);
    run.exec();
    const qint64 endMemory = residentBytes();
    starting = false;
    QTRY_VERIFY_WITH_TIMEOUT(!jobOpen, 30000);

    // Frames to the machine: per link, what the machine received is what the device wrote,
    // in order; only a link the machine cut itself may lose the frames still on their way.
    int framesSent = 0, framesCut = 0, matchedAll = 0;
    QString frameFault;
    auto matchFrames = [&] {
        framesSent = framesCut = matchedAll = 0;
        frameFault.clear();
        for (Session *s : qAsConst(relay.sessions)) {
            framesSent += s->framesToMachine.size();
            int matched = 0;
            while (matched < s->framesToMachine.size() && matchedAll < machineFrames.size()
                   && machineFrames.at(matchedAll) == s->framesToMachine.at(matched)) {
                ++matched;
                ++matchedAll;
            }
            const int cut = s->framesToMachine.size() - matched;
            framesCut += cut;
            if (cut > 0 && !s->droppedByMachine && frameFault.isEmpty())
                frameFault = QStringLiteral("%1 frames lost on link %2, which the machine kept")
                                     .arg(cut)
                                     .arg(relay.sessions.indexOf(s));
        }
        if (frameFault.isEmpty() && matchedAll != machineFrames.size())
            frameFault = QStringLiteral("the machine received frame %1 that the device did not send whole")
                                 .arg(matchedAll);
        return frameFault.isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(matchFrames(), 10000);
    QVERIFY2(frameFault.isEmpty(), qPrintable(frameFault));
    qint64 strayFromDevice = 0;
    for (Session *s : qAsConst(relay.sessions))
        strayFromDevice += s->fromDevice.stray;
    QCOMPARE(strayFromDevice, 0);

    // Task reports: every intact one, once and in order; a report identical to the one before
    // it is a repeat by definition and is not announced again.
    QStringList expected;
    QByteArray previous;
    int reportsSent = 0;
    for (Session *s : qAsConst(relay.sessions)) {
        for (const QByteArray &frame : qAsConst(s->reportsToDevice)) {
            ++reportsSent;
            if (frame != previous)
                expected << QString::fromLatin1(frame.split(';').at(2));
            previous = frame;
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(reports.size(), expected.size(), 10000);
    QCOMPARE(reports, expected);

    qInfo("soak: %d s, %d jobs finished, %d abandoned at a cut link, %d reconnects "
          "(%d after silence), %d machine links",
          seconds, jobs, abandoned, reconnects, timeouts, machineLinks);
    qint64 junk = 0;
    for (Session *s : qAsConst(relay.sessions))
        junk += s->fromMachine.stray;
    qInfo("soak: %d task reports sent intact, %d announced, all in order; %d writes refused, "
          "%lld junk bytes from the machine",
          reportsSent, int(reports.size()), refusedWrites, junk);
    qInfo("soak: %d frames written to the machine, %d received intact, %d in flight when the "
          "machine cut its link", framesSent, matchedAll, framesCut);
    qInfo("soak: resident memory %.1f MiB after warm-up, %.1f MiB at the end",
          warmMemory / 1048576.0, endMemory / 1048576.0);

    QVERIFY(jobs > 0);
    QVERIFY(reconnects > 0);
#if !defined(__SANITIZE_ADDRESS__)
    // Flat: allocator noise only. (Under AddressSanitizer freed memory is held in
    // quarantine, so the figure is printed but not judged.)
    QVERIFY2(endMemory - warmMemory < 16 * 1048576,
             qPrintable(QStringLiteral("grew by %1 KiB").arg((endMemory - warmMemory) / 1024)));
#endif
}

// The soak's own bookkeeping grows with the run, so its memory figure is loose. Here a plain
// job loop keeps nothing: after a warm-up the heap in use must not grow with the jobs.
void tst_Soak::jobLoopHeapStaysFlat()
{
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    ZelTest::SimFixture link(QStringLiteral("tcp"));
    QVERIFY(link.link());
    link.machine()->setJobTiming(1, 2);
    int finished = 0;
    connect(link.device(), &ZelDeviceInterface::message, this,
            [&](ZelDeviceInterface::ZelDeviceMessage kind, const QString &text) {
                if (kind == ZelDeviceInterface::DevTasK && text.section(',', 1, 1) == "1")
                    ++finished;
            });
    size_t warm = 0;
    for (int job = 0; job < 300; ++job) {
        if (job == 100)
            warm = mallinfo2().uordblks;
        link.machine()->clearReceivedFrames();
        link.clearTexts();
        link.device()->setPlt(QStringLiteral("IN;PU0,0;PD%1,0;PU0,0;").arg(job));
        const int before = finished;
        link.device()->startTask();
        QVERIFY(ZelTest::SimFixture::waitFor([&] { return finished > before; }));
        link.device()->stopTask();
    }
    const size_t end = mallinfo2().uordblks;
    qInfo("job loop: heap in use %zu bytes after 100 jobs, %zu after 300", warm, end);
    QVERIFY2(end < warm + 64 * 1024,
             qPrintable(QStringLiteral("the heap grew by %1 KiB over 200 jobs")
                                .arg((qint64(end) - qint64(warm)) / 1024)));
#else
    QSKIP("heap figures come from glibc's allocator");
#endif
}

QTEST_GUILESS_MAIN(tst_Soak)
#include "tst_soak.moc"
