// SPDX-License-Identifier: LGPL-3.0-or-later
#include "arrivalstamp_p.h"
#include "registry_p.h"
#include "testsupport.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtTest/QtTest>

namespace {
// 2025-12-19, some time in the afternoon.
constexpr qint64 StampBase = Q_INT64_C(1766152800000);
} // namespace

// These tests pin down when a ZelDeviceProperty reports a change, what its copy constructor
// carries over, how a group finds its members, and that an arrival stamp behaves like setValue().
// The slots share no state: records live on the stack of the slot that uses them, so the order of
// the tests doesn't matter. A slot ending in _data fills a table, and Qt Test then runs the slot
// of the same name once per row, where QFETCH reads the columns by name.
class tst_Property : public QObject
{
    Q_OBJECT
private slots:
    void constructedEmpty();
    void initStoresWithoutSignal();
    void setValueSequence_data();
    void setValueSequence();
    void valuePropertyGoesThroughSetValue();
    void arrivalStampActsAsSetValue_data();
    void arrivalStampActsAsSetValue();
    void copyLeavesParamsAndDynamicPropertiesBehind();
    void memberLookup_data();
    void memberLookup();
    void retStatusPassesTheCode();
};

void tst_Property::constructedEmpty()
{
    ZelDeviceProperty record;
    QVERIFY(!record.value().isValid());
    // Null and empty differ for QString: a default-constructed QString() is both, while the record
    // has to start with a text that is empty but not null.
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
    // The spy is connected before init() runs, so a signal sent from inside init() would be
    // counted.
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
    // The one signal is the step from 7 to 8. Had init() left the remembered value invalid, the
    // way back to 7 would have counted as a second change.
    QCOMPARE(changed.count(), 1);
}

// "emitted" holds one entry per step, and "final" is compared by value and by type. The rows
// describe a record that knows its current value and the one before it, and stays silent when the
// new value equals either.
void tst_Property::setValueSequence_data()
{
    QTest::addColumn<QVariant>("initial");
    QTest::addColumn<QVariantList>("steps");
    QTest::addColumn<QList<bool>>("emitted");
    QTest::addColumn<QVariant>("final");

    QTest::newRow("same value is silent")
        << QVariant(5) << QVariantList{5} << QList<bool>{false} << QVariant(5);
    // From 5, the step to 6 signals and remembers 5. Going back to 5 matches the remembered value,
    // so it is silent and 5 stays remembered; the next 6 therefore differs from both and signals
    // again.
    QTest::newRow("back to previous is silent, then again a change")
        << QVariant(5) << QVariantList{6, 5, 6} << QList<bool>{true, false, true} << QVariant(6);
    QTest::newRow("two changes, back to the previous one silently")
        << QVariant(5) << QVariantList{6, 7, 6} << QList<bool>{true, true, false} << QVariant(6);
    // A silent step can still replace the stored value: matching the remembered value stores the
    // new variant with its type, while matching just the current one, as in the next row, leaves
    // the stored double alone.
    QTest::newRow("int matching the previous double takes the int")
        << QVariant(5.0) << QVariantList{5} << QList<bool>{false} << QVariant(5);
    QTest::newRow("int matching the current double keeps the double")
        << QVariant(5.0) << QVariantList{6.0, 6} << QList<bool>{true, false} << QVariant(6.0);
    // QVariant converts before it compares, so the text "5" equals the number 5. It also matches
    // the remembered value, hence the record ends up holding the text.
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
        // Clearing the spy before the step makes the check below speak of this step alone.
        changed.clear();
        record.setValue(steps.at(i));
        QVERIFY2(changed.isEmpty() != emitted.at(i), qPrintable(QStringLiteral("step %1").arg(i)));
    }
    QCOMPARE(record.value(), final);
    // Needed beside the value check, because QVariant(5) and QVariant(5.0) compare equal and a
    // wrong type would go unnoticed.
    QCOMPARE(record.value().userType(), final.userType());
}

void tst_Property::valuePropertyGoesThroughSetValue()
{
    ZelDeviceProperty record;
    record.init(1, QString(), QString(), 0, 0, 0, ZelDeviceInterface::UnCMD, {});
    QSignalSpy changed(&record, &ZelDeviceProperty::valueChanged);
    QVERIFY(changed.isValid());
    // setProperty() returns true only for a property declared in the class. For an unknown name it
    // would add a dynamic property and return false, so this also proves that "value" is declared
    // and writable.
    QVERIFY(record.setProperty("value", 2));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(record.property("value"), QVariant(2));
}

// An arrival stamp is converted to local time only when read; whatever a host does around it,
// it sees what setValue() with the local date and time of the same moment would have given.
// Steps: "a<n>" an arrival at base + n ms, "s<n>" the host's setValue of that moment, "t" the
// host's setValue of a text, "r" a read.
void tst_Property::arrivalStampActsAsSetValue_data()
{
    QTest::addColumn<QVariant>("initial");
    QTest::addColumn<QStringList>("steps");

    // The starting value is the moment "a0" stands for, so an arrival at that moment is no change.
    const QVariant built = QDateTime::fromMSecsSinceEpoch(StampBase);
    QTest::newRow("new moments") << built << QStringList{"a1", "a2", "a3"};
    QTest::newRow("the same moment twice") << built << QStringList{"a1", "a1"};
    // By the rules of setValueSequence this gives three signals: a1 and a2 are new, a1 matches the
    // remembered moment, a2 is new again, and the last a2 equals the current value.
    QTest::newRow("back to the moment before")
        << built << QStringList{"a1", "a2", "a1", "a2", "a2"};
    QTest::newRow("the moment the record was built") << built << QStringList{"a0", "a1", "a0"};
    QTest::newRow("read between arrivals")
        << built << QStringList{"a1", "r", "a2", "r", "a1", "r", "a3"};
    // Here s5 followed by a5, and a2 followed by s2, bring the same moment by both ways; the
    // second of each pair has to be silent.
    QTest::newRow("host sets a moment between arrivals")
        << built << QStringList{"a1", "s5", "a5", "s1", "a2", "s2", "a9"};
    QTest::newRow("host sets a text between arrivals")
        << built << QStringList{"a1", "t", "a1", "a2", "t", "t"};
    QTest::newRow("from no value") << QVariant() << QStringList{"a1", "a1", "r", "a2"};
}

// The twin gets plain setValue() calls for the same steps and serves as the expected result, so
// the table needs no column of expected signals.
void tst_Property::arrivalStampActsAsSetValue()
{
    QFETCH(QVariant, initial);
    QFETCH(QStringList, steps);

    ZelDeviceProperty stamped;
    ZelDeviceProperty twin;
    for (ZelDeviceProperty *record : {&stamped, &twin})
        record->init(initial, QString(), QString(), 0, 0, 0, ZelDeviceInterface::UnCMD, {});
    QSignalSpy stampedChanged(&stamped, &ZelDeviceProperty::valueChanged);
    QSignalSpy twinChanged(&twin, &ZelDeviceProperty::valueChanged);
    for (const QString &step : steps) {
        // For "t" and "r" nothing follows the letter, toLongLong() yields 0, and the moment goes
        // unused.
        const qint64 moment = StampBase + step.mid(1).toLongLong();
        const QVariant asSet = QDateTime::fromMSecsSinceEpoch(moment);
        switch (step.at(0).toLatin1()) {
        case 'a':
            ZelArrivalStamp::store(stamped, moment);
            twin.setValue(asSet);
            break;
        case 's':
            stamped.setValue(asSet);
            twin.setValue(asSet);
            break;
        case 't':
            stamped.setValue(QStringLiteral("text"));
            twin.setValue(QStringLiteral("text"));
            break;
        default:
            QCOMPARE(stamped.value(), twin.value());
            break;
        }
        // Just the signal counts are compared after a step. Reading the value here would convert
        // the stamp each time and hide the case of several arrivals without a read, which is what
        // "r" is for.
        QVERIFY2(stampedChanged.count() == twinChanged.count(), qPrintable(step));
    }
    const QVariant seen = stamped.property("value");
    QCOMPARE(seen, twin.value());
    QCOMPARE(seen.userType(), twin.value().userType());
    // The row that ends with a text leaves a string behind, for which the date checks don't apply.
    if (seen.userType() == QMetaType::QDateTime) {
        // Two QDateTime values are equal when they mean the same moment, whatever their time spec,
        // so local time has to be checked separately.
        QCOMPARE(seen.toDateTime().timeSpec(), Qt::LocalTime);
        QCOMPARE(seen.toDateTime().toMSecsSinceEpoch(),
                 twin.value().toDateTime().toMSecsSinceEpoch());
    }
    // A copy taken while the stamp waits for its conversion holds the same moment.
    ZelArrivalStamp::store(stamped, StampBase + 100);
    twin.setValue(QDateTime::fromMSecsSinceEpoch(StampBase + 100));
    // The copy is made before stamped is read again; a read in between would convert the stamp and
    // take away the case under test.
    const ZelDeviceProperty copy(stamped);
    QCOMPARE(copy.value(), twin.value());
    QCOMPARE(stamped.value(), twin.value());
}

void tst_Property::copyLeavesParamsAndDynamicPropertiesBehind()
{
    // The group is declared before its child. Locals are destroyed in reverse order, so the child
    // leaves its parent first; the other way round the group would delete an object on the stack.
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
    // The copy holds 6, so without the remembered 5 this would signal.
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
    // Makes sure that registration stored the member as a void pointer in a dynamic property, the
    // type by which the lookup tells members from the other entries.
    QCOMPARE(group.property("X").userType(), int(QMetaType::VoidStar));

    // The group holds a JSON object, a null text and a number under the other names; for these, as
    // for a name that was not set, the answer has to be a null pointer.
    QCOMPARE(group.property_ptr(name.constData()), found ? &member : nullptr);
}

void tst_Property::retStatusPassesTheCode()
{
    ZelDeviceProperty record;
    QSignalSpy status(&record, &ZelDeviceProperty::retStatus);
    QVERIFY(status.isValid());
    record.ret_Status(3);
    QCOMPARE(status.count(), 1);
    // The first list is the first emission, the second its arguments.
    QCOMPARE(status.first().first().toInt(), 3);
}

// The moc output is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(tst_Property)
#include "tst_property.moc"
