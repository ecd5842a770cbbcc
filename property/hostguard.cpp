// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zelhostguard.h>

#include <algorithm>
#include <vector>

namespace {

// The objects guarded on this thread, innermost last. Only addresses: a guarded object may be
// gone by the time its guard is released.
std::vector<const QObject *> &heldGuards()
{
    thread_local std::vector<const QObject *> held;
    return held;
}

} // namespace

ZelHostGuard::ZelHostGuard(QObject *watched) : m_watched(watched)
{
    heldGuards().push_back(watched);
}

ZelHostGuard::~ZelHostGuard()
{
    // Guards live on the stack, so the one released is always the innermost.
    heldGuards().pop_back();
}

bool ZelHostGuard::isHeld(const QObject *object)
{
    const std::vector<const QObject *> &held = heldGuards();
    return std::find(held.cbegin(), held.cend(), object) != held.cend();
}
