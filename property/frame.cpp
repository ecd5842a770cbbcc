// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zelcommoninterface.h"
#include "zeldeviceproperty.h"

#include <QtCore/QPointer>
#include <QtCore/QtDebug>

#include <cstring>
#include <limits>

// Device frame, as the machine and the plugin exchange it over USB or TCP:
//
//   STX  <L as decimal digits>  ";"  <type> ";" <payload>  ETX
//   0x02                        0x3B                       0x03
//
// L is the length of the whole frame, STX and ETX included, so it counts its own digits.
// The body (type, ";", payload) is local 8-bit text copied unchanged: nothing is escaped.
// A receiver delimits frames by STX and ETX alone and never reads L.

namespace {

constexpr char Stx = 0x02;
constexpr char Etx = 0x03;

int decimalDigits(qint64 number)
{
    int digits = 1;
    while (number >= 10) {
        number /= 10;
        ++digits;
    }
    return digits;
}

// The last STX in [from, to), or -1: scans only that range.
int lastStx(const char *data, int from, int to)
{
    for (int i = to - 1; i >= from; --i) {
        if (data[i] == Stx)
            return i;
    }
    return -1;
}

} // namespace

QByteArray ZelDeviceProperty::pack(const QString &payload, const QString &type) const
{
    const QByteArray head = type.toLocal8Bit();
    const QByteArray body = payload.toLocal8Bit();
    const qint64 c = qint64(head.size()) + 1 + body.size();
    // Two passes give the smallest L with L = digits(L) + c + 3: a 6-byte body makes an
    // 11-byte frame, never a 10-byte one.
    const qint64 e = decimalDigits(c + 3);
    const qint64 g = decimalDigits(c + 3 + e);
    const qint64 length = c + 3 + g;
    if (length > std::numeric_limits<int>::max() - 64) {
        qWarning("ZelDeviceProperty::pack: a body of %lld bytes does not fit in one frame", c);
        return QByteArray();
    }

    const QByteArray digits = QByteArray::number(length);
    QByteArray frame(int(length), Qt::Uninitialized);
    char *out = frame.data();
    *out++ = Stx;
    std::memcpy(out, digits.constData(), size_t(digits.size()));
    out += digits.size();
    *out++ = ';';
    std::memcpy(out, head.constData(), size_t(head.size()));
    out += head.size();
    *out++ = ';';
    std::memcpy(out, body.constData(), size_t(body.size()));
    out += body.size();
    *out = Etx;
    return frame;
}

void ZelCommonInterface::decode_buffer()
{
    // A slot reached from a dispatched frame may spin the event loop and append more bytes:
    // the outer call scans by index and picks them up.
    if (m_decoding)
        return;
    m_decoding = true;
    // The host may delete this device object from a slot reached during dispatch; then
    // nothing of it may be touched again.
    const QPointer<ZelCommonInterface> alive(this);

    // Bytes before m_scannedBytes were looked at by an earlier call: they hold no ETX and
    // start with the STX of the unfinished frame.
    int scanFrom = m_scannedBytes;
    if (scanFrom > recv_buffer.size() || (scanFrom > 0 && recv_buffer.at(0) != Stx))
        scanFrom = 0;
    int pos = 0;
    for (;;) {
        const int etx = recv_buffer.indexOf(Etx, qMax(pos, scanFrom));
        if (etx < 0)
            break;
        const int stx = lastStx(recv_buffer.constData(), pos, etx);
        pos = etx + 1;
        if (stx < 0)
            continue;
        const int frameSize = etx + 1 - stx;
        const char *frame = recv_buffer.constData() + stx;
        // A zero byte ends the text of a frame.
        decode_cmd(QString::fromUtf8(frame, int(qstrnlen(frame, uint(frameSize)))));
        if (!alive)
            return;
        pos = qMin(pos, recv_buffer.size());
    }

    // Keep the tail from its last STX: whatever precedes it would be dropped with its
    // chunk once an ETX arrives. A tail without STX can never start a frame.
    const int size = recv_buffer.size();
    int keep = lastStx(recv_buffer.constData(), qMax(pos, scanFrom), size);
    if (keep < 0 && scanFrom > pos)
        keep = 0;
    if (keep < 0)
        keep = size;
    if (size - keep > MaxPendingFrameBytes) {
        qWarning("ZelCommonInterface::decode_buffer: dropped an unfinished frame of %d bytes "
                 "(more than %d)",
                 size - keep, MaxPendingFrameBytes);
        keep = size;
    }
    if (keep == size)
        recv_buffer.clear();
    else if (keep > 0)
        recv_buffer.remove(0, keep);
    m_scannedBytes = recv_buffer.size();
    m_decoding = false;
}

void ZelCommonInterface::decode_cmd(QString item, QString &name, int &number, QString &value)
{
    // A reply item: an upper-case name, a code number, ":" and a value, as in "GET138:300".
    const QByteArray bytes = item.toLatin1();
    const int colon = bytes.lastIndexOf(':');
    value = QString::fromUtf8(bytes.mid(colon + 1));

    int nameEnd = 0;
    while (nameEnd < bytes.size() && bytes.at(nameEnd) >= 'A' && bytes.at(nameEnd) <= 'Z')
        ++nameEnd;
    name = QString::fromLatin1(bytes.constData(), nameEnd);

    const int numberEnd = colon < 0 ? bytes.size() : colon;
    bool ok = false;
    number = bytes.mid(nameEnd, numberEnd - nameEnd).toInt(&ok, 10);
    if (!ok)
        number = 0;
}
