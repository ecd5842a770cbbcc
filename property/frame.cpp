// SPDX-License-Identifier: LGPL-3.0-or-later
#include "frame_p.h"

#include "bytesearch_p.h"
#include "logging_p.h"

#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QtAlgorithms>
#include <QtCore/QtDebug>

#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// What a frame reader needs to know of a frame's bytes after its STX, found in one pass a word
// at a time: whether another STX is among them (an earlier part to drop), and whether the
// whole is ASCII without zero bytes (text that widens unit by unit, with no end inside).
struct FrameBytes
{
    bool holdsStx;
    bool plainText;
};

FrameBytes classify(const char *data, int size)
{
    constexpr quint64 ones = Q_UINT64_C(0x0101010101010101);
    constexpr quint64 highs = Q_UINT64_C(0x8080808080808080);
    constexpr quint64 stxes = ones * quint64(Stx);
    // (w - ones) & ~w has a high bit set exactly where w has a zero byte, when it has one.
    quint64 seen = 0, zero = 0, stx = 0;
    const auto take = [&](quint64 word) {
        seen |= word;
        zero |= (word - ones) & ~word;
        stx |= ((word ^ stxes) - ones) & ~(word ^ stxes);
    };
    const auto wordAt = [data](int at) {
        quint64 word;
        std::memcpy(&word, data + at, sizeof word);
        return word;
    };
    // Words may overlap where size is no multiple of 8: a byte seen twice changes nothing.
    if (size < 8) {
        for (int i = 0; i < size; ++i)
            take(ones * quint8(data[i]));
    } else if (size <= 32) {
        // A reply's length: four words, no loop to mispredict.
        take(wordAt(0));
        take(wordAt(qMin(8, size - 8)));
        take(wordAt(qMin(16, size - 8)));
        take(wordAt(size - 8));
    } else {
        for (int i = 0; i < size - 8; i += 8)
            take(wordAt(i));
        take(wordAt(size - 8));
    }
    return {(stx & highs) != 0, ((seen | zero) & highs) == 0};
}

#if defined(__SSE2__)
// A reply that starts at data[from] with its STX and ends within 64 bytes, as the machine's
// replies do: its ETX found and its bytes classified in one pass, sixteen at a time (SSE2 is
// part of every x86-64). False when no ETX is that near; the general search takes over.
bool shortFrame(const char *data, int from, int size, int *etx, FrameBytes *bytes)
{
    const __m128i stxes = _mm_set1_epi8(Stx);
    const __m128i etxes = _mm_set1_epi8(Etx);
    const __m128i zeros = _mm_setzero_si128();
    bool holdsStx = false;
    bool plainText = true;
    for (int at = from; at <= size - 16 && at - from < 64; at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at));
        const uint ends = uint(_mm_movemask_epi8(_mm_cmpeq_epi8(block, etxes)));
        // Only the bytes before the first ETX belong to the frame, and its own STX is no other.
        const uint frame = ends ? (ends & (0u - ends)) - 1 : 0xFFFFu;
        const uint starts = uint(_mm_movemask_epi8(_mm_cmpeq_epi8(block, stxes))) & frame
            & (at == from ? ~1u : ~0u);
        // A zero byte compares as 0xFF, a byte above ASCII has its own high bit.
        const uint odd = uint(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, zeros), block)));
        holdsStx = holdsStx || starts != 0;
        plainText = plainText && (odd & frame) == 0;
        if (ends) {
            *etx = at + int(qCountTrailingZeroBits(ends));
            *bytes = {holdsStx, plainText};
            return true;
        }
    }
    return false;
}
#endif

// Plain text widened unit by unit.
void widen(char16_t *out, const char *data, int size)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i zeros = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi8(block, zeros));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 8), _mm_unpackhi_epi8(block, zeros));
    }
#endif
    for (; i < size; ++i)
        out[i] = uchar(data[i]);
}

// The text of a frame, as UTF-8 up to its first zero byte. Plain text, what the machine sends,
// is widened into the storage the text already has, so a block of many frames does not
// allocate one string per frame; anything else is converted properly.
void assignFrameText(QString &text, const char *data, int size, bool plainText)
{
    if (plainText) {
        text.resize(size);
        widen(reinterpret_cast<char16_t *>(text.data()), data, size);
        return;
    }
    text = QString::fromUtf8(data, int(qstrnlen(data, uint(size))));
}

// Where a pass starts its search for ETX: past what an earlier pass searched, unless the
// buffer was changed behind the reader's back.
int scanStart(const QByteArray &buffer, int scanned)
{
    if (scanned > buffer.size() || (scanned > 0 && buffer.at(0) != Stx))
        return 0;
    return scanned;
}

struct FoundFrame
{
    int start = 0;
    int size = 0;
    bool plainText = false;
};

// The next whole frame of buffer from read on, read moved past its ETX; false when none is.
bool findFrame(const QByteArray &buffer, int scanned, int maxFrameBytes, int &read,
               FoundFrame &found)
{
    const int scanFrom = scanStart(buffer, scanned);
    const char *data = buffer.constData();
    read = qMin(read, buffer.size());
    for (;;) {
#if defined(__SSE2__)
        if (read < buffer.size() && data[read] == Stx) {
            int etx = 0;
            FrameBytes bytes;
            if (shortFrame(data, read, buffer.size(), &etx, &bytes) && !bytes.holdsStx
                && etx + 1 - read <= maxFrameBytes) {
                found = {read, etx + 1 - read, bytes.plainText};
                read = etx + 1;
                return true;
            }
        }
#endif
        const int etx = nextEtx(buffer, qMax(read, scanFrom));
        if (etx < 0)
            return false;
        const int from = read;
        read = etx + 1;
        // Frames mostly arrive back to back: one that starts where the search stands and holds
        // no other STX is found and classified in one pass.
        if (data[from] == Stx && etx + 1 - from <= maxFrameBytes) {
            const FrameBytes bytes = classify(data + from + 1, etx - from);
            if (!bytes.holdsStx) {
                found = {from, etx + 1 - from, bytes.plainText};
                return true;
            }
        }
        const int stx = lastStx(data, from, etx);
        if (stx < 0) {
            // Nothing before the next STX can start a frame: a run of ETX bytes is passed in
            // one search, not one pass of this loop each.
            const void *next = std::memchr(data + read, Stx, size_t(buffer.size() - read));
            read = next ? int(static_cast<const char *>(next) - data) : buffer.size();
            continue;
        }
        const int frameSize = etx + 1 - stx;
        if (frameSize > maxFrameBytes) {
            qCWarning(lcZelDevice,
                      "ZelFrameReader::nextFrame: dropped a frame of %d bytes (more than %d)",
                      frameSize, maxFrameBytes);
            continue;
        }
        // Rare enough to take the general conversion, which reads plain text the same way.
        found = {stx, frameSize, false};
        return true;
    }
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

bool ZelFrameReader::nextFrame(const QByteArray &buffer, QString &line)
{
    FoundFrame found;
    if (!findFrame(buffer, m_scanned, m_maxFrameBytes, m_read, found))
        return false;
    assignFrameText(line, buffer.constData() + found.start, found.size, found.plainText);
    return true;
}

bool ZelFrameReader::nextFrame(const QByteArray &buffer, QByteArray &frame)
{
    FoundFrame found;
    if (!findFrame(buffer, m_scanned, m_maxFrameBytes, m_read, found))
        return false;
    frame = buffer.mid(found.start, found.size);
    return true;
}

int ZelFrameReader::discardRead(QByteArray &buffer)
{
    // Keep the tail from its last STX: whatever precedes it would be dropped with its
    // chunk once an ETX arrives. A tail without STX can never start a frame.
    const int scanFrom = scanStart(buffer, m_scanned);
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
