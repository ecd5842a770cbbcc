// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>

// What the command line asked for.
struct Options
{
    QString command;
    QStringList arguments; // the command's own arguments, after the command word
    QString tcp; // HOST[:PORT]
    QString usb; // device node
    QString plugin; // plugin file
    QString cloud; // REST base URL
    QString cloudWs; // WebSocket base URL
    QString deviceCode;
    bool insecure = false; // --cloud may be plain http to another host
    bool json = false;
    bool trace = false;
    bool quiet = false; // -q: data and errors only
    QString record; // --record: every frame with its time into this file
    int timeoutMs = 10000;
    int copies = 1;
    bool qr = false;
    int scanTimeoutMs = -1; // cut --qr: the wait for a sheet to be scanned; -1: no end
    // cut, pause, resume: how long the machine's reports are watched for a job
    int busyWatchMs = 2000;
    bool yes = false; // set: writes that change the machine for good are confirmed
    bool force = false; // cut: a job that leaves the work area or a machine already cutting;
                        // restore: another machine's
    bool dryRun = false; // restore: the plan only
    QString output; // preview: the picture to write; convert: the PLT file, - for stdout
    QSizeF workArea; // preview: given in mm; empty: from the machine, or none
};
