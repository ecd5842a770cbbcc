// SPDX-License-Identifier: LGPL-3.0-or-later
#include "replyitem_p.h"

#include "asciiscan_p.h"

#include <QtCore/QByteArray>

namespace {

// NUL is ASCII too, so it needs a search of its own; text holding one takes the conversion in
// value().
bool isPlainAscii(QStringView text)
{
    return ZelPlatform::allAscii(text.utf16(), std::size_t(text.size()))
        && text.indexOf(QChar(0)) < 0;
}

} // namespace

bool zelPlainNumber(QStringView text, int &number)
{
    // Nine digits cannot overflow an int.
    if (text.isEmpty() || text.size() > 9)
        return false;
    int read = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        read = read * 10 + (c.unicode() - '0');
    }
    // Written only on success: after false the caller's number is unchanged.
    number = read;
    return true;
}

ZelReplyItem::ZelReplyItem(QStringView item) : m_item(item)
{
    // GET138:300 has its last colon at 6 and its name ends at 3, which leaves 138 for number() and
    // 300 for value().
    const qsizetype colon = item.lastIndexOf(QLatin1Char(':'));
    m_numberEnd = colon < 0 ? int(item.size()) : int(colon);
    m_nameEnd = int(ZelPlatform::upperCaseRun(item.utf16(), std::size_t(m_numberEnd)));
}

int ZelReplyItem::number() const
{
    const QStringView digits = m_item.mid(m_nameEnd, m_numberEnd - m_nameEnd);
    int number = 0;
    if (digits.isEmpty() || zelPlainNumber(digits, number))
        return number;
    // Reached by a sign or by ten digits and more: -5 reads as -5, while 2147483648 overflows and
    // gives 0.
    bool ok = false;
    number = digits.toLatin1().toInt(&ok, 10);
    return ok ? number : 0;
}

QString ZelReplyItem::value() const
{
    const int from = m_numberEnd < m_item.size() ? m_numberEnd + 1 : 0;
    const QStringView text = m_item.mid(from);
    if (isPlainAscii(text))
        return text.toString();
    return QString::fromUtf8(text.toLatin1());
}
