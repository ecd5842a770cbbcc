// SPDX-License-Identifier: LGPL-3.0-or-later
#include "registry_p.h"
#include "testsupport.h"

#include <QtCore/QJsonObject>
#include <QtTest/QtTest>

class tst_Property : public QObject
{
    Q_OBJECT
private slots:
    void constructedEmpty();
    void initStoresWithoutSignal();
    void setValueSequence_data();
    void setValueSequence();
    void valuePropertyGoesThroughSetValue();
    void copyLeavesParamsAndDynamicPropertiesBehind();
    void memberLookup_data();
    void memberLookup();
    void retStatusPassesTheCode();
};

void tst_Property::constructedEmpty()
{
    ZelDeviceProperty record;
    QVERIFY(!record.value().isValid());
    QVERIFY(!record.label().isNull());
    QVERIFY(record.label().isEmpty());
    QVERIFY(!record.uint().isNull());
    QCOMPARE(record.get_cmd_int(), 0);
    QCOMPARE(record.set_cmd_int(), 0);
    QCOMPARE(record.cmd_len(), 0);
    QCOMPARE(record.cmd_type(), ZelDeviceInterface::UnCMD);
    QVERIFY(record.param().isEmpty());
    QVERIFY(!record.parent());
}

void tst_Property::initStoresWithoutSignal()
{
    ZelDeviceProperty record;
    QSignalSpy changed(&record, &ZelDeviceProperty::valueChanged);
    QVERIFY(changed.isValid());
    QVERIFY(record.init(7u, QStringLiteral("速度"), QStringLiteral("(mm/s)"), 11, 12, 3,
                        ZelDeviceInterface::CCMD, {QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(record.value(), QVariant(7u));
    QCOMPARE(record.label(), QStringLiteral("速度"));
    QCOMPARE(record.uint(), QStringLiteral("(mm/s)"));
    QCOMPARE(record.get_cmd_int(), 11);
    QCOMPARE(record.set_cmd_int(), 12);
    QCOMPARE(record.cmd_len(), 3);
    QCOMPARE(record.cmd_type(), ZelDeviceInterface::CCMD);
    QCOMPARE(record.param(), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    // init makes the initial value the remembered one too: going back to it is silent.
    record.setValue(8u);
    record.setValue(7u);
    QCOMPARE(changed.count(), 1);
}

void tst_Property::setValueSequence_data()
{
    QTest::addColumn<QVariant>("initial");
    QTest::addColumn<QVariantList>("steps");
    QTest::addColumn<QList<bool>>("emitted");
    QTest::addColumn<QVariant>("final");

    QTest::newRow("same value is silent")
        << QVariant(5) << QVariantList{5} << QList<bool>{false} << QVariant(5);
    QTest::newRow("back to previous is silent, then again a change")
        << QVariant(5) << QVariantList{6, 5, 6} << QList<bool>{true, false, true} << QVariant(6);
    QTest::newRow("two changes, back to the previous one silently")
        << QVariant(5) << QVariantList{6, 7, 6} << QList<bool>{true, true, false} << QVariant(6);
    QTest::newRow("int matching the previous double takes the int")
        << QVariant(5.0) << QVariantList{5} << QList<bool>{false} << QVariant(5);
    QTest::newRow("int matching the current double keeps the double")
        << QVariant(5.0) << QVariantList{6.0, 6} << QList<bool>{true, false} << QVariant(6.0);
    QTest::newRow("text equal to the number is no change")
        << QVariant(5) << QVariantList{QStringLiteral("5")} << QList<bool>{false}
        << QVariant(QStringLiteral("5"));
    QTest::newRow("from invalid to a value")
        << QVariant() << QVariantList{1} << QList<bool>{true} << QVariant(1);
}

void tst_Property::setValueSequence()
{
    QFETCH(QVariant, initial);
    QFETCH(QVariantList, steps);
    QFETCH(QList<bool>, emitted);
    QFETCH(QVariant, final);

    ZelDeviceProperty record;
    record.init(initial, QString(), QString(), 0, 0, 0, ZelDeviceInterface::UnCMD, {});
    QSignalSpy changed(&record, &ZelDeviceProperty::valueChanged);
    QVERIFY(changed.isValid());
    for (int i = 0; i < steps.size(); ++i) {
        changed.clear();
        record.setValue(steps.at(i));
        QVERIFY2(changed.isEmpty() != emitted.at(i), qPrintable(QStringLiteral("step %1").arg(i)));
    }
    QCOMPARE(record.value(), final);
    QCOMPARE(record.value().userType(), final.userType());
}

void tst_Property::valuePropertyGoesThroughSetValue()
{
    ZelDeviceProperty record;
    record.init(1, QString(), QString(), 0, 0, 0, ZelDeviceInterface::UnCMD, {});
    QSignalSpy changed(&record, &ZelDeviceProperty::valueChanged);
    QVERIFY(changed.isValid());
    QVERIFY(record.setProperty("value", 2));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(record.property("value"), QVariant(2));
}

void tst_Property::copyLeavesParamsAndDynamicPropertiesBehind()
{
    ZelDeviceProperty group;
    ZelDeviceProperty original(&group);
    original.init(5, QStringLiteral("x"), QStringLiteral("mm"), 11, 12, 3, ZelDeviceInterface::CMD,
                  {QStringLiteral("p")});
    original.setValue(6);
    original.setProperty("WIDGET",
                         QJsonObject{{QStringLiteral("widget"), QStringLiteral("QLabel")}});
    original.setProperty("UI_CTRL", QVariant::fromValue(static_cast<void *>(&group)));

    ZelDeviceProperty copy(original);
    QVERIFY(!copy.parent());
    QCOMPARE(copy.value(), QVariant(6));
    QCOMPARE(copy.label(), QStringLiteral("x"));
    QCOMPARE(copy.uint(), QStringLiteral("mm"));
    QCOMPARE(copy.get_cmd_int(), 11);
    QCOMPARE(copy.set_cmd_int(), 12);
    QCOMPARE(copy.cmd_len(), 3);
    QCOMPARE(copy.cmd_type(), ZelDeviceInterface::CMD);
    QVERIFY(copy.param().isEmpty());
    QVERIFY(copy.dynamicPropertyNames().isEmpty());

    // The previous value came along: going back to 5 is silent on the copy too.
    ZelDeviceProperty mutableCopy(original);
    QSignalSpy changed(&mutableCopy, &ZelDeviceProperty::valueChanged);
    QVERIFY(changed.isValid());
    mutableCopy.setValue(5);
    QCOMPARE(changed.count(), 0);
}

void tst_Property::memberLookup_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("found");

    QTest::newRow("member") << QByteArray("X") << true;
    QTest::newRow("widget descriptor") << QByteArray("WIDGET") << false;
    QTest::newRow("missing") << QByteArray("NOPE") << false;
    QTest::newRow("null variant") << QByteArray("EMPTY_TEXT") << false;
    QTest::newRow("number") << QByteArray("NUMBER") << false;
    QTest::newRow("case matters") << QByteArray("x") << false;
}

void tst_Property::memberLookup()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, found);

    ZelDeviceProperty group;
    ZelDeviceProperty member;
    ZelRegistry::registerProperty(&group, "X", &member);
    group.setProperty("WIDGET",
                      QJsonObject{{QStringLiteral("widget"), QStringLiteral("QGroupBox")}});
    group.setProperty("EMPTY_TEXT", QString());
    group.setProperty("NUMBER", 42);
    QCOMPARE(group.property("X").userType(), int(QMetaType::VoidStar));

    QCOMPARE(group.property_ptr(name.constData()), found ? &member : nullptr);
}

void tst_Property::retStatusPassesTheCode()
{
    ZelDeviceProperty record;
    QSignalSpy status(&record, &ZelDeviceProperty::retStatus);
    QVERIFY(status.isValid());
    record.ret_Status(3);
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().first().toInt(), 3);
}

QTEST_MAIN(tst_Property)
#include "tst_property.moc"
