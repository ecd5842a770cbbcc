// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QScopedPointer>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

class ZelDeviceClientPrivate;
class ZelDeviceInterface;
class ZelDeviceJob;
class ZelDeviceReply;
class ZelReadReply;
class ZelWriteReply;

/// A host's hold on one device object: its link as one state with a change signal and an
/// error with a sentence, reads and writes that return a reply which finishes when the machine
/// has answered, and jobs that follow the machine's reports. It sits on top of the declared
/// interface and changes nothing of it: a host may still use the device object directly.
///
/// The device object is not owned; the client stops working when it is deleted. All calls
/// belong on the device object's thread.
class ZELDEVICE_EXPORT ZelDeviceClient : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
public:
    /// The link as the client sees it.
    enum State {
        UnconnectedState, ///< no link, none asked for (or disconnectFromDevice())
        ConnectingState, ///< an attempt is under way
        ConnectedState, ///< the link is up and the machine answers
        SilentState, ///< the link is up but the machine has sent nothing for over 30 s
        ErrorState ///< the attempt failed or the link was lost: error() says why
    };
    Q_ENUM(State)

    /// Why the link is not up.
    enum Error {
        NoError, ///< no error
        ConnectionRefusedError, ///< nothing listens at the machine's address and port
        HostNotFoundError, ///< the host name does not resolve
        ConnectTimeoutError, ///< the machine did not answer the connection attempt in time
        ConnectionClosedError, ///< the machine closed the link, or the USB device went away
        SilentMachineError, ///< the machine sent nothing for over 30 s
        StalledMachineError, ///< the machine took none of the bytes sent to it for over 30 s
        UsbError, ///< the USB device could not be opened or failed
        WriteError, ///< bytes could not be written to the link
        NoAddressError ///< no address was given, or the device object refused to connect
    };
    Q_ENUM(Error)

    /// Whether a key's value can be asked of the machine.
    enum Readability {
        Readable, ///< a read command exists and its answer lands in the record
        NeverAnswered, ///< a read command exists, but the protocol drops its answers
        NoReadCommand, ///< nothing on the machine reads it
        UnknownKey ///< the device object has no such parameter
    };
    Q_ENUM(Readability)

    /// Follows @p device, a device object of this library (from initInstance()).
    explicit ZelDeviceClient(ZelDeviceInterface *device, QObject *parent = nullptr);
    ~ZelDeviceClient() override;

    /// The device object followed; null once it was deleted.
    ZelDeviceInterface *device() const;

    /// The link's state now.
    State state() const;
    /// The last error; NoError once the link is up again.
    Error error() const;
    /// A sentence for the user on the last error; empty with NoError.
    QString errorString() const;

    /// Connects over TCP to @p host at @p port, leaving any USB link first. False (with an
    /// error) when the device object refused to start.
    bool connectToTcp(const QString &host, quint16 port = 9100);
    /// Connects over USB to the device node @p path, leaving any TCP link first.
    bool connectToUsb(const QString &path);
    /// Takes the link down; the state becomes UnconnectedState.
    void disconnectFromDevice();

    /// How long a read, write or command waits for each answer (default 5000 ms).
    int replyTimeout() const;
    /// Sets the time each answer is waited for to @p msec.
    void setReplyTimeout(int msec);

    /// Whether the machine can be asked for @p key.
    Readability readability(const QString &key) const;
    /// The keys whose read commands fill @p key: the key itself, the command group that lists
    /// it, or for a display group its members' readers; empty when it cannot be read.
    QStringList readersOf(const QString &key) const;
    /// The key whose write command carries @p key's value: the key itself, or the command
    /// group that lists it where the machine writes a group's members in one command (then the
    /// group is read first, so the other members keep what the machine holds). Empty when
    /// nothing on the machine writes it, and for a group, whose members are written.
    QString writerOf(const QString &key) const;
    /// Why @p value (in device units) cannot be written to @p key: an unknown or read-only
    /// key, a value outside the record's type or the editor's range, a text that cannot travel
    /// in a frame. Empty when it can.
    QString writeProblem(const QString &key, const QVariant &value) const;

    /// Reads @p key from the machine.
    ZelReadReply *read(const QString &key);
    /// Reads every key, each read command once.
    ZelReadReply *read(const QStringList &keys);
    /// Writes @p value (device units) to @p key and reads it back.
    ZelWriteReply *write(const QString &key, const QVariant &value);
    /// Writes each key in order, reading each back.
    ZelWriteReply *write(const QList<QPair<QString, QVariant>> &values);
    /// Sends the write command of a command parameter ("TASK_PAUSE", "FLAG_POINT") with its
    /// current value; finishes when the machine answered it.
    ZelDeviceReply *sendCommand(const QString &key);
    /// Jogs the tool head as ZelDeviceInterface::move() does (@p first drives the y axis,
    /// @p second the x axis, by their signs); finishes when the machine answered both.
    ZelDeviceReply *move(int first, int second);

    /// Starts a job of @p plt with @p copies; @p fileInfo describes the file for the cloud's
    /// work record ("TASK_FILE_INFO"). The job is a child of the client.
    ZelDeviceJob *startJob(const QString &plt, int copies, const QJsonObject &fileInfo = {});

    /// The last task report of the machine (repeated ones included); empty before the first.
    QJsonObject lastTaskReport() const;
    /// Whether the last report says a job is running or paused on the machine.
    bool isMachineBusy() const;

Q_SIGNALS:
    /// The link moved to @p state.
    void stateChanged(ZelDeviceClient::State state);
    /// The link failed with @p error; emitted before the state change it causes.
    void errorOccurred(ZelDeviceClient::Error error);
    /// The machine sent a task report, also when it repeats the last one.
    void taskReported(const QJsonObject &task);

private:
    friend class ZelDeviceClientPrivate;
    friend class ZelDeviceJobPrivate;
    Q_DISABLE_COPY(ZelDeviceClient)
    QScopedPointer<ZelDeviceClientPrivate> d;
};
