// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

// zelctl's exit codes; the general --help and the README list them.
namespace ExitCode {
enum Code {
    Ok = 0,
    Failure = 1, // an error not listed below
    Usage = 2, // bad command line: unknown command or option, missing argument
    Refused = 3, // input refused before anything was sent: key, value, PLT file or USB path
    Plugin = 4, // the plugin could not be loaded, is no Zel device plugin or not the machine's
    Connection = 5, // the machine could not be reached, or the link dropped
    Timeout = 6, // the machine did not answer in time, or no sheet was scanned in time
    MachineError = 7, // the machine refused a write or holds another value after it
    Differs = 8, // diff: the machine's values differ from the backup's
    Cloud = 9, // registration with the cloud (--cloud) was asked for and failed
    MachineState = 10, // the machine's state does not fit: no job to pause, another job running
    // Ended by a signal: 128 + its number (130 Ctrl-C, 129 SIGHUP, 141 SIGPIPE, 143 SIGTERM);
    // a running job was stopped first. Commands return Interrupted, main the signal's code.
    Interrupted = 130,
};
}

// Text of the exit code table, shared by the general help and the README's wording.
inline const char *exitCodeHelp()
{
    return "Exit codes:\n"
           "  0    success\n"
           "  1    an error not listed below\n"
           "  2    bad command line (unknown command or option, missing argument)\n"
           "  3    input refused before anything was sent (unknown key, value out of range,\n"
           "       unreadable, empty or binary PLT file, a --usb path that is not a device)\n"
           "  4    the plugin could not be loaded, is not a Zel device plugin, or drives\n"
           "       another model than the machine's (info, backup, diff and restore check;\n"
           "       the other commands look when the machine answers them wrongly)\n"
           "  5    the machine could not be reached, or the link dropped\n"
           "  6    the machine did not answer in time (see --timeout), or no sheet was scanned\n"
           "       in time (cut --qr --scan-timeout)\n"
           "  7    the machine refused a write (non-zero status), or holds another value after\n"
           "       it\n"
           "  8    diff: the machine's values differ from the backup's\n"
           "  9    registration with the cloud (--cloud) failed\n"
           "  10   the machine's state does not allow it: no job to pause or resume, another\n"
           "       job running (cut without --force) or taking over\n"
           "  128+N  ended by signal N (130 Ctrl-C, 129 SIGHUP, 141 SIGPIPE, 143 SIGTERM);\n"
           "       a running job is stopped first\n";
}
