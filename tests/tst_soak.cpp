// SPDX-License-Identifier: LGPL-3.0-or-later
// A long run against a misbehaving machine: the simulator splits its frames, puts junk between
// them, goes silent, drops links and refuses writes, while a host keeps reconnecting and
// cutting jobs. A relay between the two sees every byte each way, so the run can tell what
// was sent while a link was up and check that all of it arrived, intact and once. It checks
// as it goes and keeps only what is still on its way, so the process's memory stays flat and
// a leak of the device object shows.
// Runs $ZEL_SOAK_SECONDS seconds (75 by default).
#include "linkfixture.h"
#include "simfixture.h"
#include "testsupport.h"

#include <joblimit.h>
#include <machinesimulator.h>
#include <simlink.h>

#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QQueue>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Whole frames cut from a byte stream with the frame reader, jobs included. Bytes outside
// frames are added to *stray.
class FrameCutter
{
public:
    explicit FrameCutter(qint64 *stray) : m_stray(stray) { }
    QList<QByteArray> feed(const QByteArray &bytes)
    {
        QList<QByteArray> frames;
        m_buffer += bytes;
        const qint64 before = m_buffer.size();
        QByteArray frame;
        while (m_reader.nextFrame(m_buffer, frame)) {
            *m_stray -= frame.size();
            frames << frame;
        }
        m_reader.discardRead(m_buffer);
        *m_stray += before - m_buffer.size();
        return frames;
    }

private:
    qint64 *m_stray;
    QByteArray m_buffer;
    ZelFrameReader m_reader{ZelTools::MaxJobFrameBytes};
};

// One device link through the relay. It owns both sockets and goes once both are closed and
// its frames are accounted for.
struct Session : QObject
{
    Session(int number, qint64 *strayFromDevice, qint64 *junkFromMachine)
        : number(number), fromMachine(junkFromMachine), fromDevice(strayFromDevice)
    { }
    const int number;
    QPointer<QTcpSocket> device;
    QPointer<QTcpSocket> machine;
    quint16 machinePort = 0; // the relay's end of its machine link, once connected
    QByteArray pendingUp; // from the device before the machine side is connected
    FrameCutter fromMachine;
    FrameCutter fromDevice;
    QQueue<QByteArray> unreceived; // frames the device wrote that the machine has not had yet
    bool droppedByMachine = false;
    bool machineGone = false; // the relay's machine socket closed
    bool linkEnded = false; // the machine's own end closed: nothing more will arrive there
    bool judged = false;
};

// A transparent TCP relay in front of the simulator. What the machine receives on a link is
// matched against the oldest frame the device wrote there and not yet received; intact task
// reports the machine sends are queued until the device announces them.
class Relay : public QObject
{
public:
    explicit Relay(quint16 machinePort) : m_machinePort(machinePort)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                open(socket);
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return m_server.serverPort(); }

    // The machine took a frame on the link whose far end is localPort.
    void machineReceived(quint16 localPort, const QByteArray &frame)
    {
        Session *s = m_byPort.value(localPort);
        if (s && !s->unreceived.isEmpty() && s->unreceived.head() == frame) {
            s->unreceived.dequeue();
            ++framesIntact;
        } else {
            fail(QStringLiteral("the machine received frame %1 that the device did not send whole")
                     .arg(framesIntact));
        }
    }
    // The machine's end of that link closed.
    void machineLinkEnded(quint16 localPort)
    {
        if (Session *s = m_byPort.value(localPort)) {
            s->linkEnded = true;
            settle(s);
        }
    }
    // The device announced a task report.
    void announced(const QString &text)
    {
        if (!m_expectedReports.isEmpty() && m_expectedReports.head() == text) {
            m_expectedReports.dequeue();
            ++reportsAnnounced;
        } else {
            fail(QStringLiteral("report %1 announced as \"%2\", expected \"%3\"")
                     .arg(reportsAnnounced)
                     .arg(text, m_expectedReports.value(0)));
        }
    }
    bool reportsPending() const { return !m_expectedReports.isEmpty(); }
    // Frames of links still open that the machine has not received yet, with a reason.
    QString framesOutstanding() const
    {
        for (const Session *s : m_sessions) {
            if (!s->judged && !s->unreceived.isEmpty())
                return QStringLiteral("%1 frames lost on link %2, which the machine kept")
                    .arg(s->unreceived.size())
                    .arg(s->number);
        }
        return QString();
    }

    QString fault; // the first thing that went wrong
    int links = 0;
    int framesSent = 0, framesIntact = 0, framesCut = 0;
    int reportsSent = 0, reportsAnnounced = 0;
    qint64 strayFromDevice = 0, junkFromMachine = 0;

private:
    void fail(const QString &why)
    {
        if (fault.isEmpty())
            fault = why;
    }

    void open(QTcpSocket *device)
    {
        auto *s = new Session(links++, &strayFromDevice, &junkFromMachine);
        s->setParent(this);
        m_sessions << s;
        s->device = device;
        s->machine = new QTcpSocket(s);
        device->setParent(s);
        connect(s->machine, &QTcpSocket::connected, s, [this, s] {
            s->machinePort = s->machine->localPort();
            m_byPort.insert(s->machinePort, s);
            s->machine->write(s->pendingUp);
            s->pendingUp.clear();
        });
        connect(device, &QTcpSocket::readyRead, s, [this, s] {
            const QByteArray bytes = s->device->readAll();
            const QList<QByteArray> frames = s->fromDevice.feed(bytes);
            framesSent += frames.size();
            if (s->judged) {
                // Its machine link is over: these can never arrive.
                framesCut += frames.size();
                if (!frames.isEmpty() && !s->droppedByMachine)
                    fail(QStringLiteral("frames written on link %1 after it ended").arg(s->number));
                return;
            }
            s->unreceived << frames;
            if (s->machine->state() == QAbstractSocket::ConnectedState)
                s->machine->write(bytes);
            else if (!s->machineGone)
                s->pendingUp += bytes;
        });
        connect(s->machine, &QTcpSocket::readyRead, s, [this, s] { forwardDown(s); });
        connect(s->machine, &QTcpSocket::disconnected, s, [this, s] {
            forwardDown(s);
            // A link the device closed first ends here too; only the machine's own cut counts.
            s->droppedByMachine
                = s->device && s->device->state() == QAbstractSocket::ConnectedState;
            s->machineGone = true;
            if (s->device)
                s->device->disconnectFromHost(); // after what is already on its way
            settle(s);
        });
        connect(device, &QTcpSocket::disconnected, s, [this, s] {
            s->machine->disconnectFromHost();
            settle(s);
        });
        s->machine->connectToHost(QHostAddress::LocalHost, m_machinePort);
    }

    void forwardDown(Session *s)
    {
        const QByteArray bytes = s->machine->readAll();
        for (const QByteArray &frame : s->fromMachine.feed(bytes)) {
            const QList<QByteArray> pieces = frame.split(';');
            if (pieces.size() >= 3 && pieces.at(1) == "CCMD" && pieces.at(2).startsWith("66,")
                && pieces.at(2).split(',').size() >= 9) {
                ++reportsSent;
                // A report identical to the one before it is a repeat by definition and is
                // not announced again.
                if (frame != m_previousReport)
                    m_expectedReports.enqueue(QString::fromLatin1(pieces.at(2)));
                m_previousReport = frame;
            }
        }
        if (s->device && s->device->state() == QAbstractSocket::ConnectedState)
            s->device->write(bytes);
    }

    // Once both ends of the machine link are closed, whatever the machine has not received
    // is lost; that may only happen on a link the machine cut itself. Once the device side
    // is closed too, the session goes.
    void settle(Session *s)
    {
        if (!s->judged && s->linkEnded && s->machineGone) {
            s->judged = true;
            framesCut += s->unreceived.size();
            if (!s->unreceived.isEmpty() && !s->droppedByMachine)
                fail(QStringLiteral("%1 frames lost on link %2, which the machine kept")
                         .arg(s->unreceived.size())
                         .arg(s->number));
            s->unreceived.clear();
        }
        if (s->judged && s->device->state() == QAbstractSocket::UnconnectedState) {
            m_byPort.remove(s->machinePort);
            m_sessions.removeOne(s);
            s->deleteLater();
        }
    }

    QTcpServer m_server;
    quint16 m_machinePort;
    QList<Session *> m_sessions; // open, or waiting for their machine link to end
    QHash<quint16, Session *> m_byPort;
    QQueue<QString> m_expectedReports; // sent intact, not announced yet
    QByteArray m_previousReport;
};

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// Bytes the allocator has handed out and not had back; 0 where glibc does not tell.
qint64 heapInUse()
{
#ifdef __GLIBC__
    return qint64(mallinfo2().uordblks);
#else
    return 0;
#endif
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
    Relay relay(machine.tcpPort());
    QVERIFY(relay.listen());
    int machineLinks = 0;
    connect(&machine, &ZelSim::MachineSimulator::linkUp, this, [&] {
        machine.setFaults(mixes.at(machineLinks++ % mixes.size()));
        // The newest link; it is told from the others by the relay's port it comes from.
        ZelSim::SimLink *link
            = machine.findChildren<ZelSim::SimLink *>(QString(), Qt::FindDirectChildrenOnly).last();
        const quint16 relayPort = link->findChild<QTcpSocket *>()->peerPort();
        connect(link, &ZelSim::SimLink::frameReceived, this,
                [&, relayPort](ZelSim::SimLink *, const QByteArray &frame) {
                    relay.machineReceived(relayPort, frame);
                    machine.clearReceivedFrames(); // matched already; the machine need not keep it
                });
        connect(link, &ZelSim::SimLink::closed, this,
                [&, relayPort] { relay.machineLinkEnded(relayPort); });
    });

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
    bool warmedUp = false;
    qint64 warmMemory = 0, warmHeap = 0,
           endHeap = 0; // heap figures from the first and last job after warm-up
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
    connect(deviceId, &ZelDeviceProperty::retStatus, this,
            [&](int ret) { refusedWrites += ret != 0; });
    connect(device.data(), &ZelDeviceInterface::message, this,
            [&](ZelDeviceInterface::ZelDeviceMessage kind, const QString &text) {
                if (kind == ZelDeviceInterface::DevTasK) {
                    relay.announced(text);
                    // "66,status,file,copies,finished,percent,..."
                    const QStringList f = text.split(QLatin1Char(','));
                    if (jobOpen && f.value(3).toInt() > 0 && f.value(4) == f.value(3)
                        && f.value(5).toDouble() >= 100) {
                        device->stopTask();
                        jobOpen = false;
                        ++jobs;
                        // Taken between jobs, so both figures see the same kind of moment.
                        if (warmedUp && starting) {
                            (warmHeap ? endHeap : warmHeap) = heapInUse();
                        }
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
    QEventLoop run;
    QTimer::singleShot(qMax(5, seconds / 6) * 1000, this, [&] {
        warmMemory = residentBytes();
        warmedUp = true;
    });
    QTimer::singleShot(seconds * 1000, &run, &QEventLoop::quit);
    run.exec();
    const qint64 endMemory = residentBytes();
    starting = false;
    QTRY_VERIFY_WITH_TIMEOUT(!jobOpen, 30000);

    // Frames to the machine: per link, what the machine received is what the device wrote,
    // in order; only a link the machine cut itself may lose the frames still on their way.
    QTRY_VERIFY_WITH_TIMEOUT(!relay.fault.isEmpty() || relay.framesOutstanding().isEmpty(), 10000);
    QVERIFY2(relay.fault.isEmpty(), qPrintable(relay.fault));
    QVERIFY2(relay.framesOutstanding().isEmpty(), qPrintable(relay.framesOutstanding()));
    QCOMPARE(relay.strayFromDevice, 0);

    // Task reports: every intact one, once and in order.
    QTRY_VERIFY_WITH_TIMEOUT(!relay.fault.isEmpty() || !relay.reportsPending(), 10000);
    QVERIFY2(relay.fault.isEmpty(), qPrintable(relay.fault));
    QVERIFY2(!relay.reportsPending(), "task reports the device never announced");

    qInfo("soak: %d s, %d jobs finished, %d abandoned at a cut link, %d reconnects "
          "(%d after silence), %d machine links",
          seconds, jobs, abandoned, reconnects, timeouts, machineLinks);
    qInfo("soak: %d task reports sent intact, %d announced, all in order; %d writes refused, "
          "%lld junk bytes from the machine",
          relay.reportsSent, relay.reportsAnnounced, refusedWrites, relay.junkFromMachine);
    qInfo("soak: %d frames written to the machine, %d received intact, %d in flight when the "
          "machine cut its link",
          relay.framesSent, relay.framesIntact, relay.framesCut);
    qInfo("soak: resident memory %.1f MiB after warm-up, %.1f MiB at the end",
          warmMemory / 1048576.0, endMemory / 1048576.0);
    qInfo("soak: heap in use %lld bytes after warm-up, %lld at the end (%+lld)", warmHeap, endHeap,
          endHeap - warmHeap);

    QVERIFY(jobs > 0);
    QVERIFY(reconnects > 0);
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    // Nothing here keeps what it has checked, so between jobs the heap holds only what is on
    // its way: under a kilobyte kept per job passes this slack within the default run. (Under
    // AddressSanitizer freed memory is held in quarantine, so the figure is printed but not
    // judged.)
    QVERIFY2(
        endHeap - warmHeap < 128 * 1024,
        qPrintable(QStringLiteral("the heap grew by %1 KiB").arg((endHeap - warmHeap) / 1024)));
#endif
}

// A plain job loop with no faults: after a warm-up the heap in use must not grow with the
// jobs.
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
