// SPDX-License-Identifier: LGPL-3.0-or-later
#include "machinesimulator.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>

#include <cstdio>
#include <limits>

namespace {

// Reads an integer option; false (with a message) when it is given and out of range.
bool intOption(const QCommandLineParser &parser, const QCommandLineOption &option, int minimum,
               int maximum, int *value)
{
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    const int number = parser.value(option).toInt(&ok);
    if (!ok || number < minimum || number > maximum) {
        std::fprintf(stderr, "zel-sim: --%s needs a number from %d to %d\n",
                     qPrintable(option.names().first()), minimum, maximum);
        return false;
    }
    *value = number;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zel-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A Zel-KT9000View cutter on loopback, speaking the device frame protocol."));
    parser.addHelpOption();

    // The machine.
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("TCP port on 127.0.0.1 (default 9100, 0: any free port)."),
        QStringLiteral("N"));
    const QCommandLineOption pty(QStringLiteral("pty"),
                                 QStringLiteral("Also open a pseudo-terminal and print its path."));
    const QCommandLineOption jobStep(QStringLiteral("job-step"),
                                     QStringLiteral("Time between task reports (default 200)."),
                                     QStringLiteral("MS"));
    // Its faults.
    const QCommandLineOption split(QStringLiteral("split"),
                                   QStringLiteral("Send every frame in random small pieces."));
    const QCommandLineOption garbage(QStringLiteral("garbage"),
                                     QStringLiteral("Put junk bytes between frames."));
    const QCommandLineOption silentAfter(
        QStringLiteral("silent-after"),
        QStringLiteral("Stop answering this long after a link comes up."), QStringLiteral("MS"));
    const QCommandLineOption dropAfter(
        QStringLiteral("drop-after"),
        QStringLiteral("Close a link after it has received N frames."), QStringLiteral("N"));
    const QCommandLineOption writeStatus(
        QStringLiteral("write-status"),
        QStringLiteral("Status of CCMD write answers (0: success)."), QStringLiteral("N"));
    const QCommandLineOption delay(QStringLiteral("delay"),
                                   QStringLiteral("Wait this long before each answer."),
                                   QStringLiteral("MS"));
    parser.addOptions(
        {port, pty, jobStep, split, garbage, silentAfter, dropAfter, writeStatus, delay});
    // The cloud service's options join the parser here.
    parser.process(app);

    const int maxInt = std::numeric_limits<int>::max();
    int tcpPort = 9100;
    int stepMs = 200;
    ZelSim::MachineFaults faults;
    faults.splitFrames = parser.isSet(split);
    faults.garbage = parser.isSet(garbage);
    if (!intOption(parser, port, 0, 65535, &tcpPort)
        || !intOption(parser, jobStep, 1, maxInt, &stepMs)
        || !intOption(parser, silentAfter, 0, maxInt, &faults.silentAfterMs)
        || !intOption(parser, dropAfter, 1, maxInt, &faults.dropAfterFrames)
        || !intOption(parser, writeStatus, std::numeric_limits<int>::min(), maxInt,
                      &faults.writeStatus)
        || !intOption(parser, delay, 0, maxInt, &faults.replyDelayMs))
        return 2;

    ZelSim::MachineSimulator machine;
    QObject::connect(&machine, &ZelSim::MachineSimulator::logLine, [](const QString &line) {
        std::fprintf(stdout, "%s\n", qPrintable(line));
        std::fflush(stdout);
    });
    machine.setFaults(faults);
    machine.setJobTiming(stepMs, 10);
    if (!machine.listenTcp(QHostAddress::LocalHost, quint16(tcpPort)))
        return 1;
    if (parser.isSet(pty) && machine.openPty().isEmpty())
        return 1;
    return app.exec();
}
