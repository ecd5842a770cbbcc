// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zelcloudregistration.h>

#include "deviceobserver_p.h"
#include <ZelDevice/zelcommoninterface.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QJsonObject>
#include <QtCore/QPointer>

// Carries the device object's cloud registration reports into the fields of ZelCloudRegistration
// and turns them into its signals. The observer attaches to the device for its own lifetime, and
// each report reaches cloudRegistration(), which stores the HTTP status and the id or fault first,
// then moves the state, then emits the outcome. The public object owns the observer and holds the
// fields, which the observer writes as a friend and the getters return. A registration that was
// already complete at construction is taken from the DEVICE_CLOUD record instead.
class ZelCloudRegistrationObserver : public ZelDeviceObserver
{
public:
    ZelCloudRegistrationObserver(ZelCloudRegistration *q, ZelDeviceInterface *device)
        : m_q(q), m_device(qobject_cast<ZelCommonInterface *>(device))
    {
        if (m_device)
            ZelDeviceObservers::attach(m_device, this);
    }
    ~ZelCloudRegistrationObserver() override
    {
        // The QPointer is null once the device object is gone, so nothing is detached from a
        // deleted device.
        if (m_device)
            ZelDeviceObservers::detach(m_device, this);
    }
    void frameReceived(const QString &, const ZelDispatchTrace &) override { }
    void linkFault(LinkFault, const QString &) override { }
    void cloudRegistration(int deviceId, const QString &fault, bool retrying,
                           int httpStatus) override
    {
        // A slot on stateChanged() may delete the registration, and this observer with it; the
        // guard is a local so that it can still be tested after setState() returns.
        const QPointer<ZelCloudRegistration> alive(m_q);
        m_q->m_httpStatus = httpStatus;
        if (deviceId != 0) {
            m_q->m_deviceId = deviceId;
            m_q->m_failure.clear();
            setState(ZelCloudRegistration::RegisteredState);
            if (alive)
                emit m_q->registered(deviceId);
            return;
        }
        m_q->m_failure = fault;
        setState(retrying ? ZelCloudRegistration::RetryingState
                          : ZelCloudRegistration::FailedState);
        if (alive)
            emit m_q->failed(fault);
    }

private:
    void setState(ZelCloudRegistration::State state)
    {
        // Two retries in a row emit failed() twice but stateChanged() once.
        if (m_q->m_state == state)
            return;
        m_q->m_state = state;
        emit m_q->stateChanged(state);
    }

    ZelCloudRegistration *m_q;
    QPointer<ZelCommonInterface> m_device;
};

ZelCloudRegistration::ZelCloudRegistration(ZelDeviceInterface *device, QObject *parent)
    : QObject(parent), m_observer(new ZelCloudRegistrationObserver(this, device))
{
    qRegisterMetaType<ZelCloudRegistration::State>();
    // A device object registered before this was made.
    if (ZelDeviceProperty *record = device ? device->property_ptr("DEVICE_CLOUD") : nullptr) {
        // A value that is no object or has no "id" gives 0, which leaves the state at
        // PendingState.
        m_deviceId = record->value().toJsonObject().value(QLatin1String("id")).toInt();
        if (m_deviceId != 0) {
            m_state = RegisteredState;
            m_httpStatus = 200;
        }
    }
}

// Defined here because QScopedPointer needs the complete observer class to delete it, and the
// header only declares that class.
ZelCloudRegistration::~ZelCloudRegistration() = default;

ZelCloudRegistration::State ZelCloudRegistration::state() const
{
    return m_state;
}

int ZelCloudRegistration::deviceId() const
{
    return m_deviceId;
}

int ZelCloudRegistration::httpStatus() const
{
    return m_httpStatus;
}

QString ZelCloudRegistration::failureString() const
{
    return m_failure;
}
