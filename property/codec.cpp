// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zeldevicedescriptor.h>
#include <ZelDevice/zeldeviceproperty.h>

#include "decodedvalues_p.h"
#include "dispatchtrace_p.h"
#include "logging_p.h"
#include "textframetype_p.h"

#include <QtCore/QStringBuilder>

#include <cstring>

// Commands a record sends, as frame payloads:
//   CMD  read   "GET<code>;<code+1>;..."          one code per unit of the length
//   CMD  write  "SET<code>:<v0>;<code+1>:<v1>;..." a wide value in 16-bit halves
//   CCMD read   "<get code>,<param>,...;"
//   CCMD write  "<set code>,<param>,...,<value>;" or, for a group, "<set code>,<m1>,<m2>,...;"
//   NUM         "NUM:<value>;" in a CMD frame; PLT, PPLT, QR_PLT carry the value text as is.

namespace {

constexpr int MaxCmdLength = 6;

// A member of a group record. "UI_CTRL" holds the editor widget, never a record, so a value
// naming it must not be taken for a member.
ZelDeviceProperty *groupMember(const ZelDeviceProperty *group, const QString &key)
{
    if (key == QLatin1String("UI_CTRL"))
        return nullptr;
    return group->property_ptr(key.toLatin1().constData());
}

// The value types set_decode(QString) converts a reply's text into.
bool takesText(int type)
{
    return type == QMetaType::QString || type == QMetaType::UInt || type == QMetaType::Int
        || type == QMetaType::Double;
}

bool breaksCcmdFrame(char16_t unit)
{
    return unit == u';' || unit == u',' || unit < 0x20 || unit == 0x7F;
}

// Four UTF-16 units in a word: subtracting leaves a lane's top bit set where the lane was
// below the bound (a borrow marks the lane above only where one was already below).
constexpr quint64 Lanes = Q_UINT64_C(0x0001000100010001);

constexpr quint64 anyLaneBelow(quint64 word, quint64 bound)
{
    return (word - Lanes * bound) & ~word & (Lanes * 0x8000);
}

constexpr quint64 anyLaneEqual(quint64 word, quint64 unit)
{
    return anyLaneBelow(word ^ (Lanes * unit), 1);
}

// A CCMD value is placed in the frame as it is: a ";" or "," would split it into fields the
// machine reads as something else, and a control byte (STX and ETX among them) would cut the
// frame short. Every write scans the whole value, which may be tens of kilobytes: four units
// at a time.
bool breaksCcmdFrame(const QString &text)
{
    const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
    const int size = text.size();
    int i = 0;
    for (; i + 4 <= size; i += 4) {
        quint64 word;
        std::memcpy(&word, units + i, sizeof word);
        if (anyLaneBelow(word, 0x20) | anyLaneEqual(word, u';') | anyLaneEqual(word, u',')
            | anyLaneEqual(word, 0x7F))
            return true;
    }
    for (; i < size; ++i) {
        if (breaksCcmdFrame(units[i]))
            return true;
    }
    return false;
}

} // namespace

QByteArray zelTextFrameType(ZelDeviceInterface::ZelDeviceCMDType type, int setCmd)
{
    if (setCmd == 0)
        return QByteArray();
    switch (type) {
    case ZelDeviceInterface::PLT:
        return QByteArrayLiteral("PLT");
    case ZelDeviceInterface::PPLT:
        return QByteArrayLiteral("PPLT");
    case ZelDeviceInterface::QRPLT:
        return QByteArrayLiteral("QR_PLT");
    default:
        return QByteArray();
    }
}

QByteArray ZelDeviceProperty::get_cmd_bytes() const
{
    if (m_type == ZelDeviceInterface::UnCMD || m_length == 0 || m_getCmd == 0)
        return QByteArray();
    switch (m_type) {
    case ZelDeviceInterface::CMD: {
        QString payload = QStringLiteral("GET");
        for (int i = 0; i < m_length; ++i)
            payload += QString::number(m_getCmd + i) + QLatin1Char(';');
        return pack(payload, QStringLiteral("CMD"));
    }
    case ZelDeviceInterface::CCMD: {
        QString payload = QString::number(m_getCmd);
        for (const QString &entry : m_param)
            payload += QLatin1Char(',') + entry;
        payload += QLatin1Char(';');
        return pack(payload, QStringLiteral("CCMD"));
    }
    default:
        return QByteArray();
    }
}

QByteArray ZelDeviceProperty::set_cmd_bytes() const
{
    if (m_type == ZelDeviceInterface::UnCMD || m_setCmd == 0)
        return QByteArray();
    switch (m_type) {
    case ZelDeviceInterface::CCMD: {
        const QStringList keys = value().toStringList();
        QStringList values;
        if (keys.size() < 2) {
            values << value().toString();
        } else {
            for (const QString &key : keys) {
                if (const ZelDeviceProperty *member = groupMember(this, key))
                    values << member->value().toString();
            }
        }
        for (const QString &value : values) {
            if (breaksCcmdFrame(value)) {
                qCWarning(lcZelProperty,
                          "ZelDeviceProperty::set_cmd_bytes: CCMD %d: the value holds \";\", "
                          "\",\" or a control character, which would break the frame; not sent",
                          m_setCmd);
                return QByteArray();
            }
        }
        // Sized once: a long value is copied into the payload once, not once per piece.
        qsizetype payloadSize = 16;
        for (const QString &entry : m_param)
            payloadSize += entry.size() + 1;
        for (const QString &value : values)
            payloadSize += value.size() + 1;
        QString payload;
        payload.reserve(payloadSize);
        payload += QString::number(m_setCmd);
        if (keys.size() < 2) {
            payload += QLatin1Char(',');
            for (const QString &entry : m_param) {
                payload += entry;
                payload += QLatin1Char(',');
            }
            payload += values.constFirst();
        } else {
            for (const QString &value : values) {
                payload += QLatin1Char(',');
                payload += value;
            }
        }
        payload += QLatin1Char(';');
        return pack(payload, QStringLiteral("CCMD"));
    }
    case ZelDeviceInterface::CMD: {
        QString payload = QStringLiteral("SET");
        if (m_length == 1) {
            // One builder: a long value is copied into the payload once.
            payload += QString::number(m_setCmd) % QLatin1Char(':') % value().toString()
                % QLatin1Char(';');
        } else if (m_length >= 2 && m_length <= MaxCmdLength) {
            // Each code carries 16 bits: low half, high half, then zeros.
            const quint32 u = value().toUInt();
            for (int i = 0; i < m_length; ++i) {
                const quint32 entry = i == 0 ? (u & 0xFFFF) : i == 1 ? (u >> 16) : 0;
                payload += QString::number(m_setCmd + i) + QLatin1Char(':') + QString::number(entry)
                    + QLatin1Char(';');
            }
        } else {
            return QByteArray();
        }
        return pack(payload, QStringLiteral("CMD"));
    }
    case ZelDeviceInterface::NUM:
        return pack(QLatin1String("NUM:") % value().toString() % QLatin1Char(';'),
                    QStringLiteral("CMD"));
    case ZelDeviceInterface::PLT:
    case ZelDeviceInterface::PPLT:
    case ZelDeviceInterface::QRPLT:
        return pack(value().toString(), QString::fromLatin1(zelTextFrameType(m_type, m_setCmd)));
    default:
        return QByteArray();
    }
}

void ZelDeviceProperty::set_decode(QString text)
{
    // The value keeps its type; a text that is not a number stores 0.
    switch (value().userType()) {
    case QMetaType::QString:
        assign(text);
        break;
    case QMetaType::UInt: {
        bool ok = false;
        assign(text.toUInt(&ok, 10));
        // A record kept unsigned whose editor goes below zero (a knife angle of -10 degrees)
        // holds a negative answer as the editor would, instead of losing it to 0.
        const int negative = ok ? 0 : text.toInt(&ok, 10);
        if (ok && negative < 0 && ZelDeviceDescriptor(this).takesNegative())
            assign(negative);
        break;
    }
    case QMetaType::Int:
        assign(text.toInt(nullptr, 10));
        break;
    case QMetaType::Double:
        assign(text.toDouble());
        break;
    default:
        break;
    }
}

int zelDecodedValueCount(ZelDeviceProperty &record)
{
    // The two halves of a CMD value; a CCMD record's echoed parameter entries and its value;
    // a value for each key of a group.
    return qMax(2, qMax(int(record.param().size()) + 1, int(record.value().toStringList().size())));
}

void ZelDeviceProperty::set_decode(QStringList values)
{
    if (values.isEmpty())
        return;
    if (values.size() < 2) {
        // Only a value of a kind the text converts to takes it; a group keeps its key list.
        if (takesText(value().userType()))
            ZelDispatchTrace::noteDecoded(this);
        set_decode(values.first());
        return;
    }
    switch (m_type) {
    case ZelDeviceInterface::CMD: {
        ZelDispatchTrace::noteDecoded(this);
        // The value is 32 bits wide: low half first; a half over 16 bits counts as 0.
        const quint32 low = values.at(0).toUShort(nullptr, 10);
        const quint32 high = values.at(1).toUShort(nullptr, 10);
        assign(int(low | (high << 16)));
        break;
    }
    case ZelDeviceInterface::CCMD: {
        const QStringList keys = value().toStringList();
        if (keys.isEmpty()) {
            // A reply echoes the parameter list before the value.
            const int n = m_param.size();
            if (values.size() <= n)
                return;
            for (int i = 0; i < n; ++i) {
                if (values.at(i) != m_param.at(i))
                    return;
            }
            ZelDispatchTrace::noteDecoded(this);
            set_decode(values.at(n));
            return;
        }
        // A reply fills the group only when it carries a value for every member.
        const int count = qMin(keys.size(), values.size());
        bool filled = values.size() >= keys.size();
        for (int i = 0; i < keys.size() && filled; ++i)
            filled = groupMember(this, keys.at(i)) != nullptr;
        if (filled)
            ZelDispatchTrace::noteDecoded(this);
        for (int i = 0; i < count; ++i) {
            if (ZelDeviceProperty *member = groupMember(this, keys.at(i)))
                member->set_decode(QStringList{values.at(i)});
        }
        break;
    }
    default:
        break;
    }
}
