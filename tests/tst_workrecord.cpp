// SPDX-License-Identifier: LGPL-3.0-or-later
#include "cloudfixture.h"
#include "linkfixture.h"

#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>
#include <QtTest/QtTest>

#include <ctime>

using ZelCloudTest::CloudDevice;
using ZelCloudTest::CloudService;
using ZelCloudTest::requestsTo;
using ZelSim::CloudRequest;

namespace {

// Tests the work record a device object posts to the cloud service when a task ends: whether one
// is sent, what its fields hold, and that stopTask takes the counts before it resets them. A test
// builds its own FinishedTask, whose setUp registers the device with a simulated service and fills
// in the task's records by hand. The test then changes one input, calls
// device_task_record_to_cloud or stopTask, and reads the posted bodies back through sent. A record
// that is held back leaves nothing to wait for, so sent asks for a marker request afterwards and
// looks at what had arrived by then.
const QString WorkRecords = QStringLiteral("/api/device_work_records");

// A registered device object (device id 42) whose task has finished 2 of 3 copies of a
// 300 x 200 file, started 90 seconds ago.
class FinishedTask
{
public:
    bool setUp()
    {
        if (!service.start())
            return false;
        // The id has to be set before setCorvoCloud starts the registration that hands it out;
        // fields later expects this 42 as "device" in the record.
        service.simulator.setDeviceId(42);
        device.setCorvoCloud(service.cloud.data(), QStringLiteral("XY0010"));
        if (!QTest::qWaitFor([this]() { return service.requestNames().size() == 3; }, 10000))
            return false;
        // Registration makes three requests. They are dropped here because sent takes a non-empty
        // request list as the sign that its marker arrived, and left-over requests would satisfy
        // that at once.
        service.simulator.clearRequests();
        ZelTest::addRecord(&device, "TASK",
                           QJsonObject{{"Status", 2},
                                       {"FileName", "job.plt"},
                                       {"TaskCopies", 3},
                                       {"Finished", 2},
                                       {"Percent", 50}},
                           0, 0, 0, ZelDeviceInterface::UnCMD);
        ZelTest::addRecord(&device, "TASK_START_TIME", QDateTime::currentDateTime().addSecs(-90), 0,
                           0, 0, ZelDeviceInterface::UnCMD);
        setFileInfo(QJsonObject{{"heigth", 300}, {"width", 200}, {"path_length", 1500}});
        device.property_ptr("TASK_MODE")->setValue(1);
        device.property_ptr("WORK_MODE")->setValue(2u);
        return true;
    }

    void setFileInfo(const QJsonObject &info)
    {
        device.property_ptr("TASK_FILE_INFO")->setValue(info);
    }

    void changeTask(const char *key, const QJsonValue &value)
    {
        // toJsonObject gives a copy, so the edit counts only once the whole object is set again.
        // An Undefined value takes the key out, which lets one helper serve both the "TaskCopies
        // 0" and the "TaskCopies missing" rows.
        ZelDeviceProperty *task = device.property_ptr("TASK");
        QJsonObject object = task->value().toJsonObject();
        if (value.isUndefined())
            object.remove(QLatin1String(key));
        else
            object.insert(QLatin1String(key), value);
        task->setValue(object);
    }

    // The work records the service received: once the one expected has arrived, or, when
    // none is expected, once a later request of the test's own has.
    QList<CloudRequest> sent(bool expected)
    {
        // If the expected record does not come within 10 seconds, the empty list returned here
        // fails the caller's check for one record.
        if (expected && !QTest::qWaitFor([this]() { return !workRecords().isEmpty(); }, 10000))
            return {};
        if (!service.sentinel()
            || !QTest::qWaitFor([this]() { return !service.simulator.requests().isEmpty(); },
                                10000))
            return {};
        return workRecords();
    }

    QList<CloudRequest> workRecords() const
    {
        return requestsTo(service.simulator, "POST", WorkRecords);
    }

    CloudService service;
    CloudDevice device;
};

} // namespace

class tst_WorkRecord : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void conditions_data();
    void conditions();
    void fields_data();
    void fields();
    void stopTaskReportsTheEndingTask();
    void withoutCloudClientNothingLeaves();
};

void tst_WorkRecord::initTestCase()
{
    // Local time away from UTC, so a local "end_time" would show.
    qputenv("TZ", "CST-8");
    // POSIX counts the offset westwards, so CST-8 is eight hours ahead of UTC, far more than the
    // one hour of slack fields allows for "end_time". tzset makes the C library take over the
    // changed variable.
    tzset();
}

// The change column is a small command that conditions turns into one edit of a complete task. A
// text matching no branch there leaves the task complete, as "none" relies on, so a new row needs
// its branch too.
void tst_WorkRecord::conditions_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("sent");

    QTest::newRow("everything in place") << "none" << true;
    QTest::newRow("no DEVICE_CLOUD") << "remove DEVICE_CLOUD" << false;
    QTest::newRow("not registered") << "no id" << false;
    QTest::newRow("id that is not a number") << "id text" << false;
    // Zero is a real id here, unlike a missing or textual one: the record must go out and carry 0
    // as its device.
    QTest::newRow("registered with id 0") << "id 0" << true;
    QTest::newRow("no TASK") << "remove TASK" << false;
    QTest::newRow("TaskCopies 0") << "TaskCopies 0" << false;
    QTest::newRow("TaskCopies missing") << "TaskCopies missing" << false;
    QTest::newRow("Finished 0, stopped before a copy finished") << "Finished 0" << false;
    QTest::newRow("Finished missing") << "Finished missing" << false;
    QTest::newRow("no TASK_FILE_INFO") << "remove TASK_FILE_INFO" << false;
    QTest::newRow("path_length 0") << "path_length 0" << false;
    QTest::newRow("path_length missing") << "path_length missing" << false;
    QTest::newRow("no TASK_START_TIME") << "remove TASK_START_TIME" << false;
}

void tst_WorkRecord::conditions()
{
    QFETCH(QString, change);
    QFETCH(bool, sent);

    FinishedTask task;
    QVERIFY(task.setUp());
    // A reference into the device object, so the edits of "id" below take effect without being
    // written back, unlike those made through changeTask.
    QJsonObject &record = task.device.deviceRecord();
    if (change.startsWith("remove "))
        ZelTest::removeRecord(&task.device, change.mid(7).toLatin1().constData());
    else if (change == "no id")
        record.remove("id");
    else if (change == "id text")
        record.insert("id", "x");
    else if (change == "id 0")
        record.insert("id", 0);
    else if (change == "TaskCopies 0")
        task.changeTask("TaskCopies", 0);
    else if (change == "TaskCopies missing")
        task.changeTask("TaskCopies", QJsonValue::Undefined);
    else if (change == "Finished 0")
        task.changeTask("Finished", 0);
    else if (change == "Finished missing")
        task.changeTask("Finished", QJsonValue::Undefined);
    else if (change == "path_length 0")
        task.setFileInfo(QJsonObject{{"heigth", 300}, {"width", 200}, {"path_length", 0}});
    else if (change == "path_length missing")
        task.setFileInfo(QJsonObject{{"heigth", 300}, {"width", 200}});

    task.device.device_task_record_to_cloud();
    const QList<CloudRequest> records = task.sent(sent);
    QCOMPARE(records.size(), sent ? 1 : 0);
    if (sent)
        QCOMPARE(records.constFirst().bodyObject().value("device"),
                 task.device.deviceRecord().value("id"));
}

void tst_WorkRecord::fields_data()
{
    QTest::addColumn<QJsonObject>("fileInfo");
    QTest::addColumn<bool>("withModes");
    QTest::addColumn<int>("pageArea");
    QTest::addColumn<QString>("pageSize");
    QTest::addColumn<int>("taskModel");
    QTest::addColumn<int>("workModel");

    QTest::newRow("300 x 200") << QJsonObject{{"heigth", 300},
                                              {"width", 200},
                                              {"path_length", 1500}}
                               << true << 60000 << "300x200" << 1 << 2;
    QTest::newRow("heigth missing")
        << QJsonObject{{"width", 200}, {"path_length", 1500}} << true << 0 << "0x200" << 1 << 2;
    QTest::newRow("no TASK_MODE and WORK_MODE")
        << QJsonObject{{"heigth", 300}, {"width", 200}, {"path_length", 1500}} << false << 60000
        << "300x200" << 0 << 0;
    // 70000 x 70000 is 4900000000; less 2^32 (4294967296) that leaves 605032704. The size text is
    // made from the two sides and does not wrap.
    QTest::newRow("area wraps at 32 bits")
        << QJsonObject{{"heigth", 70000}, {"width", 70000}, {"path_length", 1}} << true << 605032704
        << "70000x70000" << 1 << 2;
    // 50000 x 50000 is 2500000000, which is above the largest signed 32-bit number and so reads as
    // 2500000000 - 4294967296 = -1794967296.
    QTest::newRow("area wraps to negative")
        << QJsonObject{{"heigth", 50000}, {"width", 50000}, {"path_length", 1}} << true
        << -1794967296 << "50000x50000" << 1 << 2;
}

void tst_WorkRecord::fields()
{
    QFETCH(QJsonObject, fileInfo);
    QFETCH(bool, withModes);
    QFETCH(int, pageArea);
    QFETCH(QString, pageSize);
    QFETCH(int, taskModel);
    QFETCH(int, workModel);

    FinishedTask task;
    QVERIFY(task.setUp());
    task.setFileInfo(fileInfo);
    if (!withModes) {
        ZelTest::removeRecord(&task.device, "TASK_MODE");
        ZelTest::removeRecord(&task.device, "WORK_MODE");
    }
    task.device.device_task_record_to_cloud();
    const QList<CloudRequest> records = task.sent(true);
    QCOMPARE(records.size(), 1);
    const QJsonObject record = records.constFirst().bodyObject();

    // The whole key list is compared, so a field added to the record fails here as surely as one
    // that is lost.
    QStringList keys = record.keys();
    keys.sort();
    QCOMPARE(
        keys,
        QStringList({"device", "end_time", "finish_copies", "page_area", "page_size", "path_length",
                     "softwareType", "task_copies", "task_model", "task_time", "work_model"}));

    const QString endTime = record.value("end_time").toString();
    QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{4,6}$")
                 .match(endTime)
                 .hasMatch(),
             qPrintable(endTime));
    // The first 19 characters are the date and time without the fraction. fromString takes them as
    // local time; setTimeSpec relabels them as UTC without shifting the clock, so a local
    // "end_time" would be 28800 seconds off and miss the 3600 allowed.
    QDateTime ended = QDateTime::fromString(endTime.left(19), "yyyy-MM-dd hh:mm:ss");
    ended.setTimeSpec(Qt::UTC);
    QVERIFY2(qAbs(ended.secsTo(QDateTime::currentDateTimeUtc())) < 3600, qPrintable(endTime));

    QVERIFY(record.value("task_time").isDouble());
    // setUp put the start 90 seconds back, so the lower bound is exact, and the hour above it
    // leaves room for a slow run.
    QVERIFY(record.value("task_time").toInt() >= 90);
    QVERIFY(record.value("task_time").toInt() < 90 + 3600);
    QCOMPARE(record.value("softwareType"), QJsonValue(3));
    QCOMPARE(record.value("task_copies"), QJsonValue(3));
    QCOMPARE(record.value("finish_copies"), QJsonValue(2));
    QCOMPARE(record.value("device"), QJsonValue(42));
    QCOMPARE(record.value("page_area"), QJsonValue(pageArea));
    QCOMPARE(record.value("page_size"), QJsonValue(pageSize));
    QCOMPARE(record.value("path_length"), fileInfo.value("path_length"));
    QCOMPARE(record.value("task_model"), QJsonValue(taskModel));
    QCOMPARE(record.value("work_model"), QJsonValue(workModel));
}

// stopTask reports the counts the task reached, before it resets them.
void tst_WorkRecord::stopTaskReportsTheEndingTask()
{
    FinishedTask task;
    QVERIFY(task.setUp());
    task.device.stopTask();
    const QList<CloudRequest> records = task.sent(true);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.constFirst().bodyObject().value("finish_copies"), QJsonValue(2));
    QCOMPARE(records.constFirst().bodyObject().value("task_copies"), QJsonValue(3));

    // The task is reset now, so a second stop reports nothing.
    task.service.simulator.clearRequests();
    task.device.stopTask();
    QCOMPARE(task.sent(false).size(), 0);
}

void tst_WorkRecord::withoutCloudClientNothingLeaves()
{
    FinishedTask task;
    QVERIFY(task.setUp());
    // The registered record is kept and put back after setCorvoCloud, so that the missing client
    // is the one thing that differs from a task that would be reported.
    const QJsonObject registered = task.device.deviceRecord();
    task.device.setCorvoCloud(nullptr, QStringLiteral("XY0010"));
    task.device.deviceRecord() = registered;
    task.device.device_task_record_to_cloud();
    QCOMPARE(task.sent(false).size(), 0);
}

QTEST_MAIN(tst_WorkRecord)
#include "tst_workrecord.moc"
