// SPDX-License-Identifier: LGPL-3.0-or-later
// A host's view of a whole link: the model's device object, loaded from the plugin, against
// the simulated machine over TCP and over a pseudo-terminal on the USB path. Every case runs
// on both transports.
#include "linkfixture.h"
#include "simfixture.h"
#include "testsupport.h"

#include <machinesimulator.h>

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtTest/QtTest>

using ZelTest::frame;
using ZelTest::jobReports;
using ZelTest::SimFixture;

namespace {

const char *const transports[] = {"tcp", "pty"};
constexpr int patience = SimFixture::patienceMs;

QJsonObject taskObject(int status, const QString &fileName, int copies, int finished, int percent)
{
    return QJsonObject{{"Status", status},
                       {"FileName", fileName},
                       {"TaskCopies", copies},
                       {"Finished", finished},
                       {"Percent", percent}};
}

QJsonObject taskOf(const SimFixture &link)
{
    const ZelDeviceProperty *task = link.record("TASK");
    return task ? task->value().toJsonObject() : QJsonObject();
}

int percentOf(const SimFixture &link)
{
    return taskOf(link).value("Percent").toInt(-1);
}

bool isNow(const QVariant &value)
{
    const QDateTime time = value.toDateTime();
    return time.isValid() && qAbs(time.secsTo(QDateTime::currentDateTime())) <= 5;
}

// Reads "SCALE_X" and waits for the answer. The machine takes frames and answers in order on
// one link, so everything the device object wrote before has reached the machine and every
// answer to it has come back.
bool fence(SimFixture &link)
{
    ZelDeviceProperty *probe = link.record("SCALE_X");
    const QByteArray read = probe->get_cmd_bytes();
    const uint answer = link.machine()->cmdValue(24).toUInt();
    probe->setValue(answer + 1);
    link.device()->sendCMD(read);
    return SimFixture::waitFor([&] { return probe->value().toUInt() == answer; })
        && link.machine()->receivedFrames().last() == read;
}

// Frames the machine received, without the fence's read at the end.
QList<QByteArray> framesBeforeFence(const SimFixture &link)
{
    QList<QByteArray> frames = link.machine()->receivedFrames();
    frames.removeLast();
    return frames;
}

} // namespace

class tst_EndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void machineInformation_data();
    void machineInformation();
    void writesReachMachine_data();
    void writesReachMachine();
    void readsFromMachine_data();
    void readsFromMachine();
    void refusedWrite_data();
    void refusedWrite();
    void fileJob_data();
    void fileJob();
    void taskCommands_data();
    void taskCommands();
    void qrJob_data();
    void qrJob();
    void move_data();
    void move();
    void linkDown_data();
    void linkDown();
    void droppedMidJob_data();
    void droppedMidJob();
    void faultyReplies_data();
    void faultyReplies();
    void heartbeatRoundTrip_data();
    void heartbeatRoundTrip();
    void silence_data();
    void silence();

private:
    static void transportRows();
};

void tst_EndToEnd::initTestCase()
{
    QVERIFY(ZelTest::pluginRoot());
    qRegisterMetaType<ZelDeviceInterface::ZelDeviceMessage>();
}

void tst_EndToEnd::transportRows()
{
    QTest::addColumn<QString>("transport");
    for (const char *transport : transports)
        QTest::newRow(transport) << QString::fromLatin1(transport);
}

void tst_EndToEnd::machineInformation_data()
{
    transportRows();
}

void tst_EndToEnd::machineInformation()
{
    QFETCH(QString, transport);
    SimFixture link(transport);
    QVERIFY(link.link());
    // Wire order: model, machine number, PCB number, PCB version, firmware, configuration.
    const QStringList fields{"KT9000-E2E", "SN-0042", "PCB-9Z", "3.2", "2.0.11", "157-B"};
    link.machine()->setMachineInfo(fields);
    const QStringList keys{"DEVICE_MODEL", "DEVICE_ID", "PCB_ID",
                           "PCB_VERSION",  "FIRMWARE",  "DEVICE_CONFIG_NO"};

    link.device()->sendCMD(link.record("DEVICE_INFO")->get_cmd_bytes());
    QTRY_COMPARE_WITH_TIMEOUT(link.record("DEVICE_CONFIG_NO")->value().toString(), fields.last(),
                              patience);
    for (int i = 0; i < keys.size(); ++i)
        QCOMPARE(link.record(keys.at(i).toLatin1())->value().toString(), fields.at(i));
    QCOMPARE(link.machine()->receivedFrames(), QList<QByteArray>{frame("CCMD;2;")});
}

void tst_EndToEnd::writesReachMachine_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ccmd");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("stored"); // at code, code + 1, ...
    QTest::addColumn<QVariantList>("statuses"); // the record's retStatus

    for (const char *t : transports) {
        QTest::addRow("%s: one CMD code", t)
            << QString(t) << QByteArray("FEED_SPEED") << QVariant(450u)
            << QByteArray("CMD;SET138:450;") << false << 138 << QStringList{"450"}
            << QVariantList();
        QTest::addRow("%s: three CMD codes, negative", t)
            << QString(t) << QByteArray("CAMERA_OFFSET_X") << QVariant(-200)
            << QByteArray("CMD;SET11:65336;12:65535;13:0;") << false << 11
            << QStringList{"65336", "65535", "0"} << QVariantList();
        QTest::addRow("%s: CMD code whose replies are dropped", t)
            << QString(t) << QByteArray("WORK_MODE") << QVariant(2u) << QByteArray("CMD;SET27:2;")
            << false << 27 << QStringList{"2"} << QVariantList();
        QTest::addRow("%s: CCMD text", t)
            << QString(t) << QByteArray("DEVICE_ID") << QVariant(QStringLiteral("SN-77"))
            << QByteArray("CCMD;44,SN-77;") << true << 44 << QStringList{"SN-77"}
            << QVariantList{0};
        QTest::addRow("%s: CCMD with equal codes answers with its value", t)
            << QString(t) << QByteArray("HEARTBEAT") << QVariant(700)
            << QByteArray("CCMD;1010,700;") << true << 1010 << QStringList{"700"} << QVariantList();
    }
}

void tst_EndToEnd::writesReachMachine()
{
    QFETCH(QString, transport);
    QFETCH(QByteArray, key);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, body);
    QFETCH(bool, ccmd);
    QFETCH(int, code);
    QFETCH(QStringList, stored);
    QFETCH(QVariantList, statuses);
    SimFixture link(transport);
    QVERIFY(link.link());
    ZelDeviceProperty *record = link.record(key);
    QVERIFY(record);
    QSignalSpy status(record, &ZelDeviceProperty::retStatus);
    QVERIFY(status.isValid());

    record->setValue(value);
    link.device()->sendCMD(record->set_cmd_bytes());
    QVERIFY(fence(link));
    QCOMPARE(framesBeforeFence(link), QList<QByteArray>{frame(body)});
    for (int i = 0; i < stored.size(); ++i) {
        const QString atMachine
            = ccmd ? link.machine()->ccmdValue(code + i) : link.machine()->cmdValue(code + i);
        QCOMPARE(atMachine, stored.at(i));
    }
    // The echo or the status has come back before the fence's answer; the record keeps what
    // it wrote.
    QVariantList got;
    for (const QList<QVariant> &call : qAsConst(status))
        got << call.first();
    QCOMPARE(got, statuses);
    QCOMPARE(record->value().toString(), value.toString());
}

void tst_EndToEnd::readsFromMachine_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("ccmd");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("atMachine"); // at code, code + 1, ...
    QTest::addColumn<QVariant>("expected");

    for (const char *t : transports) {
        QTest::addRow("%s: one CMD code", t) << QString(t) << QByteArray("PU_SPEED") << false << 26
                                             << QStringList{"275"} << QVariant(275u);
        QTest::addRow("%s: three CMD codes, negative", t)
            << QString(t) << QByteArray("TOOL_SPACE_Y") << false << 8
            << QStringList{"65336", "65535", "0"} << QVariant(-200);
        QTest::addRow("%s: CMD code whose replies are dropped", t)
            << QString(t) << QByteArray("WORK_MODE") << false << 27 << QStringList{"2"}
            << QVariant(0u);
        QTest::addRow("%s: CCMD value after the status field", t)
            << QString(t) << QByteArray("QRCODE_COPIES") << true << 54 << QStringList{"9"}
            << QVariant(9);
        QTest::addRow("%s: CCMD two-field answer", t)
            << QString(t) << QByteArray("HEARTBEAT") << true << 1010 << QStringList{"4"}
            << QVariant(4);
    }
}

void tst_EndToEnd::readsFromMachine()
{
    QFETCH(QString, transport);
    QFETCH(QByteArray, key);
    QFETCH(bool, ccmd);
    QFETCH(int, code);
    QFETCH(QStringList, atMachine);
    QFETCH(QVariant, expected);
    SimFixture link(transport);
    QVERIFY(link.link());
    for (int i = 0; i < atMachine.size(); ++i) {
        if (ccmd)
            link.machine()->setCcmdValue(code + i, atMachine.at(i));
        else
            link.machine()->setCmdValue(code + i, atMachine.at(i));
    }
    ZelDeviceProperty *record = link.record(key);
    QVERIFY(record);

    link.device()->sendCMD(record->get_cmd_bytes());
    QVERIFY(fence(link));
    QCOMPARE(record->value(), expected);
}

void tst_EndToEnd::refusedWrite_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<int>("writeStatus");
    for (const char *t : transports) {
        QTest::addRow("%s: accepted", t) << QString(t) << 0;
        QTest::addRow("%s: refused 3", t) << QString(t) << 3;
        QTest::addRow("%s: refused 255", t) << QString(t) << 255;
    }
}

// A CCMD write answered with a status: the status reaches the record; a refused value is
// neither kept by the machine nor reported back in its information.
void tst_EndToEnd::refusedWrite()
{
    QFETCH(QString, transport);
    QFETCH(int, writeStatus);
    SimFixture link(transport);
    QVERIFY(link.link());
    ZelSim::MachineFaults faults;
    faults.writeStatus = writeStatus;
    link.machine()->setFaults(faults);
    link.machine()->setMachineInfo({"M", "SN-OLD", "PCB-OLD", "1", "1", "1"});
    ZelDeviceProperty *pcb = link.record("PCB_ID");
    QSignalSpy status(pcb, &ZelDeviceProperty::retStatus);
    QVERIFY(status.isValid());

    pcb->setValue(QStringLiteral("PCB-NEW"));
    link.device()->sendCMD(pcb->set_cmd_bytes());
    QTRY_COMPARE_WITH_TIMEOUT(status.count(), 1, patience);
    QCOMPARE(status.first().first().toInt(), writeStatus);

    const bool accepted = writeStatus == 0;
    link.device()->sendCMD(link.record("DEVICE_INFO")->get_cmd_bytes());
    QTRY_COMPARE_WITH_TIMEOUT(link.record("DEVICE_ID")->value().toString(),
                              QStringLiteral("SN-OLD"), patience);
    QCOMPARE(pcb->value().toString(),
             accepted ? QStringLiteral("PCB-NEW") : QStringLiteral("PCB-OLD"));
    QCOMPARE(link.machine()->ccmdValue(46) == QLatin1String("PCB-NEW"), accepted);
    QCOMPARE(status.count(), 1);
}

void tst_EndToEnd::fileJob_data()
{
    transportRows();
}

void tst_EndToEnd::fileJob()
{
    QFETCH(QString, transport);
    SimFixture link(transport);
    QVERIFY(link.link());
    QSignalSpy started(link.machine(), &ZelSim::MachineSimulator::jobStarted);
    QVERIFY(started.isValid());
    const QString plt = QStringLiteral("IN;PU0,0;PD4000,0;PD4000,4000;PD0,4000;PD0,0;PU0,0;");

    link.record("TASK_COPIES")->setValue(2);
    link.device()->setPlt(plt);
    link.device()->startTask();
    QVERIFY(isNow(link.record("TASK_START_TIME")->value()));
    QTRY_COMPARE_WITH_TIMEOUT(percentOf(link), 100, patience);

    QCOMPARE(link.machine()->receivedFrames(),
             (QList<QByteArray>{frame("CMD;NUM:2;"), frame("PLT;" + plt.toLatin1())}));
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.first().at(0).toInt(), 2);
    QCOMPARE(started.first().at(1).toInt(), plt.size());
    QCOMPARE(link.texts(ZelDeviceInterface::DevTasK), jobReports("job1.plt", 2, 5));
    QCOMPARE(taskOf(link), taskObject(1, "job1.plt", 2, 2, 100));

    // Stopping is bookkeeping only: nothing goes to the machine.
    link.machine()->clearReceivedFrames();
    link.device()->stopTask();
    QCOMPARE(taskOf(link), taskObject(0, "", 0, 0, 100));
    QVERIFY(link.record("TASK_START_TIME")->value().toDateTime().isNull());
    QVERIFY(fence(link));
    QCOMPARE(framesBeforeFence(link), QList<QByteArray>());
}

void tst_EndToEnd::taskCommands_data()
{
    transportRows();
}

// The host pauses, resumes and stops the machine with the preset commands. Their echoes
// carry code 125 and must change no record, the presets included.
void tst_EndToEnd::taskCommands()
{
    QFETCH(QString, transport);
    SimFixture link(transport);
    QVERIFY(link.link());
    link.machine()->setJobTiming(20, 1000);
    auto statusOfTask = [&] { return taskOf(link).value("Status").toInt(-1); };
    auto send = [&](const char *key) { link.device()->sendCMD(link.record(key)->set_cmd_bytes()); };

    link.device()->setPlt(QStringLiteral("IN;PD100,100;"));
    link.device()->startTask();
    QTRY_VERIFY_WITH_TIMEOUT(link.texts(ZelDeviceInterface::DevTasK).size() >= 2, patience);
    // Each echo arrives before the report the command causes, and the echoes carry the
    // values of all three presets: "TASK_STOP", the first record with code 125, would take
    // each of them if they were not dropped.
    send("TASK_PAUSE");
    QTRY_COMPARE_WITH_TIMEOUT(statusOfTask(), 3, patience);
    QCOMPARE(link.record("TASK_STOP")->value(), QVariant(2));
    const int pausedAt = percentOf(link);
    send("TASK_RESUME");
    QTRY_COMPARE_WITH_TIMEOUT(statusOfTask(), 2, patience);
    QCOMPARE(link.record("TASK_STOP")->value(), QVariant(2));
    send("TASK_STOP");
    QTRY_COMPARE_WITH_TIMEOUT(statusOfTask(), 1, patience);
    QVERIFY(percentOf(link) >= pausedAt);
    QVERIFY(percentOf(link) < 100);

    QVERIFY(fence(link));
    const QList<QByteArray> frames = framesBeforeFence(link);
    QCOMPARE(frames.mid(frames.size() - 3),
             (QList<QByteArray>{frame("CMD;SET125:0;"), frame("CMD;SET125:1;"),
                                frame("CMD;SET125:2;")}));
    QCOMPARE(link.record("TASK_STOP")->value(), QVariant(2));
    QCOMPARE(link.record("TASK_PAUSE")->value(), QVariant(0));
    QCOMPARE(link.record("TASK_RESUME")->value(), QVariant(1));
}

void tst_EndToEnd::qrJob_data()
{
    transportRows();
}

void tst_EndToEnd::qrJob()
{
    QFETCH(QString, transport);
    SimFixture link(transport);
    QVERIFY(link.link());
    link.machine()->setCcmdValue(55, QStringLiteral("QR-E2E-7"));
    link.record("TASK_MODE")->setValue(1);
    link.record("QRCODE_COPIES")->setValue(2);

    link.device()->startTask();
    QTRY_COMPARE_WITH_TIMEOUT(link.texts(ZelDeviceInterface::Qrcode), QStringList{"QR-E2E-7"},
                              patience);
    QCOMPARE(link.machine()->receivedFrames(), QList<QByteArray>{frame("CCMD;54,2;")});
    QCOMPARE(link.record("QRCODE_FILE")->value().toString(), QStringLiteral("QR-E2E-7"));
    // The machine's answer to the copies write keeps the count the host set.
    QCOMPARE(link.record("QRCODE_COPIES")->value().toInt(), 2);
    QVERIFY(isNow(link.record("TASK_START_TIME")->value()));
}

void tst_EndToEnd::move_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<QString>("y");
    QTest::addColumn<QString>("x");
    for (const char *t : transports) {
        QTest::addRow("%s: Y back, X forward", t) << QString(t) << -5 << 7 << "100"
                                                  << "32868";
        QTest::addRow("%s: Y forward, X back", t) << QString(t) << 9 << -9 << "32868"
                                                  << "100";
        QTest::addRow("%s: hold", t) << QString(t) << 0 << 0 << "0"
                                     << "0";
    }
}

void tst_EndToEnd::move()
{
    QFETCH(QString, transport);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(QString, y);
    QFETCH(QString, x);
    SimFixture link(transport);
    QVERIFY(link.link());
    link.machine()->setCmdValue(82, QStringLiteral("1"));
    link.machine()->setCmdValue(83, QStringLiteral("1"));

    link.device()->move(first, second);
    QVERIFY(fence(link));
    QCOMPARE(framesBeforeFence(link),
             (QList<QByteArray>{frame("CMD;SET83:" + y.toLatin1() + ';'),
                                frame("CMD;SET82:" + x.toLatin1() + ';')}));
    QCOMPARE(link.machine()->cmdValue(83), y);
    QCOMPARE(link.machine()->cmdValue(82), x);
}

void tst_EndToEnd::linkDown_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<bool>("stopped");
    for (const char *t : transports) {
        QTest::addRow("%s: machine drops its links", t) << QString(t) << false;
        QTest::addRow("%s: machine stopped", t) << QString(t) << true;
    }
}

void tst_EndToEnd::linkDown()
{
    QFETCH(QString, transport);
    QFETCH(bool, stopped);
    SimFixture link(transport);
    QVERIFY(link.link());
    if (stopped)
        link.stopMachine();
    else
        link.machine()->dropLinks();
    QTRY_COMPARE_WITH_TIMEOUT(link.status(), int(ZelDeviceInterface::DisConnected), patience);
    QCOMPARE(link.texts(ZelDeviceInterface::DevStatus),
             (QStringList{link.upText(), link.downText()}));
    if (stopped)
        return;

    // The same device object links again and talks as before.
    QVERIFY(link.renewMachineEnd());
    QVERIFY(link.link());
    QCOMPARE(link.texts(ZelDeviceInterface::DevStatus),
             (QStringList{link.upText(), link.downText(), link.upText()}));
    link.machine()->setCmdValue(138, QStringLiteral("512"));
    link.device()->sendCMD(link.record("FEED_SPEED")->get_cmd_bytes());
    QTRY_COMPARE_WITH_TIMEOUT(link.record("FEED_SPEED")->value(), QVariant(512u), patience);
}

void tst_EndToEnd::droppedMidJob_data()
{
    transportRows();
}

// The machine cuts the link while a job reports, with its frames in pieces, so a frame may
// be left half received. The machine cuts on: its reports reach the device object over the
// new link, and after the host has stopped that job a new one comes through whole.
void tst_EndToEnd::droppedMidJob()
{
    QFETCH(QString, transport);
    SimFixture link(transport);
    QVERIFY(link.link());
    ZelSim::MachineFaults faults;
    faults.splitFrames = true;
    link.machine()->setFaults(faults);
    link.machine()->setJobTiming(10, 1000);
    auto reportsOf = [&](const QString &fileName) {
        return link.texts(ZelDeviceInterface::DevTasK)
            .filter(QLatin1Char(',') + fileName + QLatin1Char(','));
    };

    link.device()->setPlt(QStringLiteral("IN;PD100,100;"));
    link.device()->startTask();
    QTRY_VERIFY_WITH_TIMEOUT(link.texts(ZelDeviceInterface::DevTasK).size() >= 3, patience);
    link.machine()->dropLinks();
    QTRY_COMPARE_WITH_TIMEOUT(link.status(), int(ZelDeviceInterface::DisConnected), patience);
    QCOMPARE(link.texts(ZelDeviceInterface::DevStatus).last(), link.downText());
    QVERIFY(percentOf(link) < 100);
    link.device()->stopTask();
    QCOMPARE(taskOf(link), taskObject(0, "", 0, 0, 100));

    QVERIFY(link.renewMachineEnd());
    QVERIFY(link.link());
    link.clearTexts();
    QTRY_VERIFY_WITH_TIMEOUT(!reportsOf("job1.plt").isEmpty(), patience);
    link.device()->sendCMD(link.record("TASK_STOP")->set_cmd_bytes());
    QTRY_COMPARE_WITH_TIMEOUT(taskOf(link).value("Status").toInt(), 1, patience);

    link.machine()->setJobTiming(10, 5);
    link.clearTexts();
    link.device()->startTask();
    QTRY_COMPARE_WITH_TIMEOUT(reportsOf("job2.plt").size(), 6, patience);
    QCOMPARE(link.texts(ZelDeviceInterface::DevTasK), jobReports("job2.plt", 1, 5));
}

void tst_EndToEnd::faultyReplies_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<bool>("split");
    QTest::addColumn<bool>("garbage");
    QTest::addColumn<int>("delayMs");
    for (const char *t : transports) {
        QTest::addRow("%s: split into pieces", t) << QString(t) << true << false << 0;
        QTest::addRow("%s: garbage between frames", t) << QString(t) << false << true << 0;
        QTest::addRow("%s: split and garbage", t) << QString(t) << true << true << 0;
        QTest::addRow("%s: slow replies", t) << QString(t) << false << false << 40;
    }
}

// Machine information, a read of three codes and a whole job through a link that splits
// every frame, puts junk between frames or answers late: every value arrives intact.
void tst_EndToEnd::faultyReplies()
{
    QFETCH(QString, transport);
    QFETCH(bool, split);
    QFETCH(bool, garbage);
    QFETCH(int, delayMs);
    SimFixture link(transport);
    QVERIFY(link.link());
    ZelSim::MachineFaults faults;
    faults.splitFrames = split;
    faults.garbage = garbage;
    faults.replyDelayMs = delayMs;
    link.machine()->setFaults(faults);
    const QStringList info{"KT9000-F", "SN-1", "PCB-2", "3", "4.5.6", "7"};
    link.machine()->setMachineInfo(info);
    link.machine()->setCmdValue(11, QStringLiteral("4464"));
    link.machine()->setCmdValue(12, QStringLiteral("1"));

    link.device()->sendCMD(link.record("DEVICE_INFO")->get_cmd_bytes());
    link.device()->sendCMD(link.record("CAMERA_OFFSET_X")->get_cmd_bytes());
    link.device()->setPlt(QStringLiteral("IN;PD100,100;"));
    link.device()->startTask();
    QTRY_COMPARE_WITH_TIMEOUT(percentOf(link), 100, patience);

    QCOMPARE(link.record("DEVICE_MODEL")->value().toString(), info.at(0));
    QCOMPARE(link.record("FIRMWARE")->value().toString(), info.at(4));
    QCOMPARE(link.record("DEVICE_CONFIG_NO")->value().toString(), info.at(5));
    QCOMPARE(link.record("CAMERA_OFFSET_X")->value().toInt(), 70000);
    QCOMPARE(link.texts(ZelDeviceInterface::DevTasK), jobReports("job1.plt", 1, 5));
}

void tst_EndToEnd::heartbeatRoundTrip_data()
{
    transportRows();
}

// With a one-second heartbeat the query reaches the machine, its answer stamps the time of
// arrival and brings the machine's interval into "HEARTBEAT".
void tst_EndToEnd::heartbeatRoundTrip()
{
    QFETCH(QString, transport);
    SimFixture link(transport);
    QVERIFY(link.isValid());
    link.record("HEARTBEAT")->setValue(1);
    QVERIFY(link.link());
    link.machine()->setCcmdValue(1010, QStringLiteral("3"));
    ZelTest::ageLastTime(link.device(), 20);

    QTRY_VERIFY_WITH_TIMEOUT(link.machine()->receivedFrames().contains(frame("CCMD;1010;")),
                             patience);
    QTRY_COMPARE_WITH_TIMEOUT(link.record("HEARTBEAT")->value(), QVariant(3), patience);
    QVERIFY(isNow(link.record("LAST_TIME")->value()));
    QCOMPARE(link.status(), int(ZelDeviceInterface::Working));
    QCOMPARE(link.texts(ZelDeviceInterface::DevStatus), QStringList{link.upText()});
}

void tst_EndToEnd::silence_data()
{
    transportRows();
}

// The machine keeps its link but stops answering. Waiting thirty seconds is replaced by
// moving the last arrival back. After the time-out no query leaves; linking again works.
void tst_EndToEnd::silence()
{
    QFETCH(QString, transport);
    SimFixture link(transport);
    QVERIFY(link.isValid());
    link.record("HEARTBEAT")->setValue(1);
    QVERIFY(link.link());
    ZelSim::MachineFaults faults;
    faults.silentAfterMs = 0;
    link.machine()->setFaults(faults);

    const QString timeout = QStringLiteral("HEARTBEAT TIMEOUT 30S.");
    // A heartbeat answer already on its way would stamp the time again: age until it counts.
    auto timedOut = [&] {
        const bool done = link.texts(ZelDeviceInterface::DevStatus).contains(timeout);
        if (!done)
            ZelTest::ageLastTime(link.device(), 31);
        return done;
    };
    QTRY_VERIFY_WITH_TIMEOUT(timedOut(), patience);
    QCOMPARE(link.status(), int(ZelDeviceInterface::DisConnected));
    QCOMPARE(link.machine()->linkCount(), 1);

    // The time-out repeats on the next tick and no heartbeat query has left in between.
    link.machine()->clearReceivedFrames();
    const int timeouts = link.texts(ZelDeviceInterface::DevStatus).count(timeout);
    QTRY_VERIFY_WITH_TIMEOUT(link.texts(ZelDeviceInterface::DevStatus).count(timeout) > timeouts,
                             patience);
    QCOMPARE(link.machine()->receivedFrames(), QList<QByteArray>());

    // A tick before the link is up must not time out again.
    ZelTest::ageLastTime(link.device(), 0);
    link.machine()->setFaults(ZelSim::MachineFaults());
    link.clearTexts();
    QVERIFY(link.link());
    const QStringList relinked = link.isTcp() ? QStringList{link.downText(), link.upText()}
                                              // the old socket is closed first
                                              : QStringList{link.upText()};
    QCOMPARE(link.texts(ZelDeviceInterface::DevStatus), relinked);
    link.machine()->setCmdValue(138, QStringLiteral("512"));
    link.device()->sendCMD(link.record("FEED_SPEED")->get_cmd_bytes());
    QTRY_COMPARE_WITH_TIMEOUT(link.record("FEED_SPEED")->value(), QVariant(512u), patience);
}

QTEST_GUILESS_MAIN(tst_EndToEnd)
#include "tst_endtoend.moc"
