// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

/// The USB transport: a cutter's USB character device (printer-class node /dev/usb/lpN, or a
/// CDC-ACM tty /dev/ttyACMn). Connecting is asynchronous; every outcome and every later change
/// of the link arrives as statusChanged() on the event loop.
///
/// A device object creates, uses and deletes its own transport; a host does not call it.
class ZELDEVICE_EXPORT UsbOperate : public QObject
{
    Q_OBJECT
public:
    /// How the node is opened. The device object always asks for ReadWrite (2).
    enum ConnectionMode {
        ReadOnly = 0, ///< read only; send() refuses
        WriteOnly = 1, ///< write only; nothing is read
        ReadWrite = 2 ///< both directions
    };
    Q_ENUM(ConnectionMode)

    /// Status codes of statusChanged().
    enum Status {
        Disconnected = 0, ///< the node closed or went away (end of file, hang-up, I/O error)
        Connected = 1, ///< the node is open
        Failed = 2 ///< the node could not be opened or failed; a warning says why
    };
    Q_ENUM(Status)

    /// A transport that is not connected yet.
    explicit UsbOperate(QObject *parent = nullptr);
    /// Closes the node, dropping what is still queued; no signal follows.
    ~UsbOperate() override;

    /// Starts opening path and returns at once; the outcome arrives as statusChanged(1) or
    /// statusChanged(2). With @p exclusive, the node is locked against other processes.
    void usbConnect(QString path, ConnectionMode mode, bool exclusive);
    /// Queues one frame, given as the text of its bytes decoded as UTF-8, to be written
    /// completely; it leaves in slices from the event loop, whatever its size.
    void send(QString text);
    /// The same for a frame given as the UTF-8 bytes send() would make of its text, for a
    /// caller that has them: queued as they are, with no conversion.
    void sendUtf8(QByteArray utf8);
    /// Bytes handed to send() that the device has not taken yet.
    qint64 bytesToWrite() const;
    /// Closes the node and drops what is still queued; statusChanged(0) follows at once when
    /// the node was open.
    void usbDisconnect();

Q_SIGNALS:
    /// The link changed: a Status code (0 disconnected, 1 connected, 2 failed).
    void statusChanged(int status);
    /// Bytes from the machine, in order, with no framing of their own.
    void readData(QByteArray data);
    /// Bytes the device has just taken from the queue.
    void writeData(QByteArray data);

private:
    class Private;
    Private *d;
};
