// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zeldeviceproperty.h>

#include "dispatchtrace_p.h"
#include "registry_p.h"

ZelDeviceProperty::ZelDeviceProperty(QObject *parent)
    : QObject(parent), m_label(QLatin1String("")), m_unit(QLatin1String(""))
{ }

ZelDeviceProperty::ZelDeviceProperty(const ZelDeviceProperty &other)
    : QObject(nullptr)
    , m_value(other.m_value)
    , m_previous(other.m_previous)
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
    m_previous = value;
    m_value = std::move(value);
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
    return m_value;
}

void ZelDeviceProperty::setValue(const QVariant &value)
{
    // A change back to the remembered previous value is stored without a signal.
    if (value == m_previous) {
        m_value = value;
        return;
    }
    if (value == m_value)
        return;
    m_previous = m_value;
    m_value = value;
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
    ZelDispatchTrace::noteStatus(this, ret);
    emit retStatus(ret);
}

ZelDeviceProperty *ZelDeviceProperty::property_ptr(const char *name) const
{
    return ZelRegistry::lookupProperty(this, name);
}
