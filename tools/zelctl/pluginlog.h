// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

// The plugin's log as zelctl shows it. Its debug lines are for developers: --trace shows them.
// Its warnings tell of failures zelctl reports in its own words; they are held with their
// logging category, the library's area (see Console::holdWarning), so that one event makes one
// error, and with --trace they are written as they come. Every line goes out with its control characters shown.
namespace PluginLog {

void install(bool trace);

} // namespace PluginLog
