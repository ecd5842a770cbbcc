// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zelkt9000view.h"

#include <ZelDevice/zeldeviceproperty.h>
#include <ZelDevice/zelhostguard.h>

// This model answers a CCMD read with two fields, <code>,<value>, and a CCMD write with
// <code>,<status>. The code tells which: the get code of a record means a value, its set code
// a write status. The common dispatcher sees the line afterwards as well, already split.
void ZelKT9000View::decode_cmd(QString line)
{
    const QStringList pieces = line.split(QLatin1Char(';'));
    if (pieces.size() < 3)
        return;
    if (pieces.at(1) == QLatin1String("CCMD")) {
        const QStringList fields = pieces.at(2).split(QLatin1Char(','));
        if (fields.size() == 2) {
            const int code = fields.at(0).toInt();
            if (ZelDeviceProperty *record = firstRecordFor(CCMD, code)) {
                if (record->get_cmd_int() == code) {
                    record->set_decode(QStringList{fields.at(1)});
                } else {
                    // A host slot on retStatus may delete this device object.
                    const ZelHostGuard guard(this);
                    record->ret_Status(fields.at(1).toInt());
                    if (guard.gone())
                        return;
                }
            }
        }
    }
    dispatchReply(line, pieces);
}
