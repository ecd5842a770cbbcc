// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

namespace ZelSim {

// One REST request as the service received it.
struct CloudRequest
{
    QByteArray method; // "GET", "PUT", ...
    QString path; // the full path, e.g. "/api/device"
    QUrlQuery query;
    QByteArray contentType;
    QByteArray body;
    int status = 0; // the status answered; 0 when the connection was closed without an answer

    QJsonObject bodyObject() const;
};

// One text that arrived over the live channel, with the path the device connected to.
struct LiveText
{
    QString path;
    QString text;
};

// The cloud service a device registers with: REST on loopback ("GET device",
// "PATCH device_model", "POST device_model", "PUT device", "POST device_work_records") and
// the live WebSocket endpoint. Every request and every live text is recorded; one log line
// per event. The REST side is served on its own threads and hands its records to the Qt
// thread through queued calls.
class CloudSimulator : public QObject
{
    Q_OBJECT
public:
    // How the service answers "GET device".
    enum class LookupMode {
        Found, // 200 {"id": deviceId}
        Create, // 404 until "POST device_model" created the code, then 200
        ServerError, // 500
        Silent, // the connection is closed without an answer
        Refused, // 403
        Malformed, // 200 with a body that holds no "id"
        CutOff, // 200 announcing {"id": deviceId} and closing before the body's end
    };
    Q_ENUM(LookupMode)

    explicit CloudSimulator(QObject *parent = nullptr);
    ~CloudSimulator() override;

    // Listens on loopback; port 0 picks a free port. False (with a log line) on failure.
    bool start(quint16 restPort = 0, quint16 wsPort = 0);
    // The bases a CorvoCloud is built with: "http://127.0.0.1:P/api/" and
    // "ws://127.0.0.1:Q/live/" (a device then connects to ".../live/<code>/Device/").
    QUrl restUrl() const;
    QUrl wsUrl() const;

    void setLookupMode(LookupMode mode);
    // The status answered to "POST device_model" (200 by default).
    void setCreationStatus(int status);
    // The ids in the answers: the device's (lookup, creation) and the model's.
    void setDeviceId(int id);
    void setModelId(int id);
    // When set, every REST request must carry "Authorization: Bearer <token>" (else 401).
    void setAccessToken(const QString &token);
    // While on, answers wait (their requests are recorded first); turning it off sends them.
    void setHoldReplies(bool hold);

    QList<CloudRequest> requests() const;
    void clearRequests();

    QList<LiveText> liveTexts() const;
    void clearLiveTexts();
    int liveConnectionCount() const;
    // Sends a text to every connected device.
    void sendLiveText(const QString &text);
    // Sends a new text every msec to every connected device (0 stops it).
    void setLiveTextInterval(int msec);
    // Closes every live connection from the service's side.
    void closeLiveConnections();

signals:
    void requestReceived(const ZelSim::CloudRequest &request);
    void liveConnected(const QString &path);
    void liveTextReceived(const ZelSim::LiveText &text);
    // One human-readable line per event, as the zel-sim program prints it.
    void logLine(const QString &line);

private:
    class Private;
    Private *d;
};

} // namespace ZelSim

Q_DECLARE_METATYPE(ZelSim::CloudRequest)
Q_DECLARE_METATYPE(ZelSim::LiveText)
