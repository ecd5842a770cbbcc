// SPDX-License-Identifier: LGPL-3.0-or-later
#include "textframeparts_p.h"

#include "asciiscan_p.h"
#include "frame_p.h"

#include <QtCore/QStringView>


namespace {

// Both halves of a surrogate pair lie above 0x7F, so a cut between two ASCII units never splits a
// pair.
bool isAscii(QChar c)
{
    return c.unicode() < 0x80;
}

bool asciiConvertsToItself()
{
    QString ascii(0x80, Qt::Uninitialized);
    QByteArray bytes(0x80, Qt::Uninitialized);
    for (int c = 0; c < 0x80; ++c) {
        ascii[c] = QChar(c);
        bytes[c] = char(c);
    }
    return ascii.toLocal8Bit() == bytes;
}

// No other encoding gives the UTF-8 bytes of a Latin-1 letter, a CJK character and one outside
// the Basic Multilingual Plane.
bool localIsUtf8()
{
    const QString probe = QString::fromUtf8("\xC3\xA9\xE5\x88\x87\xF0\x9F\x98\x80");
    return probe.toLocal8Bit() == probe.toUtf8();
}

} // namespace

// m_partsAreUtf8 reads m_asciiIsBytes, so the latter must stay declared before it in the class.
ZelTextFrameParts::ZelTextFrameParts(const ZelTextFrame &frame)
    : m_type(frame.type()),
      m_text(frame.text()),
      m_asciiIsBytes(asciiConvertsToItself()),
      m_partsAreUtf8(m_asciiIsBytes && localIsUtf8())
{ }

bool ZelTextFrameParts::measure()
{
    if (m_measured)
        return true;
    const int end = cutAfter(m_measuredTo, MeasureChars);
    const QStringView part = QStringView(m_text).mid(m_measuredTo, end - m_measuredTo);
    // An all-ASCII part is counted without converting it; any other is converted only for its
    // length, and take() converts it again.
    const bool asBytes = m_asciiIsBytes && ZelPlatform::allAscii(part.utf16(), std::size_t(part.size()));
    m_payloadBytes += asBytes ? part.size() : part.toLocal8Bit().size();
    m_measuredTo = end;
    if (m_measuredTo < m_text.size())
        return false;
    m_measured = true;
    m_head = ZelFrameWriter::head(m_type, m_payloadBytes);
    // The 1 is the end that take() appends. With no head the total is 0, so atEnd() holds before
    // anything is taken.
    m_frameBytes = m_head.isEmpty() ? 0 : m_head.size() + m_payloadBytes + 1;
    return true;
}

qint64 ZelTextFrameParts::bytesLeft() const
{
    if (measured())
        return m_frameBytes - m_bytesTaken;
    return m_payloadBytes + (m_text.size() - m_measuredTo);
}

QByteArray ZelTextFrameParts::take()
{
    const int end = cutAfter(m_takenTo, SliceChars);
    QByteArray part = QStringView(m_text).mid(m_takenTo, end - m_takenTo).toLocal8Bit();
    // Nothing taken yet marks the first part. An empty text still gets head and end, both from a
    // single call.
    if (m_bytesTaken == 0)
        part.prepend(m_head);
    m_takenTo = end;
    if (m_takenTo == m_text.size())
        part += ZelFrameWriter::end();
    m_bytesTaken += part.size();
    return part;
}

int ZelTextFrameParts::cutAfter(int from, int chars) const
{
    // With chars 65536 and a longer text, a cut at 65536 needs units 65535 and 65536 to be ASCII;
    // if only the latter is not, 65535 is tried next.
    return zelCutBetweenAscii(int(m_text.size()), from, chars,
                              [this](int i) { return isAscii(m_text.at(i)); });
}
