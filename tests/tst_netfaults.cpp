// SPDX-License-Identifier: LGPL-3.0-or-later
// The faults of a shop-floor network that loopback never shows: a cable pulled (no FIN, no
// RST, the socket stays "connected"), a machine switched off (SYNs unanswered), a lossy link.
// Packet rules on loopback drop the simulated machine's packets and nothing else; the kernel's
// own TCP does the rest. Needs root and nftables; skipped with the reason otherwise.
#include "cloudfixture.h"
#include "linkfixture.h"
#include "loopbackfilter.h"
#include "simfixture.h"

#include <machinesimulator.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonObject>
#include <QtTest/QtTest>

using ZelTest::jobReports;
using ZelTest::SimFixture;

namespace {

constexpr int patience = SimFixture::patienceMs;

const QString timeoutText = QStringLiteral("HEARTBEAT TIMEOUT 30S.");
const QString downText = QStringLiteral("TCP DISCONNECTED.");
const QString upText = QStringLiteral("TCP CONNECTED.");

// A job text of about the given size, as a design program writes it.
QString pltOfSize(int bytes)
{
    QString plt = QStringLiteral("IN;PU0,0;");
    plt.reserve(bytes + 32);
    for (int i = 0; plt.size() < bytes; ++i)
        plt += QStringLiteral("PD%1,%2;").arg(i % 40000).arg(i % 30000);
    return plt;
}

// Thirty seconds of silence without waiting them: the last arrival moves back until the device
// timer, ticking each second, calls the machine silent. A byte already on its way would stamp
// the time again, so the age is set anew on every look.
bool waitForTimeouts(SimFixture &link, int count)
{
    return SimFixture::waitFor([&] {
        ZelTest::ageLastTime(link.device(), 31);
        return link.texts(ZelDeviceInterface::DevStatus).count(timeoutText) >= count;
    });
}

// A key of the "TASK" record; undefined before the first report.
QJsonValue taskValue(const SimFixture &link, const char *key)
{
    const ZelDeviceProperty *task = link.record("TASK");
    return task ? task->value().toJsonObject().value(QLatin1String(key)) : QJsonValue();
}

int heartbeatsReceived(const SimFixture &link)
{
    const QByteArray query = link.record("HEARTBEAT")->get_cmd_bytes();
    return int(link.machine()->receivedFrames().count(query));
}

void startJob(SimFixture &link, const QString &plt)
{
    link.record("TASK_COPIES")->setValue(1);
    link.device()->setPlt(plt);
    link.device()->startTask();
}

} // namespace

class tst_NetFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void cablePulledMidJob();
    void switchedOffBeforeConnecting();
    void lossyLink_data();
    void lossyLink();
    void cablePulledWhileIdle();

private:
    // The job time over a link that loses the given share of packets each way; parameter
    // writes and reads on the way must all succeed.
    void timeJob(int lossPercent, qint64 *milliseconds);

    QScopedPointer<ZelTest::LoopbackFilter> m_filter;
};

void tst_NetFaults::initTestCase()
{
    m_filter.reset(new ZelTest::LoopbackFilter);
    if (!m_filter->isReady())
        QSKIP(
            qPrintable(QStringLiteral("no packet rules on loopback: ") + m_filter->whyNotReady()));
}

void tst_NetFaults::cleanup()
{
    // A failed case must not leave the cable out for the next one.
    QVERIFY(m_filter->clear());
}

void tst_NetFaults::cleanupTestCase()
{
    m_filter.reset();
}

// The cable goes mid-job: the heartbeat notices, the host ends the job it can no longer
// follow, and once the cable is back a new link replaces the dead one and cuts the next job
// whole, with no report of the old link slipping in.
void tst_NetFaults::cablePulledMidJob()
{
    SimFixture link(QStringLiteral("tcp"));
    QVERIFY(link.isValid());
    link.machine()->setJobTiming(20, 1000);
    link.record("HEARTBEAT")->setValue(1);
    QVERIFY(link.link());
    startJob(link, pltOfSize(4096));
    QTRY_VERIFY_WITH_TIMEOUT(link.texts(ZelDeviceInterface::DevTasK).size() >= 3, patience);

    QVERIFY(m_filter->cut(link.machine()->tcpPort()));
    QVERIFY(waitForTimeouts(link, 1));
    QCOMPARE(link.status(), int(ZelDeviceInterface::DisConnected));
    QCOMPARE(link.texts(ZelDeviceInterface::DevStatus), (QStringList{upText, timeoutText}));
    link.device()->stopTask();
    QCOMPARE(taskValue(link, "Percent").toInt(), 100);
    QVERIFY(link.record("TASK_START_TIME")->value().toDateTime().isNull());

    // Cable back. What the old link still had on its way is dropped with it.
    QVERIFY(m_filter->clear());
    link.clearTexts();
    link.machine()->setJobTiming(10, 20);
    QVERIFY(link.device()->connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(link.texts(ZelDeviceInterface::DevStatus),
                              (QStringList{downText, upText}), patience);
    QTRY_COMPARE_WITH_TIMEOUT(link.machine()->linkCount(), 1, patience);

    QSignalSpy started(link.machine(), &ZelSim::MachineSimulator::jobStarted);
    const QString plt = pltOfSize(1 << 20);
    startJob(link, plt);
    QTRY_COMPARE_WITH_TIMEOUT(taskValue(link, "FileName"), QJsonValue(QStringLiteral("job2.plt")),
                              patience);
    QTRY_COMPARE_WITH_TIMEOUT(taskValue(link, "Status").toInt(), 1, patience);
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.first().at(1).toInt(), plt.size());
    QStringList secondJob = link.texts(ZelDeviceInterface::DevTasK);
    secondJob.erase(std::remove_if(secondJob.begin(), secondJob.end(),
                                   [](const QString &report) {
                                       return !report.contains(QLatin1String(",job2.plt,"));
                                   }),
                    secondJob.end());
    QCOMPARE(secondJob, jobReports(QStringLiteral("job2.plt"), 1, 20));
    QCOMPARE(link.texts(ZelDeviceInterface::DevStatus), (QStringList{downText, upText}));
}

// A machine switched off answers no SYN. The attempt ends after the connect time-out with
// one status text and one warning, instead of the kernel's minute or more; a second
// connectDevice() meanwhile changes nothing. The real kernel, so the real ten seconds.
void tst_NetFaults::switchedOffBeforeConnecting()
{
    SimFixture link(QStringLiteral("tcp"));
    QVERIFY(link.isValid());
    const quint16 port = link.machine()->tcpPort();
    QVERIFY(m_filter->cut(port));
    const QString warning = QStringLiteral("ZelCommonInterface::connect_tcp: 127.0.0.1:%1: "
                                           "connection timed out after %2 ms")
                                .arg(port)
                                .arg(ZelCommonInterface::ConnectTimeoutMs);
    ZelCloudTest::LogCapture log;
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));

    QElapsedTimer clock;
    clock.start();
    QVERIFY(link.device()->connectDevice());
    QVERIFY(link.device()->connectDevice());
    QTRY_VERIFY_WITH_TIMEOUT(!link.texts(ZelDeviceInterface::DevStatus).isEmpty(),
                             ZelCommonInterface::ConnectTimeoutMs + patience);
    const qint64 elapsed = clock.elapsed();
    qInfo("switched-off machine: TCP DISCONNECTED. after %lld ms", elapsed);
    QCOMPARE(link.texts(ZelDeviceInterface::DevStatus), QStringList{downText});
    QVERIFY(elapsed >= ZelCommonInterface::ConnectTimeoutMs * 9 / 10);
    QCOMPARE(link.status(), int(ZelDeviceInterface::DisConnected));
    QCOMPARE(log.linesStartingWith(QStringLiteral("ZelCommonInterface::")), QStringList{warning});
    QCOMPARE(link.machine()->linkCount(), 0);

    // Switched on again.
    QVERIFY(m_filter->clear());
    QVERIFY(link.link());
    QCOMPARE(link.texts(ZelDeviceInterface::DevStatus), (QStringList{downText, upText}));
}

void tst_NetFaults::lossyLink_data()
{
    QTest::addColumn<int>("lossPercent");
    QTest::newRow("1 % lost each way") << 1;
    QTest::newRow("5 % lost each way") << 5;
}

void tst_NetFaults::lossyLink()
{
    QFETCH(int, lossPercent);
    qint64 clean = 0;
    timeJob(0, &clean);
    if (QTest::currentTestFailed())
        return;
    qint64 lossy = 0;
    timeJob(lossPercent, &lossy);
    if (QTest::currentTestFailed())
        return;
    qInfo("job of 4 MiB with parameter traffic: %lld ms with %d %% lost, %lld ms on a clean link",
          lossy, lossPercent, clean);
}

void tst_NetFaults::timeJob(int lossPercent, qint64 *milliseconds)
{
    constexpr int steps = 20;
    SimFixture link(QStringLiteral("tcp"));
    QVERIFY(link.isValid());
    link.machine()->setJobTiming(5, steps);
    QVERIFY(link.link());
    if (lossPercent > 0)
        QVERIFY(m_filter->lose(link.machine()->tcpPort(), lossPercent));
    QSignalSpy started(link.machine(), &ZelSim::MachineSimulator::jobStarted);
    QSignalSpy finished(link.machine(), &ZelSim::MachineSimulator::jobFinished);
    QElapsedTimer clock;
    clock.start();

    ZelDeviceProperty *speed = link.record("FEED_SPEED");
    for (uint value = 101; value <= 105; ++value) {
        speed->setValue(value);
        link.device()->sendCMD(speed->set_cmd_bytes());
        QTRY_COMPARE_WITH_TIMEOUT(link.machine()->cmdValue(138), QString::number(value), patience);
        link.machine()->setCmdValue(138, QString::number(value * 2));
        link.device()->sendCMD(speed->get_cmd_bytes());
        QTRY_COMPARE_WITH_TIMEOUT(speed->value(), QVariant(value * 2), patience);
    }

    const QString plt = pltOfSize(4 << 20);
    startJob(link, plt);
    QTRY_COMPARE_WITH_TIMEOUT(taskValue(link, "Status").toInt(), 1, patience);
    *milliseconds = clock.elapsed();
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.first().at(1).toInt(), plt.size());
    QCOMPARE(finished.size(), 1);
    // Every report once and in order, however often TCP had to send it again.
    QCOMPARE(link.texts(ZelDeviceInterface::DevTasK),
             jobReports(QStringLiteral("job1.plt"), 1, steps));
}

// The cable is out while nothing runs, for longer than the silence limit, then back: the
// reconnect leaves one heartbeat timer and one connection, so every answer comes once.
void tst_NetFaults::cablePulledWhileIdle()
{
    SimFixture link(QStringLiteral("tcp"));
    QVERIFY(link.isValid());
    link.record("HEARTBEAT")->setValue(1);
    QVERIFY(link.link());
    QVERIFY(m_filter->cut(link.machine()->tcpPort()));
    // Silent for a few ticks: the text again on every one.
    QVERIFY(waitForTimeouts(link, 3));
    QCOMPARE(link.status(), int(ZelDeviceInterface::DisConnected));

    QVERIFY(m_filter->clear());
    link.clearTexts();
    QVERIFY(link.device()->connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(link.texts(ZelDeviceInterface::DevStatus),
                              (QStringList{downText, upText}), patience);
    QTRY_COMPARE_WITH_TIMEOUT(link.machine()->linkCount(), 1, patience);

    // One timer: a second one would double the queries. Late ticks are possible on a
    // loaded machine, early ones are not.
    link.machine()->clearReceivedFrames();
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(heartbeatsReceived(link) >= 3, patience);
    QVERIFY(heartbeatsReceived(link) <= clock.elapsed() / 1000 + 1);

    // One connection: each report arrives once.
    const QString first = QStringLiteral("66,2,probe.plt,1,0,40,0,0,0");
    const QString second = QStringLiteral("66,2,probe.plt,1,0,60,0,0,0");
    link.machine()->sendFrame("CCMD;" + first.toLatin1() + ";");
    link.machine()->sendFrame("CCMD;" + second.toLatin1() + ";");
    QTRY_COMPARE_WITH_TIMEOUT(link.texts(ZelDeviceInterface::DevTasK).size(), 2, patience);
    QCOMPARE(link.texts(ZelDeviceInterface::DevTasK), (QStringList{first, second}));
    QCOMPARE(link.texts(ZelDeviceInterface::DevStatus), (QStringList{downText, upText}));
    QCOMPARE(link.status(), int(ZelDeviceInterface::Working));
}

QTEST_GUILESS_MAIN(tst_NetFaults)
#include "tst_netfaults.moc"
