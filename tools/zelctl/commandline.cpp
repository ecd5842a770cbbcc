// SPDX-License-Identifier: LGPL-3.0-or-later
#include "commandline.h"

#include "deviceaddress.h"
#include "exitcode.h"
#include "toolcommandline.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QtMath>

namespace CommandLine {

namespace {

// One row per command word. parse() checks the argument count and the need for a machine against
// it, and the three help texts are printed from it. The options a command takes are not here:
// optionsOf() chooses them by comparing the name, and parse() reads them by name too, so a new
// command with options of its own needs a row, a branch in optionsOf() and the reading in parse().
struct Command
{
    const char *name;
    const char *syntax; // the arguments after the command word
    // Both limits count what follows the command word. "get" has 1 and -1: "zelctl get" alone is
    // refused, and one key or fifty are accepted.
    int minArgs;
    int maxArgs; // -1: any number
    // Decides three things: whether ZEL_DEVICE is consulted, whether a missing address is an
    // error, and whether the help adds its "Needs --tcp" line. False does not forbid an address:
    // preview may be given one.
    bool needsMachine;
    const char *summary;
    // Broken into lines by hand and ended with a newline, since the help functions append the
    // "Needs --tcp" line directly to it.
    const char *details;
};

// The order of the rows is the order in the help texts and in commands(). Names must be unique,
// because the search stops at the first match.
const Command commandTable[] = {
    {"demo", "", 0, 0, false,
     "Cut the sample job on a simulated cutter and cloud, through the real plugin.",
     "Starts the machine and cloud simulators on free loopback ports, loads the plugin as a\n"
     "host does, connects over TCP, registers the device with the cloud, reads the machine\n"
     "information, cuts two copies of the bundled sample job with a live progress bar, stops\n"
     "the task and prints what the cloud received. Needs no machine and no network.\n"},
    {"info", "", 0, 0, true, "Read and print the machine information.",
     "Reads the machine information (one \"DEVICE_INFO\" read) and prints the model, machine\n"
     "number, PCB number and version, firmware and configuration number.\n"},
    {"params", "", 0, 0, true, "Read and list every parameter a host shows, in the editor's units.",
     "Reads every readable user and system parameter from the machine and lists it with its\n"
     "label, value (as the editor shows it: spin box and line edit values times their factor,\n"
     "combo boxes as index and item) and unit.\n"},
    {"get", "KEY...", 1, -1, true, "Read parameters and print them.",
     "Reads each KEY from the machine (the members of a group key) and prints KEY=VALUE in\n"
     "the editor's units. Keys are upper case, as \"zelctl params\" lists them.\n"},
    {"set", "KEY=VALUE...", 1, -1, true, "Check, write and read back parameters.",
     "Checks every entry before anything is sent: the key must exist and the value must fit\n"
     "the parameter's editor (range of a spin box, item of a combo box, given by index or\n"
     "text). Values are in the editor's units; zelctl converts them with the editor's factor.\n"
     "Each value is then written and, where the machine can be asked, read back: a value\n"
     "other than the one written is an error (exit code 7). One line per key tells what\n"
     "happened; after a failure the remaining keys are not attempted. Keys that change the\n"
     "machine for good (FACTORY_SET, the machine's identity) need --yes; a HEARTBEAT that\n"
     "would stop the link (0, or 30 s or more) is refused.\n"
     "Example: zelctl set --tcp 192.168.1.50 FEED_SPEED=300 WORK_MODE=2\n"},
    {"cut", "FILE.plt|FILE.svg", 1, 1, true, "Cut a PLT job or an SVG drawing with a progress bar.",
     "Refuses a file that cannot be read, is empty or is not HP-GL before anything is sent\n"
     "(the error gives the byte offset). Serial-plotter escape sequences (ESC \".\") are\n"
     "removed and labels ended by ETX get a terminator set by DT, each said in one line.\n"
     "Then sends the copy count and the job and shows the progress the machine reports:\n"
     "percent of the running copy, copies finished, elapsed time. The command ends when the\n"
     "last copy is finished. Ctrl-C sends the stop command to the machine and ends the task\n"
     "cleanly (exit code 130; SIGTERM, SIGHUP and SIGPIPE alike: 128 + the signal's\n"
     "number). A machine that reports a running job within 2 s is refused (exit code 10)\n"
     "unless --force (ZELCTL_BUSY_WATCH sets another number of seconds to watch, for a\n"
     "machine that reports less often); when the reports switch to another job, zelctl says\n"
     "so (exit code 10).\n"
     "With --qr the job waits for QR codes: the machine scans them and zelctl sends\n"
     "FILE.plt for each, then follows the progress as for a file job. The wait for the\n"
     "operator to scan a sheet has no end unless --scan-timeout is given; when it runs out\n"
     "the job is stopped on the machine (exit code 6); --timeout does not end it.\n"
     "An SVG drawing is cut as \"zelctl convert\" makes it into PLT.\n"
     "A job that leaves the machine's work area (\"WORKAREA\", read first) is refused\n"
     "with exit code 3, saying by how much, unless --force is given. The size and path\n"
     "length shown are those handed to the host (\"TASK_FILE_INFO\").\n"},
    {"monitor", "", 0, 0, true, "Follow the machine live until Ctrl-C.",
     "Shows the link state and texts, how long ago the machine was last heard, the task\n"
     "(job, its state: running, paused, finished, stopped or failed, the copy being cut as\n"
     "pause names it, percent, and the time it took, which stops when the job ends), the QR\n"
     "codes seen and the parameter values the machine reports. On a terminal one screen is\n"
     "redrawn in place; otherwise, and with --json, every event is one JSON object on a line\n"
     "of its own (NDJSON) with \"time\" (UTC, ISO 8601) and \"event\": start, link, heard,\n"
     "task, qr, parameter. Ctrl-C ends it with exit code 0; a link that goes down ends it\n"
     "with 5.\n"},
    {"backup", "FILE.json", 1, 1, true, "Save every parameter of the machine to a file.",
     "Reads every user and system parameter from the machine (not the plugin's defaults) and\n"
     "saves it with the machine's identity (model, machine number, PCB, firmware,\n"
     "configuration number), the date and zelctl's version. Values are stored in device\n"
     "units (\"value\") with the editor's units beside them (\"editor\"). The machine's\n"
     "identity and what cannot be written are recorded with \"restore\": false and never\n"
     "written back; a setting the machine cannot be asked for (\"WORK_MODE\") is recorded\n"
     "with \"read\": false and no value. Identity fields the model does not report are left\n"
     "out.\n"},
    {"diff", "FILE.json", 1, 1, true, "Compare the machine with a backup.",
     "Reads the parameters of the backup from the machine and prints one line per key that\n"
     "differs, with both values in the editor's units, and names the keys the machine cannot\n"
     "be asked for, which are not compared. Exit code 0 when every value compared is the\n"
     "same, 8 when some differ.\n"},
    {"restore", "FILE.json", 1, 1, true, "Write a backup's values back to the machine.",
     "Refuses a file that is not a whole backup, or holds a value \"zelctl set\" would refuse,\n"
     "before anything is sent, and a backup of another model or configuration number unless\n"
     "--force is given. Then reads the machine and shows each value that differs; with\n"
     "--yes writes only those, reads each back and reports it per key; a key the backup could\n"
     "not read is named and not written. A signal names the key being written. --dry-run\n"
     "shows the plan and writes nothing.\n"},
    {"convert", "FILE.svg", 1, 1, false, "Make an SVG drawing into a PLT job.",
     "Writes the PLT job that \"zelctl cut\" would send for the drawing to the file given by\n"
     "-o (- for standard output): every outline of its paths and basic shapes, through groups\n"
     "and transforms, at the page's physical size (width and height in mm, cm, in, pt, pc or\n"
     "px at 96 per inch, with the viewBox), the page's lower left corner at the origin, in\n"
     "units of 1/40 mm. Curves become straight moves within 0.025 mm of the curve (0.043 mm\n"
     "with the rounding to whole units). Text that is still text and images are not cut;\n"
     "one line says so. Nothing else is printed when the drawing converts.\n"
     "Example: zelctl convert drawing.svg -o drawing.plt\n"},
    {"preview", "FILE.plt|FILE.svg", 1, 1, false, "Draw a job into a PNG or SVG picture.",
     "Draws the job's cut paths (tool down), its moves with the tool up (faint) and its\n"
     "bounding box with the size in mm into the file given by -o, a .png or .svg. The\n"
     "machine's work area is drawn too: read from the machine (\"WORKAREA\") with --tcp or\n"
     "--usb, or given as --work-area WIDTHxHEIGHT in mm. A job that leaves the work area is\n"
     "said so, by how much. The file is refused as \"zelctl cut\" refuses it.\n"
     "Example: zelctl preview job.plt -o job.png --work-area 630x1000\n"},
    {"jog", "AXIS DIR", 2, 2, true, "Jog the tool head.",
     "AXIS is x or y; DIR is + (positive), - (negative) or 0 (stop). The other axis is sent\n"
     "0 (still). Waits for the machine's answer (exit code 6 when none comes in time).\n"},
    {"origin", "set", 1, 1, true, "Set the current head position as the origin.",
     "Waits for the machine's answer (exit code 6 when none comes in time).\n"},
    {"home", "", 0, 0, true, "Return the head to the origin.",
     "Waits for the machine's answer (exit code 6 when none comes in time).\n"},
    {"pause", "", 0, 0, true, "Pause the running job.",
     "Sends the pause command (\"TASK_PAUSE\"), waits for the machine's answer and prints\n"
     "the job it then reports paused; \"zelctl resume\" continues. A job still reported\n"
     "cutting, or no job reported within 2 s (ZELCTL_BUSY_WATCH), ends with exit code 10.\n"},
    {"resume", "", 0, 0, true, "Resume a paused job.",
     "Sends the resume command (\"TASK_RESUME\"), waits for the machine's answer and prints\n"
     "the job it then reports cutting. A job still reported paused, or no job reported\n"
     "within 2 s (ZELCTL_BUSY_WATCH), ends with exit code 10.\n"},
    {"stop", "", 0, 0, true, "Stop the running job.",
     "Sends the stop command (\"TASK_STOP\") and waits for the machine's answer.\n"},
};

// Exact, case-sensitive match, so "Cut" is unknown. The pointer leads into the constant table and
// stays valid while the program runs. Null means no such command: parse() turns that into an
// error, commandHelp() into the general help.
const Command *findCommand(const QString &name)
{
    for (const Command &c : commandTable) {
        if (name == QLatin1String(c.name))
            return &c;
    }
    return nullptr;
}

// Holds the option objects, so that the ones given to a parser can afterwards be used to ask it
// for values. Each parser gets a set of its own: optionsOf() rewrites some descriptions in the set
// it is handed, and a set used again after "restore" would show restore's wording of --yes and
// --force for another command.
struct OptionSet
{
    // Where an option has a short and a long name the long one stands last; isSharedOption() looks
    // at the last name.
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show help (of the command, when one is given).")};
    QCommandLineOption version{QStringLiteral("version"),
                               QStringLiteral("Show the version and exit.")};
    // Offered only where no command is named, but the first pass of parse() looks for it before it
    // checks the command, so "zelctl cut --help-all" works as well.
    QCommandLineOption helpAll{QStringLiteral("help-all"),
                               QStringLiteral("Show the help of zelctl and of every command, as "
                                              "the man page has it.")};
    QCommandLineOption quiet{{QStringLiteral("q"), QStringLiteral("quiet")},
                             QStringLiteral("Print data and errors only: no progress, no "
                                            "confirmations.")};
    QCommandLineOption tcp{QStringLiteral("tcp"),
                           QStringLiteral("Connect to the machine over TCP (port 9100 when none "
                                          "is given)."),
                           QStringLiteral("HOST[:PORT]")};
    QCommandLineOption usb{QStringLiteral("usb"),
                           QStringLiteral("Connect to the machine's USB device node "
                                          "(/dev/usb/lp0, /dev/ttyACM0)."),
                           QStringLiteral("PATH")};
    QCommandLineOption plugin{QStringLiteral("plugin"),
                              QStringLiteral("The device plugin to load."), QStringLiteral("PATH")};
    QCommandLineOption cloud{QStringLiteral("cloud"),
                             QStringLiteral("Register with the cloud service at this REST base "
                                            "URL (token from ZEL_CLOUD_TOKEN)."),
                             QStringLiteral("URL")};
    QCommandLineOption cloudWs{QStringLiteral("cloud-ws"),
                               QStringLiteral("The cloud service's WebSocket base URL."),
                               QStringLiteral("URL")};
    QCommandLineOption insecure{QStringLiteral("insecure"),
                                QStringLiteral("Allow a plain http --cloud URL to a host other "
                                               "than this one (the access token then travels "
                                               "in the clear).")};
    QCommandLineOption deviceCode{QStringLiteral("device-code"),
                                  QStringLiteral("The device code to register with the cloud."),
                                  QStringLiteral("CODE")};
    QCommandLineOption json{
        QStringLiteral("json"),
        QStringLiteral("Print data as JSON (info, params, get; monitor: one object per line).")};
    QCommandLineOption trace{QStringLiteral("trace"),
                             QStringLiteral("Print every frame in both directions with a time "
                                            "stamp on stderr (-> to the machine, <- from it), "
                                            "control bytes shown as <STX>, <ETX>..., and the "
                                            "plugin's own log lines as they come.")};
    QCommandLineOption record{QStringLiteral("record"),
                              QStringLiteral("Write every frame in both directions with its time "
                                             "into FILE, one JSON object per line (zel-sim "
                                             "--replay plays it back)."),
                              QStringLiteral("FILE")};
    // The default is text that goes through parseSeconds() like a given value, so the wait is
    // 10000 ms when the option is absent.
    QCommandLineOption timeout{QStringLiteral("timeout"),
                               QStringLiteral("Seconds to wait for the machine (default 10; for "
                                              "cut, the longest gap between progress reports)."),
                               QStringLiteral("SECONDS"), QStringLiteral("10")};
    // The default "1" lets parse() convert the value without asking first whether the option was
    // given.
    QCommandLineOption copies{QStringLiteral("copies"),
                              QStringLiteral("Number of copies to cut (default 1)."),
                              QStringLiteral("N"), QStringLiteral("1")};
    QCommandLineOption yes{QStringLiteral("yes"),
                           QStringLiteral("Confirm writes that change the machine for good "
                                          "(FACTORY_SET, the machine's identity).")};
    QCommandLineOption qr{QStringLiteral("qr"),
                          QStringLiteral("Run a QR-code job: cut FILE.plt for every QR code the "
                                         "machine scans.")};
    // Has no default, so parse() must ask whether it is set before reading it: an empty text would
    // be refused as a number.
    QCommandLineOption scanTimeout{QStringLiteral("scan-timeout"),
                                   QStringLiteral("With --qr: seconds to wait for the operator "
                                                  "to scan a sheet, then stop the job (default: "
                                                  "wait until Ctrl-C)."),
                                   QStringLiteral("SECONDS")};
    // This wording is the one for cut; optionsOf() replaces it for restore.
    QCommandLineOption force{QStringLiteral("force"),
                             QStringLiteral("Cut a job even when it leaves the machine's work "
                                            "area or the machine is already running a job.")};
    QCommandLineOption dryRun{QStringLiteral("dry-run"),
                              QStringLiteral("Show what would be written; write nothing.")};
    QCommandLineOption output{{QStringLiteral("o"), QStringLiteral("output")},
                              QStringLiteral("The picture to write: FILE.png or FILE.svg."),
                              QStringLiteral("FILE")};
    QCommandLineOption workArea{QStringLiteral("work-area"),
                                QStringLiteral("The work area to draw, in mm (instead of reading "
                                               "it from a machine)."),
                                QStringLiteral("WIDTHxHEIGHT")};
};

// The options a command takes (every option for no command), in the order its help lists them.
QList<QCommandLineOption> optionsOf(OptionSet &o, const QString &command,
                                    const QString &defaultPlugin)
{
    // The list receives copies of the options, so a description has to be changed before its
    // option is appended; a later change would not reach the parser or the help.
    QList<QCommandLineOption> options;
    o.plugin.setDescription(
        QStringLiteral("The device plugin to load (default: %1).").arg(defaultPlugin));
    options.append(o.help);
    // No command stands for the first pass of parse(), which does not know the command yet.
    if (command.isEmpty())
        options.append(o.helpAll);
    options.append(o.version);
    options.append(o.quiet);
    // demo starts its own simulators, so an address, a cloud service, a recording and a time-out
    // are not accepted for it. parse() returns early for demo to match: an option added to demo
    // here must be read before that return.
    if (command != QLatin1String("demo")) {
        options.append(o.tcp);
        options.append(o.usb);
    }
    options.append(o.plugin);
    if (command != QLatin1String("demo")) {
        options.append(o.cloud);
        options.append(o.cloudWs);
        options.append(o.deviceCode);
        options.append(o.insecure);
    }
    // Only these commands print data that has a JSON form; with another command --json is an
    // unknown option. parse() therefore has to be careful when it asks for it.
    if (command.isEmpty() || command == QLatin1String("info") || command == QLatin1String("params")
        || command == QLatin1String("get") || command == QLatin1String("monitor"))
        options.append(o.json);
    options.append(o.trace);
    if (command != QLatin1String("demo"))
        options.append(o.record);
    if (command != QLatin1String("demo"))
        options.append(o.timeout);
    // Here --yes keeps the description from OptionSet, which speaks of writes that change the
    // machine for good. restore gives it another meaning below.
    if (command.isEmpty() || command == QLatin1String("set"))
        options.append(o.yes);
    // For restore --yes is the consent to write at all, and --force lifts the check of model and
    // configuration number. Both texts are replaced before the options are appended.
    if (command == QLatin1String("restore")) {
        o.yes.setDescription(QStringLiteral("Write the values that differ (without it restore "
                                            "only shows them)."));
        o.force.setDescription(QStringLiteral("Restore a backup of another model or "
                                              "configuration number."));
        options.append(o.yes);
        options.append(o.force);
        options.append(o.dryRun);
    }
    // The first pass knows these too. That matters for the ones with a value: in "zelctl --copies
    // 2 cut job.plt" the "2" is taken as the value of --copies, and "cut" is found as the command
    // word.
    if (command.isEmpty() || command == QLatin1String("cut")) {
        options.append(o.copies);
        options.append(o.qr);
        options.append(o.scanTimeout);
    }
    // Separate from the block above because --force is listed for the named command only.
    if (command == QLatin1String("cut"))
        options.append(o.force);
    if (command == QLatin1String("preview")) {
        options.append(o.output);
        options.append(o.workArea);
    }
    if (command == QLatin1String("convert"))
        options.append(o.output);
    return options;
}

// The caller keeps the option set, since after parsing it asks the parser for values through the
// same members.
void addOptions(QCommandLineParser &parser, OptionSet &o, const QString &command,
                const QString &defaultPlugin)
{
    parser.addOptions(optionsOf(o, command, defaultPlugin));
}

// The options every command that reaches a machine takes; the full help lists them once.
bool isSharedOption(const QCommandLineOption &option)
{
    // Long names only. An option added to the machine commands belongs in this list as well, or
    // fullHelp() repeats it under each command that takes it.
    static const QStringList shared{
        QStringLiteral("help"),      QStringLiteral("version"),     QStringLiteral("quiet"),
        QStringLiteral("tcp"),       QStringLiteral("usb"),         QStringLiteral("plugin"),
        QStringLiteral("cloud"),     QStringLiteral("cloud-ws"),    QStringLiteral("device-code"),
        QStringLiteral("insecure"),  QStringLiteral("trace"),       QStringLiteral("record"),
        QStringLiteral("timeout")};
    // The last name is the long one: "quiet" for -q and --quiet, "tcp" where there is just one
    // name.
    return shared.contains(option.names().constLast());
}

// The "Options:" part of a parser's help for these options, without its heading.
QString optionLines(const QList<QCommandLineOption> &options)
{
    // A parser that never parses anything: it is used for the way it aligns and wraps option
    // descriptions. The text before the heading, such as its usage line, is cut off.
    QCommandLineParser parser;
    parser.addOptions(options);
    const QString text = parser.helpText();
    const int at = text.indexOf(QLatin1String("\nOptions:\n"));
    // Nothing is returned when the heading is not found, as with an empty list, for which the
    // parser prints no such section. Otherwise the text starts right after the heading's line
    // break.
    return at < 0 ? QString() : text.mid(at + int(qstrlen("\nOptions:\n")));
}

// A time-out given in seconds: greater than 0 and at most a day, in whole milliseconds.
bool parseSeconds(const QString &text, int *ms)
{
    // Empty text or text that is not a number leaves ok false, and then *ms keeps its old value,
    // which callers use to keep a default. Fractions are allowed and rounded up: "2.5" gives 2500,
    // and "0.0004" gives 1 rather than a wait of 0 ms. The upper limit of 86400 s is 86400000 ms,
    // which fits an int.
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    // Written so that "nan" fails too.
    if (!ok || !(seconds > 0 && seconds <= 24 * 3600))
        return false;
    *ms = qMax(1, qCeil(seconds * 1000));
    return true;
}

// Adds the line that points to the matching help: with "cut" it reads See "zelctl cut --help",
// with no command See "zelctl --help". The space comes with the command word, so neither form has
// a gap. Only the added line goes through arg(), so a "%1" typed by the user stays as it is in the
// message.
QString usageError(const QString &text, const QString &command)
{
    return text
        + QStringLiteral("\nSee \"zelctl %1--help\".")
              .arg(command.isEmpty() ? QString() : command + QLatin1Char(' '));
}

} // namespace

// Table order; parse() lists these names when the command word is unknown.
QStringList commands()
{
    QStringList names;
    for (const Command &c : commandTable)
        names.append(QLatin1String(c.name));
    return names;
}

// The command list comes from the table, but the common options below it are written out by hand:
// a change to a shared option in OptionSet has to be made in this text too.
QString generalHelp(const QString &defaultPlugin)
{
    QString text = QStringLiteral(
        "Usage: zelctl COMMAND [options] [arguments]\n"
        "A service tool for the Zel-KT9000View cutter: it loads the device plugin exactly as "
        "a host does.\n\nCommands:\n");
    // Summaries start after 25 characters: two of indent, then the head and its gap, 23 together.
    // "info" is 4 long and gets 19 spaces. "cut FILE.plt|FILE.svg" is 21 long and gets 2, the
    // longest kind of head that stays on the line; "preview FILE.plt|FILE.svg" has 25 and puts its
    // summary on the next line, after 25 spaces.
    constexpr int headWidth = 22;
    for (const Command &c : commandTable) {
        // Trimmed because a command without arguments would leave a space at the end, which would
        // count in the width.
        const QString head = QStringLiteral("%1 %2")
                                 .arg(QLatin1String(c.name), QLatin1String(c.syntax))
                                 .trimmed();
        // A head too long for its column has its summary on a line of its own, in the column.
        const QString gap = head.size() < headWidth
            ? QString(headWidth + 1 - head.size(), QLatin1Char(' '))
            : QLatin1Char('\n') + QString(headWidth + 3, QLatin1Char(' '));
        text += QStringLiteral("  ") + head + gap + QLatin1String(c.summary) + QLatin1Char('\n');
    }
    text += QStringLiteral("\nEvery command but demo, convert and preview needs --tcp HOST[:PORT] or\n"
                           "--usb PATH, or the environment variable ZEL_DEVICE set to\n"
                           "tcp:HOST[:PORT] or usb:PATH. \"zelctl COMMAND --help\" describes one\n"
                           "command.\n\n"
                           "Common options:\n"
                           "  --tcp HOST[:PORT]   connect over TCP (port 9100 by default)\n"
                           "  --usb PATH          connect to a USB device node\n"
                           "  --plugin PATH       the plugin to load (default: %1)\n"
                           "  --cloud URL --cloud-ws URL --device-code CODE\n"
                           "                      register with a cloud service; the access "
                           "token comes\n"
                           "                      from the environment variable ZEL_CLOUD_TOKEN;\n"
                           "                      every command then says how registration went\n"
                           "                      (exit code 9 when it failed); plain http to\n"
                           "                      another host needs --insecure\n"
                           "  --json              data as JSON (info, params, get, monitor)\n"
                           "  --trace             every frame, both directions, with a time stamp "
                           "on stderr,\n"
                           "                      and the plugin's own log lines\n"
                           "  --timeout SECONDS   how long to wait for the machine (default 10, at "
                           "most\n"
                           "                      86400: a day)\n"
                           "  -q, --quiet         data and errors only: no progress, no "
                           "confirmations\n"
                           "  --version           the version of zelctl\n"
                           "  --help-all          the help of every command, as the man page has "
                           "it\n"
                           "  --record FILE       every frame, both directions, with its time "
                           "into FILE\n"
                           "                      (one JSON object per line: \"dir\", \"ms\", "
                           "\"bytes\")\n"
                           "\n")
                .arg(defaultPlugin);
    // The exit codes come from one shared text, which commandHelp() appends as well, so the two
    // cannot differ.
    text += QLatin1String(exitCodeHelp());
    return text;
}

// Joins a usage line and a body made from the table with the option list cut out of the parser's
// own help. An unknown command gets the general help, although parse() calls this only for a
// command it has found.
QString commandHelp(const QString &command, const QString &defaultPlugin)
{
    const Command *c = findCommand(command);
    if (!c)
        return generalHelp(defaultPlugin);
    // Used for its help text alone; no arguments are parsed here.
    QCommandLineParser parser;
    OptionSet o;
    addOptions(parser, o, command, defaultPlugin);
    parser.setApplicationDescription(QLatin1String(c->summary));
    parser.addPositionalArgument(command, QString(), command);
    // An empty syntax means the command takes no arguments, so there is nothing more to add.
    if (*c->syntax)
        parser.addPositionalArgument(QLatin1String(c->syntax), QString(), QLatin1String(c->syntax));
    QString text = parser.helpText();
    text.replace(QLatin1String("[options] "), QString());
    text.replace(QStringLiteral("Usage: "), QString());
    // The parser's usage line and description stand before this heading and are dropped; the usage
    // line built below puts the options last instead.
    const int optionsAt = text.indexOf(QLatin1String("\nOptions:"));
    QString usage
        = QStringLiteral("Usage: zelctl %1 %2 [options]\n").arg(command, QLatin1String(c->syntax));
    // A command without arguments leaves two spaces where its syntax would be: "zelctl info
    // [options]" becomes "zelctl info [options]".
    usage.replace(QLatin1String("  "), QLatin1String(" "));
    QString body
        = QStringLiteral("%1\n\n%2").arg(QLatin1String(c->summary), QLatin1String(c->details));
    if (c->needsMachine)
        body += QStringLiteral("Needs --tcp HOST[:PORT] or --usb PATH.\n");
    // Skips the line break before the heading and keeps the heading itself. If the heading is not
    // found, the help simply has no option list.
    QString optionsPart = optionsAt >= 0 ? text.mid(optionsAt + 1) : QString();
    // The parser prints its arguments after the options. They are cut off, as the usage line
    // already shows them; the one character kept is the line break that ends the last option.
    const int argumentsAt = optionsPart.indexOf(QLatin1String("\nArguments:"));
    if (argumentsAt >= 0)
        optionsPart.truncate(argumentsAt + 1);
    return usage + body + QLatin1Char('\n') + optionsPart + QLatin1Char('\n')
        + QLatin1String(exitCodeHelp());
}

// The general help, then the shared options once, then a section per command with only the options
// that are its own. A command's options are thus split between two places by isSharedOption().
QString fullHelp(const QString &defaultPlugin)
{
    QString text = generalHelp(defaultPlugin);
    OptionSet o;
    QList<QCommandLineOption> shared;
    // info stands for every command that reaches a machine: it takes all the shared options, and
    // the filter removes the one that is not shared, --json.
    for (const QCommandLineOption &option : optionsOf(o, QStringLiteral("info"), defaultPlugin)) {
        if (isSharedOption(option))
            shared.append(option);
    }
    text += QStringLiteral("\nOptions of every command that reaches a machine:\n")
        + optionLines(shared);
    for (const Command &c : commandTable) {
        const QString name = QLatin1String(c.name);
        const QString heading = QStringLiteral("%1 %2").arg(name, QLatin1String(c.syntax));
        text += QStringLiteral("\nzelctl ") + heading.trimmed() + QStringLiteral(":\n");
        // Indented under its heading, so that the man page makes each command a section.
        QString about = QLatin1String(c.summary) + QStringLiteral("\n\n")
            + QLatin1String(c.details);
        if (c.needsMachine)
            about += QStringLiteral("Needs --tcp HOST[:PORT] or --usb PATH.\n");
        // Trimming removes the line break at the end of the details, which would otherwise split
        // into one more empty line. Empty lines get no indent, so no line consists of spaces
        // alone.
        for (const QString &line : about.trimmed().split(QLatin1Char('\n')))
            text += (line.isEmpty() ? QString() : QStringLiteral("  ") + line) + QLatin1Char('\n');
        // The set is made anew for each command, so restore's descriptions do not carry over to
        // the commands after it.
        QList<QCommandLineOption> own;
        OptionSet co;
        for (const QCommandLineOption &option : optionsOf(co, name, defaultPlugin)) {
            if (!isSharedOption(option))
                own.append(option);
        }
        // A command with shared options only, such as demo or jog, gets no heading. For info the
        // section holds --json, for cut --copies, --qr, --scan-timeout and --force.
        if (!own.isEmpty())
            text += QStringLiteral("\nOptions of %1:\n").arg(name) + optionLines(own);
    }
    return text;
}

Result parse(const QStringList &arguments, const QString &defaultPlugin)
{
    // Works in two passes: the first finds the command word, the second parses the same arguments
    // again with that command's options only, and then the values are checked. A command line that
    // passes leaves the outcome as Result starts it; help and errors set it and return at once.
    // After an error the options may be filled in part, so the outcome has to be looked at first.
    Result result;
    // First pass, with every option known: find the command word.
    QString command;
    {
        // The block keeps this parser and its options away from the second pass, which has its
        // own.
        QCommandLineParser probe;
        OptionSet o;
        addOptions(probe, o, QString(), defaultPlugin);
        // A failure is remembered and not yet reported. "zelctl restore b.json --dry-run" fails
        // here, because --dry-run is not among the options listed for no command, and passes in
        // the second pass.
        const bool parsed = probe.parse(arguments);
        // Empty when there is no positional argument; value() allows that where at(0) would not.
        command = probe.positionalArguments().value(0);
        // The full help and the version come before any error, so "zelctl nosuch --version" still
        // prints the version. Of the two, the full help wins.
        if (probe.isSet(o.helpAll)) {
            result.outcome = ShowText;
            result.text = fullHelp(defaultPlugin);
            return result;
        }
        if (probe.isSet(o.version)) {
            result.outcome = ShowText;
            result.text = QStringLiteral("zelctl %1").arg(QStringLiteral(ZEL_VERSION));
            return result;
        }
        // Without a command, an option no command knows is named.
        if (!parsed && command.isEmpty() && !probe.isSet(o.help)) {
            // With --help given as well this is skipped and the general help is shown. With a
            // command word the second pass reports the option, naming the command.
            result.outcome = Error;
            result.text = usageError(
                QStringLiteral("zelctl: ") + ToolCommandLine::sentence(probe.errorText()),
                QString());
            return result;
        }
        if (command.isEmpty()) {
            // The list includes the program's name, so a size of 1 is a bare "zelctl", which shows
            // the help. "zelctl --quiet" has options but no command and is an error.
            result.outcome = probe.isSet(o.help) || arguments.size() <= 1 ? ShowText : Error;
            result.text = result.outcome == ShowText
                ? generalHelp(defaultPlugin)
                : usageError(QStringLiteral("zelctl: no command given."), QString());
            return result;
        }
    }
    // Not null from here on, so the code below reads the row without further checks.
    const Command *c = findCommand(command);
    if (!c) {
        result.outcome = Error;
        result.text = usageError(QStringLiteral("zelctl: unknown command \"%1\"; the commands "
                                                "are %2.")
                                     .arg(command, commands().join(QLatin1String(", "))),
                                 QString());
        return result;
    }

    // Now an option of another command is an error: "zelctl jog --copies 2 x +" gets through the
    // first pass and fails here, as jog does not take --copies.
    QCommandLineParser parser;
    OptionSet o;
    addOptions(parser, o, command, defaultPlugin);
    if (!parser.parse(arguments)) {
        result.outcome = Error;
        result.text = usageError(
            QStringLiteral("zelctl %1: %2")
                .arg(command, ToolCommandLine::sentence(parser.errorText())),
            command);
        return result;
    }
    // Asked before the arguments are counted, so "zelctl get --help" works without a KEY. An
    // unknown option next to --help is still reported, since the parse above fails first.
    if (parser.isSet(o.help)) {
        result.outcome = ShowText;
        result.text = commandHelp(command, defaultPlugin);
        return result;
    }

    // Fills in the result and hands back a copy, so each use has to be "return fail(...)"; calling
    // it alone would let the checks go on. Command and text are put in by one arg() call, so a
    // "%1" in what the user typed is not replaced.
    auto fail = [&](const QString &text) {
        result.outcome = Error;
        result.text = usageError(QStringLiteral("zelctl %1: %2").arg(command, text), command);
        return result;
    };

    // A reference into the result: what is stored through it goes out with whichever return is
    // taken.
    Options &opt = result.options;
    opt.command = command;
    // Drops the command word, so the counts match those of the table.
    opt.arguments = parser.positionalArguments().mid(1);
    const int count = opt.arguments.size();
    // A maximum of -1 switches the upper test off. "zelctl jog x" has one argument where two are
    // needed and is told: expects "jog AXIS DIR", got 1 argument(s). The code below relies on this
    // test when it reads arguments by index.
    if (count < c->minArgs || (c->maxArgs >= 0 && count > c->maxArgs))
        return fail(
            QStringLiteral("expects \"%1\", got %2 argument(s).")
                .arg(QStringLiteral("%1 %2").arg(command, QLatin1String(c->syntax)).trimmed())
                .arg(count));

    opt.plugin = parser.isSet(o.plugin) ? parser.value(o.plugin) : defaultPlugin;
    opt.trace = parser.isSet(o.trace);
    opt.quiet = parser.isSet(o.quiet);
    // Must come before the reads below: demo's parser does not know --tcp, --record, --timeout and
    // the others, and asking a parser for an option it was not given logs a warning.
    if (command == QLatin1String("demo"))
        return result;

    // An option that was not given and has no default yields an empty text, and that is how "not
    // given" is told for the record file and both addresses below.
    opt.record = parser.value(o.record);
    opt.tcp = parser.value(o.tcp);
    opt.usb = parser.value(o.usb);
    // optionNames() holds the options found on the command line. It is tested first so that
    // isSet() is not asked about --json for a command that does not take it.
    opt.json = parser.optionNames().contains(QStringLiteral("json")) && parser.isSet(o.json);
    if (command == QLatin1String("preview")) {
        opt.output = parser.value(o.output);
        // The suffix is compared in lower case, so "job.PNG" is accepted. Without -o the path and
        // its suffix are empty, so a missing option is refused by the same test.
        const QString suffix = QFileInfo(opt.output).suffix().toLower();
        if (suffix != QLatin1String("png") && suffix != QLatin1String("svg"))
            return fail(QStringLiteral("-o takes the picture to write, FILE.png or FILE.svg."));
        if (parser.isSet(o.workArea)) {
            // Two unsigned decimal numbers with x or X between them, spaces allowed: "630x1000"
            // and "630.5 X 1000" match; a sign or an exponent does not.
            static const QRegularExpression size(
                QStringLiteral("^\\s*(\\d+(?:\\.\\d*)?)\\s*[xX]\\s*(\\d+(?:\\.\\d*)?)\\s*$"));
            const QRegularExpressionMatch m = size.match(parser.value(o.workArea));
            // Without a match the size is the default one, which counts as empty. The single test
            // below thus catches wrong syntax as well as a zero, as in "0x1000".
            opt.workArea = m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble())
                                        : QSizeF();
            if (opt.workArea.isEmpty() || opt.workArea.width() > 100000
                || opt.workArea.height() > 100000)
                return fail(QStringLiteral("--work-area takes WIDTHxHEIGHT in mm, such as "
                                           "630x1000."));
            // Two sources could contradict each other, so the choice is left to the user.
            // ZEL_DEVICE cannot clash here: it is read only for commands that need a machine.
            if (!opt.tcp.isEmpty() || !opt.usb.isEmpty())
                return fail(QStringLiteral("give the work area either with --work-area or from "
                                           "a machine (--tcp, --usb), not both."));
        }
    }
    if (command == QLatin1String("convert")) {
        opt.output = parser.value(o.output);
        // Unlike preview, any file name will do, and "-" passes as a name that is not empty.
        if (opt.output.isEmpty())
            return fail(QStringLiteral("-o takes the PLT file to write, or - for standard "
                                       "output."));
    }
    // A machine given neither way comes from the environment, for the commands that need one.
    const QString fromEnvironment = qEnvironmentVariable("ZEL_DEVICE");
    // An address on the command line wins, and the variable is then not even checked, so a bad
    // ZEL_DEVICE does no harm next to --tcp.
    if (c->needsMachine && opt.tcp.isEmpty() && opt.usb.isEmpty() && !fromEnvironment.isEmpty()) {
        // Checked whole, with its tag, before the tag is cut off. Both tags, "tcp:" and "usb:",
        // are 4 characters long, so skipping 4 leaves the address: "usb:/dev/usb/lp0" becomes
        // "/dev/usb/lp0" and is stored as if --usb had given it.
        const DeviceAddress address = DeviceAddress::parseTagged(fromEnvironment);
        if (!address.error.isEmpty())
            return fail(QStringLiteral("ZEL_DEVICE=%1: %2.").arg(fromEnvironment, address.error));
        (address.usb ? opt.usb : opt.tcp) = fromEnvironment.trimmed().mid(4).trimmed();
    }
    // preview needs a machine only to read its work area; convert needs none.
    const bool noMachine = opt.tcp.isEmpty() && opt.usb.isEmpty();
    const bool twoMachines = !opt.tcp.isEmpty() && !opt.usb.isEmpty();
    // Two addresses are refused for every command that gets here, also for those that need none.
    // No address is refused only where the table asks for a machine.
    if (twoMachines || (noMachine && c->needsMachine))
        return fail(QStringLiteral("give the machine's address with either --tcp HOST[:PORT] or "
                                   "--usb PATH, or in ZEL_DEVICE (tcp:HOST[:PORT], usb:PATH)."));
    bool ok = false;
    // Runs whether or not --timeout was given, since the option has a default, so the stored
    // time-out is set here for each command but demo.
    if (!parseSeconds(parser.value(o.timeout), &opt.timeoutMs))
        return fail(QStringLiteral("--timeout takes a number of seconds greater than 0 and at "
                                   "most 86400 (a day)."));

    opt.cloud = parser.value(o.cloud);
    opt.cloudWs = parser.value(o.cloudWs);
    opt.deviceCode = parser.value(o.deviceCode);
    opt.insecure = parser.isSet(o.insecure);
    // Counts the parts that are not empty: 0 means no cloud, 3 a complete one. --cloud and
    // --cloud-ws without --device-code make 2 and are refused. --insecure is not counted, as it
    // only permits something. The form of the URLs is not checked here; CloudSetup::attach() does
    // that.
    const int cloudParts
        = int(!opt.cloud.isEmpty()) + int(!opt.cloudWs.isEmpty()) + int(!opt.deviceCode.isEmpty());
    if (cloudParts != 0 && cloudParts != 3)
        return fail(QStringLiteral("the cloud needs all three of --cloud URL, --cloud-ws URL "
                                   "and --device-code CODE."));

    // The command is compared first, so that isSet() is asked only where the parser knows --yes.
    // For other commands the value is false.
    opt.yes = (command == QLatin1String("set") || command == QLatin1String("restore"))
        && parser.isSet(o.yes);
    // Only restore has --dry-run; --force is read again for cut below, where it means something
    // else.
    if (command == QLatin1String("restore")) {
        opt.force = parser.isSet(o.force);
        opt.dryRun = parser.isSet(o.dryRun);
    }
    if (command == QLatin1String("cut") || command == QLatin1String("pause")
        || command == QLatin1String("resume")) {
        // Read for these three commands only, so a wrong value does not stop the others. When it
        // is unset or empty the default in the options stays; "0.5" gives 500 ms.
        const QString watch = qEnvironmentVariable("ZELCTL_BUSY_WATCH");
        if (!watch.isEmpty() && !parseSeconds(watch, &opt.busyWatchMs))
            return fail(QStringLiteral("ZELCTL_BUSY_WATCH takes a number of seconds greater "
                                       "than 0 and at most 86400 (a day)."));
    }
    if (command == QLatin1String("cut")) {
        // "2.5", an empty text or a number too large for an int leaves ok false, which is tested
        // along with the range.
        opt.copies = parser.value(o.copies).toInt(&ok);
        if (!ok || opt.copies < 1 || opt.copies > 9999)
            return fail(QStringLiteral("--copies takes a whole number from 1 to 9999."));
        // Has to be read before the test of --scan-timeout below, which depends on it.
        opt.qr = parser.isSet(o.qr);
        opt.force = parser.isSet(o.force);
        // Refused instead of ignored, so that nobody counts on a limit that would not apply to a
        // file job.
        if (parser.isSet(o.scanTimeout) && !opt.qr)
            return fail(QStringLiteral("--scan-timeout is for QR-code jobs (--qr)."));
        // When the option is absent the stored value stays as the options start it. The isSet()
        // test is needed because the empty text of an absent option would fail as a number.
        if (parser.isSet(o.scanTimeout)
            && !parseSeconds(parser.value(o.scanTimeout), &opt.scanTimeoutMs))
            return fail(QStringLiteral("--scan-timeout takes a number of seconds greater than 0 "
                                       "and at most 86400 (a day)."));
    }
    // The table asks for exactly one argument, so first() always finds one. The comparison is
    // case-sensitive.
    if (command == QLatin1String("origin") && opt.arguments.first() != QLatin1String("set"))
        return fail(QStringLiteral("the only origin command is \"origin set\"."));
    if (command == QLatin1String("jog")) {
        // The lower-case copy serves the test alone: "X" is accepted, but the stored argument
        // stays "X", so code that uses it must allow for both. Both indexes exist, because the
        // table asks for exactly two arguments.
        const QString axis = opt.arguments.at(0).toLower();
        const QString dir = opt.arguments.at(1);
        if (axis != QLatin1String("x") && axis != QLatin1String("y"))
            return fail(QStringLiteral("AXIS is x or y, not \"%1\".").arg(opt.arguments.at(0)));
        // A lone "-" arrives here because the parser takes it as an argument and not as an option.
        if (dir != QLatin1String("+") && dir != QLatin1String("-") && dir != QLatin1String("0"))
            return fail(QStringLiteral("DIR is +, - or 0, not \"%1\".").arg(dir));
    }
    // Reached only when every check has passed; the options were filled in through the reference,
    // so nothing is left to copy.
    return result;
}

} // namespace CommandLine
