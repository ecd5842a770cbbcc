// SPDX-License-Identifier: LGPL-3.0-or-later
#include "console.h"

#include "interruptwatcher.h"
#include "terminal.h"

#include <QtCore/QDateTime>

#include <cerrno>
#include <cstdio>

namespace Console {

namespace {

bool statusOpen = false;
bool quietMode = false;

void write(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    // The reader went away: with SIGPIPE ignored (Qt's sockets ignore it) the write fails
    // instead, and ends zelctl as the signal would.
    if (std::fflush(stream) != 0 && errno == EPIPE) {
        std::clearerr(stream);
        InterruptWatcher::notify(ToolSignal::BrokenPipe);
    }
}

} // namespace

void out(const QString &text)
{
    endStatus();
    write(stdout, text + QLatin1Char('\n'));
}

void note(const QString &text)
{
    if (!quietMode)
        out(text);
}

void setQuiet(bool quiet)
{
    quietMode = quiet;
}

void err(const QString &text)
{
    endStatus();
    write(stderr, text + QLatin1Char('\n'));
}

void status(const QString &text)
{
    if (quietMode)
        return;
    if (ToolPlatform::stdoutIsTerminal()) {
        write(stdout, QLatin1Char('\r') + text);
        statusOpen = true;
    } else {
        write(stdout, text + QLatin1Char('\n'));
    }
}

void endStatus()
{
    if (statusOpen) {
        statusOpen = false;
        write(stdout, QStringLiteral("\n"));
    }
}

void trace(const QString &direction, const QString &kind, const QString &bytes)
{
    endStatus();
    write(stderr,
          QStringLiteral("%1 %2 %3 %4\n")
              .arg(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")), direction, kind,
                   bytes));
}

} // namespace Console
