// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

// Text from outside (the machine, a file name) as it may reach a terminal. A control character
// could move the cursor, retitle the window or forge a line, and a bidirectional override
// reorders what the reader sees, so each is shown by name instead: <ESC>, <LF>, <x9b>, <U+202E>.
namespace TerminalText {

// Whether c is shown by name rather than as itself.
bool isHidden(QChar c);
// text with every hidden character shown by name. keepLineBreaks leaves "\n" as it is, for
// zelctl's own lines around the outside text.
QString shown(const QString &text, bool keepLineBreaks = false);
// Bytes as the machine sent them: controls by name, every byte above 0x7e as <xNN>.
QString shownBytes(const QByteArray &bytes);
// JSON text (as QJsonDocument writes it, which escapes only C0 controls) with every other
// hidden character as a \u escape: the same data, safe on a terminal.
QByteArray json(const QByteArray &json);

} // namespace TerminalText
