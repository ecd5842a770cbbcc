// SPDX-License-Identifier: LGPL-3.0-or-later
#include "toolcommandline.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QStringView>

#include <cstdio>

namespace ToolCommandLine {

// Turns the application's arguments into an exit code, or -1 to go on. Errors are looked at before
// the options, so a bad option beside --help still gives 2, and help wins when version is set too.
// The parser must already know both options, and the application object must exist. sentence gives
// the error line its single closing mark.
int parse(QCommandLineParser &parser, const QCommandLineOption &help,
          const QCommandLineOption &version)
{
    const QString name = QCoreApplication::applicationName();
    // Not process(), which ends with 1 on a bad command line.
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "%s: %s\nSee \"%s --help\".\n", qPrintable(name),
                     qPrintable(sentence(parser.errorText())), qPrintable(name));
        return 2;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(name),
                    qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }
    return -1;
}

QString sentence(QString text)
{
    // Strips every trailing period, so "Done..." comes out as "Done." and an empty text as a lone
    // period.
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // A quoted or suggested text that ends with its own mark ends the sentence too.
    QStringView end(text);
    // Only the view loses the quote, the text keeps it: a text ending in ?" stays as it is, one
    // ending in x" gets a period after the quote.
    if (end.endsWith(QLatin1Char('"')) || end.endsWith(QChar(0x201d)))
        end.chop(1);
    const auto endsSentence = [](QChar c) {
        return c == QLatin1Char('.') || c == QLatin1Char('?') || c == QLatin1Char('!')
            || c == QChar(0x3002) || c == QChar(0xff1f) || c == QChar(0xff01);
    };
    if (end.isEmpty() || !endsSentence(end.back()))
        text += QLatin1Char('.');
    return text;
}

} // namespace ToolCommandLine
