// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zeldeviceproperty.h>

#include "dispatchtrace_p.h"
#include "registry_p.h"

#include <QtCore/QDateTime>

// Holds a record's current and previous value beside the codes and texts that init() fills in.
// assign() just stores, while setValue() first compares, moves the current value to the previous
// one and then signals. An arrival stamp stays a millisecond count until value() or previous()
// first needs the date, so these const readers write mutable fields.
ZelDeviceProperty::ZelDeviceProperty(QObject *parent)
    : QObject(parent), m_label(QLatin1String("")), m_unit(QLatin1String(""))
{ }

ZelDeviceProperty::ZelDeviceProperty(const ZelDeviceProperty &other)
    : QObject(nullptr)
    , m_value(other.m_value)
    , m_previous(other.m_previous)
    , m_valueStampMs(other.m_valueStampMs)
    , m_previousStampMs(other.m_previousStampMs)
    , m_valuePending(other.m_valuePending)
    , m_previousPending(other.m_previousPending)
    , m_getCmd(other.m_getCmd)
    , m_setCmd(other.m_setCmd)
    , m_length(other.m_length)
    , m_label(other.m_label)
    , m_unit(other.m_unit)
    , m_type(other.m_type)
{ }

bool ZelDeviceProperty::init(QVariant value, QString label, QString unit, int getCmd, int setCmd,
                             int length, ZelDeviceInterface::ZelDeviceCMDType type,
                             QStringList param)
{
    // Copies the value before the next line moves it away.
    assign(value);
    m_previous = std::move(value);
    m_previousStampMs = -1;
    m_previousPending = false;
    m_label = std::move(label);
    m_unit = std::move(unit);
    m_getCmd = getCmd;
    m_setCmd = setCmd;
    m_length = length;
    m_type = type;
    m_param = std::move(param);
    return true;
}

const QVariant &ZelDeviceProperty::value() const
{
    if (m_valuePending) {
        m_value = QDateTime::fromMSecsSinceEpoch(m_valueStampMs);
        m_valuePending = false;
    }
    return m_value;
}

const QVariant &ZelDeviceProperty::previous() const
{
    if (m_previousPending) {
        m_previous = QDateTime::fromMSecsSinceEpoch(m_previousStampMs);
        m_previousPending = false;
    }
    return m_previous;
}

void ZelDeviceProperty::assign(const QVariant &value)
{
    // Clearing the pending flag keeps value() from overwriting the new value with the date of an
    // older stamp.
    m_value = value;
    m_valueStampMs = -1;
    m_valuePending = false;
}

void ZelDeviceProperty::setValue(const QVariant &value)
{
    // A change back to the remembered previous value is stored without a signal.
    if (value == previous()) {
        // The previous value stays as it was: with current 5 and previous 3, setting 3 stores it
        // silently, and setting 5 again then notifies.
        assign(value);
        return;
    }
    if (value == this->value())
        return;
    // The comparison above went through value(), so a pending stamp is already a date in m_value
    // here.
    m_previous = m_value;
    m_previousStampMs = m_valueStampMs;
    m_previousPending = m_valuePending;
    assign(value);
    // Emitted last, with every field stored, because a slot may read the record or delete it.
    emit valueChanged();
}

QString ZelDeviceProperty::label()
{
    return m_label;
}

QString ZelDeviceProperty::uint()
{
    return m_unit;
}

QStringList ZelDeviceProperty::param()
{
    return m_param;
}

int ZelDeviceProperty::get_cmd_int()
{
    return m_getCmd;
}

int ZelDeviceProperty::set_cmd_int()
{
    return m_setCmd;
}

int ZelDeviceProperty::cmd_len()
{
    return m_length;
}

ZelDeviceInterface::ZelDeviceCMDType ZelDeviceProperty::cmd_type()
{
    return m_type;
}

void ZelDeviceProperty::ret_Status(int ret)
{
    // Noted before the signal, since a connected slot may delete this record.
    ZelDispatchTrace::noteStatus(this, ret);
    emit retStatus(ret);
}

ZelDeviceProperty *ZelDeviceProperty::property_ptr(const char *name) const
{
    return ZelRegistry::lookupProperty(this, name);
}
