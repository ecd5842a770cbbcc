// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

// Reply codes whose values the reply dispatcher never takes into a record. The task commands
// (stop, pause, resume) share them: 125 in command family 157, 27 in family 437. In family
// 157, 27 is also the code of "WORK_MODE", whose answers are therefore dropped too: such a
// parameter can be written but never read back.
namespace ZelReplyCodes {

inline bool isTaskCommandCode(int code)
{
    return code == 27 || code == 125;
}

} // namespace ZelReplyCodes
