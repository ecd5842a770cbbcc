// SPDX-License-Identifier: LGPL-3.0-or-later
#include "linkfixture.h"

#include <QtCore/QDateTime>
#include <QtNetwork/QTcpSocket>

namespace ZelTest {

ZelDeviceProperty *addRecord(QObject *owner, const char *key, const QVariant &value, int getCmd,
                             int setCmd, int length, ZelDeviceInterface::ZelDeviceCMDType type,
                             const QStringList &param)
{
    auto *record = new ZelDeviceProperty();
    record->init(value, QString(), QString(), getCmd, setCmd, length, type, param);
    ZelDeviceInterface::registerProperty(owner, key, record);
    return record;
}

void addLinkRecords(QObject *device)
{
    addRecord(device, "STATUS", 0, 0, 0, 0, ZelDeviceInterface::UnCMD);
    addRecord(device, "TCP_PORT", 9100, 0, 0, 0, ZelDeviceInterface::UnCMD);
    addRecord(device, "CONNECT_MODE", QString(), 0, 0, 0, ZelDeviceInterface::UnCMD);
    addRecord(device, "LAST_TIME", QDateTime::currentDateTime(), 0, 0, 0,
              ZelDeviceInterface::UnCMD);
    addRecord(device, "HEARTBEAT", 2, 1010, 1010, 1, ZelDeviceInterface::CCMD);
}

void removeRecord(QObject *owner, const char *key)
{
    delete ZelDeviceInterface::lookupProperty(owner, key);
    owner->setProperty(key, QVariant());
}

void ageLastTime(ZelDeviceInterface *device, int seconds)
{
    if (ZelDeviceProperty *last = device->property_ptr("LAST_TIME"))
        last->setValue(QDateTime::currentDateTime().addSecs(-seconds));
}

FakePeer::FakePeer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            if (m_link)
                m_link->deleteLater();
            m_link = socket;
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                received.append(socket->readAll());
                emit bytesArrived();
            });
            emit linked();
        }
    });
}

bool FakePeer::listen()
{
    return m_server.listen(QHostAddress::LocalHost);
}

quint16 FakePeer::port() const
{
    return m_server.serverPort();
}

bool FakePeer::hasLink() const
{
    return m_link && m_link->state() == QAbstractSocket::ConnectedState;
}

void FakePeer::send(const QByteArray &bytes)
{
    if (m_link) {
        m_link->write(bytes);
        m_link->flush();
    }
}

void FakePeer::drop()
{
    if (m_link)
        m_link->close();
}

QByteArray frame(const QByteArray &body)
{
    int length = body.size() + 3;
    while (QByteArray::number(length).size() + body.size() + 3 != length)
        length = QByteArray::number(length).size() + body.size() + 3;
    return '\x02' + QByteArray::number(length) + ';' + body + '\x03';
}

} // namespace ZelTest
