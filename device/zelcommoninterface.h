// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceinterface.h>

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QTranslator>
#include <QtNetwork/QAbstractSocket>

class QTcpSocket;
class QWebSocket;
class UsbOperate;
class ZelSendWatch;

// The common implementation of a cutter device object: connection over USB or TCP, the
// send gate, the frame decoder and reply dispatcher, task control, the parameter catalogue
// builders and the cloud link. Its members live in the source file of their concern.
class ZELDEVICE_EXPORT ZelCommonInterface : public ZelDeviceInterface
{
    Q_OBJECT
    Q_INTERFACES(ZelDeviceInterface)
public:
    explicit ZelCommonInterface(QObject *parent = nullptr);
    ~ZelCommonInterface() override;

    // Interface operations.
    ZelDeviceInterface *initInstance() override;
    void setUSBPath(QString path) override;
    void setIPAddress(QString address) override;
    bool connectDevice() override;
    ZelDeviceProperty *property_ptr(const char *key) override;
    QStringList userProperty() override;
    void sendCMD(QByteArray frame) override;
    void setCorvoCloud(CorvoCloud *cloud, QString code) override;
    void startTask() override;
    void stopTask() override;
    void move(int first, int second) override;

    // The reply dispatcher: one reply line (STX through ETX) per call.
    virtual void decode_cmd(QString line);

    // Connection manager.
    void connect_usb(QString path);
    void connect_tcp(QString host);
    void heartbeat_switch(bool on);

    // Send and receive path.
    void send_cmd(QByteArray frame);
    void decode_buffer();
    void decode_cmd(QString item, QString &name, int &number, QString &value);
    void decode_task(QString item);

    // Catalogue builders: each registers its parameters on the given device object.
    void init157(ZelDeviceInterface *device);
    void feed_157(ZelDeviceInterface *device);
    void sp1_157(ZelDeviceInterface *device);
    void sp2_157(ZelDeviceInterface *device);
    void camera_offset_157(ZelDeviceInterface *device);
    void tool_space_157(ZelDeviceInterface *device);
    void work_area_157(ZelDeviceInterface *device);
    void scale_157(ZelDeviceInterface *device);
    void move_157(ZelDeviceInterface *device);
    void info_157(ZelDeviceInterface *device);
    void init437(ZelDeviceInterface *device);
    void info_437(ZelDeviceInterface *device);
    void camera_offset_437(ZelDeviceInterface *device);
    void scale_437(ZelDeviceInterface *device);
    void work_area_437(ZelDeviceInterface *device);

    // Cloud link: registration, work records, live channel.
    void cloud_device_get(QJsonObject object);
    void cloud_device_model_get(QJsonObject object);
    void cloud_device_new(QJsonObject object);
    void cloud_device_update(QJsonObject object);
    void device_info_to_cloud();
    void device_task_record_to_cloud();
    void cloud_device_workrecord(QJsonObject object);
    void connect_websocket();
    void device_task_to_cloud();
    static int modelNumber(const QString &code);

    // Test hook: the delay before a lookup without an HTTP answer is sent again. The product
    // keeps 10 000 ms; tests shorten it so they need not wait.
    void setLookupRetryDelay(int msec);

    void systemLanguage();
    // The language code for a system locale name: "ja_JP", empty for "zh_CN", else "en_US".
    static QString languageFor(const QString &localeName);
    QString languageCode() const;

    // The receive buffer keeps at most the unfinished tail of the stream; past this many bytes
    // an unfinished frame is dropped.
    static constexpr int MaxPendingFrameBytes = 64 * 1024 * 1024;
    // A TCP attempt without an answer ends after this long with "TCP DISCONNECTED.".
    static constexpr int ConnectTimeoutMs = 10000;
    int pendingBytes() const;

public slots:
    void slot_usb_write(QByteArray data);
    void slot_usb_read(QByteArray data);
    void slot_usb_status(int s);
    void slot_tcp_socket_read();
    void slot_tcp_socket_state(QAbstractSocket::SocketState s);
    void slot_device_timer();
    void slot_websocket_connected();
    void slot_websocket_disconnected();
    void slot_websocket_error(QAbstractSocket::SocketError error);
    void slot_websocket_text_received(QString message);

protected:
    bool event(QEvent *event) override;

    // The common dispatcher on a reply line already split on ";" (at least three pieces), so
    // a model dispatcher that looked at the pieces first need not split the line again.
    void dispatchReply(const QString &line, const QStringList &pieces);

    // The first record in registration order whose command type is type and whose get or set
    // code is code; kept in an index that any change of the registry drops.
    ZelDeviceProperty *firstRecordFor(ZelDeviceCMDType type, int code);

    UsbOperate *usb_operate = nullptr;
    QTcpSocket *tcp_socket = nullptr;
    // Whether the machine still takes the bytes queued for it.
    ZelSendWatch *send_watch;
    QByteArray recv_buffer;
    QTimer device_timer;
    // Ends a TCP attempt that gets no answer (a machine switched off drops SYNs silently);
    // 10 s, single shot. Tests shorten its interval.
    QTimer m_connectTimer;
    // "host:port" of the running TCP attempt, for its warning.
    QString m_connectPeer;
    // The host owns the cloud client and may delete it first; the pointer then reads null.
    QPointer<CorvoCloud> corvo_cloud;
    QWebSocket *web_socket = nullptr;
    QString last_task_line;
    QString last_ws_text;
    QMutex send_lock;
    QTranslator translator;
    QJsonObject device_cloud;
    QString language;

private:
    // The cloud reply fuzzer and its regression test hand replies straight to the handlers.
    friend class ZelCloudReplyDriver;

    void setStatus(ZelDeviceStatus status, const QString &text);
    void restartDeviceTimer();
    void stopDeviceTimer();
    void stampLastTime();
    void abandonConnectAttempt();
    qint64 queuedBytes();
    bool takeDownStalledLink();
    void failTcpWrite();
    void replaceAddress(const char *key, ZelDeviceProperty *record);
    void storeDeviceRecord();
    void handleModelReply(int status, const QByteArray &body);
    void handleLookupReply(int status, const QByteArray &body);
    void handleCreationReply(bool ok, int status, const QByteArray &body);

    QHash<quint64, QPointer<ZelDeviceProperty>> m_recordIndex;
    bool m_recordIndexValid = false;
    bool m_decoding = false;
    // How much of the receive buffer decode_buffer has already searched for an ETX.
    int m_scannedBytes = 0;
    bool m_webSocketWired = false;
    int m_lookupRetryDelay = 10000;
};
