// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zelcommoninterface.h>

#include "frame_p.h"
#include "heartbeatquery_p.h"
#include <ZelDevice/zelhostguard.h>
#include "tcplink_p.h"
#include "usblink_p.h"
#include "registry_p.h"
#include <ZelDevice/usboperate.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QEvent>
#include <QtCore/QLocale>
#include <QtNetwork/QTcpSocket>
#include <QtWebSockets/QWebSocket>

ZelCommonInterface::ZelCommonInterface(QObject *parent)
    : ZelDeviceInterface(parent)
    , m_tcpLink(new ZelTcpLink)
    , m_usbLink(new ZelUsbLink)
    , m_frameReader(new ZelFrameReader)
    , m_heartbeatQuery(new ZelHeartbeatQuery)
{
    systemLanguage();
    connect(&device_timer, &QTimer::timeout, this, &ZelCommonInterface::slot_device_timer);
    m_tcpLink->connectTimer.setInterval(ConnectTimeoutMs);
    connect(&m_tcpLink->connectTimer, &QTimer::timeout, this,
            &ZelCommonInterface::abandonConnectAttempt);
    connect(&m_tcpLink->topUpTimer(), &QTimer::timeout, this, [this] { topUpLink(*m_tcpLink); });
    connect(&m_usbLink->topUpTimer(), &QTimer::timeout, this, [this] { topUpLink(*m_usbLink); });
}

ZelCommonInterface::~ZelCommonInterface()
{
    // A device object being destroyed reports no link events: a host that reconnects on
    // "TCP DISCONNECTED." would otherwise call back into a half-destroyed object.
    if (m_usbLink->transport())
        m_usbLink->transport()->disconnect(this);
    if (m_tcpLink->socket())
        m_tcpLink->socket()->disconnect(this);
    if (web_socket)
        web_socket->disconnect(this);
    // Deleted from a host slot inside one of its own emissions, this object may be inside a
    // transport's signal, and a Qt object must not be deleted inside its own signal: the
    // transports then go on the next pass of the event loop.
    const bool fromHostSlot = ZelHostGuard::isHeld(this);
    m_usbLink->releaseTransport(fromHostSlot);
    m_tcpLink->releaseTransport(fromHostSlot);
    // Records go before the live socket: a slot reached while it closes finds no record.
    ZelRegistry::releaseRegistry(this);
    recv_buffer.clear();
    if (!fromHostSlot) {
        delete web_socket;
    } else if (web_socket) {
        web_socket->setParent(nullptr);
        web_socket->deleteLater();
    }
    web_socket = nullptr;
}

ZelDeviceProperty *ZelCommonInterface::property_ptr(const char *key)
{
    // Every frame sent and received looks records up by name, and a dynamic property is found
    // by comparing its name with each one's: the answers, missing records included, are kept
    // until the registry changes. The key is looked up as it is given, without a copy.
    const auto known = m_keyIndex.constFind(QLatin1String(key));
    if (known != m_keyIndex.constEnd())
        return known->record.data();
    ZelDeviceProperty *record = ZelRegistry::lookupProperty(this, key);
    const QByteArray text(key);
    m_keyIndex.insert(QLatin1String(text.constData(), text.size()), {text, record});
    return record;
}

ZelDeviceProperty *ZelCommonInterface::cycleRecord(CycleRecord which)
{
    static const char *const keys[CycleRecordCount]
        = {"STATUS", "CONNECT_MODE", "LAST_TIME", "HEARTBEAT"};
    const unsigned bit = 1u << which;
    if (!(m_cycleRecordsFound & bit)) {
        m_cycleRecords[which] = property_ptr(keys[which]);
        m_cycleRecordsFound |= bit;
    }
    return m_cycleRecords[which].data();
}

QStringList ZelCommonInterface::userProperty()
{
    return {QStringLiteral("WORK_MODE"),     QStringLiteral("SPEED"), QStringLiteral("PRESSURE"),
            QStringLiteral("CAMERA_OFFSET"), QStringLiteral("SP1"),   QStringLiteral("SP2")};
}

void ZelCommonInterface::systemLanguage()
{
    language = languageFor(QLocale::system().name());
}

QString ZelCommonInterface::languageFor(const QString &localeName)
{
    // The source texts are Chinese, so a Chinese system needs no translation file.
    if (localeName == QLatin1String("ja_JP"))
        return localeName;
    if (localeName == QLatin1String("zh_CN"))
        return QString();
    return QStringLiteral("en_US");
}

QString ZelCommonInterface::languageCode() const
{
    return language;
}

bool ZelCommonInterface::event(QEvent *event)
{
    if (event->type() == QEvent::DynamicPropertyChange) {
        m_recordIndexValid = false;
        m_keyIndex.clear();
        m_cycleRecordsFound = 0;
    }
    return ZelDeviceInterface::event(event);
}

ZelDeviceProperty *ZelCommonInterface::firstRecordFor(ZelDeviceCMDType type, int code)
{
    // Code 0 is a record's "no command": no reply answers it.
    if (code == 0)
        return nullptr;
    indexRecords();
    const quint64 key = (quint64(quint32(type)) << 32) | quint32(code);
    for (int i = 0; i < m_recentRecordsHeld; ++i) {
        if (m_recentRecords[i].key == key)
            return m_recentRecords[i].record.data();
    }
    const QPointer<ZelDeviceProperty> record = m_recordIndex.value(key);
    // The newest answer first; the older one makes room.
    m_recentRecords[1] = m_recentRecords[0];
    m_recentRecords[0] = {key, record};
    m_recentRecordsHeld = qMin(m_recentRecordsHeld + 1, 2);
    return record.data();
}

void ZelCommonInterface::indexRecords()
{
    if (m_recordIndexValid)
        return;
    m_recordIndex.clear();
    m_recentRecordsHeld = 0;
    const QList<QByteArray> names = dynamicPropertyNames();
    for (const QByteArray &name : names) {
        ZelDeviceProperty *record = ZelRegistry::lookupProperty(this, name.constData());
        if (!record)
            continue;
        const quint64 type64 = quint64(quint32(record->cmd_type())) << 32;
        // The first registered record wins for each of its two codes.
        for (const int code : {record->get_cmd_int(), record->set_cmd_int()}) {
            if (code == 0)
                continue;
            const quint64 key = type64 | quint32(code);
            if (!m_recordIndex.contains(key))
                m_recordIndex.insert(key, record);
        }
    }
    m_recordIndexValid = true;
}
