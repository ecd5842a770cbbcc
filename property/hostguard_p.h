// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>

#include <QtCore/QObject>
#include <QtCore/QPointer>

// A host may delete the device object, and with it every record, from any slot it connected
// to a signal the library emits (message, valueChanged, retStatus). Library code that emits
// such a signal, or calls something that may, holds a guard on the object it works on and
// returns at once, touching nothing of it, when gone() says a slot deleted it.
//
// Guards nest on the stack of their thread. While one is held on an object, isHeld() says
// so: a device object deleted then is inside one of its own emissions, possibly inside a
// transport's signal, and a Qt object must not be deleted inside its own signal.
class ZELDEVICE_EXPORT ZelHostGuard
{
public:
    explicit ZelHostGuard(QObject *watched);
    ~ZelHostGuard();
    ZelHostGuard(const ZelHostGuard &) = delete;
    ZelHostGuard &operator=(const ZelHostGuard &) = delete;

    bool gone() const { return m_watched.isNull(); }

    // Whether a guard on object is held on this thread.
    static bool isHeld(const QObject *object);

private:
    QPointer<QObject> m_watched;
};
