// SPDX-License-Identifier: LGPL-3.0-or-later
#include "terminaltext.h"

#include <algorithm>

namespace TerminalText {

namespace {

const char *const controlNames[32]
    = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
       "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
       "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// Pads with zeros to at least width digits, in lower case: 0x7 at width 4 gives 0007.
QString hex(uint code, int width)
{
    return QString::number(code, 16).rightJustified(width, QLatin1Char('0'));
}

// Expects a code already found hidden. The ranges are tested from the lowest up, so each test
// relies on the ones before it: 0x1b gives <ESC>, 0x9b <x9b>, 0x202e <U+202E>.
QString nameOf(ushort code)
{
    if (code < 32)
        return QLatin1Char('<') + QLatin1String(controlNames[code]) + QLatin1Char('>');
    if (code == 0x7f)
        return QStringLiteral("<DEL>");
    if (code <= 0xff)
        return QStringLiteral("<x") + hex(code, 2) + QLatin1Char('>');
    return QStringLiteral("<U+") + hex(code, 4).toUpper() + QLatin1Char('>');
}

// Each of these codes fits one UTF-16 unit, so testing QChar by QChar finds them and leaves
// surrogate pairs whole.
bool isBidiControl(ushort code)
{
    return code == 0x061c || code == 0x200e || code == 0x200f || (code >= 0x202a && code <= 0x202e)
        || (code >= 0x2066 && code <= 0x2069);
}

} // namespace

bool isHidden(QChar c)
{
    const ushort code = c.unicode();
    // C0, DEL and C1; line and paragraph separators break a line as LF does.
    return code < 0x20 || (code >= 0x7f && code <= 0x9f) || code == 0x2028 || code == 0x2029
        || isBidiControl(code);
}

QString shown(const QString &text, bool keepLineBreaks)
{
    const auto hidden = [keepLineBreaks](QChar c) {
        return isHidden(c) && !(keepLineBreaks && c == QLatin1Char('\n'));
    };
    if (std::none_of(text.cbegin(), text.cend(), hidden))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text)
        out += hidden(c) ? nameOf(c.unicode()) : QString(c);
    return out;
}

QString shownBytes(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // Plain char may be signed; without the cast 0x9b could be negative and end up with the
        // wrong code in nameOf.
        const uchar u = uchar(c);
        if (u < 0x20 || u >= 0x7f)
            out += nameOf(u);
        else
            out += QLatin1Char(c);
    }
    return out;
}

QByteArray json(const QByteArray &json)
{
    // Decoded first because a hidden character can span several bytes: U+202E is e2 80 ae in
    // UTF-8.
    const QString text = QString::fromUtf8(json);
    if (std::none_of(text.cbegin(), text.cend(), isHidden))
        return json;
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        // What QJsonDocument left are line breaks between members and characters inside
        // strings, where a \u escape means the same character.
        if (isHidden(c) && c != QLatin1Char('\n'))
            out += QStringLiteral("\\u") + hex(c.unicode(), 4);
        else
            out += c;
    }
    return out.toUtf8();
}

} // namespace TerminalText
