// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

// The exit codes by which cupsd decides what happens to the job (CUPS's backend(7)).
namespace BackendExit {
enum Code {
    Ok = 0, // the job was cut
    Failed = 1, // the queue's error policy decides (Debian's default: try it again later)
    Hold = 3, // the job is held until someone releases it; the queue goes on
    Stop = 4, // the queue is stopped, the job kept: the device URI cannot work
    Cancel = 5, // the job is cancelled: the file cannot be cut
    Retry = 6, // the job is held and tried again later: the machine cannot be reached now
};
}
