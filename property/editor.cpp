// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zeldevicedescriptor.h>
#include <ZelDevice/zeldeviceproperty.h>
#include <ZelDevice/zelhostguard.h>

#include "logging_p.h"

#include <QtCore/QtMath>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <limits>

// The "WIDGET" descriptor of a record selects its editor:
//   "widget"  editor kind (QSpinBox, QDoubleSpinBox, QComboBox, QLineEdit, QLabel, QGroupBox,
//             QTabWidget); the last two arrange the editors of a group's members
//   "option"  combo-box items separated by ";" (empty items and leading blanks are kept)
//   "factor"  the editor shows value x factor and stores its number / factor
//   "min", "max"  spin-box range
// A value of the wrong JSON type counts as absent.

namespace {

const char *const EditorKey = "UI_CTRL";
constexpr int RowHeight = 28;

// Truncation toward zero, clamped so a huge product cannot overflow the int.
int truncated(double number)
{
    if (!qIsFinite(number))
        return 0;
    const double limited = qBound(double(std::numeric_limits<int>::min()), std::trunc(number),
                                  double(std::numeric_limits<int>::max()));
    return int(limited);
}

QTabWidget *firstTabWidget(QObject *object)
{
    for (QObject *child : object->children()) {
        if (auto *tabs = qobject_cast<QTabWidget *>(child))
            return tabs;
        if (QTabWidget *tabs = firstTabWidget(child))
            return tabs;
    }
    return nullptr;
}

// Keeps "UI_CTRL" from outliving its widget: when the host destroys the editor, the entry
// goes with it, so a later to_ui_ctrl or from_ui_ctrl does nothing instead of crashing.
void storeEditor(ZelDeviceProperty *record, QWidget *editor)
{
    record->setProperty(EditorKey, QVariant::fromValue(static_cast<void *>(editor)));
    const void *address = editor;
    QObject::connect(editor, &QObject::destroyed, record, [record, address]() {
        if (record->property(EditorKey).value<void *>() == address)
            record->setProperty(EditorKey, QVariant());
    });
}

QWidget *editorOf(const ZelDeviceProperty *record)
{
    const QVariant editor = record->property(EditorKey);
    if (editor.userType() != QMetaType::VoidStar)
        return nullptr;
    return static_cast<QWidget *>(editor.value<void *>());
}

// What moving a value into or out of a record's editor needs; no editor when the record has
// none or no descriptor.
struct Binding
{
    QWidget *editor = nullptr;
    bool group = false;
    double factor = 1.0;
};

Binding bindingOf(const ZelDeviceProperty *record)
{
    Binding binding;
    const ZelDeviceDescriptor descriptor(record);
    if (!descriptor.isValid())
        return binding;
    binding.editor = editorOf(record);
    binding.group = descriptor.isGroup();
    binding.factor = descriptor.factor();
    return binding;
}

QWidget *buildEditor(const ZelDeviceDescriptor &descriptor)
{
    const QString kind = descriptor.kind();
    if (kind == QLatin1String("QSpinBox")) {
        auto *spin = new QSpinBox;
        spin->setRange(descriptor.intMinimum(), descriptor.intMaximum());
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
        spin->setAlignment(Qt::AlignCenter);
        return spin;
    }
    if (kind == QLatin1String("QDoubleSpinBox")) {
        auto *spin = new QDoubleSpinBox;
        spin->setDecimals(3);
        spin->setRange(descriptor.minimum(), descriptor.maximum());
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
        spin->setAlignment(Qt::AlignCenter);
        return spin;
    }
    if (kind == QLatin1String("QComboBox")) {
        auto *combo = new QComboBox;
        combo->setView(new QListView(combo));
        combo->addItems(descriptor.options());
        return combo;
    }
    if (kind == QLatin1String("QLineEdit")) {
        auto *edit = new QLineEdit;
        edit->setAlignment(Qt::AlignCenter);
        // Qt cuts a line edit's text at 32 767 characters by default; a longer value read back
        // from its editor would lose its tail.
        edit->setMaxLength(std::numeric_limits<int>::max());
        return edit;
    }
    if (kind == QLatin1String("QLabel")) {
        auto *label = new QLabel;
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setAlignment(Qt::AlignCenter);
        return label;
    }
    return nullptr;
}

} // namespace

void ZelDeviceProperty::create_ui_ctrl(QWidget *parent, QString name, bool showUnit)
{
    const ZelDeviceDescriptor descriptor(this);
    if (!descriptor.isValid())
        return;
    if (!parent || !parent->layout()) {
        qCWarning(lcZelProperty,
                  "ZelDeviceProperty::create_ui_ctrl: %s has no parent with a layout",
                  qPrintable(name));
        return;
    }
    const QString kind = descriptor.kind();

    if (kind == QLatin1String("QTabWidget")) {
        // Every tab group shown in one parent becomes a tab of the same tab widget.
        QTabWidget *tabs = firstTabWidget(parent);
        if (!tabs) {
            tabs = new QTabWidget;
            parent->layout()->addWidget(tabs);
        }
        auto *page = new QWidget;
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(30, 10, 10, 30);
        pageLayout->setSpacing(12);
        for (const ZelDeviceDescriptor::Member &member : ZelDeviceDescriptor::members(this))
            member.record->create_ui_ctrl(page, member.key, true);
        storeEditor(this, page);
        tabs->addTab(page, label());
        return;
    }

    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setSpacing(5);
    auto *caption = new QLabel(label());
    caption->setAlignment(Qt::AlignCenter);
    caption->setMinimumHeight(RowHeight);
    rowLayout->addWidget(caption, 1);

    if (kind == QLatin1String("QGroupBox")) {
        auto *container = new QWidget;
        new QHBoxLayout(container);
        // No fixed minimum height here: it would override the members' rows and clip them.
        container->setObjectName(name);
        rowLayout->addWidget(container, 3);
        for (const ZelDeviceDescriptor::Member &member : ZelDeviceDescriptor::members(this))
            member.record->create_ui_ctrl(container, member.key, false);
        storeEditor(this, container);
    } else if (QWidget *editor = buildEditor(descriptor)) {
        editor->setObjectName(name);
        editor->setMinimumHeight(RowHeight);
        rowLayout->addWidget(editor, 3);
        storeEditor(this, editor);
    }

    if (showUnit)
        rowLayout->addWidget(new QLabel(uint()), 1);
    parent->layout()->addWidget(row);
}

void ZelDeviceProperty::to_ui_ctrl()
{
    const Binding binding = bindingOf(this);
    QWidget *editor = binding.editor;
    if (!editor)
        return;
    const double factor = binding.factor;

    if (binding.group) {
        for (const ZelDeviceDescriptor::Member &member : ZelDeviceDescriptor::members(this))
            member.record->to_ui_ctrl();
    } else if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
        spin->setValue(truncated(value().toInt() * factor));
    } else if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor)) {
        spin->setValue(value().toDouble() * factor);
    } else if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
        edit->setText(factor != 1.0 ? ZelDeviceDescriptor::formatNumber(value().toDouble() * factor)
                                    : value().toString());
    } else if (auto *text = qobject_cast<QLabel *>(editor)) {
        text->setText(value().toString());
    } else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        combo->setCurrentIndex(truncated(value().toInt() * factor));
    }
}

void ZelDeviceProperty::from_ui_ctrl()
{
    const Binding binding = bindingOf(this);
    QWidget *editor = binding.editor;
    if (!editor)
        return;
    const double factor = binding.factor;

    if (binding.group) {
        // A host slot on a member's valueChanged may delete the device object and with it
        // this group and its members.
        const ZelHostGuard guard(this);
        for (const ZelDeviceDescriptor::Member &member : ZelDeviceDescriptor::members(this)) {
            member.record->from_ui_ctrl();
            if (guard.gone())
                return;
        }
    } else if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
        setValue(truncated(spin->value() / factor));
    } else if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor)) {
        setValue(spin->value() / factor);
    } else if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
        if (factor == 1.0) {
            setValue(edit->text());
            return;
        }
        // Text that is not a number would otherwise be written to the machine as 0.
        bool ok = false;
        const double number = edit->text().toDouble(&ok);
        if (!ok || !qIsFinite(number)) {
            qCWarning(lcZelProperty, "ZelDeviceProperty::from_ui_ctrl: %s is not a number: %s",
                      qPrintable(edit->objectName()), qPrintable(edit->text()));
            return;
        }
        setValue(ZelDeviceDescriptor::formatNumber(number / factor));
    } else if (auto *text = qobject_cast<QLabel *>(editor)) {
        setValue(text->text());
    } else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        // No selection (an index the list does not hold) keeps the value.
        if (combo->currentIndex() >= 0)
            setValue(truncated(combo->currentIndex() / factor));
    }
}
