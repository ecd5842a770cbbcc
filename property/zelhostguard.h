// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>

#include <QtCore/QObject>
#include <QtCore/QPointer>

/// @file
/// The guard for code that emits a signal a host may answer by deleting the device object.

/// A host may delete the device object, and with it every record, from any slot it connected
/// to a signal the library emits (message, valueChanged, retStatus). Code that emits such a
/// signal, or calls something that may (a model's dispatcher calling
/// ZelDeviceProperty::ret_Status(), for one), holds a guard on the object it works on and
/// returns at once, touching nothing of it, when gone() says a slot deleted it:
///
/// @code
/// const ZelHostGuard guard(this);
/// record->ret_Status(status);
/// if (guard.gone())
///     return;
/// @endcode
///
/// Guards nest on the stack of their thread. While one is held on an object, isHeld() says
/// so: a device object deleted then is inside one of its own emissions, possibly inside a
/// transport's signal, and a Qt object must not be deleted inside its own signal.
class ZELDEVICE_EXPORT ZelHostGuard
{
public:
    /// Watches @p watched until the guard goes out of scope.
    explicit ZelHostGuard(QObject *watched);
    /// Releases the guard.
    ~ZelHostGuard();
    ZelHostGuard(const ZelHostGuard &) = delete;
    ZelHostGuard &operator=(const ZelHostGuard &) = delete;

    /// Whether the watched object was deleted since the guard was taken.
    bool gone() const { return m_watched.isNull(); }

    /// Whether a guard on @p object is held on this thread.
    static bool isHeld(const QObject *object);

private:
    QPointer<QObject> m_watched;
};
