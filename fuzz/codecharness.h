// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "inputreader.h"
#include "nocoverage.h"
#include "registry_p.h"

#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ZelFuzz {

// A host value of any kind the records meet, chosen and filled from the input.
inline QVariant hostValue(InputReader &reader)
{
    switch (reader.byte() % 12) {
    case 0:
        return int(reader.u32());
    case 1:
        return uint(reader.u32());
    case 2: {
        const quint64 bits = reader.u32() | (quint64(reader.u32()) << 32);
        double number;
        std::memcpy(&number, &bits, sizeof number);
        return number;
    }
    case 3:
        return qlonglong(reader.u32()) << 31;
    case 4:
        return bool(reader.byte() & 1);
    case 5:
        return reader.expandingText(1024);
    case 6:
        return QString();
    case 7: {
        // Group keys: the members the harness hangs on the record, and others that are not.
        static const char *const keys[] = {"X", "Y", "Z", "WIDGET"};
        QStringList list;
        for (int n = reader.byte() % 4; n > 0; --n) {
            const quint8 pick = reader.byte();
            list << (pick < 200 ? QString::fromLatin1(keys[pick % 4])
                                : InputReader::text(reader.piece()));
        }
        return list;
    }
    case 8:
        return QJsonObject{{QStringLiteral("k"), InputReader::text(reader.piece())}};
    case 9:
        return QDateTime::fromMSecsSinceEpoch(qint64(reader.u32()) * 1000);
    case 10:
        return reader.expandingPiece(1024);
    default:
        return QVariant();
    }
}

// What a well-formed device frame of the given type looks like; empty when frame is one.
inline QString frameFault(const QByteArray &frame, const QByteArray &type)
{
    if (frame.size() < 4 || frame.at(0) != '\x02' || !frame.endsWith('\x03'))
        return QStringLiteral("not delimited by STX and ETX");
    const int semicolon = frame.indexOf(';');
    const QByteArray digits = frame.mid(1, semicolon - 1);
    bool ok = false;
    const int length = digits.toInt(&ok);
    if (semicolon < 2 || !ok || digits.startsWith('0') || digits.startsWith('+')
        || digits.startsWith('-'))
        return QStringLiteral("bad length field");
    if (length != frame.size())
        return QStringLiteral("length field %1 on a frame of %2 bytes").arg(length).arg(frame.size());
    if (frame.mid(semicolon + 1, type.size() + 1) != type + ';')
        return QStringLiteral("frame type is not %1").arg(QLatin1String(type));
    return QString();
}

inline QByteArray frameType(ZelDeviceInterface::ZelDeviceCMDType type)
{
    switch (type) {
    case ZelDeviceInterface::CCMD:
        return "CCMD";
    case ZelDeviceInterface::CMD:
    case ZelDeviceInterface::NUM:
        return "CMD";
    case ZelDeviceInterface::PLT:
        return "PLT";
    case ZelDeviceInterface::PPLT:
        return "PPLT";
    case ZelDeviceInterface::QRPLT:
        return "QR_PLT";
    default:
        return QByteArray();
    }
}

// The entries of a CMD write frame "SET<code>:<entry>;...", checked against the codes.
inline QStringList cmdWriteEntries(const QByteArray &frame, int setCode, QString *fault)
{
    const QByteArray body = frame.mid(frame.indexOf(';') + 1);
    const QByteArray payload = body.mid(4, body.size() - 5); // after "CMD;", before ETX
    if (!payload.startsWith("SET") || !payload.endsWith(';')) {
        *fault = QStringLiteral("CMD write payload is not SET...;");
        return {};
    }
    QStringList entries;
    const QList<QByteArray> items = payload.mid(3, payload.size() - 4).split(';');
    for (int i = 0; i < items.size(); ++i) {
        const QByteArray expected = QByteArray::number(setCode + i) + ':';
        if (!items.at(i).startsWith(expected)) {
            *fault = QStringLiteral("item %1 is not for code %2").arg(i).arg(setCode + i);
            return {};
        }
        entries << QString::fromLatin1(items.at(i).mid(expected.size()));
    }
    return entries;
}

// Equal values; a NaN equals itself here, as it is the same value left in place.
inline bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.userType() == QMetaType::Double && b.userType() == QMetaType::Double)
        return std::memcmp(a.constData(), b.constData(), sizeof(double)) == 0;
    return a.userType() == b.userType() && a == b;
}

inline bool isPlainNumber(const QVariant &value)
{
    const int type = value.userType();
    return type == QMetaType::Int || type == QMetaType::UInt;
}

inline QString checkCodecRoundTrip(ZelDeviceProperty &record, const QByteArray &write)
{
    const QVariant value = record.value();
    QString fault;
    if (record.cmd_type() == ZelDeviceInterface::CMD && record.cmd_len() >= 2
        && record.cmd_len() <= 6 && isPlainNumber(value)) {
        const QStringList entries = cmdWriteEntries(write, record.set_cmd_int(), &fault);
        if (!fault.isEmpty())
            return fault;
        if (entries.size() != record.cmd_len())
            return QStringLiteral("%1 entries for length %2").arg(entries.size()).arg(record.cmd_len());
        for (int i = 2; i < entries.size(); ++i) {
            if (entries.at(i) != QLatin1String("0"))
                return QStringLiteral("entry %1 is %2, not 0").arg(i).arg(entries.at(i));
        }
        record.set_decode(entries);
        const qint32 expected = qint32(value.toUInt());
        if (record.value().userType() != QMetaType::Int || record.value().toInt() != expected)
            return QStringLiteral("%1 came back as %2").arg(value.toString(), record.value().toString());
    } else if (record.cmd_type() == ZelDeviceInterface::CMD && record.cmd_len() == 1
               && (isPlainNumber(value)
                   || (value.userType() == QMetaType::Double && std::isfinite(value.toDouble())))) {
        const QStringList entries = cmdWriteEntries(write, record.set_cmd_int(), &fault);
        if (!fault.isEmpty())
            return fault;
        if (entries.size() != 1)
            return QStringLiteral("%1 entries for length 1").arg(entries.size());
        record.set_decode(entries.first());
        const QVariant back = record.value();
        const bool same = value.userType() == QMetaType::Double
                ? back.toDouble() == value.toDouble()
                : back.toULongLong() == value.toULongLong();
        if (!same || back.userType() != value.userType())
            return QStringLiteral("%1 came back as %2").arg(value.toString(), record.value().toString());
    }
    return QString();
}

// ";" and "," separate a frame's fields; a control byte (STX and ETX among them) ends it.
// The check's own comparisons steer nothing: out of coverage, so a long value is not traced
// character by character.
ZEL_FUZZ_NO_COVERAGE inline bool holdsFrameByte(const QString &text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char(';') || c == QLatin1Char(',') || c.unicode() < 0x20
            || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

constexpr int MaxCodecReplies = 8;

// One record built from the input: its read and write frames must be well formed (or absent
// exactly when it cannot be read or written), a number written by a CMD record must read
// back unchanged, and replies of any shape must leave a value of a defined type.
inline QString exerciseCodec(const QByteArray &input)
{
    InputReader reader(input);
    const auto type = static_cast<ZelDeviceInterface::ZelDeviceCMDType>(reader.byte() % 8);
    const int getCode = qint16(reader.u16());
    const int setCode = qint16(reader.u16());
    const int length = reader.byte() % 8;
    QStringList param;
    for (int n = reader.byte() % 3; n > 0; --n)
        param << InputReader::text(reader.piece());
    const QVariant value = hostValue(reader);

    ZelDeviceProperty record;
    record.init(value, QStringLiteral("label"), QStringLiteral("unit"), getCode, setCode, length,
                type, param);
    ZelDeviceProperty memberX;
    memberX.init(1, QString(), QString(), 0, 0, 0, ZelDeviceInterface::UnCMD, {});
    ZelDeviceProperty memberZ;
    memberZ.init(2.5, QString(), QString(), 0, 0, 0, ZelDeviceInterface::UnCMD, {});
    ZelRegistry::registerProperty(&record, "X", &memberX);
    ZelRegistry::registerProperty(&record, "Z", &memberZ);
    int changes = 0;
    for (ZelDeviceProperty *r : {&record, &memberX, &memberZ})
        QObject::connect(r, &ZelDeviceProperty::valueChanged, [&changes] { ++changes; });

    const bool readable = (type == ZelDeviceInterface::CMD || type == ZelDeviceInterface::CCMD)
            && length != 0 && getCode != 0;
    // A CMD record writes one to six codes; other lengths have no write form. A CCMD value
    // holding the frame's separators or a control byte has none either (the members' values
    // here never do).
    const bool breaksCcmdFrame = type == ZelDeviceInterface::CCMD
            && value.toStringList().size() < 2 && holdsFrameByte(value.toString());
    const bool writable = type != ZelDeviceInterface::UnCMD && int(type) <= 6 && setCode != 0
            && (type != ZelDeviceInterface::CMD || (length >= 1 && length <= 6))
            && !breaksCcmdFrame;
    const QByteArray read = record.get_cmd_bytes();
    const QByteArray write = record.set_cmd_bytes();
    QString fault;
    if (read.isEmpty() == readable)
        fault = QStringLiteral("read command present: %1, expected %2").arg(!read.isEmpty()).arg(readable);
    else if (write.isEmpty() == writable)
        fault = QStringLiteral("write command present: %1, expected %2").arg(!write.isEmpty()).arg(writable);
    else if (readable)
        fault = frameFault(read, frameType(type));
    if (fault.isEmpty() && writable)
        fault = frameFault(write, frameType(type));
    if (fault.isEmpty() && writable)
        fault = checkCodecRoundTrip(record, write);

    // Replies of any shape: a single text keeps the value's type, a list of two or more on a
    // CMD record gives the 32-bit number of its first two entries. At most MaxCodecReplies
    // replies are taken from one input, so a run's cost per input stays flat as libFuzzer
    // lengthens its inputs.
    for (int n = 0; n < MaxCodecReplies && fault.isEmpty() && !reader.atEnd(); ++n) {
        const QVariant before = record.value();
        const int kind = before.userType();
        QStringList values;
        for (int n = reader.byte() % 4 + 1; n > 0; --n)
            values << reader.expandingText(1024);
        if (values.size() == 1)
            record.set_decode(values.first());
        else
            record.set_decode(values);
        const QVariant after = record.value();
        if (values.size() >= 2 && type == ZelDeviceInterface::CMD) {
            bool ok = false;
            const quint32 low = values.at(0).toUShort(&ok);
            const quint32 high = values.at(1).toUShort(&ok);
            if (after.userType() != QMetaType::Int || after.toInt() != qint32(low | (high << 16)))
                fault = QStringLiteral("CMD reply %1 stored %2").arg(values.join(QLatin1Char(',')), after.toString());
        } else {
            // A CCMD record takes a single value; a group spreads them over its members.
            const bool single = values.size() == 1
                    || (type == ZelDeviceInterface::CCMD && kind != QMetaType::QString);
            const bool converts = single
                    && (kind == QMetaType::Int || kind == QMetaType::UInt
                        || kind == QMetaType::Double || kind == QMetaType::QString);
            if (converts ? after.userType() != kind : !sameValue(after, before))
                fault = QStringLiteral("reply changed a %1 value into %2")
                                .arg(QLatin1String(before.typeName()),
                                     QLatin1String(after.typeName()));
        }
    }
    if (fault.isEmpty() && changes != 0)
        fault = QStringLiteral("the codec emitted valueChanged");
    return fault;
}

} // namespace ZelFuzz
