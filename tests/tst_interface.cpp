// SPDX-License-Identifier: LGPL-3.0-or-later
#include "tcplink_p.h"
#include "usblink_p.h"
#include "registry_p.h"
#include "testsupport.h"

#include <QtTest/QtTest>

using Status = ZelDeviceInterface::ZelDeviceStatus;
using Type = ZelDeviceInterface::ZelDeviceCMDType;

namespace {

// Opens the protected parts of the common class that the dispatcher builds on.
class OpenDevice : public ZelCommonInterface
{
public:
    using ZelCommonInterface::firstRecordFor;
    // Republished because device_timer is not public in the base; a new object must not have it
    // running.
    bool timerActive() const { return device_timer.isActive(); }
    bool hasTransports() const
    {
        // The two links are dereferenced unchecked, so they must exist from construction on, even
        // while they hold no transport or socket.
        return m_usbLink->transport() || m_tcpLink->socket() || web_socket;
    }
};

// The record has no parent. Register it on a device object, which deletes it on destruction, or
// delete it in the test. The last argument is the stored value, not part of the command code.
ZelDeviceProperty *newRecord(Type type, int getCmd, int setCmd, const QVariant &value = 0)
{
    auto *record = new ZelDeviceProperty();
    record->init(value, QString(), QString(), getCmd, setCmd, 1, type, {});
    return record;
}

} // namespace

// The class has no data members, and its slots build their own device objects, so no registry
// state passes from one test to the next. Slots ending in _data fill the rows for the slot of the
// same name without that ending.
class tst_Interface : public QObject
{
    Q_OBJECT
private slots:
    void plainInterfaceDoesNothing();
    void addressRecords();
    void registryLookup_data();
    void registryLookup();
    void registrationReplaces();
    void destructionDeletesRegisteredRecords_data();
    void destructionDeletesRegisteredRecords();
    void releaseLeavesNoDynamicProperty();
    void freshDeviceObject();
    void commonUserProperty();
    void setPlt_data();
    void setPlt();
    void statusReadBack_data();
    void statusReadBack();
    void buildDate_data();
    void buildDate();
    void languageCode_data();
    void languageCode();
    void firstRecordForCode();
    void firstRecordIndexFollowsRegistry();
};

void tst_Interface::plainInterfaceDoesNothing()
{
    ZelDeviceInterface device;
    QVERIFY(!device.initInstance());
    QVERIFY(!device.connectDevice());
    QCOMPARE(device.icon(), 0);
    QVERIFY(device.userProperty().isEmpty());
    QVERIFY(device.sysProperty().isEmpty());

    // The base lookup finds nothing, so setPlt has nothing to set.
    ZelDeviceProperty *plt = newRecord(Type::PLT, 0, 1, QString());
    // The record really is in the registry, yet property_ptr of the plain interface does not see
    // it. That leaves the value at the empty text after setPlt. The device object still deletes
    // the record at the end.
    ZelRegistry::registerProperty(&device, "TASK_PLT", plt);
    QVERIFY(!device.property_ptr("TASK_PLT"));
    device.setPlt(QStringLiteral("IN;"));
    QCOMPARE(plt->value(), QVariant(QString()));
}

void tst_Interface::addressRecords()
{
    ZelDeviceInterface device;
    device.setIPAddress(QStringLiteral("10.0.0.1"));
    // A QPointer turns null when its object is deleted, which lets the test watch the record's end
    // without touching freed memory.
    QPointer<ZelDeviceProperty> first = ZelRegistry::lookupProperty(&device, "TCP");
    QVERIFY(first);
    device.setIPAddress(QStringLiteral("10.0.0.2"));
    device.setUSBPath(QStringLiteral("/dev/usb/lp0"));

    // TCP was set twice but appears once and still stands before USB: replacing a record keeps its
    // key's place.
    QCOMPARE(device.dynamicPropertyNames(), QList<QByteArray>({"TCP", "USB"}));
    ZelDeviceProperty *tcp = ZelRegistry::lookupProperty(&device, "TCP");
    QCOMPARE(tcp->value(), QVariant(QStringLiteral("10.0.0.2")));
    QCOMPARE(tcp->label(), QStringLiteral("TCP"));
    QVERIFY(!tcp->uint().isNull());
    QCOMPARE(tcp->cmd_type(), ZelDeviceInterface::UnCMD);
    // A record of type UnCMD yields no frame in either direction, so an address never turns into a
    // command.
    QVERIFY(tcp->get_cmd_bytes().isEmpty());
    QVERIFY(tcp->set_cmd_bytes().isEmpty());
    // The replaced address record is released, not leaked, once the event loop turns: a
    // caller still holding it this turn is not left dangling.
    QVERIFY(first);
    QCOMPARE(first->value(), QVariant(QStringLiteral("10.0.0.1")));
    // The test does not return to the event loop here, so pending deferred deletions must be
    // delivered by hand. The null receiver means those of all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);

    ZelDeviceProperty *usb = ZelRegistry::lookupProperty(&device, "USB");
    QCOMPARE(usb->value(), QVariant(QStringLiteral("/dev/usb/lp0")));
    QCOMPARE(usb->label(), QStringLiteral("USB"));
}

void tst_Interface::registryLookup_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("found");

    QTest::newRow("registered") << QByteArray("FEED_SPEED") << true;
    QTest::newRow("other case") << QByteArray("feed_speed") << false;
    QTest::newRow("missing") << QByteArray("NOPE") << false;
    QTest::newRow("null pointer") << QByteArray("NULL_POINTER") << false;
    QTest::newRow("plain number") << QByteArray("NUMBER") << false;
    // The text stored under this key is itself a registered key, but a lookup does not follow it.
    QTest::newRow("text") << QByteArray("TEXT") << false;
    QTest::newRow("removed") << QByteArray("REMOVED") << false;
}

void tst_Interface::registryLookup()
{
    QFETCH(QByteArray, key);
    QFETCH(bool, found);

    ZelCommonInterface device;
    ZelDeviceProperty *record = newRecord(Type::CMD, 138, 138);
    ZelRegistry::registerProperty(&device, "FEED_SPEED", record);
    // The key exists but holds a null pointer, so finding the property is not enough for finding a
    // record.
    ZelRegistry::registerProperty(&device, "NULL_POINTER", nullptr);
    device.setProperty("NUMBER", 31);
    device.setProperty("TEXT", QStringLiteral("FEED_SPEED"));
    ZelRegistry::registerProperty(&device, "REMOVED", newRecord(Type::CMD, 1, 1));
    // The record is fetched through its key, so it must be deleted before the key goes. Until the
    // next line removes the property, the key holds a dangling pointer and must not be looked up.
    // Setting an invalid QVariant is how Qt removes a dynamic property.
    delete device.property_ptr("REMOVED");
    device.setProperty("REMOVED", QVariant());

    // Records are stored as untyped void pointers, which is what sets them apart from the plain
    // number and text above.
    QCOMPARE(device.property("FEED_SPEED").userType(), int(QMetaType::VoidStar));
    // Both ways in, the device's own lookup and the registry's, must agree on each row.
    QCOMPARE(device.property_ptr(key.constData()), found ? record : nullptr);
    QCOMPARE(ZelRegistry::lookupProperty(&device, key.constData()),
             found ? record : nullptr);
}

void tst_Interface::registrationReplaces()
{
    ZelCommonInterface device;
    ZelDeviceProperty *first = newRecord(Type::CMD, 1, 1);
    ZelDeviceProperty *second = newRecord(Type::CMD, 2, 2);
    ZelRegistry::registerProperty(&device, "A", first);
    ZelRegistry::registerProperty(&device, "B", newRecord(Type::CMD, 3, 3));
    // Registering under a used key swaps the pointer and leaves the old record alive, unlike the
    // address records, which are released when replaced. The old record then belongs to the
    // caller.
    ZelRegistry::registerProperty(&device, "A", second);
    QCOMPARE(device.property_ptr("A"), second);
    QCOMPARE(device.dynamicPropertyNames(), QList<QByteArray>({"A", "B"}));
    // A record replaced by the catalogue is not deleted: a group may still hold it.
    delete first;
}

void tst_Interface::destructionDeletesRegisteredRecords_data()
{
    QTest::addColumn<bool>("common");
    QTest::newRow("plain interface") << false;
    QTest::newRow("common device") << true;
}

void tst_Interface::destructionDeletesRegisteredRecords()
{
    QFETCH(bool, common);

    // Ownership must hold for the base class as well as for the derived one, so the same body runs
    // on both through a base pointer.
    QScopedPointer<ZelDeviceInterface> device(common ? new ZelCommonInterface
                                                     : new ZelDeviceInterface);
    QList<QPointer<ZelDeviceProperty>> registered;
    int destroyed = 0;
    for (const char *key : {"A", "B", "GROUP"}) {
        ZelDeviceProperty *record = newRecord(Type::CMD, 1, 1);
        // Counts real destructions. A QPointer alone would show that a record is gone, but not how
        // many records went in total.
        connect(record, &QObject::destroyed, this, [&destroyed] { ++destroyed; });
        ZelRegistry::registerProperty(device.data(), key, record);
        registered << record;
    }
    // A member hangs on its group as well; it is still deleted once.
    ZelRegistry::registerProperty(registered.last(), "A", registered.first());
    // Not registered: a record the device object does not own.
    ZelDeviceProperty stranger;
    // The stranger dies at the end of the scope and raises the counter once more. That is after
    // the check, and the counter, declared earlier, is still alive then.
    connect(&stranger, &QObject::destroyed, this, [&destroyed] { ++destroyed; });
    // Plain values among the records: the release must step over them and not treat them as
    // pointers.
    device->setProperty("NUMBER", 7);
    device->setProperty("NOTE", QStringLiteral("x"));

    device.reset();
    // A, B and GROUP make three. A second deletion of A through its group, or a deletion of the
    // stranger, would break the count.
    QCOMPARE(destroyed, 3);
    for (const QPointer<ZelDeviceProperty> &record : registered)
        QVERIFY(!record);
}

void tst_Interface::releaseLeavesNoDynamicProperty()
{
    QObject owner;
    QPointer<ZelDeviceProperty> record = newRecord(Type::CMD, 1, 1);
    ZelRegistry::registerProperty(&owner, "A", record);
    // Registered twice by mistake: deleted once, both keys removed.
    ZelRegistry::registerProperty(&owner, "B", record);
    // Not a record, but the release clears it too: afterwards the owner has no dynamic property
    // left.
    owner.setProperty("NUMBER", 7);
    ZelRegistry::releaseRegistry(&owner);
    QVERIFY(!record);
    QVERIFY(owner.dynamicPropertyNames().isEmpty());
}

// Construction alone registers no records, opens no transport, starts no timer and leaves no bytes
// waiting.
void tst_Interface::freshDeviceObject()
{
    OpenDevice device;
    QVERIFY(device.dynamicPropertyNames().isEmpty());
    QVERIFY(!device.hasTransports());
    QVERIFY(!device.timerActive());
    QCOMPARE(device.pendingBytes(), 0);
    QCOMPARE(device.icon(), 0);
    QVERIFY(device.sysProperty().isEmpty());
    QVERIFY(!device.parent());
}

void tst_Interface::commonUserProperty()
{
    ZelCommonInterface device;
    // The list is fixed and does not depend on the registry: this object holds no records at all.
    // A caller must therefore expect property_ptr to return null for a listed key.
    QCOMPARE(device.userProperty(),
             QStringList({"WORK_MODE", "SPEED", "PRESSURE", "CAMERA_OFFSET", "SP1", "SP2"}));
}

void tst_Interface::setPlt_data()
{
    QTest::addColumn<bool>("withPplt");
    QTest::addColumn<bool>("withPlt");

    QTest::newRow("both: TASK_PPLT wins") << true << true;
    QTest::newRow("only TASK_PLT") << false << true;
    QTest::newRow("only TASK_PPLT") << true << false;
    QTest::newRow("neither") << false << false;
}

// At most one record takes the job. With both registered, TASK_PPLT gets the text, while TASK_PLT
// stays empty and sends no valueChanged; with neither, nothing changes.
void tst_Interface::setPlt()
{
    QFETCH(bool, withPplt);
    QFETCH(bool, withPlt);

    ZelCommonInterface device;
    ZelDeviceProperty *pplt = newRecord(Type::PPLT, 0, 1, QString());
    ZelDeviceProperty *plt = newRecord(Type::PLT, 0, 1, QString());
    // A registered record is deleted by the device, an unregistered one by these holders. Each
    // holder is null when the device owns the record, so nothing is deleted twice.
    QScopedPointer<ZelDeviceProperty> unusedPplt(withPplt ? nullptr : pplt);
    QScopedPointer<ZelDeviceProperty> unusedPlt(withPlt ? nullptr : plt);
    if (withPplt)
        ZelRegistry::registerProperty(&device, "TASK_PPLT", pplt);
    if (withPlt)
        ZelRegistry::registerProperty(&device, "TASK_PLT", plt);
    QSignalSpy pltChanged(plt, &ZelDeviceProperty::valueChanged);
    // An invalid spy would count 0 for ever and let the rows that expect no signal pass wrongly.
    QVERIFY(pltChanged.isValid());

    device.setPlt(QStringLiteral("IN;PU0,0;"));
    const QVariant job(QStringLiteral("IN;PU0,0;"));
    QCOMPARE(pplt->value(), withPplt ? job : QVariant(QString()));
    QCOMPARE(plt->value(), withPlt && !withPplt ? job : QVariant(QString()));
    QCOMPARE(pltChanged.count(), withPlt && !withPplt ? 1 : 0);
}

void tst_Interface::statusReadBack_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<Status>("status");

    QTest::newRow("int 2") << QVariant(2) << Status::Working;
    QTest::newRow("unsigned 3") << QVariant(3u) << Status::Pause;
    QTest::newRow("double 1") << QVariant(1.0) << Status::Idle;
    QTest::newRow("enum") << QVariant::fromValue(Status::Error) << Status::Error;
    // Text that reads as a number converts like the number, so "4" gives Warning, while "up" in
    // the next row cannot convert and falls back to DisConnected.
    QTest::newRow("text number") << QVariant(QStringLiteral("4")) << Status::Warning;
    QTest::newRow("text") << QVariant(QStringLiteral("up")) << Status::DisConnected;
    QTest::newRow("invalid") << QVariant() << Status::DisConnected;
    // A number beyond the named states is kept as it is, neither clamped nor turned into
    // DisConnected.
    QTest::newRow("above 5") << QVariant(9) << static_cast<Status>(9);
}

void tst_Interface::statusReadBack()
{
    QFETCH(QVariant, stored);
    QFETCH(Status, status);
    QCOMPARE(ZelDeviceInterface::toStatus(stored), status);
    // Qt Test compares C strings by content. The type must be registered under its full scoped
    // name, not a short alias.
    QCOMPARE(QVariant::fromValue(status).typeName(), "ZelDeviceInterface::ZelDeviceStatus");
}

void tst_Interface::buildDate_data()
{
    QTest::addColumn<QString>("compilerDate");
    QTest::addColumn<QString>("expected");

    QTest::newRow("two-digit day") << "Jun 27 2025"
                                   << "2025 - 06 - 27";
    // The compiler pads a one-digit day with a space, hence the two spaces; the result must have a
    // zero there, 07.
    QTest::newRow("one-digit day") << "Jun  7 2025"
                                   << "2025 - 06 - 07";
    QTest::newRow("January first") << "Jan  1 2026"
                                   << "2026 - 01 - 01";
    QTest::newRow("December") << "Dec 31 2024"
                              << "2024 - 12 - 31";
}

void tst_Interface::buildDate()
{
    QFETCH(QString, compilerDate);
    QFETCH(QString, expected);

    QCOMPARE(ZelDeviceInterface::formatBuildDate(compilerDate), expected);
    // The real build date changes with each build, so only its form can be checked: four, two and
    // two digits, separated by spaced hyphens.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4} - \\d{2} - \\d{2}$"))
                .match(ZelDeviceInterface::buildDate())
                .hasMatch());
}

void tst_Interface::languageCode_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("code");

    QTest::newRow("ja_JP") << "ja_JP"
                           << "ja_JP";
    // Chinese (China) gives an empty code, not the English fallback.
    QTest::newRow("zh_CN") << "zh_CN"
                           << "";
    QTest::newRow("en_GB") << "en_GB"
                           << "en_US";
    QTest::newRow("de_DE") << "de_DE"
                           << "en_US";
    // The language part alone does not decide: zh_TW takes the fallback although zh_CN does not.
    QTest::newRow("zh_TW") << "zh_TW"
                           << "en_US";
    QTest::newRow("C") << "C"
                       << "en_US";
}

void tst_Interface::languageCode()
{
    QFETCH(QString, locale);
    QFETCH(QString, code);

    QCOMPARE(ZelCommonInterface::languageFor(locale), code);
    ZelCommonInterface device;
    // The system locale differs between machines, so the expected code is computed from it instead
    // of being written down.
    QCOMPARE(device.languageCode(), ZelCommonInterface::languageFor(QLocale::system().name()));
}

void tst_Interface::firstRecordForCode()
{
    OpenDevice device;
    ZelDeviceProperty *feed = newRecord(Type::CMD, 138, 138);
    ZelDeviceProperty *workMode = newRecord(Type::CMD, 27, 27);
    ZelDeviceProperty *stop = newRecord(Type::CMD, 125, 125);
    // Shares code 125 with stop and differs only in its stored value, 1. A lookup by code cannot
    // tell the two apart, so registration order decides.
    ZelDeviceProperty *pause = newRecord(Type::CMD, 125, 125, 1);
    ZelDeviceProperty *heartbeat = newRecord(Type::CCMD, 1010, 1010);
    ZelDeviceProperty *group = newRecord(Type::CCMD, 16, 15);
    ZelDeviceProperty *num = newRecord(Type::NUM, 1, 1);
    ZelDeviceProperty *tool = newRecord(Type::CMD, 1, 1);
    int index = 0;
    // The keys become K0 to K7 in list order, which puts stop (K2) ahead of pause (K3).
    for (ZelDeviceProperty *record : {feed, workMode, stop, pause, heartbeat, group, num, tool})
        ZelRegistry::registerProperty(&device, QByteArray::number(index++).prepend('K'),
                                             record);

    QCOMPARE(device.firstRecordFor(Type::CMD, 138), feed);
    QCOMPARE(device.firstRecordFor(Type::CMD, 125), stop);
    // This record reads with 16 and writes with 15, and either code must lead to it.
    QCOMPARE(device.firstRecordFor(Type::CCMD, 16), group);
    QCOMPARE(device.firstRecordFor(Type::CCMD, 15), group);
    // Code 1 is used by a CMD and a NUM record; the type is part of the search, so each is found
    // separately.
    QCOMPARE(device.firstRecordFor(Type::CMD, 1), tool);
    QCOMPARE(device.firstRecordFor(Type::NUM, 1), num);
    // 1010 exists only as CCMD and 138 only as CMD, so asking with the wrong type finds nothing,
    // just like the unknown code 999.
    QCOMPARE(device.firstRecordFor(Type::CMD, 1010), nullptr);
    QCOMPARE(device.firstRecordFor(Type::CCMD, 138), nullptr);
    QCOMPARE(device.firstRecordFor(Type::CMD, 999), nullptr);
}

void tst_Interface::firstRecordIndexFollowsRegistry()
{
    OpenDevice device;
    ZelDeviceProperty *first = newRecord(Type::CMD, 11, 11);
    ZelDeviceProperty *second = newRecord(Type::CMD, 11, 11);
    ZelRegistry::registerProperty(&device, "A", first);
    QCOMPARE(device.firstRecordFor(Type::CMD, 11), first);

    ZelRegistry::registerProperty(&device, "B", second);
    // A later record with the same code does not take over from the earlier one.
    QCOMPARE(device.firstRecordFor(Type::CMD, 11), first);

    // Removing the first hands the code to the next one in order.
    device.setProperty("A", QVariant());
    delete first;
    QCOMPARE(device.firstRecordFor(Type::CMD, 11), second);

    // A replacement keeps its key's place in the order.
    ZelDeviceProperty *third = newRecord(Type::CMD, 11, 11);
    // A was removed, not replaced, so it comes back at the end. The order is now B, A, and the
    // record under B stays first.
    ZelRegistry::registerProperty(&device, "A", third);
    QCOMPARE(device.firstRecordFor(Type::CMD, 11), second);
    ZelDeviceProperty *replacement = newRecord(Type::CMD, 11, 11);
    ZelRegistry::registerProperty(&device, "B", replacement);
    // Replacing does not delete the old record, so the test does. The lookup that follows must
    // return the new record under B, still ahead of the one under A, and not a remembered pointer
    // to the deleted one.
    delete second;
    QCOMPARE(device.firstRecordFor(Type::CMD, 11), replacement);
}

QTEST_MAIN(tst_Interface)
#include "tst_interface.moc"
