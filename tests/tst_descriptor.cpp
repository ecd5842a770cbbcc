// SPDX-License-Identifier: LGPL-3.0-or-later
// The widget-free reading of a record's descriptor that tools share with the editor binding.
#include <ZelDevice/zeldevicedescriptor.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QJsonObject>
#include <QtTest/QtTest>

#include <cmath>
#include <limits>

// Checks how a record's WIDGET object turns into rules for converting and accepting numbers. The
// test rows put a QJsonObject on a ZelDeviceProperty, build a ZelDeviceDescriptor from that record
// and compare what it returns. Conversion divides an editor entry by the factor, and the result
// must then fit the record's stored type. An invalid QVariant stands for a refused number, so the
// tests compare validity before type and value. The last test reads a group record and checks
// which of its properties count as members.
class tst_Descriptor : public QObject
{
    Q_OBJECT
private slots:
    void factor_data();
    void factor();
    void fitToType_data();
    void fitToType();
    void toDeviceValue_data();
    void toDeviceValue();
    void fitDeviceValue_data();
    void fitDeviceValue();
    void membersLeaveOutDescriptorAndEditor();
};

void tst_Descriptor::factor_data()
{
    QTest::addColumn<QJsonObject>("descriptor");
    QTest::addColumn<double>("factor");
    QTest::newRow("given") << QJsonObject{{"factor", 0.5}} << 0.5;
    QTest::newRow("absent") << QJsonObject{} << 1.0;
    // A factor of zero falls back to 1, since toDevice() divides by it.
    QTest::newRow("zero") << QJsonObject{{"factor", 0}} << 1.0;
    // A factor must be a JSON number; the string "2" is not parsed and counts as absent.
    QTest::newRow("text") << QJsonObject{{"factor", "2"}} << 1.0;
}

void tst_Descriptor::factor()
{
    QFETCH(QJsonObject, descriptor);
    QFETCH(double, factor);
    ZelDeviceProperty record;
    record.setProperty("WIDGET", descriptor);
    const ZelDeviceDescriptor d(&record);
    QVERIFY(d.isValid());
    QCOMPARE(d.factor(), factor);
    // The two conversions must undo each other: with factor 0.5, 630 becomes 1260 for the device
    // and 630 again for the editor.
    QCOMPARE(d.toEditor(d.toDevice(630)), 630.0);
}

void tst_Descriptor::fitToType_data()
{
    QTest::addColumn<double>("number");
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("expected"); // invalid: refused
    const int Int = QMetaType::Int, UInt = QMetaType::UInt, LongLong = QMetaType::LongLong,
              ULongLong = QMetaType::ULongLong;
    QTest::newRow("whole into uint") << 1260.0 << UInt << QVariant(1260u);
    // A real fraction is refused, not rounded to 1261.
    QTest::newRow("fraction into uint") << 1260.6 << UInt << QVariant();
    QTest::newRow("negative into uint") << -10.0 << UInt << QVariant();
    // 4294967295 is 2^32 - 1. A double holds it and the next whole number exactly, so this row and
    // the next test both sides of the limit.
    QTest::newRow("uint's largest") << 4294967295.0 << UInt << QVariant(4294967295u);
    QTest::newRow("past uint's largest") << 4294967296.0 << UInt << QVariant();
    QTest::newRow("1e34 into uint") << 1e34 << UInt << QVariant();
    // Binary division may miss 12345 by a tiny amount. Such an error is rounded away, while a
    // fraction as large as 0.6 is refused.
    QTest::newRow("rounding error of a scaled entry")
        << 1.2345 / 0.0001 << UInt << QVariant(12345u);
    // The smallest int is written as a subtraction because 2147483648 does not fit an int, so its
    // negated literal would have a wider type.
    QTest::newRow("int's smallest") << -2147483648.0 << Int << QVariant(-2147483647 - 1);
    QTest::newRow("below int's smallest") << -2147483649.0 << Int << QVariant();
    // The largest qint64 is 2^63 - 1, which a double cannot hold and rounds up to 2^63. A plain
    // "not greater than the largest" test in doubles would therefore let this number through.
    QTest::newRow("2^63 into qint64") << std::ldexp(1.0, 63) << LongLong << QVariant();
    QTest::newRow("2^63 into quint64")
        << std::ldexp(1.0, 63) << ULongLong << QVariant(quint64(1) << 63);
    QTest::newRow("fraction into double") << 0.25 << int(QMetaType::Double) << QVariant(0.25);
    QTest::newRow("infinity into double")
        << std::numeric_limits<double>::infinity() << int(QMetaType::Double) << QVariant();
    QTest::newRow("text is no number type") << 1.0 << int(QMetaType::QString) << QVariant();
}

void tst_Descriptor::fitToType()
{
    QFETCH(double, number);
    QFETCH(int, type);
    QFETCH(QVariant, expected);
    const QVariant fitted = ZelDeviceDescriptor::fitToType(number, type);
    QCOMPARE(fitted.isValid(), expected.isValid());
    if (expected.isValid()) {
        // QVariant comparison converts between number types, so an int 1260 equals a uint 1260.
        // The type needs its own check.
        QCOMPARE(fitted.userType(), type);
        QCOMPARE(fitted, expected);
    }
}

namespace {

// Editors shared by the conversion tables. This one has no factor, so its entries and device
// values are the same numbers.
const QJsonObject angleEditor{{"widget", "QSpinBox"}, {"min", -360}, {"max", 360}};
// Dividing by 0.005 makes the entry range -1000 to 1000 a device range of -200000 to 200000.
const QJsonObject offsetEditor{
    {"widget", "QDoubleSpinBox"}, {"factor", 0.005}, {"min", -1000}, {"max", 1000}};
// 1900 / 3.1666666666666665 gives 600 as the highest device value; a minimum of 0 rules out
// negatives.
const QJsonObject pressureEditor{
    {"widget", "QSpinBox"}, {"factor", 3.1666666666666665}, {"min", 0}, {"max", 1900}};

} // namespace

void tst_Descriptor::toDeviceValue_data()
{
    QTest::addColumn<QJsonObject>("descriptor");
    QTest::addColumn<double>("entry"); // in the editor's units
    QTest::addColumn<int>("type"); // the record's stored type
    QTest::addColumn<QVariant>("expected"); // invalid: refused
    const int UInt = QMetaType::UInt, Double = QMetaType::Double;
    // The record is unsigned, but the editor's minimum is below zero, so a negative entry is
    // returned as an int.
    QTest::newRow("angle -10") << angleEditor << -10.0 << UInt << QVariant(-10);
    QTest::newRow("angle lowest") << angleEditor << -360.0 << UInt << QVariant(-360);
    QTest::newRow("angle highest keeps uint") << angleEditor << 360.0 << UInt << QVariant(360u);
    QTest::newRow("angle below range") << angleEditor << -361.0 << UInt << QVariant();
    QTest::newRow("angle above range") << angleEditor << 361.0 << UInt << QVariant();
    // A QSpinBox entry must be whole in the editor's own units, so -1.5 is refused before any
    // scaling.
    QTest::newRow("angle not whole") << angleEditor << -1.5 << UInt << QVariant();
    QTest::newRow("offset -1.5 mm") << offsetEditor << -1.5 << UInt << QVariant(-300);
    QTest::newRow("offset one step") << offsetEditor << -0.005 << UInt << QVariant(-1);
    QTest::newRow("offset lowest") << offsetEditor << -1000.0 << UInt << QVariant(-200000);
    QTest::newRow("offset highest") << offsetEditor << 1000.0 << UInt << QVariant(200000u);
    QTest::newRow("offset below range") << offsetEditor << -1000.001 << UInt << QVariant();
    // The entry is first cut to three decimals; -1.002 / 0.005 is -200.4, and the nearest device
    // step is -200.
    QTest::newRow("offset at three decimals")
        << offsetEditor << -1.0024 << UInt << QVariant(-200); // the editor keeps -1.002
    QTest::newRow("offset between steps, nearer")
        << offsetEditor << 1.003 << UInt << QVariant(201u); // 200.6 device units
    QTest::newRow("offset in a double record")
        << QJsonObject{{"widget", "QDoubleSpinBox"}, {"min", -1000.0}, {"max", 1000.0}} << -1.5
        << Double << QVariant(-1.5);
    // The whole-number rule applies to the entry, not the quotient: 316 is whole, and 99.79 goes
    // to the nearest step.
    QTest::newRow("pressure shown 316, nearest step")
        << pressureEditor << 316.0 << UInt << QVariant(100u); // 99.79 device units
    QTest::newRow("pressure highest") << pressureEditor << 1900.0 << UInt << QVariant(600u);
    QTest::newRow("no negatives where the editor has none")
        << pressureEditor << -1.0 << UInt << QVariant();
    QTest::newRow("combo index")
        << QJsonObject{{"widget", "QComboBox"}, {"option", "a;b;c"}} << 2.0 << UInt
        << QVariant(2u);
    // Three options give the indexes 0 to 2, so 3 names no item.
    QTest::newRow("combo past the last item")
        << QJsonObject{{"widget", "QComboBox"}, {"option", "a;b;c"}} << 3.0 << UInt << QVariant();
    QTest::newRow("scaling line edit")
        << QJsonObject{{"widget", "QLineEdit"}, {"factor", 0.5}} << 630.0 << UInt
        << QVariant(1260u);
    QTest::newRow("no editor: the device value itself")
        << QJsonObject{} << 1260.0 << UInt << QVariant(1260u);
    // Without an editor there are no steps to round to, so a fraction for an integer record is
    // refused.
    QTest::newRow("no editor: no fraction") << QJsonObject{} << 12.5 << UInt << QVariant();
    QTest::newRow("no editor: no negative") << QJsonObject{} << -1.0 << UInt << QVariant();
    // Comparisons with NaN are false, so a check for "below minimum or above maximum" alone would
    // not catch it.
    QTest::newRow("not a number") << angleEditor << std::nan("") << UInt << QVariant();
}

void tst_Descriptor::toDeviceValue()
{
    QFETCH(QJsonObject, descriptor);
    QFETCH(double, entry);
    QFETCH(int, type);
    QFETCH(QVariant, expected);
    ZelDeviceProperty record;
    record.setProperty("WIDGET", descriptor);
    const QVariant device = ZelDeviceDescriptor(&record).toDeviceValue(entry, type);
    QCOMPARE(device.isValid(), expected.isValid());
    if (expected.isValid()) {
        // The expected type is compared, not the requested one, because a negative result for a
        // UInt record is an int.
        QCOMPARE(device.userType(), expected.userType());
        QCOMPARE(device, expected);
    }
}

void tst_Descriptor::fitDeviceValue_data()
{
    QTest::addColumn<QJsonObject>("descriptor");
    QTest::addColumn<double>("number"); // in the device's units
    QTest::addColumn<QVariant>("expected"); // invalid: refused
    QTest::newRow("negative angle") << angleEditor << -10.0 << QVariant(-10);
    // The number is already in device units, so it passes through undivided; the 0.005 factor
    // plays no part.
    QTest::newRow("negative offset") << offsetEditor << -200000.0 << QVariant(-200000);
    QTest::newRow("positive keeps uint") << offsetEditor << 200.0 << QVariant(200u);
    QTest::newRow("negative without a negative editor")
        << pressureEditor << -1.0 << QVariant();
    QTest::newRow("below int") << angleEditor << -2147483649.0 << QVariant();
}

// A backup's device value, restored into a fresh (unsigned) record.
void tst_Descriptor::fitDeviceValue()
{
    QFETCH(QJsonObject, descriptor);
    QFETCH(double, number);
    QFETCH(QVariant, expected);
    ZelDeviceProperty record;
    record.setProperty("WIDGET", descriptor);
    const QVariant device = ZelDeviceDescriptor(&record).fitDeviceValue(number, QMetaType::UInt);
    QCOMPARE(device.isValid(), expected.isValid());
    if (expected.isValid()) {
        QCOMPARE(device.userType(), expected.userType());
        QCOMPARE(device, expected);
    }
}

void tst_Descriptor::membersLeaveOutDescriptorAndEditor()
{
    ZelDeviceProperty group, first, second;
    group.setProperty("WIDGET", QJsonObject{{"widget", "QGroupBox"}});
    group.setProperty("FIRST", QVariant::fromValue(static_cast<void *>(&first)));
    // UI_CTRL points to a real record, so it is left out for its key and not for its content.
    group.setProperty("UI_CTRL", QVariant::fromValue(static_cast<void *>(&second)));
    // A property that holds a plain number is no member either.
    group.setProperty("NOT_A_RECORD", 7);
    group.setProperty("SECOND", QVariant::fromValue(static_cast<void *>(&second)));

    const QList<ZelDeviceDescriptor::Member> members = ZelDeviceDescriptor::members(&group);
    // WIDGET, UI_CTRL and NOT_A_RECORD drop out, and the two members left keep the order in which
    // they were set.
    QCOMPARE(members.size(), 2);
    QCOMPARE(members.at(0).key, QStringLiteral("FIRST"));
    QCOMPARE(members.at(0).record, &first);
    QCOMPARE(members.at(1).key, QStringLiteral("SECOND"));
    QCOMPARE(members.at(1).record, &second);
    QVERIFY(ZelDeviceDescriptor(&group).isGroup());
}

QTEST_GUILESS_MAIN(tst_Descriptor)
#include "tst_descriptor.moc"
