// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QString>

class DeviceSession;
struct Options;

// Whether the loaded plugin fits the machine: the machine's identity is read as the plugin
// reads it. A machine that answers that read without an identity speaks another command
// family; the other plugins beside the loaded one are then asked in turn, and the one the
// machine answers is named.
namespace IdentityCheck {

// Reads the identity ("DEVICE_INFO"). Returns an ExitCode (Plugin for a plugin that does not
// fit the machine) and sets error to what to tell the user.
int read(DeviceSession &session, const Options &options, QString *error);

// After a command failed with result (a time-out, a refusal, an answer without a value) on a
// machine that does answer: when the identity shows a plugin that does not fit, that is what
// is wrong, and error and the result say so; otherwise result is returned as it was.
int explain(DeviceSession &session, const Options &options, int result, QString *error);

// The model the plugin drives: what the machine reports under "DEVICE_MODEL" once read, and
// before that the plugin's own model; the plugin's name for its model where the family
// reports none.
QString model(DeviceSession &session);

} // namespace IdentityCheck
