// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zelreplyline.h>

#include "replyitem_p.h"

namespace {

// The end of every part of text[from, to) that @p separator cuts, the last part's at to. Qt's
// vectorised search finds each separator, so a long line costs little however it is cut.
void cut(const QString &text, int from, int to, QChar separator, QVarLengthArray<int, 8> &ends)
{
    const QStringView part = QStringView(text).left(to);
    for (qsizetype at = part.indexOf(separator, from); at >= 0;
         at = part.indexOf(separator, at + 1))
        ends.append(int(at));
    ends.append(to);
}

} // namespace

ZelReplyLine::ZelReplyLine(const QString &line) : m_line(line)
{
    cut(m_line, 0, m_line.size(), QLatin1Char(';'), m_pieceEnds);
    if (isReply())
        cut(m_line, m_pieceEnds[1] + 1, m_pieceEnds[2], QLatin1Char(','), m_fieldEnds);
}

QStringView ZelReplyLine::piece(int index) const
{
    const int from = index == 0 ? 0 : m_pieceEnds[index - 1] + 1;
    return QStringView(m_line).mid(from, m_pieceEnds[index] - from);
}

QStringView ZelReplyLine::field(int index) const
{
    const int from = index == 0 ? m_pieceEnds[1] + 1 : m_fieldEnds[index - 1] + 1;
    return QStringView(m_line).mid(from, m_fieldEnds[index] - from);
}

int ZelReplyLine::fieldNumber(int index) const
{
    const QStringView text = field(index);
    int number = 0;
    if (zelPlainNumber(text, number))
        return number;
    return text.toInt();
}
