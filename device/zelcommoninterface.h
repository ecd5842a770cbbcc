// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceinterface.h>

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QScopedPointer>
#include <QtCore/QTimer>
#include <QtCore/QTranslator>
#include <QtNetwork/QAbstractSocket>

class QTcpSocket;
class QWebSocket;
class UsbOperate;
class ZelFrameReader;
class ZelLivePacer;
class ZelSendWatch;

// The common implementation of a cutter device object: connection over USB or TCP, the
// send gate, the frame decoder and reply dispatcher, task control, the parameter catalogue
// builders and the cloud link. Its members live in the source file of their concern; each
// group below names its file.
class ZELDEVICE_EXPORT ZelCommonInterface : public ZelDeviceInterface
{
    Q_OBJECT
    Q_INTERFACES(ZelDeviceInterface)
public:
    // device/zelcommoninterface.cpp: construction, the registry lookup, the language.
    explicit ZelCommonInterface(QObject *parent = nullptr);
    ~ZelCommonInterface() override;
    ZelDeviceProperty *property_ptr(const char *key) override;
    QStringList userProperty() override;

    // device/connection.cpp: addresses, connecting, link state, the heartbeat.
    void setUSBPath(QString path) override;
    void setIPAddress(QString address) override;
    bool connectDevice() override;
    void connect_usb(QString path);
    void connect_tcp(QString host);
    void heartbeat_switch(bool on);
    // A TCP attempt without an answer ends after this long with "TCP DISCONNECTED.".
    static constexpr int ConnectTimeoutMs = 10000;

    // device/task.cpp: task control.
    void startTask() override;
    void stopTask() override;
    void move(int first, int second) override;

    // device/sendreceive.cpp: the send gate, the read slots and the frame decoder.
    void sendCMD(QByteArray frame) override;
    void send_cmd(QByteArray frame);
    void decode_buffer();
    // Bytes of the unfinished frame held in the receive buffer.
    int pendingBytes() const;

    // device/dispatcher.cpp: the reply dispatcher, one reply line (STX through ETX) per call,
    // the reply item splitter and the task report.
    virtual void decode_cmd(QString line);
    void decode_cmd(QString item, QString &name, int &number, QString &value);
    void decode_task(QString item);

    // catalogue/*.cpp: a device object with the core catalogue (core.cpp), and the builders,
    // each registering its parameters on the given device object (core.cpp, feeding.cpp,
    // tools.cpp, geometry.cpp, information.cpp, family437.cpp).
    ZelDeviceInterface *initInstance() override;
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

    // cloud/registration.cpp, cloud/workrecord.cpp, cloud/livechannel.cpp: the cloud link.
    void setCorvoCloud(CorvoCloud *cloud, QString code) override;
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

    // device/zelcommoninterface.cpp.
    void systemLanguage();
    // The language code for a system locale name: "ja_JP", empty for "zh_CN", else "en_US".
    static QString languageFor(const QString &localeName);
    QString languageCode() const;

public slots:
    // In the declared order (it fixes their meta-object indices): the read and write slots are
    // in device/sendreceive.cpp, the status, state and timer slots in device/connection.cpp,
    // the WebSocket slots in cloud/livechannel.cpp.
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
    // device/zelcommoninterface.cpp: any change of the registry drops the record index.
    bool event(QEvent *event) override;

    // device/dispatcher.cpp: the common dispatcher on a reply line already split on ";" (at
    // least three pieces), so a model dispatcher that looked at the pieces first need not
    // split the line again.
    void dispatchReply(const QString &line, const QStringList &pieces);

    // device/zelcommoninterface.cpp: the first record in registration order whose command
    // type is type and whose get or set code is code; kept in an index that any change of the
    // registry drops.
    ZelDeviceProperty *firstRecordFor(ZelDeviceCMDType type, int code);

    // device/connection.cpp: a host may delete this device object from any slot connected
    // to message or to a record's signals. These emit under a guard and return false when
    // that happened; the caller then returns at once and touches nothing of the object. A
    // missing record is no failure.
    bool setParameter(const char *key, const QVariant &value);
    bool report(ZelDeviceMessage kind, const QString &text);

    // cloud/registration.cpp: the handlers of the replies to the model query, the lookup and
    // the creation request, with the reply's HTTP status (0 without an answer) and body.
    void handleModelReply(int status, const QByteArray &body);
    void handleLookupReply(int status, const QByteArray &body);
    void handleCreationReply(bool ok, int status, const QByteArray &body);

    // The device object's state, used by the files above.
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
    // The last live text, kept as its SHA-256 digest: equality is all it is used for.
    QByteArray last_ws_text_hash;
    ZelLivePacer *live_pacer = nullptr;
    QMutex send_lock;
    QTranslator translator;
    QJsonObject device_cloud;
    QString language;

private:
    // device/connection.cpp.
    bool setStatus(ZelDeviceStatus status, const QString &text);
    bool stampLastTime();
    void restartDeviceTimer();
    void stopDeviceTimer();
    void abandonConnectAttempt();
    qint64 queuedBytes();
    bool takeDownStalledLink();
    void failTcpWrite();
    // cloud/registration.cpp.
    bool storeDeviceRecord();

    QHash<quint64, QPointer<ZelDeviceProperty>> m_recordIndex;
    bool m_recordIndexValid = false;
    bool m_decoding = false;
    // Where decode_buffer stands in the receive buffer.
    QScopedPointer<ZelFrameReader> m_frameReader;
    bool m_webSocketWired = false;
};
