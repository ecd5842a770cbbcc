// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

class CorvoCloud;
class QNetworkReply;
class ZelDeviceProperty;

// Follows the registration that handing the client to a device object starts, until it is
// decided: registered once "DEVICE_CLOUD" holds the service's "id", failed when the lookup or
// the creation is answered otherwise, or not answered at all. The device object tells the host
// nothing of it, so the client's replies are watched as they finish.
class CloudRegistration : public QObject
{
    Q_OBJECT
public:
    CloudRegistration(CorvoCloud *cloud, ZelDeviceProperty *deviceCloud, QObject *parent = nullptr);

    bool isRegistered() const;
    bool isDecided() const { return isRegistered() || !m_failure.isEmpty(); }
    // Why it failed (no final period); empty while it has not.
    QString failure() const { return m_failure; }
    int deviceId() const;

private:
    void onFinished(QNetworkReply *reply);

    ZelDeviceProperty *m_deviceCloud;
    QString m_failure;
};
