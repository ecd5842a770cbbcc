// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zelcommoninterface.h>

#include "arrivalstamp_p.h"
#include "deviceobserver_p.h"
#include "heartbeatquery_p.h"
#include "logging_p.h"
#include "registry_p.h"
#include "tcplink_p.h"
#include "usblink_p.h"
#include <ZelDevice/usboperate.h>
#include <ZelDevice/zeldeviceproperty.h>
#include <ZelDevice/zelhostguard.h>

#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDebug>
#include <QtNetwork/QTcpSocket>

namespace {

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

qint64 monotonicMs()
{
    return QDeadlineTimer::current().deadline();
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
    if (!m_usbLink->transport()) {
        UsbOperate *transport = m_usbLink->createTransport();
        connect(transport, &UsbOperate::writeData, this, &ZelCommonInterface::slot_usb_write);
        connect(transport, &UsbOperate::readData, this, &ZelCommonInterface::slot_usb_read);
        connect(transport, &UsbOperate::statusChanged, this,
                &ZelCommonInterface::slot_usb_status);
    }
    m_usbLink->open(path);
}

void ZelCommonInterface::connect_tcp(QString host)
{
    if (!m_tcpLink->socket()) {
        QTcpSocket *socket = m_tcpLink->createSocket(this);
        connect(socket, &QTcpSocket::readyRead, this, &ZelCommonInterface::slot_tcp_socket_read);
        connect(socket, &QTcpSocket::stateChanged, this,
                &ZelCommonInterface::slot_tcp_socket_state);
        // Aborts raise none.
        connect(socket, &QAbstractSocket::errorOccurred, this,
                [this](QAbstractSocket::SocketError error) {
                    m_tcpLink->warnError();
                    ZelDeviceObservers::linkFault(this, linkFaultOf(error),
                                                  m_tcpLink->errorString());
                });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { m_tcpLink->taken(); });
    }
    const ZelDeviceProperty *port = property_ptr("TCP_PORT");
    if (!port)
        return;
    // An attempt under way reports its own outcome.
    if (m_tcpLink->attempting())
        return;
    // Both steps report state changes at once, to host slots that may delete this object.
    const ZelHostGuard guard(this);
    if (m_tcpLink->up()) {
        // After a heartbeat time-out the socket may still be up; Qt ignores connectToHost on
        // a connected socket, which would leave the device silent for good. Start over.
        m_tcpLink->takeDown();
        if (guard.gone())
            return;
    }
    m_tcpLink->open(host, quint16(port->value().toInt()));
}

void ZelCommonInterface::abandonConnectAttempt()
{
    if (!m_tcpLink->timedOut())
        return;
    if (!ZelDeviceObservers::linkFault(this, ZelDeviceObserver::ConnectTimeout,
                                       QStringLiteral("no answer within %1 ms")
                                           .arg(m_tcpLink->connectTimer.interval())))
        return;
    // Reports "TCP DISCONNECTED." through the state change; a host slot may delete this object.
    m_tcpLink->takeDown();
}

void ZelCommonInterface::heartbeat_switch(bool on)
{
    if (!cycleRecord(HeartbeatRecord))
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
    linkChanged(*m_usbLink, ZelUsbLink::eventFor(s));
}

void ZelCommonInterface::slot_tcp_socket_state(QAbstractSocket::SocketState s)
{
    linkChanged(*m_tcpLink, m_tcpLink->stateChanged(s));
}

// One handler for the events of either link; only the link's name differs in the texts.
void ZelCommonInterface::linkChanged(ZelLink &link, int event)
{
    if (!setParameter("CONNECT_MODE", link.name()))
        return;
    if (!property_ptr("STATUS"))
        return;
    const QString name = link.name();
    switch (event) {
    case ZelLink::Up:
        if (stampLastTime() && setStatus(Working, name + QLatin1String(" CONNECTED."))) {
            restartDeviceTimer();
            // What the first ticks and replies would otherwise build is built once here.
            indexRecords();
            if (ZelDeviceProperty *heartbeat = cycleRecord(HeartbeatRecord))
                m_heartbeatQuery->frameOf(*heartbeat);
        }
        break;
    case ZelLink::Failed:
        link.dropQueued();
        if (setStatus(Warning, name + QLatin1String(" ERROR.")))
            stopDeviceTimer();
        break;
    case ZelLink::Down:
        link.dropQueued();
        if (setStatus(DisConnected, name + QLatin1String(" DISCONNECTED.")))
            stopDeviceTimer();
        break;
    default:
        break;
    }
}

void ZelCommonInterface::slot_device_timer()
{
    // Silence is judged by what the machine sends: a machine that pauses a job stops reading
    // but keeps reporting, and keeps its link and the rest of its job.
    if (machineSilent()) {
        if (takeDownStalledLink())
            return;
        if (!setStatus(DisConnected, QStringLiteral("HEARTBEAT TIMEOUT 30S.")))
            return;
    }
    // The gate drops the query while the link is down, so a silent machine gets none. Nor is
    // one queued behind bytes that have not moved for a while: a pause however long then
    // holds only what the host handed over.
    if (linkStalled())
        return;
    if (ZelDeviceProperty *heartbeat = cycleRecord(HeartbeatRecord))
        send_cmd(m_heartbeatQuery->frameOf(*heartbeat));
}

bool ZelCommonInterface::machineSilent()
{
    const ZelDeviceProperty *last = cycleRecord(LastTimeRecord);
    if (!last)
        return false;
    // The monotonic clock while the record holds what this object stored (no local-time
    // conversion per tick, deaf to the wall clock being set); else the record's own time,
    // against the time in UTC.
    if (m_lastStampMs >= 0 && ZelArrivalStamp::holds(*last, m_lastStampEpochMs))
        return (monotonicMs() - m_lastStampMs) / 1000 > SilenceLimitSecs;
    return last->value().toDateTime().secsTo(QDateTime::currentDateTimeUtc()) > SilenceLimitSecs;
}

bool ZelCommonInterface::linkStalled()
{
    ZelLink *link = activeLink();
    return link && link->stalled(SilenceLimitSecs);
}

bool ZelCommonInterface::takeDownStalledLink()
{
    ZelLink *link = activeLink();
    if (!link || !link->stalled(SilenceLimitSecs))
        return false;
    // A silent machine that takes no bytes either is gone; what waits for it is released, so
    // a host that goes on sending cannot fill memory.
    const qint64 queued = link->queuedBytes();
    qCWarning(lcZelDevice,
              "ZelCommonInterface::slot_device_timer: the machine sent nothing and took none of "
              "%lld queued bytes for %lld s; link taken down",
              queued, SilenceLimitSecs);
    link->dropQueued();
    if (!ZelDeviceObservers::linkFault(this, ZelDeviceObserver::StalledMachine,
                                       QStringLiteral("the machine sent nothing and took none "
                                                      "of %1 queued bytes for %2 s")
                                           .arg(queued)
                                           .arg(SilenceLimitSecs)))
        return true;
    if (!setStatus(DisConnected, QStringLiteral("HEARTBEAT TIMEOUT 30S.")))
        return true;
    link->takeDown();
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
    const ZelDeviceProperty *heartbeat = cycleRecord(HeartbeatRecord);
    if (!heartbeat)
        return;
    if (device_timer.isActive())
        device_timer.stop();
    device_timer.start(int(heartbeat->value().toUInt() * 1000));
}

void ZelCommonInterface::stopDeviceTimer()
{
    if (cycleRecord(HeartbeatRecord) && device_timer.isActive())
        device_timer.stop();
}

bool ZelCommonInterface::stampLastTime()
{
    m_lastStampEpochMs = QDateTime::currentMSecsSinceEpoch();
    m_lastStampMs = monotonicMs();
    ZelDeviceProperty *record = cycleRecord(LastTimeRecord);
    if (!record)
        return true;
    const ZelHostGuard guard(this);
    ZelArrivalStamp::store(*record, m_lastStampEpochMs);
    return !guard.gone();
}
