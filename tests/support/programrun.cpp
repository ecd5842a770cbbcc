// SPDX-License-Identifier: LGPL-3.0-or-later
#include "programrun.h"

#include <QtCore/QProcess>

// Runs a program to its end or a time limit, keeps its exit code and output in a ProgramRun, and
// checks the closing marks of error lines. describe() puts both outputs in with one arg() call, so
// a "%3" inside the first is not taken for a placeholder.
QString ProgramRun::describe() const
{
    return QStringLiteral("exit %1\n--- stdout\n%2\n--- stderr\n%3").arg(exitCode).arg(out, err);
}

QStringList linesWithoutOnePeriod(const QString &errorOutput, const QString &prefix)
{
    QStringList bad;
    const QStringList lines = errorOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        if (!line.startsWith(prefix))
            continue;
        // Three characters are enough for two marks and a closing quote: a line ending in `?."`
        // becomes "?." and counts as doubled.
        QString end = line.right(3);
        if (end.endsWith(QLatin1Char('"')))
            end.chop(1);
        const auto isMark = [](QChar c) {
            return c == QLatin1Char('.') || c == QLatin1Char('?') || c == QLatin1Char('!');
        };
        const bool ended = !end.isEmpty() && isMark(end.back());
        const bool doubled = end.size() >= 2 && isMark(end.at(end.size() - 2)) && ended;
        if (!ended || doubled)
            bad.append(line);
    }
    return bad;
}

ProgramRun runProgram(const QString &program, const QStringList &arguments,
                      const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ProgramRun run;
    run.finished = process.waitForFinished(60000);
    // finished is false after a timeout and also when the program could not be started, so read it
    // before exitCode.
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}
