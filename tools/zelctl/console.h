// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QString>

// Output of zelctl: data on stdout, errors, progress of waiting and traces on stderr. Text
// from outside is passed through TerminalText::shown() where it is put into a line; the lines
// themselves are written with their control characters shown, line breaks apart.
namespace Console {

void out(const QString &text); // adds a line break
// A line that says how things went rather than carrying data; -q leaves it out.
void note(const QString &text);
void err(const QString &text); // adds a line break
// A line that replaces itself on a terminal; elsewhere (a pipe, a log) each call is one line.
void status(const QString &text);
// -q: no notes and no status lines; data and errors still appear.
void setQuiet(bool quiet);
bool isQuiet();
// Ends a status line so that the next output starts on a line of its own.
void endStatus();
// A trace line: time stamp, direction, what it is, the bytes.
void trace(const QString &direction, const QString &kind, const QString &bytes);

// The plugin's warnings, each with its logging category (the library's area: "zel.device",
// "zel.cloud"). One is held until zelctl writes its next line and then written before it,
// unless zelctl has learnt of a failure of that area (the link went down, the registration
// failed) and says so in its own error: that drops what the area's warnings held, and what it
// warns of until that line, the failure's aftermath (the requests that follow it). Warnings
// of other areas are still written.
void holdWarning(const QString &category, const QString &text);
void dropHeldWarnings(const QString &category);
// Writes what is held; at the end of a command.
void writeHeldWarnings();

} // namespace Console
