// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

namespace ToolPlatform {

// Whether standard output is a terminal (a person watching) rather than a pipe or a file.
// False where the system cannot tell.
bool stdoutIsTerminal();

} // namespace ToolPlatform
