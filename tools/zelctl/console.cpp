// SPDX-License-Identifier: LGPL-3.0-or-later
#include "console.h"

#include "interruptwatcher.h"
#include "terminal.h"
#include "terminaltext.h"
#include "toolcommandline.h"

#include <QtCore/QDateTime>
#include <QtCore/QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace Console {

namespace {

bool statusOpen = false;
bool quietMode = false;
struct HeldWarning
{
    QString category;
    QString text;
};
QList<HeldWarning> heldWarnings;
// The areas of failures zelctl reports itself: their warnings are not written.
QStringList failedAreas;
// A plugin that warns in a loop must not make zelctl hoard its lines.
constexpr int maxHeldWarnings = 20;

void writeBytes(FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    // The reader went away: with SIGPIPE ignored (Qt's sockets ignore it) the write fails
    // instead, and ends zelctl as the signal would.
    if (std::fflush(stream) != 0 && errno == EPIPE) {
        std::clearerr(stream);
        InterruptWatcher::notify(ToolSignal::BrokenPipe);
    }
}

// Every line goes out with what could steer the terminal shown by name, whatever a caller
// put into it.
void writeText(FILE *stream, const QString &text)
{
    writeBytes(stream, TerminalText::shown(text, true).toLocal8Bit());
}

// Each line zelctl writes comes after the warnings held before it.
void write(FILE *stream, const QString &text)
{
    writeHeldWarnings();
    writeText(stream, text);
    failedAreas.clear();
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

bool isQuiet()
{
    return quietMode;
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
    writeHeldWarnings();
    if (ToolPlatform::stdoutIsTerminal()) {
        writeBytes(stdout, "\r");
        write(stdout, text);
        statusOpen = true;
    } else {
        write(stdout, text + QLatin1Char('\n'));
    }
}

void endStatus()
{
    if (statusOpen) {
        statusOpen = false;
        writeText(stdout, QStringLiteral("\n"));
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

void holdWarning(const QString &category, const QString &text)
{
    if (failedAreas.contains(category))
        return;
    if (heldWarnings.size() >= maxHeldWarnings)
        writeHeldWarnings();
    heldWarnings.append({category, text});
}

void dropHeldWarnings(const QString &category)
{
    heldWarnings.erase(std::remove_if(heldWarnings.begin(), heldWarnings.end(),
                                      [&category](const HeldWarning &held) {
                                          return held.category == category;
                                      }),
                       heldWarnings.end());
    if (!failedAreas.contains(category))
        failedAreas.append(category);
}

void writeHeldWarnings()
{
    const QList<HeldWarning> held = heldWarnings;
    heldWarnings.clear();
    for (const HeldWarning &warning : held) {
        endStatus();
        writeText(stderr, QStringLiteral("zelctl: warning: ")
                              + ToolCommandLine::sentence(warning.text) + '\n');
    }
}

} // namespace Console
