// SPDX-License-Identifier: LGPL-3.0-or-later
#include "linkfixture.h"
#include "registry_p.h"

#include <QtCore/QDateTime>
#include <QtCore/QSocketNotifier>
#include <QtNetwork/QTcpSocket>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace ZelTest {

ZelDeviceProperty *addRecord(QObject *owner, const char *key, const QVariant &value, int getCmd,
                             int setCmd, int length, ZelDeviceInterface::ZelDeviceCMDType type,
                             const QStringList &param)
{
    auto *record = new ZelDeviceProperty();
    // Filled in before it is registered, so a lookup by key finds a complete record.
    record->init(value, QString(), QString(), getCmd, setCmd, length, type, param);
    ZelRegistry::registerProperty(owner, key, record);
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
    // Deleting null does nothing, so an unknown key is harmless here. The invalid QVariant below
    // removes a dynamic property of that name from owner.
    delete ZelRegistry::lookupProperty(owner, key);
    owner->setProperty(key, QVariant());
}

void ageLastTime(ZelDeviceInterface *device, int seconds)
{
    // Without the record nothing happens. With 30 seconds, the stored time becomes now minus 30
    // seconds.
    if (ZelDeviceProperty *last = device->property_ptr("LAST_TIME"))
        last->setValue(QDateTime::currentDateTime().addSecs(-seconds));
}

FakePeer::FakePeer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the loop takes them all and the
        // newest becomes the link. The replaced socket is deleted from the event loop, not in the
        // middle of this handler.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            if (m_link)
                m_link->deleteLater();
            m_link = socket;
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                // Bytes that come while reading is off stay in the socket until setReading(true)
                // fetches them.
                if (!m_reading)
                    return;
                received.append(socket->readAll());
                emit bytesArrived();
            });
            emit linked();
        }
    });
}

bool FakePeer::listen()
{
    // No port is given, so the system picks a free one; port() is meaningful only after this
    // succeeds.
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
        // Starts writing at once instead of waiting for the event loop.
        m_link->flush();
    }
}

void FakePeer::drop()
{
    if (m_link)
        m_link->close();
}

void FakePeer::setReading(bool reading)
{
    m_reading = reading;
    if (!m_link)
        return;
    // Qt stops taking bytes from the kernel once its own buffer is full.
    m_link->setReadBufferSize(reading ? 0 : 1);
    // Bytes already buffered bring no new readyRead, so they are fetched by hand. The signal is
    // sent even if nothing was waiting.
    if (reading) {
        received.append(m_link->readAll());
        emit bytesArrived();
    }
}

PtyPeer::PtyPeer(QObject *parent)
    : QObject(parent)
{
}

PtyPeer::~PtyPeer()
{
    // The notifier goes before the descriptor it watches is closed. A descriptor of -1 was never
    // opened.
    delete m_notifier;
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
}

bool PtyPeer::open()
{
    char name[256] = {};
    // This object keeps the slave end open as well. On Linux, reading the master fails once no
    // slave is open, so a device object closing its end would otherwise disturb the notifier.
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
        return false;
    // Raw on both ends: ETX would otherwise be the interrupt character.
    for (const int fd : {m_master, m_slave}) {
        termios mode {};
        ::tcgetattr(fd, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(fd, TCSANOW, &mode);
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_path = QString::fromLocal8Bit(name);
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char buffer[65536];
        // The master is non-blocking, so read() returns -1 when nothing is left and the loop ends.
        // At 64 KiB a read, the limit is reached after 16 full reads; the notifier fires again for
        // whatever remains.
        qint64 total = 0;
        ssize_t n = 0;
        // What the terminal holds now, in one go, but never more than a few reads' worth.
        while (total < 1024 * 1024 && (n = ::read(m_master, buffer, sizeof buffer)) > 0) {
            received.append(buffer, int(n));
            total += n;
        }
        if (total > 0)
            emit bytesArrived();
    });
    return true;
}

QString PtyPeer::path() const
{
    return m_path;
}

void PtyPeer::send(const QByteArray &bytes)
{
    // A write may take only part: if 4000 of 10000 bytes go out, the next one starts at offset
    // 4000. When the terminal takes no more, the rest is dropped without the caller being told.
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return;
        done += n;
    }
}

void PtyPeer::setReading(bool reading)
{
    // Bytes wait in the terminal while the notifier is off, and it fires for them once enabled, so
    // no read by hand is needed. Before open() the call has no effect.
    if (m_notifier)
        m_notifier->setEnabled(reading);
}

} // namespace ZelTest
