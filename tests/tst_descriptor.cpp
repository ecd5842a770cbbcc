// SPDX-License-Identifier: LGPL-3.0-or-later
// The widget-free reading of a record's descriptor that tools share with the editor binding.
#include <ZelDevice/zeldevicedescriptor.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QJsonObject>
#include <QtTest/QtTest>

#include <cmath>
#include <limits>

class tst_Descriptor : public QObject
{
    Q_OBJECT
private slots:
    void factor_data();
    void factor();
    void fitToType_data();
    void fitToType();
    void membersLeaveOutDescriptorAndEditor();
};

void tst_Descriptor::factor_data()
{
    QTest::addColumn<QJsonObject>("descriptor");
    QTest::addColumn<double>("factor");
    QTest::newRow("given") << QJsonObject{{"factor", 0.5}} << 0.5;
    QTest::newRow("absent") << QJsonObject{} << 1.0;
    QTest::newRow("zero") << QJsonObject{{"factor", 0}} << 1.0;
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
    QTest::newRow("fraction into uint") << 1260.6 << UInt << QVariant();
    QTest::newRow("negative into uint") << -10.0 << UInt << QVariant();
    QTest::newRow("uint's largest") << 4294967295.0 << UInt << QVariant(4294967295u);
    QTest::newRow("past uint's largest") << 4294967296.0 << UInt << QVariant();
    QTest::newRow("1e34 into uint") << 1e34 << UInt << QVariant();
    QTest::newRow("rounding error of a scaled entry")
        << 1.2345 / 0.0001 << UInt << QVariant(12345u);
    QTest::newRow("int's smallest") << -2147483648.0 << Int << QVariant(-2147483647 - 1);
    QTest::newRow("below int's smallest") << -2147483649.0 << Int << QVariant();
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
        QCOMPARE(fitted.userType(), type);
        QCOMPARE(fitted, expected);
    }
}

void tst_Descriptor::membersLeaveOutDescriptorAndEditor()
{
    ZelDeviceProperty group, first, second;
    group.setProperty("WIDGET", QJsonObject{{"widget", "QGroupBox"}});
    group.setProperty("FIRST", QVariant::fromValue(static_cast<void *>(&first)));
    group.setProperty("UI_CTRL", QVariant::fromValue(static_cast<void *>(&second)));
    group.setProperty("NOT_A_RECORD", 7);
    group.setProperty("SECOND", QVariant::fromValue(static_cast<void *>(&second)));

    const QList<ZelDeviceDescriptor::Member> members = ZelDeviceDescriptor::members(&group);
    QCOMPARE(members.size(), 2);
    QCOMPARE(members.at(0).key, QStringLiteral("FIRST"));
    QCOMPARE(members.at(0).record, &first);
    QCOMPARE(members.at(1).key, QStringLiteral("SECOND"));
    QCOMPARE(members.at(1).record, &second);
    QVERIFY(ZelDeviceDescriptor(&group).isGroup());
}

QTEST_GUILESS_MAIN(tst_Descriptor)
#include "tst_descriptor.moc"
