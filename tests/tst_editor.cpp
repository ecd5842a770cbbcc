// SPDX-License-Identifier: LGPL-3.0-or-later
#include "registry_p.h"
#include "testsupport.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QtTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

// Text that does not parse yields an empty object, not an error. A typo in a descriptor literal
// therefore shows up as a descriptor without a "widget" entry, and the test using it fails later.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// A host window: a widget with a vertical layout, as create_ui_ctrl expects.
struct HostWidget
{
    // The layout installs itself on the widget and is owned by it. The widget is a direct member,
    // so every row and editor parented below it is destroyed when the HostWidget goes out of
    // scope.
    HostWidget() { new QVBoxLayout(&widget); }
    QWidget widget;
};

// Reads the editor back through the record's dynamic property "UI_CTRL", which carries it as a
// plain void pointer. A missing property or one of another type gives null, so callers can tell
// "no editor" from a real one. The cast has no runtime check.
QWidget *editorOf(const QObject *record)
{
    const QVariant editor = record->property("UI_CTRL");
    return editor.userType() == QMetaType::VoidStar ? static_cast<QWidget *>(editor.value<void *>())
                                                    : nullptr;
}

// What an operator sees in an editor, as text.
QString shown(QWidget *editor)
{
    // The text is built from the widget's value, not from what it paints. A widget of no listed
    // kind, such as a group's container, yields an empty string.
    if (auto *spin = qobject_cast<QSpinBox *>(editor))
        return QString::number(spin->value());
    // QString::number prints a double with up to six significant digits and no trailing zeros, so
    // a box at 1.000 gives "1", which is how the expected texts are written.
    if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor))
        return QString::number(spin->value());
    if (auto *edit = qobject_cast<QLineEdit *>(editor))
        return edit->text();
    if (auto *label = qobject_cast<QLabel *>(editor))
        return label->text();
    // A combo box is represented by its index, not its item text; "-1" means nothing is selected.
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        return QString::number(combo->currentIndex());
    return QString();
}

// What an operator enters, given as text.
void enter(QWidget *editor, const QString &text)
{
    // Spin boxes clamp to their range in setValue, so a row must enter a number within its
    // descriptor's bounds to get that number back. Text that is no number becomes 0 here, except
    // in the line edit and label, which take it unchanged.
    if (auto *spin = qobject_cast<QSpinBox *>(editor))
        spin->setValue(text.toInt());
    else if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor))
        spin->setValue(text.toDouble());
    else if (auto *edit = qobject_cast<QLineEdit *>(editor))
        edit->setText(text);
    else if (auto *label = qobject_cast<QLabel *>(editor))
        label->setText(text);
    else if (auto *combo = qobject_cast<QComboBox *>(editor))
        combo->setCurrentIndex(text.toInt());
}

// A record with a descriptor, owned by owner for the test's lifetime.
ZelDeviceProperty *record(QObject *owner, const QJsonObject &descriptor, const QVariant &value,
                          const QString &label = QStringLiteral("label"),
                          const QString &unit = QStringLiteral("unit"))
{
    // The descriptor goes in as the dynamic property "WIDGET" after init, and it must be there
    // before create_ui_ctrl is called. The value keeps the type it is passed in, so 0u and 0 give
    // records of different types.
    auto *record = new ZelDeviceProperty(owner);
    record->init(value, label, unit, 0, 0, 0, ZelDeviceInterface::UnCMD, QStringList());
    record->setProperty("WIDGET", descriptor);
    return record;
}

// Builds a group record: its own value is invalid and its members are registered on it under their
// keys. The order of the list matters, because tabGroupsShareOneTabWidget expects the rows in that
// order. The unit is fixed here, so a test that needs another has to build its group itself.
ZelDeviceProperty *group(QObject *owner, const char *kind, const QString &label,
                         const QList<QPair<const char *, ZelDeviceProperty *>> &members)
{
    auto *result = record(owner, QJsonObject{{"widget", kind}}, QVariant(), label, "(mm x mm)");
    for (const auto &member : members)
        ZelRegistry::registerProperty(result, member.first, member.second);
    return result;
}

// Returns null unless the layout holds exactly one item, so an unexpected extra row fails the
// caller's check just as a missing one does. The parent must already have a layout.
QWidget *onlyRow(QWidget *parent)
{
    if (parent->layout()->count() != 1)
        return nullptr;
    return parent->layout()->itemAt(0)->widget();
}

} // namespace

// Most tests build records under a QObject, let create_ui_ctrl add editors to a HostWidget, then
// move values with to_ui_ctrl and from_ui_ctrl. The record owner is declared before the host, so
// locals unwind with the editors destroyed first and the records still alive to notice it. A slot
// ending in _data supplies the rows for the slot of the same name.
class tst_Editor : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void ranges_data();
    void ranges();
    void options_data();
    void options();
    void row_data();
    void row();
    void withoutEditor_data();
    void withoutEditor();
    void groupBox();
    void tabGroupsShareOneTabWidget();
    void tabWidgetFoundDepthFirst();
    void destroyedEditorIsForgotten();
    void comboWithoutSelectionKeepsValue();
    void scaledTextThatIsNoNumber_data();
    void scaledTextThatIsNoNumber();
};

// Each row gives a stored value, the text the editor must show for it, the text then entered, and
// the value expected back. Showing multiplies by the factor and storing divides by it.
void tst_Editor::roundTrip_data()
{
    QTest::addColumn<QJsonObject>("descriptor");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QVariant>("stored");

    // With factor 0.005 a stored 200 shows as 200 * 0.005 = 1, and an entered 2.5 is stored as 2.5
    // / 0.005 = 500.
    const QJsonObject offset
        = json(R"({"widget":"QDoubleSpinBox","factor":0.005,"max":1000,"min":-1000})");
    // The factor is 19/6 as a double, which has no exact binary form. The rows using it pin down
    // where whole-number conversion loses a unit and where it must not.
    const QJsonObject pressure
        = json(R"({"widget":"QSpinBox","factor":3.1666666666666665,"max":1900,"min":0})");
    const QJsonObject scale = json(R"({"widget":"QLineEdit","factor":0.0001})");
    const QJsonObject area = json(R"({"widget":"QLineEdit","factor":0.5})");
    const QJsonObject combo = json(R"({"widget":"QComboBox","option":"a;b;c"})");

    QTest::newRow("double spin 0.005: 200 shows 1") << offset << QVariant(200u) << "1"
                                                    << "2.5" << QVariant(500.0);
    QTest::newRow("double spin 0.005: upper limit") << offset << QVariant(0u) << "0"
                                                    << "1000" << QVariant(200000.0);
    QTest::newRow("spin 19/6: 300 shows 950") << pressure << QVariant(300u) << "950"
                                              << "950" << QVariant(300);
    // The conversion cuts off in both directions: 100 * 19/6 = 316.67 shows 316, and 316 / (19/6)
    // = 99.79 is stored as 99. Reading back an untouched editor can thus change the value.
    QTest::newRow("spin 19/6: 100 shows 316, reads 99") << pressure << QVariant(100u) << "316"
                                                        << "316" << QVariant(99);
    QTest::newRow("spin 19/6: 1900 gf is 600") << pressure << QVariant(0u) << "0"
                                               << "1900" << QVariant(600);
    // -3 * 0.5 = -1.5 must show -1, where rounding down would give -2. On the way back -3 / 0.5 is
    // exactly -6.
    QTest::newRow("spin truncates negatives toward zero")
        << json(R"({"widget":"QSpinBox","factor":0.5,"max":100,"min":-100})") << QVariant(-3)
        << "-1"
        << "-3" << QVariant(-6);
    // A line edit stores text even when the value was a number and a factor applies: 1234.5 / 0.5
    // = 2469 comes back as the string "2469".
    QTest::newRow("line edit 0.5: 1200 shows 600") << area << QVariant(1200u) << "600"
                                                   << "1234.5" << QVariant(QStringLiteral("2469"));
    QTest::newRow("line edit 0.5: 1260 shows 630") << area << QVariant(1260u) << "630"
                                                   << "630" << QVariant(QStringLiteral("1260"));
    // Six significant digits apply both ways: 12345678 * 0.0001 = 1234.5678 shows 1234.57, and
    // 1234.57 / 0.0001 = 12345700 is written as 1.23457e+07. The last digits of the original are
    // lost.
    QTest::newRow("line edit 0.0001: six digits, exponent")
        << scale << QVariant(12345678u) << "1234.57"
        << "1234.57" << QVariant(QStringLiteral("1.23457e+07"));
    // C's %g rounds exact halves to even; rounding them away from zero shows 332049 and
    // writes 1.23457e+06.
    QTest::newRow("line edit 0.5: tie shows even")
        << area << QVariant(664097u) << "332048"
        << "332048" << QVariant(QStringLiteral("664096"));
    // 617282.5 / 0.5 = 1234565, which is one digit too long and ends in a tie, so the sixth digit
    // stays at the even 6.
    QTest::newRow("line edit 0.5: tie written even")
        << area << QVariant(1200u) << "600"
        << "617282.5" << QVariant(QStringLiteral("1.23456e+06"));
    // The counterpart to the two rows above: 664099 * 0.5 = 332049.5 goes up to 332050, and
    // 617287.5 / 0.5 = 1234575 goes up to 1.23458e+06. Together they rule out simply cutting ties
    // off.
    QTest::newRow("line edit 0.5: ties after an odd digit round up")
        << area << QVariant(664099u) << "332050"
        << "617287.5" << QVariant(QStringLiteral("1.23458e+06"));
    QTest::newRow("line edit 0.0001: 10000 shows 1") << scale << QVariant(10000u) << "1"
                                                     << "1" << QVariant(QStringLiteral("10000"));
    // Without a factor the text is passed through unscaled, yet the stored type still changes from
    // int to string.
    QTest::newRow("line edit without factor")
        << json(R"({"widget":"QLineEdit"})") << QVariant(7) << "7"
        << "8" << QVariant(QStringLiteral("8"));
    // QLineEdit holds 32767 characters unless told otherwise, so 40000 would be cut short when
    // shown. The entered text is one character longer still, to check the way back as well.
    const QString longText(40000, QLatin1Char('x'));
    QTest::newRow("line edit longer than Qt's default limit")
        << json(R"({"widget":"QLineEdit"})") << QVariant(longText) << longText
        << longText + QLatin1Char('!') << QVariant(longText + QLatin1Char('!'));
    QTest::newRow("label") << json(R"({"widget":"QLabel"})") << QVariant(QStringLiteral("v1.2"))
                           << "v1.2"
                           << "v1.3" << QVariant(QStringLiteral("v1.3"));
    QTest::newRow("combo: 2 selects the third item") << combo << QVariant(2u) << "2"
                                                     << "0" << QVariant(0);
    // Stored 2 * 2 selects index 4, which is why five options are needed. Index 3 is stored as 3 /
    // 2 = 1.5 cut to 1.
    QTest::newRow("combo: factor scales the index")
        << json(R"({"widget":"QComboBox","option":"a;b;c;d;e","factor":2})") << QVariant(2u) << "4"
        << "3" << QVariant(1);
    // Taken literally, a zero factor would show 0 for every value and divide by zero when storing.
    QTest::newRow("factor 0 counts as 1")
        << json(R"({"widget":"QSpinBox","factor":0})") << QVariant(5u) << "5"
        << "7" << QVariant(7);
    // A number written as a JSON string is not converted: 1200 is shown as it is, not as 600.
    QTest::newRow("factor as text counts as absent")
        << json(R"({"widget":"QLineEdit","factor":"0.5"})") << QVariant(1200u) << "1200"
        << "12" << QVariant(QStringLiteral("12"));
}

// Takes one record through a full cycle: create the editor, fill it, change it as an operator
// would, and read it back. Both the value and its type are compared, since QVariant can call
// values of different types equal.
void tst_Editor::roundTrip()
{
    QFETCH(QJsonObject, descriptor);
    QFETCH(QVariant, value);
    QFETCH(QString, shown);
    QFETCH(QString, entered);
    QFETCH(QVariant, stored);

    QObject owner;
    HostWidget host;
    ZelDeviceProperty *subject = record(&owner, descriptor, value);
    subject->create_ui_ctrl(&host.widget, QStringLiteral("KEY"), true);
    QWidget *editor = editorOf(subject);
    QVERIFY(editor);
    QCOMPARE(editor->objectName(), QStringLiteral("KEY"));

    subject->to_ui_ctrl();
    // The fetched column named shown hides the helper function, so the helper has to be reached
    // with the leading colons.
    QCOMPARE(::shown(editor), shown);

    // The spy starts after the editor was filled, so the count covers only the entering and
    // storing steps.
    QSignalSpy changed(subject, &ZelDeviceProperty::valueChanged);
    QVERIFY(changed.isValid());
    enter(editor, entered);
    subject->from_ui_ctrl();
    // The value takes the editor's type.
    QCOMPARE(subject->value().userType(), stored.userType());
    QCOMPARE(subject->value(), stored);
    // A signal is expected only if the value differs by QVariant's own comparison. In the row
    // where 300u comes back as int 300 the two are equal, so the type changes without a signal.
    QCOMPARE(changed.count(), value == stored ? 0 : 1);
}

// Both limits are doubles so that one set of columns serves integer and fractional spin boxes.
void tst_Editor::ranges_data()
{
    QTest::addColumn<QJsonObject>("descriptor");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");

    QTest::newRow("spin without bounds") << json(R"({"widget":"QSpinBox"})") << 0.0 << 1000.0;
    QTest::newRow("spin 10 to 700")
        << json(R"({"widget":"QSpinBox","max":700,"min":10})") << 10.0 << 700.0;
    QTest::newRow("spin -360 to 360")
        << json(R"({"widget":"QSpinBox","max":360,"min":-360})") << -360.0 << 360.0;
    // A bound with a fraction is dropped for an integer box, not rounded, so both limits return to
    // the defaults 0 and 1000.
    QTest::newRow("spin bound not whole")
        << json(R"({"widget":"QSpinBox","max":700.5,"min":0.5})") << 0.0 << 1000.0;
    QTest::newRow("spin bound as text")
        << json(R"({"widget":"QSpinBox","max":"700"})") << 0.0 << 1000.0;
    // A fractional box does not share the integer box's default of 1000: both limits are 0, so it
    // can hold nothing but 0 until the descriptor gives bounds.
    QTest::newRow("double spin without bounds")
        << json(R"({"widget":"QDoubleSpinBox"})") << 0.0 << 0.0;
    QTest::newRow("double spin -1000 to 1000")
        << json(R"({"widget":"QDoubleSpinBox","max":1000.0,"min":-1000.0})") << -1000.0 << 1000.0;
    QTest::newRow("double spin fractional bounds")
        << json(R"({"widget":"QDoubleSpinBox","max":2.5,"min":0.25})") << 0.25 << 2.5;
}

void tst_Editor::ranges()
{
    QFETCH(QJsonObject, descriptor);
    QFETCH(double, minimum);
    QFETCH(double, maximum);

    QObject owner;
    HostWidget host;
    ZelDeviceProperty *subject = record(&owner, descriptor, 0u);
    subject->create_ui_ctrl(&host.widget, QStringLiteral("KEY"), false);
    // The common base class lets the shared look be checked once; the limits need the concrete
    // type, because QAbstractSpinBox has no numeric range.
    auto *spin = qobject_cast<QAbstractSpinBox *>(editorOf(subject));
    QVERIFY(spin);
    QCOMPARE(spin->buttonSymbols(), QAbstractSpinBox::NoButtons);
    QCOMPARE(spin->alignment(), Qt::AlignCenter);
    if (auto *integer = qobject_cast<QSpinBox *>(spin)) {
        QCOMPARE(double(integer->minimum()), minimum);
        QCOMPARE(double(integer->maximum()), maximum);
    } else {
        auto *real = qobject_cast<QDoubleSpinBox *>(spin);
        QVERIFY(real);
        // The number of decimals also bounds the precision of the limits: with fewer than two,
        // 0.25 could not be kept as a minimum.
        QCOMPARE(real->decimals(), 3);
        QCOMPARE(real->minimum(), minimum);
        QCOMPARE(real->maximum(), maximum);
    }
}

// The option text is split at each semicolon with nothing trimmed or skipped. An item's position
// is what gets stored, so dropping an empty item would shift the meaning of those after it.
void tst_Editor::options_data()
{
    QTest::addColumn<QJsonObject>("descriptor");
    QTest::addColumn<QStringList>("items");

    QTest::newRow("leading blanks kept") << json(R"({"widget":"QComboBox","option":"   关;   开"})")
                                         << QStringList({"   关", "   开"});
    QTest::newRow("trailing ; gives an empty item")
        << json(R"({"widget":"QComboBox","option":"a;b;"})") << QStringList({"a", "b", ""});
    QTest::newRow("empty items in between")
        << json(R"({"widget":"QComboBox","option":"a;;b"})") << QStringList({"a", "", "b"});
    // Splitting an empty text still gives one empty item, so a combo box without usable options
    // has one entry, not none. An option that is not text behaves the same.
    QTest::newRow("no option") << json(R"({"widget":"QComboBox"})") << QStringList({""});
    QTest::newRow("option not text")
        << json(R"({"widget":"QComboBox","option":3})") << QStringList({""});
}

void tst_Editor::options()
{
    QFETCH(QJsonObject, descriptor);
    QFETCH(QStringList, items);

    QObject owner;
    HostWidget host;
    ZelDeviceProperty *subject = record(&owner, descriptor, 0u);
    subject->create_ui_ctrl(&host.widget, QStringLiteral("KEY"), false);
    auto *combo = qobject_cast<QComboBox *>(editorOf(subject));
    QVERIFY(combo);
    QStringList actual;
    for (int i = 0; i < combo->count(); ++i)
        actual.append(combo->itemText(i));
    QCOMPARE(actual, items);
    // Comparing meta-objects demands QListView itself. A qobject_cast would also accept a
    // subclass, such as the view a combo box makes by default.
    QCOMPARE(combo->view()->metaObject(), &QListView::staticMetaObject);
}

void tst_Editor::row_data()
{
    QTest::addColumn<bool>("showUnit");
    QTest::newRow("with unit") << true;
    QTest::newRow("without unit") << false;
}

// Checks the anatomy of a single row: caption, editor, then the unit if asked for. The stretch
// factors 1, 3 and 1 give the editor three fifths of the spare width with a unit and three
// quarters without.
void tst_Editor::row()
{
    QFETCH(bool, showUnit);

    QObject owner;
    HostWidget host;
    ZelDeviceProperty *subject
        = record(&owner, json(R"({"widget":"QSpinBox"})"), 0u, "送料距离", "mm");
    subject->create_ui_ctrl(&host.widget, QStringLiteral("FEED_LENGTH"), showUnit);

    QWidget *row = onlyRow(&host.widget);
    QVERIFY(row);
    auto *layout = qobject_cast<QHBoxLayout *>(row->layout());
    QVERIFY(layout);
    QCOMPARE(layout->spacing(), 5);
    QCOMPARE(layout->count(), showUnit ? 3 : 2);

    auto *caption = qobject_cast<QLabel *>(layout->itemAt(0)->widget());
    QVERIFY(caption);
    QCOMPARE(caption->text(), QStringLiteral("送料距离"));
    QCOMPARE(caption->alignment(), Qt::AlignCenter);
    QCOMPARE(caption->minimumHeight(), 28);
    QCOMPARE(layout->stretch(0), 1);

    // Compares pointers, which proves that the widget placed in the row is the very one the record
    // remembers.
    QCOMPARE(layout->itemAt(1)->widget(), editorOf(subject));
    QCOMPARE(editorOf(subject)->minimumHeight(), 28);
    QCOMPARE(layout->stretch(1), 3);

    if (showUnit) {
        auto *unit = qobject_cast<QLabel *>(layout->itemAt(2)->widget());
        QVERIFY(unit);
        QCOMPARE(unit->text(), QStringLiteral("mm"));
        QCOMPARE(layout->stretch(2), 1);
    }
}

// The column is a QVariant, not a QJsonObject, so that a missing descriptor and one of the wrong
// type can be rows too.
void tst_Editor::withoutEditor_data()
{
    QTest::addColumn<QVariant>("widget");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("rowItems");

    // Setting a dynamic property to an invalid QVariant removes it, so this row leaves the record
    // with no "WIDGET" at all.
    QTest::newRow("no descriptor") << QVariant() << 0 << 0;
    QTest::newRow("descriptor not an object") << QVariant(QStringLiteral("QSpinBox")) << 0 << 0;
    // Any JSON object is enough for a row to be built. With an unrecognised kind it holds two
    // items where a full row with unit has three, as the editor is absent.
    QTest::newRow("unknown kind") << QVariant(json(R"({"widget":"QSlider"})")) << 1 << 2;
    QTest::newRow("kind not text") << QVariant(json(R"({"widget":7})")) << 1 << 2;
}

void tst_Editor::withoutEditor()
{
    QFETCH(QVariant, widget);
    QFETCH(int, rows);
    QFETCH(int, rowItems);

    QObject owner;
    HostWidget host;
    // Built by hand because record() accepts only a JSON object as descriptor.
    auto *subject = new ZelDeviceProperty(&owner);
    subject->init(5u, "label", "unit", 0, 0, 0, ZelDeviceInterface::UnCMD, QStringList());
    subject->setProperty("WIDGET", widget);
    QSignalSpy changed(subject, &ZelDeviceProperty::valueChanged);

    // Before an editor exists both directions do nothing.
    subject->to_ui_ctrl();
    subject->from_ui_ctrl();
    subject->create_ui_ctrl(&host.widget, QStringLiteral("KEY"), true);
    QCOMPARE(host.widget.layout()->count(), rows);
    // The guard is needed: with no rows onlyRow returns null.
    if (rows)
        QCOMPARE(onlyRow(&host.widget)->layout()->count(), rowItems);
    // Even where a row was built, the record must not claim an editor, so the two calls below have
    // nothing to act on and the value 5 survives.
    QVERIFY(!subject->property("UI_CTRL").isValid());
    subject->to_ui_ctrl();
    subject->from_ui_ctrl();
    QCOMPARE(subject->value(), QVariant(5u));
    QCOMPARE(changed.count(), 0);
}

// Follows a group whose members sit side by side in one row. The group passes both transfer
// directions on to its members and holds no value itself.
void tst_Editor::groupBox()
{
    QObject owner;
    HostWidget host;
    ZelDeviceProperty *x
        = record(&owner, json(R"({"widget":"QLineEdit","factor":0.5})"), 100u, "x", "mm");
    ZelDeviceProperty *y
        = record(&owner, json(R"({"widget":"QLineEdit","factor":0.5})"), 200u, "y", "mm");
    ZelDeviceProperty *area
        = group(&owner, "QGroupBox", "幅宽", {{"WORKAREA_X", x}, {"WORKAREA_Y", y}});
    // Entries that hold no record are not members.
    area->setProperty("NOTE", QStringLiteral("not a member"));
    area->create_ui_ctrl(&host.widget, QStringLiteral("WORKAREA"), true);

    // One row: the group's label, the members side by side, the group's unit.
    QWidget *row = onlyRow(&host.widget);
    QVERIFY(row);
    QCOMPARE(row->layout()->count(), 3);
    QCOMPARE(qobject_cast<QLabel *>(row->layout()->itemAt(0)->widget())->text(),
             QStringLiteral("幅宽"));
    // The group's editor is the container around its members' rows, which takes the editor's place
    // and stretch in the outer row.
    QWidget *container = row->layout()->itemAt(1)->widget();
    QCOMPARE(container, editorOf(area));
    QCOMPARE(container->objectName(), QStringLiteral("WORKAREA"));
    QCOMPARE(qobject_cast<QHBoxLayout *>(row->layout())->stretch(1), 3);
    QCOMPARE(qobject_cast<QLabel *>(row->layout()->itemAt(2)->widget())->text(),
             QStringLiteral("(mm x mm)"));

    QVERIFY(qobject_cast<QHBoxLayout *>(container->layout()));
    QCOMPARE(container->layout()->count(), 2);
    for (int i = 0; i < 2; ++i) {
        QLayout *memberRow = container->layout()->itemAt(i)->widget()->layout();
        QCOMPARE(memberRow->count(), 2); // label and editor, no unit
        QCOMPARE(qobject_cast<QLabel *>(memberRow->itemAt(0)->widget())->text(),
                 i == 0 ? QStringLiteral("x") : QStringLiteral("y"));
        QCOMPARE(memberRow->itemAt(1)->widget(), editorOf(i == 0 ? x : y));
    }
    QCOMPARE(editorOf(x)->objectName(), QStringLiteral("WORKAREA_X"));

    // At its smallest the row still shows the members' editors whole.
    host.widget.show();
    host.widget.resize(host.widget.minimumSizeHint());
    // Sizes settle while events are processed after show and resize, so this retries until the
    // layout has been applied.
    QTRY_VERIFY(editorOf(x)->height() >= 28);
    // The height alone would miss an editor cut off by its parents; the visible region is clipped
    // to them.
    QVERIFY(editorOf(x)->visibleRegion().boundingRect().height() >= 28);

    // One call on the group fills both members: 100 * 0.5 = 50 and 200 * 0.5 = 100.
    area->to_ui_ctrl();
    QCOMPARE(shown(editorOf(x)), QStringLiteral("50"));
    QCOMPARE(shown(editorOf(y)), QStringLiteral("100"));

    QSignalSpy xChanged(x, &ZelDeviceProperty::valueChanged);
    QSignalSpy yChanged(y, &ZelDeviceProperty::valueChanged);
    QSignalSpy groupChanged(area, &ZelDeviceProperty::valueChanged);
    // Only y is edited, to 150 / 0.5 = 300. The group reads x back too, but 50 / 0.5 is still 100,
    // so x must stay silent.
    enter(editorOf(y), QStringLiteral("150"));
    area->from_ui_ctrl();
    QCOMPARE(xChanged.count(), 0);
    QCOMPARE(yChanged.count(), 1);
    QCOMPARE(groupChanged.count(), 0);
    QCOMPARE(y->value(), QVariant(QStringLiteral("300")));
    QVERIFY(!area->value().isValid());
}

// Two groups created one after the other on the same host: the first brings the tab widget into
// being and the second must find it and add a page, leaving a single item in the host's layout.
void tst_Editor::tabGroupsShareOneTabWidget()
{
    QObject owner;
    HostWidget host;
    ZelDeviceProperty *speed = record(&owner, json(R"({"widget":"QSpinBox","max":700,"min":10})"),
                                      300u, "速度", "(mm/s)");
    ZelDeviceProperty *tool = record(&owner, json(R"({"widget":"QComboBox","option":"拖刀;转刀"})"),
                                     1u, "工具类型", "");
    ZelDeviceProperty *feed
        = record(&owner, json(R"({"widget":"QSpinBox"})"), 20u, "送料距离", "mm");
    ZelDeviceProperty *sp1
        = group(&owner, "QTabWidget", "SP1", {{"SP1_TOOL", tool}, {"SP1_SPEED", speed}});
    ZelDeviceProperty *feeding = group(&owner, "QTabWidget", "送料", {{"FEED_LENGTH", feed}});

    sp1->create_ui_ctrl(&host.widget, QStringLiteral("SP1"), false);
    feeding->create_ui_ctrl(&host.widget, QStringLiteral("FEED"), false);

    QCOMPARE(host.widget.layout()->count(), 1);
    auto *tabs = qobject_cast<QTabWidget *>(host.widget.layout()->itemAt(0)->widget());
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QStringLiteral("SP1"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("送料"));
    // For a tab group the page itself is the editor, so each group keeps its own page although the
    // tab widget is shared.
    QCOMPARE(tabs->widget(0), editorOf(sp1));
    QCOMPARE(tabs->widget(1), editorOf(feeding));

    auto *page = qobject_cast<QVBoxLayout *>(editorOf(sp1)->layout());
    QVERIFY(page);
    QCOMPARE(page->contentsMargins(), QMargins(30, 10, 10, 30));
    QCOMPARE(page->spacing(), 12);
    // Members in member order, each row with its unit even though the group had none.
    QCOMPARE(page->count(), 2);
    QCOMPARE(page->itemAt(0)->widget()->layout()->itemAt(1)->widget(), editorOf(tool));
    QLayout *speedRow = page->itemAt(1)->widget()->layout();
    QCOMPARE(speedRow->count(), 3);
    QCOMPARE(qobject_cast<QLabel *>(speedRow->itemAt(2)->widget())->text(),
             QStringLiteral("(mm/s)"));

    sp1->to_ui_ctrl();
    QCOMPARE(shown(editorOf(tool)), QStringLiteral("1"));
    QCOMPARE(shown(editorOf(speed)), QStringLiteral("300"));
    // The feed record holds 20, but its group was not asked to fill its editors, so the box is
    // still at its initial 0. Transfers stay within one group.
    QCOMPARE(shown(editorOf(feed)), QStringLiteral("0"));

    QSignalSpy toolChanged(tool, &ZelDeviceProperty::valueChanged);
    QSignalSpy speedChanged(speed, &ZelDeviceProperty::valueChanged);
    enter(editorOf(tool), QStringLiteral("0"));
    // Both members are read back, but only the tool went from 1 to 0; speed still reads 300 and
    // sends nothing.
    sp1->from_ui_ctrl();
    QCOMPARE(toolChanged.count(), 1);
    QCOMPARE(speedChanged.count(), 0);
    QCOMPARE(tool->value(), QVariant(0));
}

void tst_Editor::tabWidgetFoundDepthFirst()
{
    QObject owner;
    HostWidget host;
    // The host's own nested tab widget comes first in child order; a later direct child
    // is not preferred to it.
    auto *nest = new QWidget;
    // The layout has to exist before the nested tab widget is added, since adding it there is what
    // makes it a child of nest.
    new QVBoxLayout(nest);
    auto *nested = new QTabWidget;
    nest->layout()->addWidget(nested);
    host.widget.layout()->addWidget(nest);
    auto *direct = new QTabWidget;
    host.widget.layout()->addWidget(direct);

    ZelDeviceProperty *member = record(&owner, json(R"({"widget":"QSpinBox"})"), 1u);
    ZelDeviceProperty *tab = group(&owner, "QTabWidget", "SP2", {{"SP2_SPEED", member}});
    tab->create_ui_ctrl(&host.widget, QStringLiteral("SP2"), false);
    // Qt's findChild returns the most direct match and would pick the other tab widget here, so
    // this holds only for a search that finishes one child's subtree before moving to the next.
    QCOMPARE(nested->count(), 1);
    QCOMPARE(direct->count(), 0);
    // Still the two widgets put there above: the group reused a tab widget and added neither
    // another one nor a row.
    QCOMPARE(host.widget.layout()->count(), 2);
}

// A record outlives its editor, so a pointer left behind would dangle. The test covers losing a
// group's whole tree and losing an editor that has already been replaced.
void tst_Editor::destroyedEditorIsForgotten()
{
    QObject owner;
    ZelDeviceProperty *member = record(&owner, json(R"({"widget":"QSpinBox"})"), 1u);
    ZelDeviceProperty *box = group(&owner, "QGroupBox", "g", {{"M", member}});
    {
        // Leaving this block destroys the host and with it the container and the member's editor,
        // while both records live on in the owner.
        HostWidget host;
        box->create_ui_ctrl(&host.widget, QStringLiteral("G"), true);
        QVERIFY(editorOf(box));
        QVERIFY(editorOf(member));
    }
    QVERIFY(!box->property("UI_CTRL").isValid());
    QVERIFY(!member->property("UI_CTRL").isValid());
    // With the editors gone both calls must do nothing; following the old pointers would be use
    // after destruction.
    box->to_ui_ctrl();
    box->from_ui_ctrl();
    QCOMPARE(member->value(), QVariant(1u));

    // A second editor replaces the first; losing the first leaves the second in place.
    HostWidget second;
    // A child of the second host but not in its layout, so it can be deleted alone without
    // touching the row added to the host below.
    auto *first = new QWidget(&second.widget);
    new QVBoxLayout(first);
    member->create_ui_ctrl(first, QStringLiteral("M"), false);
    member->create_ui_ctrl(&second.widget, QStringLiteral("M"), false);
    QWidget *current = editorOf(member);
    // This destroys the member's earlier editor. Its destruction must not clear "UI_CTRL", which
    // by now refers to the later one.
    delete first;
    QCOMPARE(editorOf(member), current);
}

// The value 5 has no item in a list of two, so the combo box ends up with index -1. Reading back
// must treat that as "no choice" and not store -1 over the value.
void tst_Editor::comboWithoutSelectionKeepsValue()
{
    QObject owner;
    HostWidget host;
    ZelDeviceProperty *subject
        = record(&owner, json(R"({"widget":"QComboBox","option":"   关;   开"})"), 5u);
    subject->create_ui_ctrl(&host.widget, QStringLiteral("BACK_CUT"), false);
    subject->to_ui_ctrl();
    QCOMPARE(shown(editorOf(subject)), QStringLiteral("-1"));
    QSignalSpy changed(subject, &ZelDeviceProperty::valueChanged);
    subject->from_ui_ctrl();
    QCOMPARE(subject->value(), QVariant(5u));
    QCOMPARE(changed.count(), 0);
}

void tst_Editor::scaledTextThatIsNoNumber_data()
{
    QTest::addColumn<QString>("entered");
    QTest::newRow("letters") << "abc";
    QTest::newRow("empty") << "";
    QTest::newRow("overflow") << "1e999";
    QTest::newRow("nan") << "nan";
}

// Rejected input has to leave the value at 10000 and send no signal, with a warning that names the
// key given to create_ui_ctrl.
void tst_Editor::scaledTextThatIsNoNumber()
{
    QFETCH(QString, entered);

    QObject owner;
    HostWidget host;
    ZelDeviceProperty *subject
        = record(&owner, json(R"({"widget":"QLineEdit","factor":0.0001})"), 10000u);
    subject->create_ui_ctrl(&host.widget, QStringLiteral("SCALE_X"), false);
    enter(editorOf(subject), entered);
    QSignalSpy changed(subject, &ZelDeviceProperty::valueChanged);
    // This must come before the call that logs. It also works as a check: QtTest fails the test if
    // the announced warning never arrives.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^ZelDeviceProperty::from_ui_ctrl: SCALE_X is not"));
    subject->from_ui_ctrl();
    QCOMPARE(subject->value(), QVariant(10000u));
    QCOMPARE(changed.count(), 0);
}

// Widgets need a QApplication, which the main function generated here creates before running the
// tests. The moc output is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(tst_Editor)
#include "tst_editor.moc"
