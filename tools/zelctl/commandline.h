// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "options.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

// zelctl's command line: one command word, its arguments, and the options. Every command has
// its own --help.
namespace CommandLine {

enum Outcome { Run, ShowText, Error };

struct Result
{
    Outcome outcome = Run;
    QString text; // help to print (ShowText) or the error (Error)
    Options options;
};

// arguments as QCoreApplication::arguments() gives them (program name first).
Result parse(const QStringList &arguments, const QString &defaultPlugin);

QStringList commands();
QString generalHelp(const QString &defaultPlugin);
QString commandHelp(const QString &command, const QString &defaultPlugin);
// The general help, the options every machine command takes, and each command's help with
// its own options: what the man page is made of.
QString fullHelp(const QString &defaultPlugin);

} // namespace CommandLine
