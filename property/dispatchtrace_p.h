// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceinterface.h>

#include <QtCore/QJsonObject>
#include <QtCore/QPair>
#include <QtCore/QVarLengthArray>

class ZelDeviceProperty;

// What the dispatch of one received frame did: which reply it was (kind, code, status field)
// as the reply dispatcher read it, which records took values from it and which write statuses
// it passed on. The frame decoder holds one on the stack around each frame's dispatch; the
// dispatcher and the records write into the innermost one of their thread, so whatever a
// model dispatcher does on the way is seen too. Outside a dispatch nothing is noted.
class ZELDEVICE_EXPORT ZelDispatchTrace
{
public:
    ZelDispatchTrace();
    ~ZelDispatchTrace();
    ZelDispatchTrace(const ZelDispatchTrace &) = delete;
    ZelDispatchTrace &operator=(const ZelDispatchTrace &) = delete;

    // The innermost trace of this thread; null outside a dispatch.
    static ZelDispatchTrace *current();

    // By the records: values decoded into record, a write status passed on through it.
    static void noteDecoded(ZelDeviceProperty *record);
    static void noteStatus(ZelDeviceProperty *record, int status);
    // By the dispatcher: the reply's kind (CMD or CCMD), code and status field (CCMD only; 0
    // for CMD and for a reply without one), and whether it was a task report.
    static void noteReply(ZelDeviceInterface::ZelDeviceCMDType kind, int code, int status,
                          bool taskReport);
    // By the dispatcher: the fields of a task report, new or repeated.
    static void noteTask(const QJsonObject &task);

    ZelDeviceInterface::ZelDeviceCMDType kind = ZelDeviceInterface::UnCMD;
    int code = -1;
    int status = 0;
    bool taskReport = false;
    QJsonObject task;
    // A reply fills one record or a group's few: held in place, no allocation per reply.
    QVarLengthArray<ZelDeviceProperty *, 4> decoded;
    QVarLengthArray<QPair<ZelDeviceProperty *, int>, 2> statuses;

private:
    ZelDispatchTrace *m_outer;
};
