// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zelcommoninterface.h>

#include <ZelDevice/zelhostguard.h>
#include "registry_p.h"
#include "taskrecord_p.h"
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>

#include <utility>

namespace {

// A jog moves one axis by one step: 100 backwards, bit 15 plus 100 forwards, 0 holds still.
int jogCode(int direction)
{
    if (direction < 0)
        return 100;
    if (direction == 0)
        return 0;
    return 0x8064;
}

} // namespace

void ZelCommonInterface::startTask()
{
    const ZelDeviceProperty *mode = property_ptr("TASK_MODE");
    const int kind = mode ? mode->value().toInt() : 0;
    // A frame the link refuses is reported at once, to host slots that may delete this object.
    const ZelHostGuard guard(this);
    if (kind == 0) {
        // A file job: the copy count first, so the machine knows how often to cut the file.
        const ZelDeviceProperty *copies = property_ptr("TASK_COPIES");
        if (!copies)
            return;
        sendCMD(copies->set_cmd_bytes());
        if (guard.gone())
            return;
        // The job text goes from the record setPlt fills: "TASK_PPLT" where the catalogue
        // has one (command family 437), else "TASK_PLT". Sending only the copies there would
        // record a start time for a job the machine never got.
        ZelDeviceProperty *plt = property_ptr("TASK_PPLT");
        if (!plt)
            plt = property_ptr("TASK_PLT");
        if (!plt)
            return;
        sendRecordText(*plt);
    } else if (kind == 1) {
        const ZelDeviceProperty *copies = property_ptr("QRCODE_COPIES");
        if (!copies)
            return;
        sendCMD(copies->set_cmd_bytes());
    }
    if (guard.gone())
        return;

    ZelDeviceProperty *start = property_ptr("TASK_START_TIME");
    if (!start) {
        start = new ZelDeviceProperty();
        start->init(QDateTime::currentDateTime(), QStringLiteral(""), QStringLiteral(""), 0, 0, 0,
                    UnCMD, QStringList());
        ZelRegistry::registerProperty(this, "TASK_START_TIME", start);
    }
    setParameter("TASK_START_TIME", QDateTime::currentDateTime());
}

void ZelCommonInterface::stopTask()
{
    // The work record reads the task and its start time as they stand, so it goes first.
    device_task_record_to_cloud();
    if (!setParameter("TASK_START_TIME", QDateTime()))
        return;
    if (const ZelDeviceProperty *task = property_ptr("TASK")) {
        setParameter("TASK",
                     ZelTask::updated(task->value().toJsonObject(),
                                      {{QStringLiteral("Status"), 0},
                                       {QStringLiteral("FileName"), QStringLiteral("")},
                                       {QStringLiteral("TaskCopies"), 0},
                                       {QStringLiteral("Finished"), 0},
                                       {QStringLiteral("Percent"), 100}}));
    }
}

void ZelCommonInterface::move(int first, int second)
{
    // Y before X, always. Each step may reach a host slot that deletes this device object.
    const ZelHostGuard guard(this);
    const std::pair<const char *, int> axes[] = {{"MOVE_Y", first}, {"MOVE_X", second}};
    for (const auto &[key, direction] : axes) {
        if (!property_ptr(key))
            continue;
        if (!setParameter(key, jogCode(direction)))
            return;
        // Looked up again: a host slot may have replaced the record.
        if (const ZelDeviceProperty *record = property_ptr(key))
            sendCMD(record->set_cmd_bytes());
        if (guard.gone())
            return;
    }
}
