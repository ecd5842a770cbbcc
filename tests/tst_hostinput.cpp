// SPDX-License-Identifier: LGPL-3.0-or-later
// Values of every kind a host may hand over, in every record of the model device object:
// the records' commands, reply decoding and editors must give defined results.
#include "../fuzz/codecharness.h"
#include "../fuzz/hostinputharness.h"
#include "registry_p.h"
#include "testsupport.h"

#include <QtCore/QJsonObject>
#include <QtTest/QtTest>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <limits>

// Runs one test body per data row, and each row supplies one QVariant. The body makes a fresh
// model device and walks its registry into a flat list of records. It first drives commands and
// decoding on that list, putting the host's value back after each record, and then builds editors
// over the same records. The order matters, because the editor half expects the records to hold
// the row's value again.
class tst_HostInput : public QObject
{
    Q_OBJECT
private slots:
    void everyRecord_data();
    void everyRecord();
};

// Every record of a registry, group members included, each once, with its key.
static void collectRecords(QObject *owner, QList<QPair<QByteArray, ZelDeviceProperty *>> &records)
{
    // Walks depth first: a record is itself an owner whose dynamic properties may name further
    // records. These two keys are skipped before the lookup, so their values are never taken for
    // records.
    for (const QByteArray &name : owner->dynamicPropertyNames()) {
        if (name == "WIDGET" || name == "UI_CTRL")
            continue;
        ZelDeviceProperty *record = ZelRegistry::lookupProperty(owner, name.constData());
        if (!record)
            continue;
        bool known = false;
        // Compared by pointer, not by key, so a record that hangs on both the device and a group
        // is listed once, under the key met first.
        for (const auto &entry : qAsConst(records))
            known = known || entry.second == record;
        if (known)
            continue;
        // Appended before descending, so a member that points back to its group is already known
        // and the recursion ends.
        records.append({name, record});
        collectRecords(record, records);
    }
}

void tst_HostInput::everyRecord_data()
{
    QTest::addColumn<QVariant>("value");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("int") << QVariant(7);
    QTest::newRow("negative int") << QVariant(-5);
    QTest::newRow("int minimum") << QVariant(std::numeric_limits<int>::min());
    // Above the int maximum of 2147483647 but within 32 unsigned bits, so a plain conversion to
    // int cannot hold it.
    QTest::newRow("uint above int") << QVariant(4000000000u);
    QTest::newRow("double") << QVariant(2.5);
    QTest::newRow("huge double") << QVariant(1e300);
    QTest::newRow("negative huge double") << QVariant(-1e300);
    QTest::newRow("NaN") << QVariant(std::numeric_limits<double>::quiet_NaN());
    QTest::newRow("inf") << QVariant(inf);
    QTest::newRow("-inf") << QVariant(-inf);
    // 2 to the power 40, 1099511627776, which fits neither int nor uint.
    QTest::newRow("64-bit number") << QVariant(qlonglong(1) << 40);
    QTest::newRow("string") << QVariant(QStringLiteral("abc"));
    QTest::newRow("numeric string") << QVariant(QStringLiteral("123"));
    QTest::newRow("non-Latin string") << QVariant(QStringLiteral("刀压;\x02\x03"));
    QTest::newRow("empty string") << QVariant(QString());
    QTest::newRow("bool") << QVariant(true);
    QTest::newRow("string list") << QVariant(QStringList{QStringLiteral("SP1_SPEED"), QStringLiteral("NOPE")});
    QTest::newRow("JSON object") << QVariant(QJsonObject{{QStringLiteral("id"), 3}});
    QTest::newRow("date-time") << QVariant(QDateTime::currentDateTime());
    QTest::newRow("bytes") << QVariant(QByteArray("\x02\x03;", 3));
    QTest::newRow("invalid") << QVariant();
}

void tst_HostInput::everyRecord()
{
    QFETCH(QVariant, value);
    QScopedPointer<ZelCommonInterface> device(ZelTest::newModelDevice());
    QVERIFY(device);
    QList<QPair<QByteArray, ZelDeviceProperty *>> records;
    collectRecords(device.data(), records);
    // With an empty list the loops below would pass without checking anything.
    QVERIFY(!records.isEmpty());

    // Commands and reply decoding, on every record holding the host's value.
    for (const auto &entry : qAsConst(records)) {
        ZelDeviceProperty *record = entry.second;
        const QByteArray key = entry.first;
        record->setValue(value);
        const QByteArray type = ZelFuzz::frameType(record->cmd_type());
        for (const QByteArray &frame : {record->get_cmd_bytes(), record->set_cmd_bytes()}) {
            // An empty frame means the record has no such command, which is allowed; only frames
            // that exist are checked for form.
            if (frame.isEmpty())
                continue;
            const QString fault = ZelFuzz::frameFault(frame, type);
            QVERIFY2(fault.isEmpty(), qPrintable(QString::fromLatin1(key) + QLatin1String(": ") + fault));
        }
        // Taken from the record after setValue, so the checks compare with what the record really
        // held before the reply.
        const QVariant before = record->value();
        record->set_decode(QStringLiteral("12"));
        const int kind = before.userType();
        // A number or string may take the reply but must keep its type: a record holding the
        // double 2.5 must still hold a double after "12". Other kinds, such as a string list or an
        // invalid value, must come through unchanged.
        if (kind == QMetaType::Int || kind == QMetaType::UInt || kind == QMetaType::Double
            || kind == QMetaType::QString)
            QVERIFY2(record->value().userType() == kind, key.constData());
        else
            QVERIFY2(ZelFuzz::sameValue(record->value(), before), key.constData());
        // No result is checked here; the call only has to return. The next line then undoes
        // whatever the reply stored.
        record->set_decode(QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("x")});
        record->setValue(value);
    }

    // Editors of everything the host shows, filled from and read back into those values.
    QWidget window;
    // The window owns this layout. As the window is declared after the device, it is destroyed
    // first, along with its child widgets, while the records still exist.
    new QVBoxLayout(&window);
    for (const QString &key : device->userProperty() + device->sysProperty()) {
        if (ZelDeviceProperty *record = device->property_ptr(key.toLatin1().constData()))
            record->create_ui_ctrl(&window, key, true);
    }
    // Called on records without an editor too, so both transfer calls must cope with that case.
    for (const auto &entry : qAsConst(records))
        entry.second->to_ui_ctrl();
    for (const auto &entry : qAsConst(records)) {
        ZelDeviceProperty *record = entry.second;
        // Saved before the read back, which may write to the record.
        const QVariant shown = record->value();
        record->from_ui_ctrl();
        if (!record->property("UI_CTRL").isValid())
            continue;
        const QString fault = ZelFuzz::readBackFault(record, shown);
        QVERIFY2(fault.isEmpty(),
                 qPrintable(QString::fromLatin1(entry.first) + QLatin1String(": ") + fault));
    }
}

// With Qt Widgets linked this macro creates a QApplication, which must exist before a QWidget is
// built.
QTEST_MAIN(tst_HostInput)
#include "tst_hostinput.moc"
