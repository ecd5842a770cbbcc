// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "frame_p.h"
#include "tcplink_p.h"
#include "usblink_p.h"
#include <ZelDevice/zelcommoninterface.h>
#include <ZelDevice/zeldeviceproperty.h>
#include <ZelDevice/zeltextframe.h>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtNetwork/QTcpServer>

class QSocketNotifier;
class QTcpSocket;
class UsbOperate;

namespace ZelTest {

// Creates a record and registers it under key on owner (a device object or a group record).
ZelDeviceProperty *addRecord(QObject *owner, const char *key, const QVariant &value, int getCmd,
                             int setCmd, int length, ZelDeviceInterface::ZelDeviceCMDType type,
                             const QStringList &param = QStringList());

// The records the link relies on, with the catalogue's codes and defaults: "STATUS",
// "TCP_PORT", "CONNECT_MODE", "LAST_TIME", "HEARTBEAT".
void addLinkRecords(QObject *device);

// Removes and deletes a hand-registered record again.
void removeRecord(QObject *owner, const char *key);

// Moves a stored "LAST_TIME" the given seconds into the past.
void ageLastTime(ZelDeviceInterface *device, int seconds);

// A common device object that lets tests see its transports, timer and buffer.
class LinkDevice : public ZelCommonInterface
{
    Q_OBJECT
public:
    using ZelCommonInterface::ZelCommonInterface;
    QTimer &deviceTimer() { return device_timer; }
    QTimer &connectTimer() { return m_tcpLink->connectTimer; }
    QTcpSocket *tcpSocket() const { return m_tcpLink->socket(); }
    UsbOperate *usbTransport() const { return m_usbLink->transport(); }
    // The send watch of the link "CONNECT_MODE" names.
    ZelSendWatch *sendWatch() { return &activeLink()->sendWatch(); }
    using ZelCommonInterface::queuedBytes;
};

// A device object that keeps the frames handed to sendCMD instead of sending them, a text
// frame built whole.
class CapturingDevice : public LinkDevice
{
    Q_OBJECT
public:
    using LinkDevice::LinkDevice;
    void sendCMD(QByteArray frame) override { sent.append(frame); }
    void sendCMD(const ZelTextFrame &frame) override { sent.append(frame.bytes()); }
    QList<QByteArray> sent;
};

// A machine stand-in on loopback TCP: takes one link at a time and keeps what it receives.
class FakePeer : public QObject
{
    Q_OBJECT
public:
    explicit FakePeer(QObject *parent = nullptr);
    bool listen();
    quint16 port() const;
    bool hasLink() const;
    void send(const QByteArray &bytes);
    void drop();
    // A machine that stops reading leaves what is sent to it in the socket buffers.
    void setReading(bool reading);
    QByteArray received;

signals:
    void linked();
    void bytesArrived();

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_link;
    bool m_reading = true;
};

// A machine stand-in on a pseudo-terminal, both ends raw: the device object opens path().
class PtyPeer : public QObject
{
    Q_OBJECT
public:
    explicit PtyPeer(QObject *parent = nullptr);
    ~PtyPeer() override;
    bool open();
    QString path() const;
    void send(const QByteArray &bytes);
    void setReading(bool reading);
    QByteArray received;

signals:
    void bytesArrived();

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    QSocketNotifier *m_notifier = nullptr;
};

// A device frame around its body ("CMD;GET138:300;"), as the library's frame writer makes it.
inline QByteArray frame(const QByteArray &body)
{
    return ZelFrameWriter::frame(body);
}

} // namespace ZelTest
