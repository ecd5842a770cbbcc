// SPDX-License-Identifier: LGPL-3.0-or-later
#include "cloudsimulator.h"
#include "machinesimulator.h"
#include "replaymachine.h"
#include "terminaltext.h"
#include "toolcommandline.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QMap>

#include <cstdio>
#include <limits>

namespace {

// Reads an integer option; false (with a message) when it is given and out of range.
bool intOption(const QCommandLineParser &parser, const QCommandLineOption &option, int minimum,
               int maximum, int *value)
{
    // An option that is not given leaves *value alone, so the caller must set the default
    // beforehand.
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    const int number = parser.value(option).toInt(&ok);
    // toInt() clears ok for text that is no number and for one too large for an int; the range
    // test catches the rest, such as 70000 for a port.
    if (!ok || number < minimum || number > maximum) {
        std::fprintf(stderr, "zel-sim: --%s needs a number from %d to %d.\n",
                     qPrintable(option.names().first()), minimum, maximum);
        return false;
    }
    *value = number;
    return true;
}

} // namespace

// Checks every option before anything listens, then either replays a recorded session or runs the
// machine, with the cloud beside it when asked for, until the event loop ends. The exit code is 2
// for a bad option value and 1 when a port or the pseudo-terminal cannot be opened.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zel-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZEL_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A Zel-KT9000View cutter on loopback, speaking the device frame protocol."));
    // Kept in variables because ToolCommandLine::parse() is given both options.
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();

    // The machine.
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("TCP port on 127.0.0.1 (default 9100, 0: any free port)."),
        QStringLiteral("N"));
    const QCommandLineOption pty(QStringLiteral("pty"),
                                 QStringLiteral("Also open a pseudo-terminal and print its path."));
    const QCommandLineOption family(
        QStringLiteral("family"),
        QStringLiteral("Command family the machine speaks: 157 (default) or 437."),
        QStringLiteral("N"));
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
    const QCommandLineOption keepValues(
        QStringLiteral("keep-values"),
        QStringLiteral("Answer writes as taken but keep the values held."));
    const QCommandLineOption delay(QStringLiteral("delay"),
                                   QStringLiteral("Wait this long before each answer."),
                                   QStringLiteral("MS"));
    // The %1 is printed as it stands, since arg() is not called on this text.
    const QCommandLineOption hostile(
        QStringLiteral("hostile-text"),
        QStringLiteral("Send terminal escapes, control characters and %1 in the machine "
                       "information, job names and QR codes."));
    parser.addOptions({port, pty, family, jobStep, split, garbage, silentAfter, dropAfter,
                       writeStatus, keepValues, delay, hostile});
    // The cloud service runs when one of its options is given.
    const QCommandLineOption cloudPort(
        QStringLiteral("cloud-port"),
        QStringLiteral("Run the cloud service: REST port on 127.0.0.1 (0: any free port). "
                       "A token in ZEL_CLOUD_TOKEN is then required of every request."),
        QStringLiteral("N"));
    const QCommandLineOption cloudWsPort(
        QStringLiteral("cloud-ws-port"),
        QStringLiteral("Port of the cloud's live channel (default 0: any free port)."),
        QStringLiteral("N"));
    const QCommandLineOption cloudLookup(
        QStringLiteral("cloud-lookup"),
        QStringLiteral("How the cloud answers a device lookup: found, create (404 until "
                       "created), error (500), silent (no answer), refused (403), malformed "
                       "(200 without an id) or cut-off (200, closed mid-body)."),
        QStringLiteral("MODE"));
    const QCommandLineOption cloudLive(
        QStringLiteral("cloud-live-interval"),
        QStringLiteral("Send devices a live text this often (default 0: never)."),
        QStringLiteral("MS"));
    parser.addOptions({cloudPort, cloudWsPort, cloudLookup, cloudLive});
    const QCommandLineOption replay(
        QStringLiteral("replay"),
        QStringLiteral("Play the machine's side of a session recorded with \"zelctl --record\" "
                       "over TCP instead; exit code 0 when every frame matched, 1 at the first "
                       "that did not."),
        QStringLiteral("FILE"));
    parser.addOption(replay);
    // A negative result means carry on; any other is the exit code of a run that ends here.
    const int ended = ToolCommandLine::parse(parser, help, version);
    if (ended >= 0)
        return ended;

    const int maxInt = std::numeric_limits<int>::max();
    // These defaults are also written out in the help texts of --port and --job-step, so the two
    // have to change together.
    int tcpPort = 9100;
    int stepMs = 200;
    ZelSim::MachineFaults faults;
    faults.splitFrames = parser.isSet(split);
    faults.garbage = parser.isSet(garbage);
    faults.keepValues = parser.isSet(keepValues);
    // Only the job name travels with the faults; the machine information is set further down, once
    // the machine exists.
    if (parser.isSet(hostile))
        faults.jobName = ZelSim::hostileText();
    // The chain stops at the first bad value, so one message is printed per run. Options left out
    // keep the defaults of MachineFaults: silentAfterMs and dropAfterFrames stay at -1 for never,
    // a value the ranges here do not let a user type.
    if (!intOption(parser, port, 0, 65535, &tcpPort)
        || !intOption(parser, jobStep, 1, maxInt, &stepMs)
        || !intOption(parser, silentAfter, 0, maxInt, &faults.silentAfterMs)
        || !intOption(parser, dropAfter, 1, maxInt, &faults.dropAfterFrames)
        || !intOption(parser, writeStatus, std::numeric_limits<int>::min(), maxInt,
                      &faults.writeStatus)
        || !intOption(parser, delay, 0, maxInt, &faults.replyDelayMs))
        return 2;

    // One of the four options is enough: --cloud-lookup create alone starts the cloud, on two free
    // ports.
    const bool withCloud = parser.isSet(cloudPort) || parser.isSet(cloudWsPort)
        || parser.isSet(cloudLookup) || parser.isSet(cloudLive);
    // The zeros are the documented defaults: any free port for the first two and no live texts for
    // the last.
    int restPort = 0;
    int wsPort = 0;
    int liveMs = 0;
    if (!intOption(parser, cloudPort, 0, 65535, &restPort)
        || !intOption(parser, cloudWsPort, 0, 65535, &wsPort)
        || !intOption(parser, cloudLive, 0, maxInt, &liveMs))
        return 2;
    // The help text and the error message below list these names too, so a new mode has to be
    // added in all three places.
    const QMap<QString, ZelSim::CloudSimulator::LookupMode> lookups{
        {QStringLiteral("found"), ZelSim::CloudSimulator::LookupMode::Found},
        {QStringLiteral("create"), ZelSim::CloudSimulator::LookupMode::Create},
        {QStringLiteral("error"), ZelSim::CloudSimulator::LookupMode::ServerError},
        {QStringLiteral("silent"), ZelSim::CloudSimulator::LookupMode::Silent},
        {QStringLiteral("refused"), ZelSim::CloudSimulator::LookupMode::Refused},
        {QStringLiteral("malformed"), ZelSim::CloudSimulator::LookupMode::Malformed},
        {QStringLiteral("cut-off"), ZelSim::CloudSimulator::LookupMode::CutOff},
    };
    const QString lookup = parser.value(cloudLookup);
    // An unknown name must be refused here, because the later lookup would quietly turn it into
    // Found.
    if (parser.isSet(cloudLookup) && !lookups.contains(lookup)) {
        std::fprintf(stderr, "zel-sim: --cloud-lookup takes found, create, error, silent, refused, "
                             "malformed or cut-off.\n");
        return 2;
    }

    const QString familyName = parser.value(family);
    // The name is compared as text, so "0157" is refused although it is the same number.
    if (parser.isSet(family) && familyName != QLatin1String("157")
        && familyName != QLatin1String("437")) {
        std::fprintf(stderr, "zel-sim: --family takes 157 or 437.\n");
        return 2;
    }

    // Replay takes over the whole run and uses only the file and the TCP port. The machine, fault
    // and cloud options have been checked by now but have no effect on it. The cast loses nothing,
    // as the port was limited to 65535.
    if (parser.isSet(replay))
        return ZelSim::runReplay(parser.value(replay), quint16(tcpPort));

    ZelSim::MachineSimulator machine;
    // Has to come before any value is set, since choosing a family puts all values back to its
    // defaults and would wipe the hostile texts set below.
    if (familyName == QLatin1String("437"))
        machine.setCommandFamily(ZelSim::CommandFamily::Family437);
    // Connected before anything listens, so the lines about the opened port and terminal are
    // printed too. Log lines can carry text sent by a host, which is why they pass through
    // TerminalText::shown(). The flush lets a program that reads the output through a pipe see
    // each line at once.
    QObject::connect(&machine, &ZelSim::MachineSimulator::logLine, [](const QString &line) {
        std::fprintf(stdout, "%s\n", qPrintable(TerminalText::shown(line)));
        std::fflush(stdout);
    });
    machine.setFaults(faults);
    // Ten steps make a copy. At the default 200 ms a single copy takes 2 seconds in steps of 10 %;
    // two copies take 20 steps, so 4 seconds in steps of 5 %.
    machine.setJobTiming(stepMs, 10);
    if (parser.isSet(hostile)) {
        const QString text = ZelSim::hostileText();
        // One text for each of the six fields that setMachineInfo() describes.
        machine.setMachineInfo({text, text, text, text, text, text});
        machine.setCcmdValue(55, text);
    }
    // No message is needed here: listenTcp() has already logged the reason through the connection
    // above.
    if (!machine.listenTcp(QHostAddress::LocalHost, quint16(tcpPort)))
        return 1;
    // A success needs no output of its own either, as openPty() logs the path that --pty promises
    // to print.
    if (parser.isSet(pty) && machine.openPty().isEmpty())
        return 1;

    // Declared outside the if so that it lives until the event loop ends; without a cloud option
    // it is never started.
    ZelSim::CloudSimulator cloud;
    if (withCloud) {
        QObject::connect(&cloud, &ZelSim::CloudSimulator::logLine, [](const QString &line) {
            std::fprintf(stdout, "%s\n", qPrintable(line));
            std::fflush(stdout);
        });
        // Mode and token are set before start(), so they are in place for the first request.
        // Without --cloud-lookup the mode is Found.
        cloud.setLookupMode(lookups.value(lookup, ZelSim::CloudSimulator::LookupMode::Found));
        cloud.setAccessToken(qEnvironmentVariable("ZEL_CLOUD_TOKEN"));
        if (!cloud.start(quint16(restPort), quint16(wsPort)))
            return 1;
        cloud.setLiveTextInterval(liveMs);
    }
    // The links, timers and servers work from this loop; machine and cloud are destroyed only
    // after it returns.
    return app.exec();
}
