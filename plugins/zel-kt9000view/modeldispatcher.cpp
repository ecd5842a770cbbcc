// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zelkt9000view.h"

#include <ZelDevice/zeldeviceproperty.h>
#include <ZelDevice/zelhostguard.h>
#include <ZelDevice/zelreplyline.h>

// This model answers a CCMD read with two fields, <code>,<value>, and a CCMD write with
// <code>,<status>. The code tells which: the get code of a record means a value, its set code
// a write status. The common dispatcher sees the line afterwards as well, already cut.
void ZelKT9000View::decode_cmd(QString line)
{
    const ZelReplyLine reply(line);
    if (!reply.isReply())
        return;
    if (reply.piece(1) == QLatin1String("CCMD") && reply.fieldCount() == 2) {
        const int code = reply.fieldNumber(0);
        if (ZelDeviceProperty *record = firstRecordFor(CCMD, code)) {
            if (record->get_cmd_int() == code) {
                record->set_decode(QStringList{reply.field(1).toString()});
            } else {
                // A host slot on retStatus may delete this device object.
                const ZelHostGuard guard(this);
                record->ret_Status(reply.fieldNumber(1));
                if (guard.gone())
                    return;
            }
        }
    }
    dispatchReply(reply);
}
