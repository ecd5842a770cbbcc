// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>

#include <QtCore/QObject>
#include <QtCore/QScopedPointer>
#include <QtCore/QString>

class ZelDeviceInterface;
class ZelCloudRegistrationObserver;

/// How the device object's registration with the cloud service went, which handing it the
/// cloud client (ZelDeviceInterface::setCorvoCloud()) starts: the device id once registered,
/// or the fault that stands in the way. Make it before setCorvoCloud() to see every step.
class ZELDEVICE_EXPORT ZelCloudRegistration : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
public:
    /// Where the registration stands.
    enum State {
        PendingState, ///< not decided yet
        RegisteredState, ///< the service knows the device: deviceId()
        RetryingState, ///< a fault that may pass (no answer, a server error): asked again later
        FailedState ///< refused by the service; it stays unregistered until setCorvoCloud() again
    };
    Q_ENUM(State)

    /// Follows the registration of @p device (not owned).
    explicit ZelCloudRegistration(ZelDeviceInterface *device, QObject *parent = nullptr);
    ~ZelCloudRegistration() override;

    /// Where the registration stands now.
    State state() const;
    /// The service's id of the device; 0 until registered.
    int deviceId() const;
    /// The HTTP status of the answer that decided the state: 200 once registered, the
    /// service's status for a fault it answered (401, 404, 500...), 0 when no whole answer
    /// came (no connection, none in time, one cut off) and before any answer.
    int httpStatus() const;
    /// The last fault met, for the user: "GET device refused: HTTP status 401" (a 4xx), "GET
    /// device failed at the cloud service: HTTP status 500" (a 5xx), or without a whole answer
    /// what happened instead ("GET device: the cloud service's host refused the connection");
    /// empty when none.
    QString failureString() const;

Q_SIGNALS:
    /// The registration moved to @p state.
    void stateChanged(ZelCloudRegistration::State state);
    /// The service registered the device under @p deviceId.
    void registered(int deviceId);
    /// A fault stood in the way: @p reason; state() says whether it is asked again.
    void failed(const QString &reason);

private:
    friend class ZelCloudRegistrationObserver;
    Q_DISABLE_COPY(ZelCloudRegistration)
    QScopedPointer<ZelCloudRegistrationObserver> m_observer;
    State m_state = PendingState;
    int m_deviceId = 0;
    int m_httpStatus = 0;
    QString m_failure;
};
