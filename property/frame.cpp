// SPDX-License-Identifier: LGPL-3.0-or-later
#include "frame_p.h"

#include "bytesearch_p.h"
#include "logging_p.h"

#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QtDebug>

#include <cstring>
#include <limits>
#include <utility>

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
    if (to <= from)
        return -1;
    const char *hit = ZelPlatform::lastByte(data + from, size_t(to - from), Stx);
    return hit ? int(hit - data) : -1;
}

// The first ETX at or after from, or -1.
int nextEtx(const QByteArray &bytes, int from)
{
    if (from >= bytes.size())
        return -1;
    const char *data = bytes.constData();
    const void *hit = std::memchr(data + from, Etx, size_t(bytes.size() - from));
    return hit ? int(static_cast<const char *>(hit) - data) : -1;
}

// The text of a frame, as UTF-8 up to its first zero byte. ASCII without zero bytes, what the
// machine sends, is widened into the storage the text already has, so a block of many frames
// does not allocate one string per frame; anything else is converted again properly.
void assignFrameText(QString &text, const char *data, int size)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data);
    text.resize(size);
    auto *out = reinterpret_cast<ushort *>(text.data());
    uchar high = 0;
    uchar low = 0xFF;
    for (int i = 0; i < size; ++i) {
        out[i] = bytes[i];
        high |= bytes[i];
        low = qMin(low, bytes[i]);
    }
    if ((high & 0x80) || low == 0)
        text = QString::fromUtf8(data, int(qstrnlen(data, uint(size))));
}

} // namespace

QByteArray ZelDeviceProperty::pack(QString payload, QString type) const
{
    return ZelFrameWriter::frame(type.toLocal8Bit(), payload.toLocal8Bit());
}

qint64 ZelFrameWriter::frameLength(qint64 bodySize)
{
    // Two passes give the smallest L with L = digits(L) + c + 3: a 6-byte body makes an
    // 11-byte frame, never a 10-byte one.
    const qint64 e = decimalDigits(bodySize + 3);
    const qint64 g = decimalDigits(bodySize + 3 + e);
    return bodySize + 3 + g;
}

QByteArray ZelFrameWriter::frame(QByteArray body)
{
    return build(std::move(body), QByteArray());
}

QByteArray ZelFrameWriter::frame(const QByteArray &type, QByteArray payload)
{
    return build(std::move(payload), type + ';');
}

QByteArray ZelFrameWriter::head(const QByteArray &type, qint64 payloadBytes)
{
    const QByteArray bodyStart = type + ';';
    return headOf(bodyStart, bodyStart.size() + payloadBytes);
}

char ZelFrameWriter::end()
{
    return Etx;
}

QByteArray ZelFrameWriter::headOf(const QByteArray &bodyStart, qint64 bodySize)
{
    const qint64 length = frameLength(bodySize);
    if (length > std::numeric_limits<int>::max() - 64) {
        qCWarning(lcZelDevice,
                  "ZelFrameWriter::frame: a body of %lld bytes does not fit in one frame",
                  bodySize);
        return QByteArray();
    }
    return Stx + QByteArray::number(length) + ';' + bodyStart;
}

// The frame is built in the storage of bytes, the part of the body after bodyStart: its
// content moves up once behind the head.
QByteArray ZelFrameWriter::build(QByteArray bytes, const QByteArray &bodyStart)
{
    const int tailSize = bytes.size();
    const QByteArray head = headOf(bodyStart, qint64(bodyStart.size()) + tailSize);
    if (head.isEmpty())
        return QByteArray();
    const int length = head.size() + tailSize + 1;
    // reserve() sizes exactly (resize() alone would round the capacity up) and keeps a larger
    // capacity as it is.
    bytes.reserve(length);
    bytes.resize(length);
    char *out = bytes.data();
    std::memmove(out + head.size(), out, size_t(tailSize));
    std::memcpy(out, head.constData(), size_t(head.size()));
    out[length - 1] = Etx;
    return bytes;
}

int ZelFrameReader::scanStart(const QByteArray &buffer) const
{
    // A buffer changed behind the reader's back is searched again from its start.
    if (m_scanned > buffer.size() || (m_scanned > 0 && buffer.at(0) != Stx))
        return 0;
    return m_scanned;
}

bool ZelFrameReader::findFrame(const QByteArray &buffer, int *start, int *size)
{
    const int scanFrom = scanStart(buffer);
    m_read = qMin(m_read, buffer.size());
    for (;;) {
        const int etx = nextEtx(buffer, qMax(m_read, scanFrom));
        if (etx < 0)
            return false;
        const int stx = lastStx(buffer.constData(), m_read, etx);
        m_read = etx + 1;
        if (stx < 0)
            continue;
        const int frameSize = etx + 1 - stx;
        if (frameSize > m_maxFrameBytes) {
            qCWarning(lcZelDevice,
                      "ZelFrameReader::nextFrame: dropped a frame of %d bytes (more than %d)",
                      frameSize, m_maxFrameBytes);
            continue;
        }
        *start = stx;
        *size = frameSize;
        return true;
    }
}

bool ZelFrameReader::nextFrame(const QByteArray &buffer, QString &line)
{
    int start = 0, size = 0;
    if (!findFrame(buffer, &start, &size))
        return false;
    assignFrameText(line, buffer.constData() + start, size);
    return true;
}

bool ZelFrameReader::nextFrame(const QByteArray &buffer, QByteArray &frame)
{
    int start = 0, size = 0;
    if (!findFrame(buffer, &start, &size))
        return false;
    frame = buffer.mid(start, size);
    return true;
}

int ZelFrameReader::discardRead(QByteArray &buffer)
{
    // Keep the tail from its last STX: whatever precedes it would be dropped with its
    // chunk once an ETX arrives. A tail without STX can never start a frame.
    const int scanFrom = scanStart(buffer);
    const int read = qMin(m_read, buffer.size());
    const int size = buffer.size();
    int keep = lastStx(buffer.constData(), qMax(read, scanFrom), size);
    if (keep < 0 && scanFrom > read)
        keep = 0;
    if (keep < 0)
        keep = size;
    // Without its ETX the tail is one byte short of a frame.
    int dropped = 0;
    if (size - keep >= m_maxFrameBytes) {
        qCWarning(lcZelDevice,
                  "ZelFrameReader::discardRead: dropped an unfinished frame of %d bytes "
                  "(a frame has at most %d)",
                  size - keep, m_maxFrameBytes);
        dropped = size - keep;
        keep = size;
    }
    if (keep == size)
        buffer.clear();
    else if (buffer.capacity() > 4 * qMax(MaxFrameBytes, size - keep)) // let a large block's storage go
        buffer = QByteArray(buffer.constData() + keep, size - keep);
    else if (keep > 0)
        buffer.remove(0, keep);
    m_scanned = buffer.size();
    m_read = 0;
    return dropped;
}

QByteArray ZelFrameReader::body(const QByteArray &frame)
{
    const int lengthEnd = frame.indexOf(';');
    if (lengthEnd < 0)
        return QByteArray();
    const int end = frame.endsWith(Etx) ? frame.size() - 1 : frame.size();
    return frame.mid(lengthEnd + 1, end - lengthEnd - 1);
}
