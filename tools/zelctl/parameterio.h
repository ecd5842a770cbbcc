// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

class DeviceSession;

// Reads and writes of one parameter through a session, each waiting for the machine's answer.
// Every function returns an ExitCode and sets error to what to tell the user.
namespace ParameterIo {

// The key whose read command fills key: key itself, or the command group that lists it
// ("DEVICE_INFO" for "DEVICE_ID"). A display group is read through its members, so it is its
// own reader when one of them can be read. Empty when nothing on the machine can be asked.
QString readerOf(DeviceSession &session, const QString &key);

// Reads one parameter through its reader (a display group: its members).
int read(DeviceSession &session, const QString &key, QString *error);
// Reads every key, each reader only once (a command group fills several keys).
int readEach(DeviceSession &session, const QStringList &keys, QString *error);
// Writes value (device units, the record's type) and waits for the machine to take it. Where
// the machine can be asked, the value is read back: a value other than the one written is an
// error (MachineError); *verified tells whether the read-back took place.
int write(DeviceSession &session, const QString &key, const QVariant &value, bool *verified,
          QString *error);
// Sends the write frame of a command ("TASK_PAUSE", "FLAG_POINT"...) and waits for the
// machine's answer to it.
int command(DeviceSession &session, const QString &key, QString *error);

} // namespace ParameterIo
