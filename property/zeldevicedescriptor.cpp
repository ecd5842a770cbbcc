// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zeldevicedescriptor.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QJsonValue>
#include <QtCore/QtMath>

#include <charconv>
#include <cmath>
#include <limits>

namespace {

const char *const WidgetKey = "WIDGET";
const char *const EditorKey = "UI_CTRL";

// An integer stored as a double: 0.1 / 0.0001 is 999.9999999999999, which is meant as 1000.
bool nearlyWhole(double number, double *whole)
{
    *whole = std::round(number);
    return std::fabs(number - *whole) <= 1e-9 * qMax(1.0, std::fabs(number));
}

// T's values are exactly the whole numbers from its minimum (a power of two, or 0) to below
// 2^digits, all of which a double holds exactly.
template<typename T> QVariant fitInteger(double number)
{
    double whole = 0;
    if (!nearlyWhole(number, &whole) || whole < double(std::numeric_limits<T>::min())
        || whole >= std::ldexp(1.0, std::numeric_limits<T>::digits))
        return QVariant();
    return QVariant::fromValue(T(whole));
}

// A spin box bound: whole numbers inside the int range only, 1.5 counts as absent.
int wholeBound(const QJsonValue &bound, int fallback)
{
    const double number = bound.toDouble();
    if (!bound.isDouble() || number != std::trunc(number)
        || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return fallback;
    return int(number);
}

bool isIntegerType(int metaType)
{
    return metaType == QMetaType::Int || metaType == QMetaType::UInt
        || metaType == QMetaType::LongLong || metaType == QMetaType::ULongLong;
}

// A QDoubleSpinBox keeps this many decimals of what it is given.
constexpr double DoubleSpinBoxScale = 1000;

} // namespace

ZelDeviceDescriptor::ZelDeviceDescriptor(const QObject *record)
{
    if (!record)
        return;
    const QVariant widget = record->property(WidgetKey);
    m_valid = widget.userType() == QMetaType::QJsonObject;
    if (m_valid)
        m_descriptor = widget.toJsonObject();
}

QString ZelDeviceDescriptor::kind() const
{
    const QJsonValue kind = m_descriptor.value(QLatin1String("widget"));
    return kind.isString() ? kind.toString() : QString();
}

bool ZelDeviceDescriptor::isGroup() const
{
    const QString k = kind();
    return k == QLatin1String("QGroupBox") || k == QLatin1String("QTabWidget");
}

double ZelDeviceDescriptor::factor() const
{
    const QJsonValue factor = m_descriptor.value(QLatin1String("factor"));
    if (!factor.isDouble())
        return 1.0;
    // A zero (or non-finite) factor would make every conversion divide by zero.
    const double number = factor.toDouble();
    return (number == 0.0 || !qIsFinite(number)) ? 1.0 : number;
}

int ZelDeviceDescriptor::intMinimum() const
{
    return wholeBound(m_descriptor.value(QLatin1String("min")), 0);
}

int ZelDeviceDescriptor::intMaximum() const
{
    return wholeBound(m_descriptor.value(QLatin1String("max")), 1000);
}

double ZelDeviceDescriptor::minimum() const
{
    const QJsonValue min = m_descriptor.value(QLatin1String("min"));
    return min.isDouble() && qIsFinite(min.toDouble()) ? min.toDouble() : 0.0;
}

double ZelDeviceDescriptor::maximum() const
{
    const QJsonValue max = m_descriptor.value(QLatin1String("max"));
    return max.isDouble() && qIsFinite(max.toDouble()) ? max.toDouble() : 0.0;
}

QStringList ZelDeviceDescriptor::options() const
{
    const QJsonValue option = m_descriptor.value(QLatin1String("option"));
    return (option.isString() ? option.toString() : QString()).split(QLatin1Char(';'));
}

bool ZelDeviceDescriptor::isNumberType(int metaType)
{
    switch (metaType) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

bool ZelDeviceDescriptor::takesNegative() const
{
    const QString k = kind();
    if (k == QLatin1String("QSpinBox"))
        return intMinimum() < 0;
    if (k == QLatin1String("QDoubleSpinBox"))
        return minimum() < 0;
    return false;
}

QVariant ZelDeviceDescriptor::toDeviceValue(double editorValue, int metaType) const
{
    if (!qIsFinite(editorValue))
        return QVariant();
    const QString k = kind();
    double entry = editorValue;
    if (k == QLatin1String("QSpinBox") || k == QLatin1String("QComboBox")) {
        const bool spinBox = k == QLatin1String("QSpinBox");
        const double lowest = spinBox ? intMinimum() : 0;
        const double highest = spinBox ? intMaximum() : double(options().size() - 1);
        if (entry != std::trunc(entry) || entry < lowest || entry > highest)
            return QVariant();
    } else if (k == QLatin1String("QDoubleSpinBox")) {
        entry = std::round(entry * DoubleSpinBoxScale) / DoubleSpinBoxScale;
        if (entry < minimum() || entry > maximum())
            return QVariant();
    } else {
        // A line edit takes any number: one that is no device step is refused, not moved.
        return fitDeviceValue(toDevice(entry), metaType);
    }
    // A spin box's step need not be a device step: the nearer device step shows again as what
    // was entered, where cutting toward zero would show one step less.
    const double device = toDevice(entry);
    return fitDeviceValue(isIntegerType(metaType) ? std::round(device) : device, metaType);
}

QVariant ZelDeviceDescriptor::fitDeviceValue(double deviceValue, int metaType) const
{
    // The editor stores a negative entry as an int whatever the record held before.
    if (metaType == QMetaType::UInt && deviceValue < 0 && takesNegative())
        return fitToType(deviceValue, QMetaType::Int);
    return fitToType(deviceValue, metaType);
}

QVariant ZelDeviceDescriptor::fitToType(double deviceValue, int metaType)
{
    if (!qIsFinite(deviceValue))
        return QVariant();
    switch (metaType) {
    case QMetaType::Int:
        return fitInteger<int>(deviceValue);
    case QMetaType::UInt:
        return fitInteger<uint>(deviceValue);
    case QMetaType::LongLong:
        return fitInteger<qint64>(deviceValue);
    case QMetaType::ULongLong:
        return fitInteger<quint64>(deviceValue);
    case QMetaType::Double:
        return deviceValue;
    default:
        return QVariant();
    }
}

// to_chars is defined as printf's %g in the C locale (QString::asprintf rounds halves away
// from zero, so 332048.5 would show as 332049), and no host's locale turns the decimal point
// into a comma on the wire.
QString ZelDeviceDescriptor::formatNumber(double number)
{
    char text[32];
    const std::to_chars_result end
        = std::to_chars(text, text + sizeof text, number, std::chars_format::general, 6);
    return QString::fromLatin1(text, int(end.ptr - text));
}

QList<ZelDeviceDescriptor::Member> ZelDeviceDescriptor::members(const ZelDeviceProperty *group)
{
    QList<Member> result;
    if (!group)
        return result;
    const QList<QByteArray> names = group->dynamicPropertyNames();
    for (const QByteArray &name : names) {
        if (name == WidgetKey || name == EditorKey)
            continue;
        if (ZelDeviceProperty *member = group->property_ptr(name.constData()))
            result.append({QString::fromLatin1(name), member});
    }
    return result;
}
