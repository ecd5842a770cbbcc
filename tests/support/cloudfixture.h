// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cloudsimulator.h>
#include <ZelDevice/corvocloud.h>
#include <ZelDevice/zelcommoninterface.h>

#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QScopedPointer>
#include <QtCore/QStringList>

class QNetworkAccessManager;
class QWebSocket;

namespace ZelCloudTest {

// A device object of the common class with the core catalogue, which lets tests see and set
// its device record and see its live socket.
class CloudDevice : public ZelCommonInterface
{
    Q_OBJECT
public:
    CloudDevice();
    QJsonObject &deviceRecord() { return device_cloud; }
    QWebSocket *liveSocket() const { return web_socket; }
    // The value of "DEVICE_CLOUD" as a JSON object.
    QJsonObject mirror();
};

// Collects the text of every debug and warning line written while it lives; the lines still
// reach the handler that was installed before (QtTest's, so ignoreMessage keeps working).
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    // The lines that start with prefix.
    QStringList linesStartingWith(const QString &prefix) const;

private:
    Q_DISABLE_COPY(LogCapture)
};

// A cloud service on loopback and a client built on its addresses.
class CloudService
{
public:
    CloudService() = default;
    // Starts the service and builds the client on its addresses.
    bool start();
    // The client's network manager, whose finished() comes right before each reply's handler.
    QNetworkAccessManager *network();
    // Sends a marked request of its own and waits for its answer: what a device object sent
    // before it has left by then.
    bool sentinel();
    // "METHOD /path" of every request received but the sentinels, sorted.
    QStringList requestNames() const;

    ZelSim::CloudSimulator simulator;
    QScopedPointer<CorvoCloud> cloud;

private:
    Q_DISABLE_COPY(CloudService)
};

// The requests the service received with this method and path ("/api/device").
QList<ZelSim::CloudRequest> requestsTo(const ZelSim::CloudSimulator &simulator,
                                       const QByteArray &method, const QString &path);

} // namespace ZelCloudTest
