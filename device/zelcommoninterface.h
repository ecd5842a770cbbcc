// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceinterface.h>

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QScopedPointer>
#include <QtCore/QTimer>
#include <QtCore/QTranslator>
#include <QtNetwork/QAbstractSocket>

class QWebSocket;
class ZelDeviceObserver;
class ZelFrameReader;
class ZelHeartbeatQuery;
class ZelLink;
class ZelLivePacer;
class ZelReplyLine;
class ZelTcpLink;
class ZelTextFrame;
class ZelUsbLink;

/// The common implementation of a cutter device object: connection over USB or TCP, the
/// send gate, the frame decoder and reply dispatcher, task control, the parameter catalogue
/// builders and the cloud link. A model plugin derives from it.
///
/// A host needs this class only for connect_websocket(); everything else it reaches through
/// ZelDeviceInterface. All members run on the thread that owns the device object.
class ZELDEVICE_EXPORT ZelCommonInterface : public ZelDeviceInterface
{
    Q_OBJECT
    Q_INTERFACES(ZelDeviceInterface)
public:
    // device/zelcommoninterface.cpp: construction, the registry lookup, the language.
    /// A device object without parameters (the catalogue builders add them), with the
    /// language code chosen from the system locale.
    explicit ZelCommonInterface(QObject *parent = nullptr);
    /// Closes and deletes the transports and the live socket and deletes every record; reports
    /// no link event while it goes.
    ~ZelCommonInterface() override;
    /// The record registered under @p key on this device object; null when there is none.
    ZelDeviceProperty *property_ptr(const char *key) override;
    /// "WORK_MODE", "SPEED", "PRESSURE", "CAMERA_OFFSET", "SP1", "SP2"; a model replaces it.
    QStringList userProperty() override;

    // device/connection.cpp: addresses, connecting, link state, the heartbeat.
    /// Registers the record "USB" holding @p path; the earlier one is released.
    void setUSBPath(QString path) override;
    /// Registers the record "TCP" holding @p address; the earlier one is released.
    void setIPAddress(QString address) override;
    /// Connects over USB when "USB" exists, else over TCP; see ZelDeviceInterface.
    bool connectDevice() override;
    /// Creates the USB transport once and asks it to open @p path.
    void connect_usb(QString path);
    /// Creates the TCP socket once and connects it to @p host at the port of "TCP_PORT".
    void connect_tcp(QString host);
    /// Stops the heartbeat timer and, when @p on, restarts it every "HEARTBEAT" seconds.
    void heartbeat_switch(bool on);
    /// A TCP attempt without an answer ends after this long with "TCP DISCONNECTED.".
    static constexpr int ConnectTimeoutMs = 10000;

    // device/task.cpp: task control.
    /// Sends the job start commands and records the start time; see ZelDeviceInterface.
    void startTask() override;
    /// Sends the work record, then resets "TASK" and the start time; see ZelDeviceInterface.
    void stopTask() override;
    /// Sets "MOVE_Y" from @p first and "MOVE_X" from @p second (100 negative, 0, 32868
    /// positive) and sends both, y first.
    void move(int first, int second) override;

    // device/sendreceive.cpp: the send gate, the read slots and the frame decoder.
    /// Sends @p frame through send_cmd(); an empty frame is ignored.
    void sendCMD(QByteArray frame) override;
    /// The send gate: queues @p frame whole for the transport named by "CONNECT_MODE" while
    /// "STATUS" lets frames pass, and hands it on as the machine takes bytes; drops it
    /// otherwise.
    void send_cmd(QByteArray frame);
    /// Cuts every complete frame off the receive buffer and hands each to decode_cmd().
    void decode_buffer();
    /// Bytes of the unfinished frame held in the receive buffer.
    int pendingBytes() const;

    // device/dispatcher.cpp: the reply dispatcher, one reply line (STX through ETX) per call,
    // the reply item splitter and the task report.
    /// The reply dispatcher: takes one reply line (STX through ETX) into the records, the
    /// write statuses (ZelDeviceProperty::retStatus()), "TASK" and message(). A model
    /// overrides it to look at the line first.
    virtual void decode_cmd(QString line);
    /// Splits a reply @p item ("GET138:300") into its upper-case @p name, its @p number and,
    /// after ":", its @p value.
    void decode_cmd(QString item, QString &name, int &number, QString &value);
    /// Takes a task report @p item (the comma list of a code-66 reply) into "TASK" and emits
    /// message(DevTasK, item).
    void decode_task(QString item);

    // device/sendreceive.cpp: declared after the dispatcher, which takes the first virtual
    // place after the interface's own.
    /// Sends a frame whose payload is text through the send gate, as send_cmd() does; it is
    /// framed and converted to bytes a part at a time as the machine takes them, and leaves in
    /// order with the frames handed to sendCMD(QByteArray). startTask() sends the job's text
    /// this way. A model that overrides sendCMD(QByteArray) to keep or look at the frames
    /// overrides this too: @p frame's bytes() builds the whole frame.
    virtual void sendCMD(const ZelTextFrame &frame);

    // catalogue/*.cpp: a device object with the core catalogue (core.cpp), and the builders,
    // each registering its parameters on the given device object (core.cpp, feeding.cpp,
    // tools.cpp, geometry.cpp, information.cpp, family437.cpp).
    /// A new ZelCommonInterface carrying the core catalogue (init157()); a model replaces it.
    ZelDeviceInterface *initInstance() override;
    /// Registers the core parameters of command family 157 on @p device: status, port,
    /// connection mode, copies, job files, task commands, heartbeat, cutting quality...
    void init157(ZelDeviceInterface *device);
    /// Registers the feeder's parameters and their group "FEED" on @p device.
    void feed_157(ZelDeviceInterface *device);
    /// Registers tool holder 1's parameters and their group "SP1" on @p device.
    void sp1_157(ZelDeviceInterface *device);
    /// Registers tool holder 2's parameters and their group "SP2" on @p device.
    void sp2_157(ZelDeviceInterface *device);
    /// Registers the camera offset and its group "CAMERA_OFFSET" on @p device.
    void camera_offset_157(ZelDeviceInterface *device);
    /// Registers the tool offset and its group "TOOL_SPACE" on @p device.
    void tool_space_157(ZelDeviceInterface *device);
    /// Registers the working area and its group "WORKAREA" on @p device.
    void work_area_157(ZelDeviceInterface *device);
    /// Registers the scale and its group "SCALE" on @p device.
    void scale_157(ZelDeviceInterface *device);
    /// Registers the jog commands "MOVE_X" and "MOVE_Y" on @p device.
    void move_157(ZelDeviceInterface *device);
    /// Registers the machine information and its command group "DEVICE_INFO" on @p device.
    void info_157(ZelDeviceInterface *device);
    /// Registers the core parameters of command family 437 on @p device.
    void init437(ZelDeviceInterface *device);
    /// Registers the machine information of command family 437 on @p device.
    void info_437(ZelDeviceInterface *device);
    /// Registers the camera offset of command family 437 on @p device.
    void camera_offset_437(ZelDeviceInterface *device);
    /// Registers the scale of command family 437 on @p device.
    void scale_437(ZelDeviceInterface *device);
    /// Registers the working area of command family 437 on @p device.
    void work_area_437(ZelDeviceInterface *device);

    // cloud/registration.cpp, cloud/workrecord.cpp, cloud/livechannel.cpp: the cloud link.
    /// Keeps @p cloud (not owned) and registers the device under @p code; see
    /// ZelDeviceInterface.
    void setCorvoCloud(CorvoCloud *cloud, QString code) override;
    /// Looks the device up ("GET" "device") with @p object; the reply updates or creates it.
    void cloud_device_get(QJsonObject object);
    /// Asks for the model's record ("PATCH" "device_model") with @p object.
    void cloud_device_model_get(QJsonObject object);
    /// Creates the device's record ("POST" "device_model") from @p object.
    void cloud_device_new(QJsonObject object);
    /// Updates the device's record ("PUT" "device") with @p object.
    void cloud_device_update(QJsonObject object);
    /// Does nothing; kept for the declared interface.
    void device_info_to_cloud();
    /// Sends the work record of the job that ends, when the device is registered and the job
    /// finished copies and has its "TASK_FILE_INFO"; stopTask() calls it.
    void device_task_record_to_cloud();
    /// Sends @p object as a work record ("POST" "device_work_records").
    void cloud_device_workrecord(QJsonObject object);
    /// Opens the live channel to the cloud client's ws() address with the device code; call
    /// it after setCorvoCloud(). Its state arrives as message(DevStatus, "WEB SOCKET ...").
    void connect_websocket();
    /// Sends the task state ("TASK", with the preview) over the live channel.
    void device_task_to_cloud();
    /// The model number the cloud service knows the device's model by, derived from @p code.
    static int modelNumber(const QString &code);

    // device/zelcommoninterface.cpp.
    /// Chooses the language code from the system locale (languageFor()).
    void systemLanguage();
    /// The language code for a system locale name: "ja_JP", empty for "zh_CN", else "en_US".
    static QString languageFor(const QString &localeName);
    /// The language code chosen at construction; it names the translation file.
    QString languageCode() const;

public Q_SLOTS:
    // In the declared order (it fixes their meta-object indices): the read and write slots are
    // in device/sendreceive.cpp, the status, state and timer slots in device/connection.cpp,
    // the WebSocket slots in cloud/livechannel.cpp.
    /// The USB transport took @p data; nothing to do.
    void slot_usb_write(QByteArray data);
    /// Bytes from the USB transport: stamps "LAST_TIME" and decodes whole frames.
    void slot_usb_read(QByteArray data);
    /// A USB link event @p s (0 down, 1 up, 2 error): sets "STATUS" and "CONNECT_MODE" and
    /// emits message(DevStatus, ...).
    void slot_usb_status(int s);
    /// Bytes on the TCP socket: stamps "LAST_TIME" and decodes whole frames.
    void slot_tcp_socket_read();
    /// A TCP socket state @p s: sets "STATUS" and "CONNECT_MODE" and emits
    /// message(DevStatus, ...) when the link comes up or goes down.
    void slot_tcp_socket_state(QAbstractSocket::SocketState s);
    /// One heartbeat tick: reports a machine silent for more than 30 s, else sends the
    /// heartbeat query.
    void slot_device_timer();
    /// The live channel opened: message(DevStatus, "WEB SOCKET CONNECTED.").
    void slot_websocket_connected();
    /// The live channel closed: message(DevStatus, "WEB SOCKET DISCONNECTED.").
    void slot_websocket_disconnected();
    /// The live channel failed with @p error: message(DevStatus, "WEB SOCKET ERROR.").
    void slot_websocket_error(QAbstractSocket::SocketError error);
    /// A text @p message from the service: a new one sends the task state again.
    void slot_websocket_text_received(QString message);

protected:
    // device/zelcommoninterface.cpp.
    /// Drops the record index on any change of the registry (a dynamic property change).
    bool event(QEvent *event) override;

    // device/dispatcher.cpp.
    /// The common dispatcher on a @p reply line already cut, so a model dispatcher that
    /// looked at its pieces first hands the same cuts on; a line that is no reply (fewer
    /// than three pieces) has no effect.
    void dispatchReply(const ZelReplyLine &reply);

    // device/zelcommoninterface.cpp.
    /// The first record in registration order whose command type is @p type and whose get or
    /// set code is @p code; kept in an index that any change of the registry drops. None for
    /// code 0, which stands for "no command".
    ZelDeviceProperty *firstRecordFor(ZelDeviceCMDType type, int code);

    // device/connection.cpp.
    /// Sets the record @p key to @p value through ZelDeviceProperty::setValue(), under the
    /// guard: false when a slot deleted this device object meanwhile (the caller then returns
    /// at once and touches nothing of the object). A missing record is no failure.
    bool setParameter(const char *key, const QVariant &value);
    /// Emits message(@p kind, @p text) under the same guard: false when a slot deleted this
    /// device object.
    bool report(ZelDeviceMessage kind, const QString &text);

    // device/sendreceive.cpp.
    /// Bytes sent on the link that the machine has not taken yet: those waiting here for the
    /// link and those the transport holds.
    qint64 queuedBytes();
    /// The link "CONNECT_MODE" names: "TCP" the TCP link, any other text the USB link; null
    /// without the record.
    ZelLink *activeLink();

    // cloud/registration.cpp: each handler gets the reply's HTTP status (0 without a whole
    // answer: none, or one cut off mid-body) and body, and without a whole answer what
    // happened instead ("the cloud service's host refused the connection"; empty: not known).
    // An id is taken only from a JSON object that holds a whole number under "id".
    /// The reply to the model query: "device_model" on status 200 with an id.
    void handleModelReply(int status, const QByteArray &body);
    /// The reply to the lookup: "id" and an update on 200 with an id, a creation on 404,
    /// another lookup 10 s later without an answer, on 5xx or on 200 without an id.
    void handleLookupReply(int status, const QByteArray &body, const QString &missing);
    /// The reply to the creation request: "id" on status 200 with @p ok and an id; otherwise
    /// another lookup 10 s later, unless the service refused (4xx).
    void handleCreationReply(bool ok, int status, const QByteArray &body, const QString &missing);

    // The device object's state, used by the files above.
    /// The TCP link: its socket (null until the first TCP connection, a child of the object),
    /// the frames waiting for it, whether the machine takes them, and the time-out of an
    /// attempt without an answer (10 s, single shot; tests shorten its interval).
    QScopedPointer<ZelTcpLink> m_tcpLink;
    /// The USB link: its transport (null until the first USB connection, deleted with the
    /// object), the frames waiting for it and whether the machine takes them.
    QScopedPointer<ZelUsbLink> m_usbLink;
    /// Bytes received and not yet cut into frames.
    QByteArray recv_buffer;
    /// The heartbeat timer, running every "HEARTBEAT" seconds while the link is up.
    QTimer device_timer;
    /// The host owns the cloud client and may delete it first; the pointer then reads null.
    QPointer<CorvoCloud> corvo_cloud;
    /// The live channel; null until the first connect_websocket().
    QWebSocket *web_socket = nullptr;
    /// The last task report taken in; the same report again is ignored.
    QString last_task_line;
    /// The last live text, kept as its SHA-256 digest: equality is all it is used for.
    QByteArray last_ws_text_hash;
    /// Paces the runtime messages sent in answer to the service's texts.
    ZelLivePacer *live_pacer = nullptr;
    /// Held while one frame is written.
    QMutex send_lock;
    /// The model's translator, installed in the application for the object's life.
    QTranslator translator;
    /// The device record of the cloud link, mirrored into "DEVICE_CLOUD".
    QJsonObject device_cloud;
    /// "ja_JP", "en_US" or empty (the Chinese source texts).
    QString language;

private:
    // device/connection.cpp.
    bool setStatus(ZelDeviceStatus status, const QString &text);
    bool stampLastTime();
    void restartDeviceTimer();
    void stopDeviceTimer();
    void abandonConnectAttempt();
    void linkChanged(ZelLink &link, int event);
    bool machineSilent();
    bool linkStalled();
    bool takeDownStalledLink();
    // device/zelcommoninterface.cpp: builds the record index unless it stands; it reads every
    // record, so it is built when the link comes up rather than inside the first reply.
    void indexRecords();
    // device/sendreceive.cpp.
    // The link a frame goes to now; null while none takes frames.
    ZelLink *linkForFrames();
    // The frame set_cmd_bytes() makes of a job record, handed to sendCMD() as a text frame
    // where the record's value travels as it is.
    void sendRecordText(ZelDeviceProperty &record);
    // The send gate and the write of one frame of either form.
    template<typename Frame> void passGate(const Frame &frame);
    void failWrite(ZelLink &link);
    void topUpLink(ZelLink &link);
    // cloud/registration.cpp.
    bool storeDeviceRecord();
    void retryRegistration(const char *operation, const char *request, int status,
                           const QString &missing);
    // cloud/livechannel.cpp: the runtime message of "TASK" as it stands (empty without it),
    // and its sending on the live socket, if there is one.
    QString runtimeMessage();
    // The preview as a runtime message carries it, its base64 text kept while it stays the same.
    QJsonValue previewValue(const QByteArray &image);
    void sendRuntimeMessage(const QString &text);
    void warnRegistrationFault(const char *operation, const char *request, int status,
                               const char *consequence);

    QHash<quint64, QPointer<ZelDeviceProperty>> m_recordIndex;
    // The index's last answers, held in the object itself and dropped with the index: a
    // machine answers the same few reads again and again, and between two of them a walk of
    // the index touches memory that has gone cold.
    struct RecentRecord
    {
        quint64 key = 0;
        QPointer<ZelDeviceProperty> record;
    };
    RecentRecord m_recentRecords[2];
    int m_recentRecordsHeld = 0;
    // property_ptr()'s answers by key, dropped with the record index. Each entry holds the
    // text its key points into.
    struct KeyEntry
    {
        QByteArray key;
        QPointer<ZelDeviceProperty> record;
    };
    QHash<QLatin1String, KeyEntry> m_keyIndex;
    // The records every heartbeat, reply and frame sent reads, held in the object itself and
    // dropped with the key index: between two heartbeats a walk of the index touches memory
    // that has gone cold, several cache lines per look-up.
    enum CycleRecord { StatusRecord, ConnectModeRecord, LastTimeRecord, HeartbeatRecord,
                       CycleRecordCount };
    ZelDeviceProperty *cycleRecord(CycleRecord which);
    QPointer<ZelDeviceProperty> m_cycleRecords[CycleRecordCount];
    // A bit per record found since the registry last changed.
    unsigned m_cycleRecordsFound = 0;
    bool m_recordIndexValid = false;
    bool m_decoding = false;
    // device/connection.cpp: the last "LAST_TIME" this object stored (ms since the epoch), and
    // when on the monotonic clock (ms, -1 for never), which the silence check reads while the
    // record still holds that stamp.
    qint64 m_lastStampEpochMs = -1;
    qint64 m_lastStampMs = -1;
    // Where decode_buffer stands in the receive buffer.
    QScopedPointer<ZelFrameReader> m_frameReader;
    // device/connection.cpp: the heartbeat query, built once while its record stays the same.
    QScopedPointer<ZelHeartbeatQuery> m_heartbeatQuery;
    bool m_webSocketWired = false;
    // cloud/livechannel.cpp: the preview last encoded for a runtime message, and its text.
    QByteArray m_encodedPreview;
    QString m_encodedPreviewText;
    // The registration fault last warned about, so a retry that meets it again says nothing.
    QString m_registrationFault;
    // device/deviceobserver.cpp: the library's own followers of the link (the client layer).
    friend class ZelDeviceObservers;
    QList<ZelDeviceObserver *> m_observers;
};
