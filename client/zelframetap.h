// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QScopedPointer>

class ZelDeviceInterface;
class ZelFrameTapObserver;

/// The frames a device object exchanges with the machine, as the library sends and cuts them,
/// for tools that trace, record or monitor a link. Sent frames are those the send gate let
/// through, whole; received frames are those the frame decoder cut (STX through ETX), each at
/// most MaxFrameBytes: longer input and bytes between frames are dropped by the library before
/// anyone sees them, so a tap never holds more than one frame.
class ZELDEVICE_EXPORT ZelFrameTap : public QObject
{
    Q_OBJECT
public:
    /// The library's bound on a received frame.
    static const int MaxFrameBytes;

    /// Taps @p device (a device object of this library; anything else gives a tap that never
    /// signals). The device object is not owned.
    explicit ZelFrameTap(ZelDeviceInterface *device, QObject *parent = nullptr);
    ~ZelFrameTap() override;

Q_SIGNALS:
    /// @p frame was handed to the link, towards the machine.
    void frameSent(const QByteArray &frame);
    /// @p frame arrived from the machine and has been dispatched into the records.
    void frameReceived(const QByteArray &frame);

private:
    Q_DISABLE_COPY(ZelFrameTap)
    QScopedPointer<ZelFrameTapObserver> m_observer;
};
