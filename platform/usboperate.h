// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

// The USB transport: a cutter's USB character device (printer-class node /dev/usb/lpN, or a
// CDC-ACM tty /dev/ttyACMn). Connecting is asynchronous; every outcome and every later change
// of the link arrives as statusChanged on the event loop.
class ZELDEVICE_EXPORT UsbOperate : public QObject
{
    Q_OBJECT
public:
    // How the node is opened. The device object always asks for ReadWrite (2).
    enum ConnectionMode { ReadOnly = 0, WriteOnly = 1, ReadWrite = 2 };
    Q_ENUM(ConnectionMode)

    // Status codes of statusChanged.
    enum Status { Disconnected = 0, Connected = 1, Failed = 2 };
    Q_ENUM(Status)

    explicit UsbOperate(QObject *parent = nullptr);
    ~UsbOperate() override;

    // Starts opening path and returns at once; the outcome arrives as statusChanged(1) or
    // statusChanged(2). With exclusive, the node is locked against other processes.
    void usbConnect(QString path, ConnectionMode mode, bool exclusive);
    // Queues one frame, given as the text of its bytes decoded as UTF-8, to be written
    // completely; it leaves in slices from the event loop, whatever its size.
    void send(QString text);
    // Bytes handed to send() that the device has not taken yet.
    qint64 bytesToWrite() const;
    // Closes the node and drops what is still queued; statusChanged(0) follows at once when
    // the node was open.
    void usbDisconnect();

signals:
    void statusChanged(int status);
    void readData(QByteArray data);
    void writeData(QByteArray data);

private:
    class Private;
    Private *d;
};
