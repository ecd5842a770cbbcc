// SPDX-License-Identifier: LGPL-3.0-or-later
#include "link_p.h"

bool ZelLink::feed()
{
    while (!m_outbox.isEmpty()) {
        if (!hasTransport()) {
            m_outbox.clear();
            return true;
        }
        // A text frame is measured a step per turn before it can leave.
        if (!m_outbox.headReady()) {
            m_outbox.topUp.start();
            return true;
        }
        if (m_outbox.isEmpty())
            return true;
        if (transportHolds() >= ZelOutbox::SliceBytes)
            return true;
        if (!writeNext(m_outbox))
            return false;
    }
    return true;
}
