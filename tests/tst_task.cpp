// SPDX-License-Identifier: LGPL-3.0-or-later
#include "linkfixture.h"
#include "testsupport.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtTest/QtTest>

using ZelTest::frame;

namespace {

// The records task control uses, with the catalogue's codes.
void addTaskRecords(ZelDeviceInterface *device)
{
    using ZelTest::addRecord;
    // The codes and values here resurface in the expected frames: QRCODE_COPIES with code 54 and
    // value 4 gives "CCMD;54,4;", and TASK_COPIES with value 3 gives "CMD;NUM:3;". Changing a
    // record means changing the rows that expect it.
    addRecord(device, "TASK_MODE", 0, 0, 0, 0, ZelDeviceInterface::UnCMD);
    addRecord(device, "QRCODE_COPIES", 4, 54, 54, 1, ZelDeviceInterface::CCMD);
    addRecord(device, "TASK_COPIES", 3, 1, 1, 1, ZelDeviceInterface::NUM);
    addRecord(device, "TASK_PLT", QStringLiteral("IN;PD1,1;"), 1, 1, 1, ZelDeviceInterface::PLT);
    // Both move records start at 7, a value no row of move_data() expects, so a frame sent without
    // move() storing a new value would fail the comparison.
    addRecord(device, "MOVE_X", 7, 82, 82, 1, ZelDeviceInterface::CMD);
    addRecord(device, "MOVE_Y", 7, 83, 83, 1, ZelDeviceInterface::CMD);
}

// The progress in "TASK", or -1 while no report has arrived.
int percentOf(ZelDeviceInterface *device)
{
    const ZelDeviceProperty *task = device->property_ptr("TASK");
    // A "TASK" object without a numeric "Percent" also yields -1, so a real 0 percent stays
    // distinguishable.
    return task ? task->value().toJsonObject().value("Percent").toInt(-1) : -1;
}

// Accepts a time up to five seconds off in either direction. The validity check comes first, so
// the null time that stopTask() leaves behind never counts as now.
bool isNow(const QVariant &value)
{
    const QDateTime time = value.toDateTime();
    return time.isValid() && qAbs(time.secsTo(QDateTime::currentDateTime())) <= 5;
}

// Connects device to peer over loopback TCP; true once both ends see the link up.
bool linkTo(ZelCommonInterface *device, const ZelTest::FakePeer &peer)
{
    device->property_ptr("TCP_PORT")->setValue(int(peer.port()));
    device->setIPAddress(QStringLiteral("127.0.0.1"));
    // A failed connectDevice() returns false at once. Otherwise qWaitFor() keeps the event loop
    // running, which both socket ends need to make progress, and gives up with false after ten
    // seconds.
    return device->connectDevice() && QTest::qWaitFor([&] {
               return peer.hasLink() && device->property_ptr("STATUS")->value().toInt() == 2;
           }, 10000);
}

} // namespace

// Most tests call a CapturingDevice directly and compare the frames collected in its "sent" list;
// jobEndToEnd() and linkDroppedMidJob() use a model device linked to a FakePeer. Qt Test runs
// initTestCase() first and calls each test once per row of the _data slot bearing its name.
class tst_Task : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void startFrames_data();
    void startFrames();
    void startTimeReused();
    void stopResets();
    void stopWithoutTask();
    void move_data();
    void move();
    void jobEndToEnd();
    void linkDroppedMidJob();
};

void tst_Task::initTestCase()
{
    // QSignalSpy can record the first argument of message() only if its type is known to the
    // meta-type system.
    qRegisterMetaType<ZelDeviceInterface::ZelDeviceMessage>();
}

void tst_Task::startFrames_data()
{
    QTest::addColumn<QVariant>("mode");
    QTest::addColumn<QByteArrayList>("missing");
    QTest::addColumn<bool>("withPplt"); // the job text record of command family 437
    QTest::addColumn<QByteArrayList>("frames");
    // Whether "TASK_START_TIME" exists after startTask(), which is separate from whether frames
    // went out.
    QTest::addColumn<bool>("started");
    const QByteArray copies = frame("CMD;NUM:3;");
    const QByteArray plt = frame("PLT;IN;PD1,1;");
    const QByteArray pplt = frame("PPLT;IN;PD2,2;");
    QTest::newRow("file job") << QVariant(0) << QByteArrayList() << false
                              << QByteArrayList{copies, plt} << true;
    QTest::newRow("no TASK_MODE is a file job") << QVariant() << QByteArrayList{"TASK_MODE"}
                                                << false << QByteArrayList{copies, plt} << true;
    QTest::newRow("QR job") << QVariant(1) << QByteArrayList() << false
                            << QByteArrayList{frame("CCMD;54,4;")} << true;
    // Mode 2 produces no frame, yet the start time is still recorded.
    QTest::newRow("other kind sends nothing")
        << QVariant(2) << QByteArrayList() << false << QByteArrayList() << true;
    // The copies frame goes out before the job text is looked up, so one frame is sent although
    // the start fails and no time is recorded.
    QTest::newRow("no TASK_PLT") << QVariant(0) << QByteArrayList{"TASK_PLT"} << false
                                 << QByteArrayList{copies} << false;
    // The copies come first: without them the job text is not sent either, even though TASK_PLT is
    // present.
    QTest::newRow("no TASK_COPIES")
        << QVariant(0) << QByteArrayList{"TASK_COPIES"} << false << QByteArrayList() << false;
    QTest::newRow("no QRCODE_COPIES")
        << QVariant(1) << QByteArrayList{"QRCODE_COPIES"} << false << QByteArrayList() << false;
    QTest::newRow("family 437: the job text from TASK_PPLT")
        << QVariant(0) << QByteArrayList{"TASK_PLT"} << true << QByteArrayList{copies, pplt}
        << true;
    QTest::newRow("TASK_PPLT beside TASK_PLT: the one setPlt fills")
        << QVariant(0) << QByteArrayList() << true << QByteArrayList{copies, pplt} << true;
}

void tst_Task::startFrames()
{
    QFETCH(QVariant, mode);
    QFETCH(QByteArrayList, missing);
    QFETCH(bool, withPplt);
    QFETCH(QByteArrayList, frames);
    QFETCH(bool, started);
    ZelTest::CapturingDevice device;
    addTaskRecords(&device);
    if (withPplt)
        ZelTest::addRecord(&device, "TASK_PPLT", QStringLiteral("IN;PD2,2;"), 0, 1, 1,
                           ZelDeviceInterface::PPLT);
    if (mode.isValid())
        device.property_ptr("TASK_MODE")->setValue(mode);
    // Removal comes after the mode is set, since a row may remove TASK_MODE itself.
    for (const QByteArray &key : missing)
        ZelTest::removeRecord(&device, key.constData());

    device.startTask();
    QCOMPARE(device.sent, frames);
    // addTaskRecords() does not add this record, so finding it here shows that startTask() created
    // it.
    ZelDeviceProperty *start = device.property_ptr("TASK_START_TIME");
    QCOMPARE(bool(start), started);
    if (start) {
        QVERIFY(isNow(start->value()));
        QCOMPARE(start->label(), QString());
        QCOMPARE(start->cmd_type(), ZelDeviceInterface::UnCMD);
        QVERIFY(start->dynamicPropertyNames().isEmpty());
    }
}

void tst_Task::startTimeReused()
{
    ZelTest::CapturingDevice device;
    addTaskRecords(&device);
    device.startTask();
    ZelDeviceProperty *start = device.property_ptr("TASK_START_TIME");
    // Ten minutes back is far outside the window of isNow(), so the last check passes only if the
    // second start writes a fresh time.
    start->setValue(QDateTime::currentDateTime().addSecs(-600));
    device.startTask();
    // The same object must survive a restart, or pointers and signal connections a host holds to
    // it would go stale.
    QCOMPARE(device.property_ptr("TASK_START_TIME"), start);
    QVERIFY(isNow(start->value()));
}

void tst_Task::stopResets()
{
    ZelTest::CapturingDevice device;
    addTaskRecords(&device);
    device.startTask();
    device.sent.clear();
    // This report creates "TASK" with 40 percent, so the 100 expected below can only come from
    // stopTask().
    device.decode_cmd(QString::fromUtf8(frame("CCMD;66,1,job.plt,2,1,40,0,0,0;")));
    QJsonObject task = device.property_ptr("TASK")->value().toJsonObject();
    // A key the reset does not know must come through unchanged.
    task.insert("Extra", 5);
    device.property_ptr("TASK")->setValue(task);

    device.stopTask();
    QVERIFY(device.sent.isEmpty());
    const QVariant start = device.property_ptr("TASK_START_TIME")->value();
    QVERIFY(start.toDateTime().isNull());
    const QJsonObject expected{{"Status", 0}, {"FileName", ""}, {"TaskCopies", 0},
                               {"Finished", 0}, {"Percent", 100}, {"Extra", 5}};
    QCOMPARE(device.property_ptr("TASK")->value().toJsonObject(), expected);
}

void tst_Task::stopWithoutTask()
{
    ZelTest::CapturingDevice device;
    addTaskRecords(&device);
    // Neither "TASK" nor "TASK_START_TIME" exists yet; stopping must cope with that and must not
    // create a task record.
    device.stopTask();
    QVERIFY(!device.property_ptr("TASK"));
    device.startTask();
    device.stopTask();
    QVERIFY(device.property_ptr("TASK_START_TIME")->value().toDateTime().isNull());
    QVERIFY(!device.property_ptr("TASK"));
}

void tst_Task::move_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<QByteArrayList>("frames");
    // The first argument drives MOVE_Y (83) and is sent first, the second drives MOVE_X (82). A
    // negative value becomes 100, a positive one 32868 and zero stays 0, so -5 and 7 give
    // SET83:100, then SET82:32868.
    QTest::newRow("back and forth") << -5 << 7
                                    << QByteArrayList{frame("CMD;SET83:100;"),
                                                      frame("CMD;SET82:32868;")};
    QTest::newRow("hold still") << 0 << 0
                                << QByteArrayList{frame("CMD;SET83:0;"), frame("CMD;SET82:0;")};
    QTest::newRow("size does not matter") << INT_MAX << INT_MIN
                                          << QByteArrayList{frame("CMD;SET83:32868;"),
                                                            frame("CMD;SET82:100;")};
}

void tst_Task::move()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(QByteArrayList, frames);
    ZelTest::CapturingDevice device;
    addTaskRecords(&device);
    device.move(first, second);
    QCOMPARE(device.sent, frames);

    // Without MOVE_Y the other axis must still be sent. MOVE_X already holds the same value from
    // the first call, so this also shows that an unchanged value goes out again.
    ZelTest::removeRecord(&device, "MOVE_Y");
    device.sent.clear();
    device.move(first, second);
    QCOMPARE(device.sent, QByteArrayList{frames.last()});
}

void tst_Task::jobEndToEnd()
{
    ZelTest::FakePeer peer;
    QVERIFY(peer.listen());
    QScopedPointer<ZelCommonInterface> device(ZelTest::newModelDevice());
    QVERIFY(device);
    QVERIFY(linkTo(device.data(), peer));
    // Heartbeat traffic would break the exact byte comparison below, so it is switched off before
    // the buffer is cleared.
    device->heartbeat_switch(false);
    peer.received.clear();

    device->property_ptr("TASK_COPIES")->setValue(2);
    device->setPlt(QStringLiteral("IN;PU0,0;PD500,0;"));
    device->startTask();
    const QByteArray expected = frame("CMD;NUM:2;") + frame("PLT;IN;PU0,0;PD500,0;");
    // TCP may deliver the two frames in pieces, so the accumulated bytes are compared until they
    // match.
    QTRY_COMPARE_WITH_TIMEOUT(peer.received, expected, 10000);

    QSignalSpy spy(device.data(), &ZelDeviceInterface::message);
    for (const QByteArray percent : {"0", "50", "100"})
        peer.send(frame("CCMD;66,1,job,2,1," + percent + ",0,0,0;"));
    // 100 is the last report sent, so once it shows, all three have been handled and the message
    // count is final.
    QTRY_COMPARE_WITH_TIMEOUT(percentOf(device.data()), 100, 10000);
    QCOMPARE(spy.count(), 3);

    device->stopTask();
    QCOMPARE(device->property_ptr("TASK")->value().toJsonObject().value("Status").toInt(), 0);
    QVERIFY(device->property_ptr("TASK_START_TIME")->value().toDateTime().isNull());
}

void tst_Task::linkDroppedMidJob()
{
    ZelTest::FakePeer peer;
    QVERIFY(peer.listen());
    QScopedPointer<ZelCommonInterface> device(ZelTest::newModelDevice());
    QVERIFY(device);
    QVERIFY(linkTo(device.data(), peer));
    device->startTask();
    QSignalSpy spy(device.data(), &ZelDeviceInterface::message);
    peer.send(frame("CCMD;66,1,job,1,0,40,0,0,0;"));
    // The report must be handled before the link drops; this fixes the order of the two messages
    // and makes 40 the last known progress.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
    peer.drop();
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 10000);
    QCOMPARE(spy.at(1).at(1).toString(), QStringLiteral("TCP DISCONNECTED."));
    QCOMPARE(device->property_ptr("STATUS")->value().toInt(), 0);
    // The task keeps its last progress; the host decides what to do with the job.
    QCOMPARE(percentOf(device.data()), 40);
}

QTEST_MAIN(tst_Task)
#include "tst_task.moc"
