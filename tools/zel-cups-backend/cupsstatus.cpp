// SPDX-License-Identifier: LGPL-3.0-or-later
#include "cupsstatus.h"

#include <terminaltext.h>

#include <cstdio>

namespace CupsStatus {

namespace {

// Writes one status line to stderr per call; the public functions differ only in the prefix and
// text they hand to this helper. A line break inside the text is turned into <LF> by
// TerminalText::shown, so outside text cannot begin a line with a prefix of its own. Trimming
// comes after that, and so removes plain blanks only.
void write(const char *prefix, const QString &text)
{
    const QByteArray line = QByteArray(prefix) + ' ' + TerminalText::shown(text).trimmed().toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

QStringList Reason::all()
{
    return {QLatin1String(Connecting), QLatin1String(Offline), QLatin1String(Silent),
            QLatin1String(Paused), QLatin1String(Refused)};
}

void info(const QString &text)
{
    write("INFO:", text);
}

void error(const QString &text)
{
    write("ERROR:", text);
}

void debug(const QString &text)
{
    write("DEBUG:", text);
}

void addReason(const char *keyword)
{
    write("STATE:", QLatin1Char('+') + QLatin1String(keyword));
}

void removeReason(const char *keyword)
{
    write("STATE:", QLatin1Char('-') + QLatin1String(keyword));
}

// One minus sign stands for the whole comma-separated list.
void removeReasons(const QStringList &keywords)
{
    write("STATE:", QLatin1Char('-') + keywords.join(QLatin1Char(',')));
}

// The clamp matters: the caller's per-copy arithmetic can land just below 0.
void progress(int percent)
{
    write("ATTR:", QStringLiteral("job-media-progress=%1").arg(qBound(0, percent, 100)));
}

// The copy's number, then a count of one: the second copy writes "2 1".
void copyDone(int copy)
{
    write("PAGE:", QStringLiteral("%1 1").arg(copy));
}

} // namespace CupsStatus
