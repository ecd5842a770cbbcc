// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QString>

class QCommandLineOption;
class QCommandLineParser;

// What every tool's command line does alike: a bad one is exit code 2 with one error line,
// --help and --version print to stdout and end with 0.
namespace ToolCommandLine {

// Parses the application's arguments. Returns -1 when the tool goes on, else the exit code.
int parse(QCommandLineParser &parser, const QCommandLineOption &help,
          const QCommandLineOption &version);

// text as one sentence: ended by one period, whatever it brought (Qt's own texts end with
// one); a question mark, an exclamation mark or a Japanese full stop, also as the end of a
// quoted text, already ends it.
QString sentence(QString text);

} // namespace ToolCommandLine
