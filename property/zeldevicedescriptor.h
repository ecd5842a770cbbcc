// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

class QObject;
class ZelDeviceProperty;

/// One reading of a record's "WIDGET" descriptor, without widgets: what the editor binding
/// builds from it, for hosts that show or take values in the editor's units without building
/// the editor (a command-line tool, a panel of its own). An addition of this SDK.
///
/// Values of the wrong JSON type count as absent and give the defaults: factor 1 (also for 0
/// or a non-finite number), spin-box bounds 0 to 1000 ("QSpinBox", whole numbers inside the
/// int range only) or 0 to 0 ("QDoubleSpinBox", finite numbers only), one empty option.
class ZELDEVICE_EXPORT ZelDeviceDescriptor
{
public:
    /// A member of a group record: its key and its record.
    struct Member
    {
        QString key; ///< the member's key
        ZelDeviceProperty *record = nullptr; ///< the member's record
    };

    /// Reads the "WIDGET" dynamic property of record (any QObject; none gives an invalid
    /// descriptor).
    explicit ZelDeviceDescriptor(const QObject *record);

    /// Whether the record has a descriptor at all.
    bool isValid() const { return m_valid; }
    /// The editor kind ("QSpinBox", "QComboBox"...); empty when absent.
    QString kind() const;
    /// "QGroupBox" or "QTabWidget": the record's members are edited, it has no editor value.
    bool isGroup() const;
    /// "factor": the editor shows the device value times this; 1 when absent.
    double factor() const;
    /// "min" of a "QSpinBox" as a whole number; 0 when absent.
    int intMinimum() const;
    /// "max" of a "QSpinBox" as a whole number; 1000 when absent.
    int intMaximum() const;
    /// "min" of a "QDoubleSpinBox"; 0 when absent.
    double minimum() const;
    /// "max" of a "QDoubleSpinBox"; 0 when absent.
    double maximum() const;
    /// The combo-box items, leading blanks and empty items kept.
    QStringList options() const;

    /// A number of the editor's units in the device's units (divided by the factor).
    double toDevice(double editorValue) const { return editorValue / factor(); }
    /// A number of the device's units in the editor's units (times the factor).
    double toEditor(double deviceValue) const { return deviceValue * factor(); }

    /// Whether the editor takes values below zero (a spin box whose "min" is negative).
    bool takesNegative() const;

    /// An entry in the editor's units (a spin box's number, a combo box's index, a line edit's
    /// number) as the device value, in the record's stored type (metaType), fitted as
    /// fitDeviceValue. A spin box's or combo box's entry must lie inside the editor's range;
    /// a double spin box's is taken at its three decimals; both are divided by the factor and,
    /// for integer types, rounded to the nearest device step. Any other entry is divided by
    /// the factor and must fit as it is. Invalid outside the range or when the type cannot
    /// hold it.
    QVariant toDeviceValue(double editorValue, int metaType) const;

    /// A device value (from a backup, say) in the record's stored type (metaType), as
    /// fitToType, except that a record stored unsigned whose editor takes negative values takes
    /// them as a signed integer: the value the editor itself stores, which the codec sends in
    /// two's complement.
    QVariant fitDeviceValue(double deviceValue, int metaType) const;

    /// The device value as a type (a QMetaType id): finite, whole for integer types (up to
    /// rounding error), not negative for unsigned ones, inside the type's range. Invalid when
    /// it does not fit or the type is not a number type. It knows no editor: a record's own
    /// values are fitted with fitDeviceValue.
    static QVariant fitToType(double deviceValue, int metaType);
    /// Whether metaType is one fitToType converts to.
    static bool isNumberType(int metaType);

    /// A number as the editors show it: C's %g in the C locale (six significant digits,
    /// trailing zeros dropped, exact halves rounded to even, "." as the decimal point).
    static QString formatNumber(double number);

    /// The records registered on a group record, in registration order; "WIDGET", "UI_CTRL"
    /// and entries that hold no record are not members.
    static QList<Member> members(const ZelDeviceProperty *group);

private:
    QJsonObject m_descriptor;
    bool m_valid = false;
};
