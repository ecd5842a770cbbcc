// SPDX-License-Identifier: LGPL-3.0-or-later
#include "arrivalstamp_p.h"

#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QDateTime>

namespace {

// Two stamps are the same moment when their milliseconds are; any other value is compared
// as setValue() compares, with the stamp made a date and time for it.
bool sameMoment(qint64 epochMs, qint64 stampMs, const QVariant &other)
{
    if (stampMs >= 0)
        return stampMs == epochMs;
    return QVariant(QDateTime::fromMSecsSinceEpoch(epochMs)) == other;
}

} // namespace

void ZelArrivalStamp::store(ZelDeviceProperty &record, qint64 epochMs)
{
    // A value that is no stamp is never pending, so it can be compared as it stands.
    const bool backToPrevious = sameMoment(epochMs, record.m_previousStampMs, record.m_previous);
    if (!backToPrevious && sameMoment(epochMs, record.m_valueStampMs, record.m_value))
        return;
    if (!backToPrevious) {
        record.m_previous = record.m_value;
        record.m_previousStampMs = record.m_valueStampMs;
        record.m_previousPending = record.m_valuePending;
    }
    record.m_valueStampMs = epochMs;
    record.m_valuePending = true;
    // A change back to the previous value is stored without a signal, as by setValue().
    if (!backToPrevious)
        emit record.valueChanged();
}

bool ZelArrivalStamp::holds(const ZelDeviceProperty &record, qint64 epochMs)
{
    return record.m_valueStampMs >= 0 && record.m_valueStampMs == epochMs;
}
