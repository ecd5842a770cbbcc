// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

class CorvoCloud;
class ZelDeviceProperty;

/// The device interface a host programs against. The order of the virtual operations is
/// frozen: hosts are built against it. Every parameter of a device object is a
/// ZelDeviceProperty registered as a dynamic property (key -> record pointer, VoidStar).
///
/// The host obtains the plugin root object from QPluginLoader, casts it to this interface by
/// its id (ZelDeviceInterface_iid) and calls initInstance() for each machine. A device object
/// lives on the thread that created it and emits every signal there; the host owns it and may
/// delete it from any slot connected to it. The base class implements nothing: it returns
/// null, false, 0 or an empty list.
class ZELDEVICE_EXPORT ZelDeviceInterface : public QObject
{
    Q_OBJECT
public:
    /// The link and job state, the value type of the parameter "STATUS". Stored as a plain
    /// int, so any number the host writes into "STATUS" is a valid value (the send gate lets
    /// numbers above 5 pass).
    enum ZelDeviceStatus : int {
        DisConnected = 0, ///< no link; frames are dropped
        Idle = 1, ///< frames pass; no link event sets it
        Working = 2, ///< linked: set when a link comes up
        Pause = 3, ///< frames pass; no link event sets it
        Warning = 4, ///< the USB link failed; frames are dropped
        Error = 5 ///< frames are dropped; no link event sets it
    };
    Q_ENUM(ZelDeviceStatus)
    /// The kind of a message() signal.
    enum ZelDeviceMessage {
        DevStatus = 0, ///< the link or the live channel changed state, or the machine went silent
        DevTasK = 1, ///< a task report updated the parameter "TASK"; the text is the report
        Qrcode = 2 ///< the machine read a QR code; the text is the code
    };
    Q_ENUM(ZelDeviceMessage)
    /// How a parameter travels on the device link.
    enum ZelDeviceCMDType {
        UnCMD = 0, ///< not on the link: a local value
        CCMD = 1, ///< a "CCMD" frame: a code and comma-separated values
        CMD = 2, ///< a "CMD" frame: GET and SET items, one code per item
        NUM = 3, ///< a "CMD" frame with a number item (the job's copies)
        PLT = 4, ///< a "PLT" frame carrying the job text
        PPLT = 5, ///< a "PPLT" frame carrying the job text (command family 437)
        QRPLT = 6 ///< a "QR_PLT" frame carrying a QR-code job's text
    };
    Q_ENUM(ZelDeviceCMDType)

    /// Constructs the QObject with @p parent; nothing else.
    explicit ZelDeviceInterface(QObject *parent = nullptr);
    /// Deletes every record of the registry and removes every dynamic property.
    ~ZelDeviceInterface() override;

    /// A new device object with its parameters, without a parent; the caller owns it and
    /// deletes it when done. Each call gives an independent one.
    virtual ZelDeviceInterface *initInstance();
    /// The USB device node to connect to (such as "/dev/usb/lp0"), kept as the record "USB".
    virtual void setUSBPath(QString path);
    /// The machine's host name or IP address for TCP, kept as the record "TCP"; the port is
    /// the parameter "TCP_PORT" (9100 by default).
    virtual void setIPAddress(QString address);
    /// Starts connecting (USB when a path was given, else TCP); true when an attempt was
    /// started. False when no address was given or the link is up or in error. The outcome
    /// arrives as message(DevStatus, ...).
    virtual bool connectDevice();
    /// The parameter record registered under @p key; null when there is none.
    virtual ZelDeviceProperty *property_ptr(const char *key);
    /// The keys of the parameters to show for setting up a job, in display order.
    virtual QStringList userProperty();
    /// The keys of the machine and system information parameters, in display order.
    virtual QStringList sysProperty();
    /// Sends one device frame built by a record (ZelDeviceProperty::get_cmd_bytes(),
    /// ZelDeviceProperty::set_cmd_bytes()). An empty frame, or any frame while "STATUS" is
    /// DisConnected, Warning or Error, is dropped without a word.
    virtual void sendCMD(QByteArray frame);
    /// Hands over the cloud client (owned by the host, never deleted here) and the device's
    /// code, and registers the device with the cloud service; the result lands in the
    /// parameter "DEVICE_CLOUD".
    virtual void setCorvoCloud(CorvoCloud *cloud, QString code);
    /// Starts a job: sends the copies and the job text set with setPlt() (or, with
    /// "TASK_MODE" 1, the QR copies) and records the start time. Progress arrives as
    /// message(DevTasK, ...) and in the parameter "TASK".
    virtual void startTask();
    /// Ends the job's bookkeeping: reports the finished job to the cloud service, resets
    /// "TASK" and the start time. Sends nothing to the machine ("TASK_STOP" does that).
    virtual void stopTask();
    /// Jogs the head: @p first drives the y axis, @p second the x axis; only the sign counts.
    virtual void move(int first, int second);
    /// The model's icon code for the host (58916 for the Zel-KT9000View).
    virtual int icon();
    /// The PLT text of the next job, sent by startTask(); the SDK reads no file.
    virtual void setPlt(QString plt);

    /// The plugin's build date as "yyyy - MM - dd".
    static QString buildDate();

    /// "STATUS" as a ZelDeviceStatus: the enum as stored, or the number converted; anything
    /// that is not a number counts as DisConnected.
    static ZelDeviceStatus toStatus(const QVariant &value);

    /// The build-date rule on a given __DATE__-style text ("Jun 27 2025", "Jun  7 2025").
    static QString formatBuildDate(const QString &compilerDate);

Q_SIGNALS:
    /// The device object's one signal to the host: @p kind says what happened, @p text is a
    /// fixed English status text ("TCP CONNECTED.", never translated), the machine's task
    /// report ("66,...") or a QR code.
    void message(ZelDeviceInterface::ZelDeviceMessage kind, QString text);
};

/// The interface id by which the host casts the plugin root object (qobject_cast).
#define ZelDeviceInterface_iid "Tessel.corvo.zeldeviceinterface"
Q_DECLARE_INTERFACE(ZelDeviceInterface, ZelDeviceInterface_iid)
