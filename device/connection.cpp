// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zelcommoninterface.h>

#include "deviceobserver_p.h"
#include "hostguard_p.h"
#include "logging_p.h"
#include "outbox_p.h"
#include "registry_p.h"
#include "sendwatch_p.h"
#include <ZelDevice/usboperate.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtNetwork/QTcpSocket>

namespace {

// The socket signals carry these types; they must be known to the meta-type system before a
// queued connection can deliver them.
void registerSocketMetaTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<QAbstractSocket::SocketState>();
        qRegisterMetaType<QAbstractSocket::SocketError>();
        return true;
    }();
    Q_UNUSED(registered)
}

ZelDeviceObserver::LinkFault linkFaultOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return ZelDeviceObserver::ConnectionRefused;
    case QAbstractSocket::HostNotFoundError:
        return ZelDeviceObserver::HostNotFound;
    case QAbstractSocket::RemoteHostClosedError:
        return ZelDeviceObserver::ConnectionClosed;
    case QAbstractSocket::SocketTimeoutError:
        return ZelDeviceObserver::ConnectTimeout;
    default:
        return ZelDeviceObserver::OtherFault;
    }
}

// The machine counts as silent after this many seconds without received bytes.
constexpr qint64 SilenceLimitSecs = 30;

ZelDeviceProperty *newAddressRecord(const QString &address, const QString &label)
{
    auto *record = new ZelDeviceProperty();
    record->init(address, label, QStringLiteral(""), 0, 0, 0, ZelDeviceInterface::UnCMD,
                 QStringList());
    return record;
}

} // namespace

void ZelCommonInterface::setUSBPath(QString path)
{
    ZelRegistry::replaceProperty(this, "USB", newAddressRecord(path, tr("USB 地址")));
}

void ZelCommonInterface::setIPAddress(QString address)
{
    ZelRegistry::replaceProperty(this, "TCP", newAddressRecord(address, tr("IP 地址")));
}

bool ZelCommonInterface::connectDevice()
{
    const ZelDeviceProperty *status = property_ptr("STATUS");
    if (toStatus(status ? status->value() : QVariant()) != DisConnected)
        return false;
    // USB wins when both addresses are known.
    if (const ZelDeviceProperty *usb = property_ptr("USB")) {
        connect_usb(usb->value().toString());
        return true;
    }
    if (const ZelDeviceProperty *tcp = property_ptr("TCP")) {
        connect_tcp(tcp->value().toString());
        return true;
    }
    return false;
}

void ZelCommonInterface::connect_usb(QString path)
{
    if (!usb_operate) {
        usb_operate = new UsbOperate();
        connect(usb_operate, &UsbOperate::writeData, this, &ZelCommonInterface::slot_usb_write);
        connect(usb_operate, &UsbOperate::readData, this, &ZelCommonInterface::slot_usb_read);
        connect(usb_operate, &UsbOperate::statusChanged, this,
                &ZelCommonInterface::slot_usb_status);
    }
    usb_operate->usbConnect(path, UsbOperate::ReadWrite, false);
}

void ZelCommonInterface::connect_tcp(QString host)
{
    if (!tcp_socket) {
        registerSocketMetaTypes();
        tcp_socket = new QTcpSocket(this);
        tcp_socket->setReadBufferSize(10240);
        connect(tcp_socket, &QTcpSocket::readyRead, this,
                &ZelCommonInterface::slot_tcp_socket_read);
        connect(tcp_socket, &QTcpSocket::stateChanged, this,
                &ZelCommonInterface::slot_tcp_socket_state);
        // The status texts say only that the link is down; the log says why, once per
        // failure (refused, host not found, closed by the machine). Aborts raise none.
        connect(tcp_socket, &QAbstractSocket::errorOccurred, this,
                [this](QAbstractSocket::SocketError error) {
                    qWarning().noquote().nospace() << "ZelCommonInterface::connect_tcp: "
                                                   << m_connectPeer << ": "
                                                   << tcp_socket->errorString();
                    ZelDeviceObservers::linkFault(this, linkFaultOf(error),
                                                  tcp_socket->errorString());
                });
        connect(tcp_socket, &QTcpSocket::bytesWritten, this, [this] {
            send_watch->progressed();
            if (!m_outbox->isEmpty())
                m_outbox->topUp.start();
        });
    }
    const ZelDeviceProperty *port = property_ptr("TCP_PORT");
    if (!port)
        return;
    // Both steps report state changes at once, to host slots that may delete this object.
    const ZelHostGuard guard(this);
    switch (tcp_socket->state()) {
    case QAbstractSocket::HostLookupState:
    case QAbstractSocket::ConnectingState:
        // An attempt is under way and reports its own outcome.
        return;
    case QAbstractSocket::ConnectedState:
    case QAbstractSocket::ClosingState:
        // After a heartbeat time-out the socket may still be up; Qt ignores connectToHost on
        // a connected socket, which would leave the device silent for good. Start over.
        tcp_socket->abort();
        if (guard.gone())
            return;
        break;
    default:
        break;
    }
    const quint16 portNumber = quint16(port->value().toInt());
    // Armed first: an attempt that fails at once stops it again.
    m_connectPeer = host + QLatin1Char(':') + QString::number(portNumber);
    m_connectTimer.start();
    tcp_socket->connectToHost(host, portNumber, QIODevice::ReadWrite,
                              QAbstractSocket::AnyIPProtocol);
}

void ZelCommonInterface::abandonConnectAttempt()
{
    if (!tcp_socket)
        return;
    const QAbstractSocket::SocketState state = tcp_socket->state();
    if (state != QAbstractSocket::HostLookupState && state != QAbstractSocket::ConnectingState)
        return;
    qWarning().noquote().nospace()
        << "ZelCommonInterface::connect_tcp: " << m_connectPeer << ": connection timed out after "
        << m_connectTimer.interval() << " ms";
    if (!ZelDeviceObservers::linkFault(this, ZelDeviceObserver::ConnectTimeout,
                                       QStringLiteral("no answer within %1 ms")
                                           .arg(m_connectTimer.interval())))
        return;
    // Reports "TCP DISCONNECTED." through the state change; a host slot may delete this object.
    tcp_socket->abort();
}

void ZelCommonInterface::heartbeat_switch(bool on)
{
    if (!property_ptr("HEARTBEAT"))
        return;
    if (device_timer.isActive())
        device_timer.stop();
    if (on)
        restartDeviceTimer();
}

// Every step below that writes a record or reports a text may reach a host slot that deletes
// this device object; each returns false then, and the slot returns at once.

void ZelCommonInterface::slot_usb_status(int s)
{
    qCDebug(lcZelDevice) << "ZelCommonInterface::slot_usb_status" << s;
    if (!setParameter("CONNECT_MODE", QStringLiteral("USB")))
        return;
    if (!property_ptr("STATUS"))
        return;
    switch (s) {
    case UsbOperate::Connected:
        if (stampLastTime() && setStatus(Working, QStringLiteral("USB CONNECTED.")))
            restartDeviceTimer();
        break;
    case UsbOperate::Failed:
        m_outbox->clear();
        if (setStatus(Warning, QStringLiteral("USB ERROR.")))
            stopDeviceTimer();
        break;
    case UsbOperate::Disconnected:
        m_outbox->clear();
        if (setStatus(DisConnected, QStringLiteral("USB DISCONNECTED.")))
            stopDeviceTimer();
        break;
    default:
        break;
    }
}

void ZelCommonInterface::slot_tcp_socket_state(QAbstractSocket::SocketState s)
{
    if (!setParameter("CONNECT_MODE", QStringLiteral("TCP")))
        return;
    if (!property_ptr("STATUS"))
        return;
    switch (s) {
    case QAbstractSocket::ConnectedState:
        // Socket options reach only a connected socket; set before, keep-alive is lost.
        if (tcp_socket)
            tcp_socket->setSocketOption(QAbstractSocket::KeepAliveOption, true);
        m_connectTimer.stop();
        if (stampLastTime() && setStatus(Working, QStringLiteral("TCP CONNECTED.")))
            restartDeviceTimer();
        break;
    case QAbstractSocket::UnconnectedState:
        m_connectTimer.stop();
        m_outbox->clear();
        if (setStatus(DisConnected, QStringLiteral("TCP DISCONNECTED.")))
            stopDeviceTimer();
        break;
    default:
        break;
    }
}

void ZelCommonInterface::slot_device_timer()
{
    if (takeDownStalledLink())
        return;
    if (const ZelDeviceProperty *last = property_ptr("LAST_TIME")) {
        const qint64 silent = last->value().toDateTime().secsTo(QDateTime::currentDateTime());
        if (silent > SilenceLimitSecs
            && !setStatus(DisConnected, QStringLiteral("HEARTBEAT TIMEOUT 30S.")))
            return;
    }
    // The gate drops the query while the link is down, so a silent machine gets none.
    if (const ZelDeviceProperty *heartbeat = property_ptr("HEARTBEAT"))
        send_cmd(heartbeat->get_cmd_bytes());
}

bool ZelCommonInterface::takeDownStalledLink()
{
    const qint64 queued = queuedBytes();
    if (!send_watch->stalled(queued, SilenceLimitSecs))
        return false;
    // A machine that takes no bytes is as good as silent; what waits for it is released, so
    // a host that goes on sending cannot fill memory.
    qWarning("ZelCommonInterface::slot_device_timer: the machine took none of %lld queued bytes "
             "for %lld s; link taken down",
             queued, SilenceLimitSecs);
    m_outbox->clear();
    if (!ZelDeviceObservers::linkFault(this, ZelDeviceObserver::StalledMachine,
                                       QStringLiteral("the machine took none of %1 queued bytes "
                                                      "for %2 s")
                                           .arg(queued)
                                           .arg(SilenceLimitSecs)))
        return true;
    if (!setStatus(DisConnected, QStringLiteral("HEARTBEAT TIMEOUT 30S.")))
        return true;
    if (linkIsTcp()) {
        if (tcp_socket)
            tcp_socket->abort();
    } else if (usb_operate) {
        usb_operate->usbDisconnect();
    }
    return true;
}

bool ZelCommonInterface::setStatus(ZelDeviceStatus status, const QString &text)
{
    return setParameter("STATUS", int(status)) && report(DevStatus, text);
}

bool ZelCommonInterface::setParameter(const char *key, const QVariant &value)
{
    ZelDeviceProperty *record = property_ptr(key);
    if (!record)
        return true;
    const ZelHostGuard guard(this);
    record->setValue(value);
    return !guard.gone();
}

bool ZelCommonInterface::report(ZelDeviceMessage kind, const QString &text)
{
    const ZelHostGuard guard(this);
    emit message(kind, text);
    return !guard.gone();
}

void ZelCommonInterface::restartDeviceTimer()
{
    const ZelDeviceProperty *heartbeat = property_ptr("HEARTBEAT");
    if (!heartbeat)
        return;
    if (device_timer.isActive())
        device_timer.stop();
    device_timer.start(int(heartbeat->value().toUInt() * 1000));
}

void ZelCommonInterface::stopDeviceTimer()
{
    if (property_ptr("HEARTBEAT") && device_timer.isActive())
        device_timer.stop();
}

bool ZelCommonInterface::stampLastTime()
{
    return setParameter("LAST_TIME", QDateTime::currentDateTime());
}
