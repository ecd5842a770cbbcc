// SPDX-License-Identifier: LGPL-3.0-or-later
#include "deviceobserver_p.h"

#include <ZelDevice/zelhostguard.h>
#include "tcplink_p.h"
#include "usblink_p.h"
#include <ZelDevice/zelcommoninterface.h>


// Passes what happens on a device object's link to the observers attached to it, and lets library
// code reach a few of the device object's internals. Each notification goes through notifyAll(),
// which calls the observers in the order they were attached and tells the caller whether the
// device object survived. The list holds plain pointers, so an observer has to be detached before
// it is destroyed. The remaining functions act on the active link, the last-heard stamp and the
// TCP connect timer.
ZelDeviceObserver::~ZelDeviceObserver() = default;

void ZelDeviceObserver::frameSent(const QByteArray &) { }

void ZelDeviceObserver::frameSent(const ZelTextFrame &) { }

void ZelDeviceObserver::cloudRegistration(int, const QString &, bool, int)
{ }

void ZelDeviceObservers::attach(ZelCommonInterface *device, ZelDeviceObserver *observer)
{
    // A second attach changes nothing, so an observer hears each event once.
    if (!device->m_observers.contains(observer))
        device->m_observers.append(observer);
}

void ZelDeviceObservers::detach(ZelCommonInterface *device, ZelDeviceObserver *observer)
{
    device->m_observers.removeAll(observer);
}

// An observer may detach others (or itself) from a slot it reaches: each call works on a copy
// of the list and skips those gone meanwhile.
template<typename Call> static bool notifyAll(ZelCommonInterface *device,
                                              const QList<ZelDeviceObserver *> &observers,
                                              const Call &call)
{
    if (observers.isEmpty())
        return true;
    const ZelHostGuard guard(device);
    // An observer attached during the round is missing from the copy and first hears the next
    // event.
    const QList<ZelDeviceObserver *> copy = observers;
    for (ZelDeviceObserver *observer : copy) {
        if (!observers.contains(observer))
            continue;
        call(observer);
        // Tested before the loop goes on: observers refers to a member of the device object, so
        // after its deletion even the contains() test would read freed memory.
        if (guard.gone())
            return false;
    }
    return true;
}

bool ZelDeviceObservers::frameSent(ZelCommonInterface *device, const QByteArray &frame)
{
    return notifyAll(device, device->m_observers,
                     [&](ZelDeviceObserver *observer) { observer->frameSent(frame); });
}

bool ZelDeviceObservers::frameSent(ZelCommonInterface *device, const ZelTextFrame &frame)
{
    return notifyAll(device, device->m_observers,
                     [&](ZelDeviceObserver *observer) { observer->frameSent(frame); });
}

bool ZelDeviceObservers::frameReceived(ZelCommonInterface *device, const QString &line,
                                       const ZelDispatchTrace &trace)
{
    return notifyAll(device, device->m_observers, [&](ZelDeviceObserver *observer) {
        observer->frameReceived(line, trace);
    });
}

bool ZelDeviceObservers::linkFault(ZelCommonInterface *device, ZelDeviceObserver::LinkFault fault,
                                   const QString &reason)
{
    return notifyAll(device, device->m_observers,
                     [&](ZelDeviceObserver *observer) { observer->linkFault(fault, reason); });
}

bool ZelDeviceObservers::cloudRegistration(ZelCommonInterface *device, int deviceId,
                                           const QString &fault, bool retrying, int httpStatus)
{
    return notifyAll(device, device->m_observers, [&](ZelDeviceObserver *observer) {
        observer->cloudRegistration(deviceId, fault, retrying, httpStatus);
    });
}

void ZelDeviceObservers::disconnectLink(ZelCommonInterface *device)
{
    if (ZelLink *link = device->activeLink())
        link->takeDown();
}

void ZelDeviceObservers::ageSendWait(ZelCommonInterface *device, int seconds)
{
    if (ZelLink *link = device->activeLink())
        link->sendWatch().age(seconds);
}

void ZelDeviceObservers::ageLastHeard(ZelCommonInterface *device, int seconds)
{
    // A negative stamp is left alone. Widening to qint64 before the multiplication keeps a large
    // number of seconds from overflowing int.
    if (device->m_lastStampMs >= 0)
        device->m_lastStampMs -= qint64(seconds) * 1000;
}

void ZelDeviceObservers::setConnectTimeout(ZelCommonInterface *device, int msec)
{
    // Set on the TCP link even while another link is active.
    device->m_tcpLink->connectTimer.setInterval(msec);
}
