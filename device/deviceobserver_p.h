// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>

#include <QtCore/QByteArray>
#include <QtCore/QString>

class ZelCommonInterface;
class ZelDispatchTrace;
class ZelTextFrame;

// Something inside the library that follows a device object's link as it happens: the frames
// it hands to the link, each frame it received with what its dispatch did, and the reasons a
// link failed that the status texts do not tell apart. The client layer is one. Observers are
// called on the device object's thread, outside the send lock; the device object owns none.
class ZELDEVICE_EXPORT ZelDeviceObserver
{
public:
    enum LinkFault {
        ConnectionRefused,
        HostNotFound,
        ConnectTimeout,
        ConnectionClosed,
        StalledMachine,
        WriteFailed,
        OtherFault
    };

    virtual ~ZelDeviceObserver();
    // A frame handed to the link; by default not looked at. An observer that reads the frames
    // takes both forms: a text frame (a job) is built whole only when its bytes() are asked for.
    virtual void frameSent(const QByteArray &frame);
    virtual void frameSent(const ZelTextFrame &frame);
    virtual void frameReceived(const QString &line, const ZelDispatchTrace &trace) = 0;
    virtual void linkFault(LinkFault fault, const QString &reason) = 0;
    // The cloud registration: deviceId once registered, else the fault met and whether the
    // lookup is asked again; httpStatus is the status of the answer that decided it (0 when
    // no whole answer came).
    virtual void cloudRegistration(int deviceId, const QString &fault, bool retrying,
                                   int httpStatus);
};

// The device object's side: who observes it, and the calls that tell them. Each notify returns
// false when a slot reached from an observer deleted the device object; the caller then
// returns at once.
class ZELDEVICE_EXPORT ZelDeviceObservers
{
public:
    static void attach(ZelCommonInterface *device, ZelDeviceObserver *observer);
    static void detach(ZelCommonInterface *device, ZelDeviceObserver *observer);

    static bool frameSent(ZelCommonInterface *device, const QByteArray &frame);
    static bool frameSent(ZelCommonInterface *device, const ZelTextFrame &frame);
    static bool frameReceived(ZelCommonInterface *device, const QString &line,
                              const ZelDispatchTrace &trace);
    static bool linkFault(ZelCommonInterface *device, ZelDeviceObserver::LinkFault fault,
                          const QString &reason);
    static bool cloudRegistration(ZelCommonInterface *device, int deviceId, const QString &fault,
                                  bool retrying, int httpStatus);

    // Takes the link down as the host asked: "TCP DISCONNECTED." or "USB DISCONNECTED."
    // follows when it was up or on its way.
    static void disconnectLink(ZelCommonInterface *device);
    // Test hook: moves the start of the current send wait the given seconds into the past.
    static void ageSendWait(ZelCommonInterface *device, int seconds);
    // Test hook: moves the time the device object last heard from the machine the given
    // seconds into the past on its own clock, "LAST_TIME" left as it is.
    static void ageLastHeard(ZelCommonInterface *device, int seconds);
    // Test hook: the time a TCP attempt may take before it is given up.
    static void setConnectTimeout(ZelCommonInterface *device, int msec);
};
