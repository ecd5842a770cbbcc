// SPDX-License-Identifier: LGPL-3.0-or-later
#include "dispatchtrace_p.h"

namespace {

// Dispatches nest only when a slot reached from one spins the event loop and another device
// object of the thread dispatches meanwhile.
thread_local ZelDispatchTrace *innermost = nullptr;

} // namespace

ZelDispatchTrace::ZelDispatchTrace() : m_outer(innermost)
{
    innermost = this;
}

ZelDispatchTrace::~ZelDispatchTrace()
{
    innermost = m_outer;
}

ZelDispatchTrace *ZelDispatchTrace::current()
{
    return innermost;
}

void ZelDispatchTrace::noteDecoded(ZelDeviceProperty *record)
{
    if (innermost && !innermost->decoded.contains(record))
        innermost->decoded.append(record);
}

void ZelDispatchTrace::noteStatus(ZelDeviceProperty *record, int status)
{
    if (innermost)
        innermost->statuses.append({record, status});
}

void ZelDispatchTrace::noteReply(ZelDeviceInterface::ZelDeviceCMDType kind, int code, int status,
                                 bool taskReport)
{
    if (!innermost)
        return;
    innermost->kind = kind;
    innermost->code = code;
    innermost->status = status;
    innermost->taskReport = taskReport;
}

void ZelDispatchTrace::noteTask(const QJsonObject &task)
{
    if (innermost)
        innermost->task = task;
}
