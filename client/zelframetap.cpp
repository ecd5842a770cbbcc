// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zelframetap.h>

#include "deviceobserver_p.h"
#include "frame_p.h"
#include <ZelDevice/zelcommoninterface.h>
#include <ZelDevice/zeltextframe.h>

// Turns the device's observer callbacks into the tap's signals. The observer attaches itself on
// construction and detaches on destruction; the tap owns it, so its plain pointer back to the tap
// stays valid.
const int ZelFrameTap::MaxFrameBytes = ZelFrameReader::MaxFrameBytes;

class ZelFrameTapObserver : public ZelDeviceObserver
{
public:
    ZelFrameTapObserver(ZelFrameTap *tap, ZelDeviceInterface *device)
        : m_tap(tap), m_device(qobject_cast<ZelCommonInterface *>(device))
    {
        // The cast gives null for a null device or another kind of object; the tap then stays
        // silent.
        if (m_device)
            ZelDeviceObservers::attach(m_device, this);
    }
    ~ZelFrameTapObserver() override
    {
        // Null as well once the device has been destroyed, which leaves nothing to detach from.
        if (m_device)
            ZelDeviceObservers::detach(m_device, this);
    }
    void frameSent(const QByteArray &frame) override { emit m_tap->frameSent(frame); }
    void frameSent(const ZelTextFrame &frame) override { emit m_tap->frameSent(frame.bytes()); }
    void frameReceived(const QString &line, const ZelDispatchTrace &) override
    {
        emit m_tap->frameReceived(line.toUtf8());
    }
    void linkFault(LinkFault, const QString &) override { }

private:
    ZelFrameTap *m_tap;
    QPointer<ZelCommonInterface> m_device;
};

ZelFrameTap::ZelFrameTap(ZelDeviceInterface *device, QObject *parent)
    : QObject(parent), m_observer(new ZelFrameTapObserver(this, device))
{ }

ZelFrameTap::~ZelFrameTap() = default;
