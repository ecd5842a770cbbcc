// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>
#include <QtCore/QStringList>

// One run of a built program that needs nothing served meanwhile (its help, its version, a
// refused command line): started, waited for, its output kept.
struct ProgramRun
{
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;

    QString describe() const;
};

// The lines of a program's error output (those starting with prefix, when given) that do not
// end their sentence exactly once: a period, or the question or exclamation mark of a
// suggestion, also inside a closing quote; never one mark after another ("?.", "..").
QStringList linesWithoutOnePeriod(const QString &errorOutput, const QString &prefix = QString());

ProgramRun runProgram(const QString &program, const QStringList &arguments,
                      const QProcessEnvironment &environment
                      = QProcessEnvironment::systemEnvironment());
