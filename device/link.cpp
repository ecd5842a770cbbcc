// SPDX-License-Identifier: LGPL-3.0-or-later
#include "link_p.h"

bool ZelLink::feed()
{
    while (!m_outbox.isEmpty()) {
        if (!hasTransport()) {
            m_outbox.clear();
            return true;
        }
        if (transportHolds() >= ZelOutbox::SliceBytes)
            return true;
        if (!writeNext(m_outbox))
            return false;
    }
    return true;
}
