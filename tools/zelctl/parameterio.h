// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QString>

class DeviceSession;

// Reads and writes of one parameter through a session, each waiting for the machine's answer.
// Every function returns an ExitCode and sets error to what to tell the user.
namespace ParameterIo {

// Reads one parameter (a group without a command of its own: its members).
int read(DeviceSession &session, const QString &key, QString *error);
// Writes the record's current value and waits for the machine to take it; reads it back
// where it can be read.
int write(DeviceSession &session, const QString &key, QString *error);
// Sends the write frame of a preset command ("TASK_STOP", "FLAG_POINT"...) and waits until
// it has left for the machine.
int sendCommand(DeviceSession &session, const QString &key, QString *error);

} // namespace ParameterIo
