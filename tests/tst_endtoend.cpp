// SPDX-License-Identifier: LGPL-3.0-or-later
// A host's view of a whole link: a model's device object, loaded from its plugin, against the
// simulated machine of its command family over TCP and over a pseudo-terminal on the USB
// path. Every case runs on both transports, and for both models where both have what it uses:
// the Zel-KT9000View (command family 157) and the family-437 reference model.
#include "linkfixture.h"
#include "simfixture.h"
#include "testsupport.h"

#include <machinesimulator.h>

#include <ZelDevice/zeldevicedescriptor.h>

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtTest/QtTest>

using ZelTest::frame;
using ZelTest::jobReports;
using ZelTest::SimFixture;

namespace {

const char *const transports[] = {"tcp", "pty"};
const char *const kt = "kt9000view";
const char *const f437 = "family437";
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
    const int type = probe->value().userType();
    const double machineValue = link.machineValueOf(probe).toDouble();
    const QVariant answer = ZelDeviceDescriptor::fitToType(machineValue, type);
    const QVariant other = ZelDeviceDescriptor::fitToType(machineValue + 1, type);
    if (!answer.isValid() || !other.isValid())
        return false;
    probe->setValue(other);
    link.device()->sendCMD(read);
    return SimFixture::waitFor([&] { return probe->value() == answer; })
        && link.machine()->receivedFrames().last() == read;
}

// Reads the machine's identity as a host does: with the group's own command where it has one
// (family 157), else with each member's.
void readIdentity(SimFixture &link)
{
    ZelDeviceProperty *info = link.record("DEVICE_INFO");
    const QByteArray group = info->get_cmd_bytes();
    if (!group.isEmpty()) {
        link.device()->sendCMD(group);
        return;
    }
    const QStringList members = info->value().toStringList();
    for (const QString &key : members)
        link.device()->sendCMD(link.record(key.toLatin1())->get_cmd_bytes());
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
    void init();
    void machineInformation_data();
    void machineInformation();
    void writesReachMachine_data();
    void writesReachMachine();
    void readsFromMachine_data();
    void readsFromMachine();
    void refusedWrite_data();
    void refusedWrite();
    void commandGroupRoundTrip_data();
    void commandGroupRoundTrip();
    void negativeRoundTrip_data();
    void negativeRoundTrip();
    void fileJob_data();
    void fileJob();
    void taskCommands_data();
    void taskCommands();
    void qrJob_data();
    void qrJob();
    void qrCodeRead_data();
    void qrCodeRead();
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
    static void modelRows(const QList<const char *> &models);
};

void tst_EndToEnd::initTestCase()
{
    QVERIFY(ZelTest::pluginRoot(ZelTest::kt9000ViewPlugin));
    QVERIFY(ZelTest::pluginRoot(ZelTest::family437Plugin));
    qRegisterMetaType<ZelDeviceInterface::ZelDeviceMessage>();
}

void tst_EndToEnd::init()
{
    // Given a family-437 plugin built elsewhere, the run is about that plugin alone.
    if (ZelTest::family437PluginGiven() && !QByteArray(QTest::currentDataTag()).startsWith(f437))
        QSKIP("the environment names a family-437 plugin: only its rows run");
}

void tst_EndToEnd::modelRows(const QList<const char *> &models)
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("transport");
    for (const char *model : models) {
        for (const char *transport : transports)
            QTest::addRow("%s %s", model, transport) << QString(model) << QString(transport);
    }
}

void tst_EndToEnd::machineInformation_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QStringList>("keys"); // with the fields they hold, in order
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QByteArrayList>("bodies");
    // Family 157 wire order: model, machine number, PCB number, PCB version, firmware,
    // configuration; family 437 reads the middle four one by one.
    for (const char *t : transports) {
        QTest::addRow("%s %s", kt, t)
            << QString(kt) << QString(t)
            << QStringList{"DEVICE_MODEL", "DEVICE_ID", "PCB_ID",
                           "PCB_VERSION",  "FIRMWARE",  "DEVICE_CONFIG_NO"}
            << QStringList{"KT9000-E2E", "SN-0042", "PCB-9Z", "3.2", "2.0.11", "157-B"}
            << QByteArrayList{"CCMD;2;"};
        QTest::addRow("%s %s", f437, t)
            << QString(f437) << QString(t)
            << QStringList{"DEVICE_ID", "PCB_ID", "PCB_VERSION", "FIRMWARE"}
            << QStringList{"SN-0042", "PCB-9Z", "3.2", "2.0.11"}
            << QByteArrayList{"CCMD;45;", "CCMD;47;", "CCMD;49;", "CCMD;51;"};
    }
}

void tst_EndToEnd::machineInformation()
{
    QFETCH(QString, model);
    QFETCH(QString, transport);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, values);
    QFETCH(QByteArrayList, bodies);
    SimFixture link(transport, model);
    QVERIFY(link.link());
    link.machine()->setMachineInfo({"KT9000-E2E", "SN-0042", "PCB-9Z", "3.2", "2.0.11", "157-B"});

    readIdentity(link);
    QVERIFY(fence(link));
    for (int i = 0; i < keys.size(); ++i)
        QCOMPARE(link.record(keys.at(i).toLatin1())->value().toString(), values.at(i));
    QList<QByteArray> frames;
    for (const QByteArray &body : qAsConst(bodies))
        frames << frame(body);
    QCOMPARE(framesBeforeFence(link), frames);
}

void tst_EndToEnd::writesReachMachine_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ccmd");
    QTest::addColumn<int>("code"); // where the machine holds it: family 437 under the get code
    QTest::addColumn<QStringList>("stored"); // at code, code + 1, ...
    QTest::addColumn<QVariantList>("statuses"); // the record's retStatus

    for (const char *t : transports) {
        const QString m = kt;
        QTest::addRow("%s %s: one CMD code", kt, t)
            << m << QString(t) << QByteArray("FEED_SPEED") << QVariant(450u)
            << QByteArray("CMD;SET138:450;") << false << 138 << QStringList{"450"}
            << QVariantList();
        QTest::addRow("%s %s: three CMD codes, negative", kt, t)
            << m << QString(t) << QByteArray("CAMERA_OFFSET_X") << QVariant(-200)
            << QByteArray("CMD;SET11:65336;12:65535;13:0;") << false << 11
            << QStringList{"65336", "65535", "0"} << QVariantList();
        QTest::addRow("%s %s: CMD code whose replies are dropped", kt, t)
            << m << QString(t) << QByteArray("WORK_MODE") << QVariant(2u)
            << QByteArray("CMD;SET27:2;") << false << 27 << QStringList{"2"} << QVariantList();
        QTest::addRow("%s %s: CCMD text", kt, t)
            << m << QString(t) << QByteArray("DEVICE_ID") << QVariant(QStringLiteral("SN-77"))
            << QByteArray("CCMD;44,SN-77;") << true << 44 << QStringList{"SN-77"}
            << QVariantList{0};
        QTest::addRow("%s %s: CCMD with equal codes answers with its value", kt, t)
            << m << QString(t) << QByteArray("HEARTBEAT") << QVariant(700)
            << QByteArray("CCMD;1010,700;") << true << 1010 << QStringList{"700"} << QVariantList();

        // Family 437 answers a write with its status and the value held; no model dispatcher
        // turns that into retStatus.
        const QString n = f437;
        QTest::addRow("%s %s: separate get and set codes", f437, t)
            << n << QString(t) << QByteArray("WORK_MODE") << QVariant(2u)
            << QByteArray("CCMD;23,2;") << true << 64 << QStringList{"2"} << QVariantList();
        QTest::addRow("%s %s: double", f437, t)
            << n << QString(t) << QByteArray("SCALE_Y") << QVariant(1.25)
            << QByteArray("CCMD;21,1.25;") << true << 62 << QStringList{"1.25"} << QVariantList();
        QTest::addRow("%s %s: text", f437, t)
            << n << QString(t) << QByteArray("DEVICE_ID") << QVariant(QStringLiteral("SN-77"))
            << QByteArray("CCMD;44,SN-77;") << true << 45 << QStringList{"SN-77"} << QVariantList();
        QTest::addRow("%s %s: equal codes", f437, t)
            << n << QString(t) << QByteArray("TASK_MODE") << QVariant(1) << QByteArray("CCMD;32,1;")
            << true << 32 << QStringList{"1"} << QVariantList();
    }
}

void tst_EndToEnd::writesReachMachine()
{
    QFETCH(QString, model);
    QFETCH(QString, transport);
    QFETCH(QByteArray, key);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, body);
    QFETCH(bool, ccmd);
    QFETCH(int, code);
    QFETCH(QStringList, stored);
    QFETCH(QVariantList, statuses);
    SimFixture link(transport, model);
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
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("ccmd");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("atMachine"); // at code, code + 1, ...
    QTest::addColumn<QVariant>("expected");

    for (const char *t : transports) {
        const QString m = kt;
        QTest::addRow("%s %s: one CMD code", kt, t)
            << m << QString(t) << QByteArray("PU_SPEED") << false << 26 << QStringList{"275"}
            << QVariant(275u);
        QTest::addRow("%s %s: three CMD codes, negative", kt, t)
            << m << QString(t) << QByteArray("TOOL_SPACE_Y") << false << 8
            << QStringList{"65336", "65535", "0"} << QVariant(-200);
        QTest::addRow("%s %s: CMD code whose replies are dropped", kt, t)
            << m << QString(t) << QByteArray("WORK_MODE") << false << 27 << QStringList{"2"}
            << QVariant(0u);
        QTest::addRow("%s %s: CCMD value after the status field", kt, t)
            << m << QString(t) << QByteArray("QRCODE_COPIES") << true << 54 << QStringList{"9"}
            << QVariant(9);
        QTest::addRow("%s %s: CCMD two-field answer", kt, t)
            << m << QString(t) << QByteArray("HEARTBEAT") << true << 1010 << QStringList{"4"}
            << QVariant(4);

        const QString n = f437;
        QTest::addRow("%s %s: value after the status field", f437, t)
            << n << QString(t) << QByteArray("WORK_MODE") << true << 64 << QStringList{"2"}
            << QVariant(2u);
        QTest::addRow("%s %s: double", f437, t) << n << QString(t) << QByteArray("SCALE_Y") << true
                                                << 62 << QStringList{"0.5"} << QVariant(0.5);
        QTest::addRow("%s %s: text of its own read", f437, t)
            << n << QString(t) << QByteArray("FIRMWARE") << true << 51 << QStringList{"9.9.1"}
            << QVariant(QStringLiteral("9.9.1"));
        QTest::addRow("%s %s: read-only status", f437, t)
            << n << QString(t) << QByteArray("DEVICE_STATUS") << true << 4 << QStringList{"ready"}
            << QVariant(QStringLiteral("ready"));
    }
}

void tst_EndToEnd::readsFromMachine()
{
    QFETCH(QString, model);
    QFETCH(QString, transport);
    QFETCH(QByteArray, key);
    QFETCH(bool, ccmd);
    QFETCH(int, code);
    QFETCH(QStringList, atMachine);
    QFETCH(QVariant, expected);
    SimFixture link(transport, model);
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
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("transport");
    QTest::addColumn<int>("writeStatus");
    QTest::addColumn<bool>("statusSignalled"); // through the model dispatcher's retStatus
    QTest::addColumn<int>("heldAt"); // the machine's code for "PCB_ID"
    for (const char *t : transports) {
        for (const int status : {0, 3, 255}) {
            QTest::addRow("%s %s: status %d", kt, t, status)
                << QString(kt) << QString(t) << status << true << 46;
            QTest::addRow("%s %s: status %d", f437, t, status)
                << QString(f437) << QString(t) << status << false << 47;
        }
    }
}

// A CCMD write answered with a status: where the model passes statuses on, the status
// reaches the record; a refused value is neither kept by the machine nor reported back when
// the host reads the machine's identity again.
void tst_EndToEnd::refusedWrite()
{
    QFETCH(QString, model);
    QFETCH(QString, transport);
    QFETCH(int, writeStatus);
    QFETCH(bool, statusSignalled);
    QFETCH(int, heldAt);
    SimFixture link(transport, model);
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
    if (statusSignalled) {
        QTRY_COMPARE_WITH_TIMEOUT(status.count(), 1, patience);
        QCOMPARE(status.first().first().toInt(), writeStatus);
    }

    const bool accepted = writeStatus == 0;
    readIdentity(link);
    QVERIFY(fence(link));
    QCOMPARE(link.record("DEVICE_ID")->value().toString(), QStringLiteral("SN-OLD"));
    QCOMPARE(pcb->value().toString(),
             accepted ? QStringLiteral("PCB-NEW") : QStringLiteral("PCB-OLD"));
    QCOMPARE(link.machine()->ccmdValue(heldAt) == QLatin1String("PCB-NEW"), accepted);
    QCOMPARE(status.count(), statusSignalled ? 1 : 0);
}

void tst_EndToEnd::commandGroupRoundTrip_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<QVariantList>("written"); // the members' values, in the group's order
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("getCode");
    QTest::addColumn<QString>("atMachine"); // what the machine then holds, and later answers
    QTest::addColumn<QVariantList>("read");
    for (const char *t : transports) {
        QTest::addRow("%s %s: camera offset", f437, t)
            << QString(f437) << QString(t) << QByteArray("CAMERA_OFFSET")
            << QVariantList{-1.5, 2.25} << QByteArray("CCMD;15,-1.5,2.25;") << 16 << "3,4.5"
            << QVariantList{3.0, 4.5};
        QTest::addRow("%s %s: working area", f437, t)
            << QString(f437) << QString(t) << QByteArray("WORKAREA") << QVariantList{300.0, 450.5}
            << QByteArray("CCMD;22,300,450.5;") << 63 << "1200,2400"
            << QVariantList{1200.0, 2400.0};
    }
}

// A command group of family 437 moves both members in one command each way: the write
// carries both values, the read's answer sets both members and leaves the group's list.
void tst_EndToEnd::commandGroupRoundTrip()
{
    QFETCH(QString, model);
    QFETCH(QString, transport);
    QFETCH(QByteArray, group);
    QFETCH(QVariantList, written);
    QFETCH(QByteArray, body);
    QFETCH(int, getCode);
    QFETCH(QString, atMachine);
    QFETCH(QVariantList, read);
    SimFixture link(transport, model);
    QVERIFY(link.link());
    ZelDeviceProperty *record = link.record(group);
    const QStringList members = record->value().toStringList();
    QCOMPARE(members.size(), written.size());
    auto member = [&](int i) { return record->property_ptr(members.at(i).toLatin1()); };
    for (int i = 0; i < members.size(); ++i)
        member(i)->setValue(written.at(i));

    link.device()->sendCMD(record->set_cmd_bytes());
    QVERIFY(fence(link));
    QCOMPARE(framesBeforeFence(link), QList<QByteArray>{frame(body)});
    QCOMPARE(link.machine()->ccmdValue(getCode), QString::fromLatin1(body.mid(8).chopped(1)));

    link.machine()->setCcmdValue(getCode, atMachine);
    link.device()->sendCMD(record->get_cmd_bytes());
    QVERIFY(fence(link));
    for (int i = 0; i < members.size(); ++i)
        QCOMPARE(member(i)->value(), read.at(i));
    QCOMPARE(record->value().toStringList(), members);
}

void tst_EndToEnd::negativeRoundTrip_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("carrier"); // the record whose commands move it
    QTest::addColumn<double>("entry"); // in the editor's units
    struct Record
    {
        const char *model;
        const char *key;
        const char *carrier;
        QList<double> entries;
    };
    const QList<double> angles{-1, -10, -360, 360};
    const QList<double> offsets{-0.005, -1.5, -1000, 1000};
    const Record records[] = {
        {kt, "SP1_ANGLE", "SP1_ANGLE", angles},
        {kt, "SP2_ANGLE", "SP2_ANGLE", angles},
        {kt, "CAMERA_OFFSET_X", "CAMERA_OFFSET_X", offsets},
        {kt, "CAMERA_OFFSET_Y", "CAMERA_OFFSET_Y", offsets},
        {kt, "TOOL_SPACE_X", "TOOL_SPACE_X", offsets},
        {kt, "TOOL_SPACE_Y", "TOOL_SPACE_Y", offsets},
        {f437, "CAMERA_OFFSET_X", "CAMERA_OFFSET", offsets},
        {f437, "CAMERA_OFFSET_Y", "CAMERA_OFFSET", offsets},
    };
    for (const char *t : transports) {
        for (const Record &r : records) {
            for (const double entry : r.entries)
                QTest::addRow("%s %s: %s %g", r.model, t, r.key, entry)
                    << QString(r.model) << QString(t) << QByteArray(r.key)
                    << QByteArray(r.carrier) << entry;
        }
    }
}

// A value below zero, entered in the editor's units as a host or zelctl takes it, reaches the
// machine, reads back as itself, and a fresh device object reading the machine holds it too.
void tst_EndToEnd::negativeRoundTrip()
{
    QFETCH(QString, model);
    QFETCH(QString, transport);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, carrier);
    QFETCH(double, entry);
    const auto shownBy = [](ZelDeviceProperty *record) {
        return ZelDeviceDescriptor(record).toEditor(record->value().toDouble());
    };
    SimFixture writer(transport, model);
    QVERIFY(writer.link());
    ZelDeviceProperty *record = writer.record(key);
    QVERIFY(record);
    const QVariant device
        = ZelDeviceDescriptor(record).toDeviceValue(entry, record->value().userType());
    QVERIFY2(device.isValid(), "the editor's range takes it");
    record->setValue(device);
    writer.device()->sendCMD(writer.record(carrier)->set_cmd_bytes());
    QVERIFY(fence(writer));
    writer.device()->sendCMD(writer.record(carrier)->get_cmd_bytes());
    QVERIFY(fence(writer));
    QCOMPARE(shownBy(record), entry);

    // The same answers to a device object that has only its catalogue's defaults.
    SimFixture reader(transport, model);
    const int code = writer.record(carrier)->get_cmd_int();
    for (int i = 0; i < writer.record(carrier)->cmd_len(); ++i) {
        if (writer.record(carrier)->cmd_type() == ZelDeviceInterface::CCMD)
            reader.machine()->setCcmdValue(code + i, writer.machine()->ccmdValue(code + i));
        else
            reader.machine()->setCmdValue(code + i, writer.machine()->cmdValue(code + i));
    }
    QVERIFY(reader.link());
    ZelDeviceProperty *fresh = reader.record(key);
    reader.device()->sendCMD(reader.record(carrier)->get_cmd_bytes());
    QVERIFY(fence(reader));
    QCOMPARE(shownBy(fresh), entry);

    // What it read writes back as what was written, so a restore keeps the value.
    QCOMPARE(reader.record(carrier)->set_cmd_bytes(), writer.record(carrier)->set_cmd_bytes());
}

void tst_EndToEnd::fileJob_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QByteArrayList>("startBodies"); // copies, then the job text (<plt>)
    for (const char *t : transports) {
        QTest::addRow("%s %s", kt, t)
            << QString(kt) << QString(t) << QByteArrayList{"CMD;NUM:2;", "PLT;<plt>"};
        QTest::addRow("%s %s", f437, t)
            << QString(f437) << QString(t) << QByteArrayList{"CCMD;30,2;", "PPLT;<plt>"};
    }
}

void tst_EndToEnd::fileJob()
{
    QFETCH(QString, model);
    QFETCH(QString, transport);
    QFETCH(QByteArrayList, startBodies);
    SimFixture link(transport, model);
    QVERIFY(link.link());
    QSignalSpy started(link.machine(), &ZelSim::MachineSimulator::jobStarted);
    QVERIFY(started.isValid());
    const QString plt = QStringLiteral("IN;PU0,0;PD4000,0;PD4000,4000;PD0,4000;PD0,0;PU0,0;");

    link.record("TASK_COPIES")->setValue(2);
    link.device()->setPlt(plt);
    link.device()->startTask();
    QVERIFY(link.record("TASK_START_TIME"));
    QVERIFY(isNow(link.record("TASK_START_TIME")->value()));
    QTRY_COMPARE_WITH_TIMEOUT(percentOf(link), 100, patience);

    QList<QByteArray> startFrames;
    for (QByteArray body : qAsConst(startBodies))
        startFrames << frame(body.replace("<plt>", plt.toLatin1()));
    QCOMPARE(link.machine()->receivedFrames(), startFrames);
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
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QByteArrayList>("commands"); // pause, resume, stop
    for (const char *t : transports) {
        QTest::addRow("%s %s", kt, t)
            << QString(kt) << QString(t)
            << QByteArrayList{"CMD;SET125:0;", "CMD;SET125:1;", "CMD;SET125:2;"};
        QTest::addRow("%s %s", f437, t) << QString(f437) << QString(t)
                                        << QByteArrayList{"CCMD;27,0;", "CCMD;27,1;", "CCMD;27,2;"};
    }
}

// The host pauses, resumes and stops the machine with the preset commands. Their echoes
// carry the code they share (125 in family 157, 27 in family 437) and must change no record,
// the presets included.
void tst_EndToEnd::taskCommands()
{
    QFETCH(QString, model);
    QFETCH(QString, transport);
    QFETCH(QByteArrayList, commands);
    SimFixture link(transport, model);
    QVERIFY(link.link());
    link.machine()->setJobTiming(20, 1000);
    auto statusOfTask = [&] { return taskOf(link).value("Status").toInt(-1); };
    auto send = [&](const char *key) { link.device()->sendCMD(link.record(key)->set_cmd_bytes()); };

    link.device()->setPlt(QStringLiteral("IN;PD100,100;"));
    link.device()->startTask();
    QTRY_VERIFY_WITH_TIMEOUT(link.texts(ZelDeviceInterface::DevTasK).size() >= 2, patience);
    // Each echo arrives before the report the command causes, and the echoes carry the
    // values of all three presets: "TASK_STOP", the first record with the code, would take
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
    QCOMPARE(
        frames.mid(frames.size() - 3),
        (QList<QByteArray>{frame(commands.at(0)), frame(commands.at(1)), frame(commands.at(2))}));
    QCOMPARE(link.record("TASK_STOP")->value(), QVariant(2));
    QCOMPARE(link.record("TASK_PAUSE")->value(), QVariant(0));
    QCOMPARE(link.record("TASK_RESUME")->value(), QVariant(1));
}

void tst_EndToEnd::qrJob_data()
{
    modelRows({kt});
}

void tst_EndToEnd::qrJob()
{
    QFETCH(QString, model);
    QFETCH(QString, transport);
    SimFixture link(transport, model);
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

void tst_EndToEnd::qrCodeRead_data()
{
    modelRows({f437});
}

// Family 437 asks for the QR code with a read of its own; the answer, like the answer to a
// read of the QR file, reaches the host as a QR-code message.
void tst_EndToEnd::qrCodeRead()
{
    QFETCH(QString, model);
    QFETCH(QString, transport);
    SimFixture link(transport, model);
    QVERIFY(link.link());
    link.machine()->setCcmdValue(55, QStringLiteral("QR-E2E-8"));

    link.device()->sendCMD(link.record("GET_QRCODE")->get_cmd_bytes());
    link.device()->sendCMD(link.record("QRCODE_FILE")->get_cmd_bytes());
    QVERIFY(fence(link));
    QCOMPARE(framesBeforeFence(link), (QList<QByteArray>{frame("CCMD;11;"), frame("CCMD;55;")}));
    QCOMPARE(link.texts(ZelDeviceInterface::Qrcode), (QStringList{"QR-E2E-8", "QR-E2E-8"}));
}

void tst_EndToEnd::move_data()
{
    QTest::addColumn<QString>("model"); // family 437 has no jog commands
    QTest::addColumn<QString>("transport");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<QString>("y");
    QTest::addColumn<QString>("x");
    for (const char *t : transports) {
        QTest::addRow("%s %s: Y back, X forward", kt, t)
            << QString(kt) << QString(t) << -5 << 7 << "100"
            << "32868";
        QTest::addRow("%s %s: Y forward, X back", kt, t)
            << QString(kt) << QString(t) << 9 << -9 << "32868"
            << "100";
        QTest::addRow("%s %s: hold", kt, t) << QString(kt) << QString(t) << 0 << 0 << "0"
                                            << "0";
    }
}

void tst_EndToEnd::move()
{
    QFETCH(QString, model);
    QFETCH(QString, transport);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(QString, y);
    QFETCH(QString, x);
    SimFixture link(transport, model);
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
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("transport");
    QTest::addColumn<bool>("stopped");
    for (const char *m : {kt, f437}) {
        for (const char *t : transports) {
            QTest::addRow("%s %s: machine drops its links", m, t)
                << QString(m) << QString(t) << false;
            QTest::addRow("%s %s: machine stopped", m, t) << QString(m) << QString(t) << true;
        }
    }
}

void tst_EndToEnd::linkDown()
{
    QFETCH(QString, model);
    QFETCH(QString, transport);
    QFETCH(bool, stopped);
    SimFixture link(transport, model);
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
    QVERIFY(fence(link));
}

void tst_EndToEnd::droppedMidJob_data()
{
    modelRows({kt, f437});
}

// The machine cuts the link while a job reports, with its frames in pieces, so a frame may
// be left half received. The machine cuts on: its reports reach the device object over the
// new link, and after the host has stopped that job a new one comes through whole.
void tst_EndToEnd::droppedMidJob()
{
    QFETCH(QString, model);
    QFETCH(QString, transport);
    SimFixture link(transport, model);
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
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("transport");
    QTest::addColumn<bool>("split");
    QTest::addColumn<bool>("garbage");
    QTest::addColumn<int>("delayMs");
    // A read whose answer carries more than one value: what the machine holds from its code
    // on (CMD in family 157, CCMD in 437) and the record it lands in.
    QTest::addColumn<QByteArray>("readKey");
    QTest::addColumn<bool>("ccmd");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("atMachine");
    QTest::addColumn<QByteArray>("landsIn");
    QTest::addColumn<QVariant>("expected");
    // Identity entries with the value they must show.
    QTest::addColumn<QStringList>("identityKeys");
    QTest::addColumn<QStringList>("identityValues");

    const QList<std::tuple<const char *, bool, bool, int>> faults{
        {"split into pieces", true, false, 0},
        {"garbage between frames", false, true, 0},
        {"split and garbage", true, true, 0},
        {"slow replies", false, false, 40},
    };
    for (const char *t : transports) {
        for (const auto &[name, split, garbage, delayMs] : faults) {
            QTest::addRow("%s %s: %s", kt, t, name)
                << QString(kt) << QString(t) << split << garbage << delayMs
                << QByteArray("CAMERA_OFFSET_X") << false << 11 << QStringList{"4464", "1"}
                << QByteArray("CAMERA_OFFSET_X") << QVariant(70000)
                << QStringList{"DEVICE_MODEL", "FIRMWARE", "DEVICE_CONFIG_NO"}
                << QStringList{"KT9000-F", "4.5.6", "7"};
            QTest::addRow("%s %s: %s", f437, t, name)
                << QString(f437) << QString(t) << split << garbage << delayMs
                << QByteArray("CAMERA_OFFSET") << true << 16 << QStringList{"3,4.5"}
                << QByteArray("CAMERA_OFFSET_Y") << QVariant(4.5)
                << QStringList{"DEVICE_ID", "FIRMWARE"} << QStringList{"SN-1", "4.5.6"};
        }
    }
}

// Machine information, a read of several values and a whole job through a link that splits
// every frame, puts junk between frames or answers late: every value arrives intact.
void tst_EndToEnd::faultyReplies()
{
    QFETCH(QString, model);
    QFETCH(QString, transport);
    QFETCH(bool, split);
    QFETCH(bool, garbage);
    QFETCH(int, delayMs);
    QFETCH(QByteArray, readKey);
    QFETCH(bool, ccmd);
    QFETCH(int, code);
    QFETCH(QStringList, atMachine);
    QFETCH(QByteArray, landsIn);
    QFETCH(QVariant, expected);
    QFETCH(QStringList, identityKeys);
    QFETCH(QStringList, identityValues);
    SimFixture link(transport, model);
    QVERIFY(link.link());
    ZelSim::MachineFaults faults;
    faults.splitFrames = split;
    faults.garbage = garbage;
    faults.replyDelayMs = delayMs;
    link.machine()->setFaults(faults);
    link.machine()->setMachineInfo({"KT9000-F", "SN-1", "PCB-2", "3", "4.5.6", "7"});
    for (int i = 0; i < atMachine.size(); ++i) {
        if (ccmd)
            link.machine()->setCcmdValue(code + i, atMachine.at(i));
        else
            link.machine()->setCmdValue(code + i, atMachine.at(i));
    }

    readIdentity(link);
    link.device()->sendCMD(link.record(readKey)->get_cmd_bytes());
    link.device()->setPlt(QStringLiteral("IN;PD100,100;"));
    link.device()->startTask();
    QTRY_COMPARE_WITH_TIMEOUT(percentOf(link), 100, patience);

    for (int i = 0; i < identityKeys.size(); ++i)
        QCOMPARE(link.record(identityKeys.at(i).toLatin1())->value().toString(),
                 identityValues.at(i));
    QCOMPARE(link.record(landsIn)->value(), expected);
    QCOMPARE(link.texts(ZelDeviceInterface::DevTasK), jobReports("job1.plt", 1, 5));
}

void tst_EndToEnd::heartbeatRoundTrip_data()
{
    modelRows({kt});
}

// With a one-second heartbeat the query reaches the machine, its answer stamps the time of
// arrival and brings the machine's interval into "HEARTBEAT".
void tst_EndToEnd::heartbeatRoundTrip()
{
    QFETCH(QString, model);
    QFETCH(QString, transport);
    SimFixture link(transport, model);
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
    modelRows({kt});
}

// The machine keeps its link but stops answering. Waiting thirty seconds is replaced by
// moving the last arrival back. After the time-out no query leaves; linking again works.
void tst_EndToEnd::silence()
{
    QFETCH(QString, model);
    QFETCH(QString, transport);
    SimFixture link(transport, model);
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
