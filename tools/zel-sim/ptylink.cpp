// SPDX-License-Identifier: LGPL-3.0-or-later
#include "ptylink.h"

#include <QtCore/QPointer>
#include <QtCore/QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace ZelSim {

namespace {

QString lastError()
{
    return QString::fromLocal8Bit(strerror(errno));
}

} // namespace

PtyLink::PtyLink(const QString &name, const MachineFaults *faults, QObject *parent)
    : SimLink(name, faults, parent)
{
    if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0) {
        m_error = lastError();
        m_master = m_slave = -1;
        return;
    }
    // Raw both ways: no echo, no line editing, and ETX is a byte, not an interrupt.
    struct termios tio;
    bool ok = ::tcgetattr(m_slave, &tio) == 0;
    if (ok) {
        ::cfmakeraw(&tio);
        ok = ::tcsetattr(m_slave, TCSANOW, &tio) == 0;
    }
    ok = ok && ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK) == 0
        && ::fcntl(m_master, F_SETFD, FD_CLOEXEC) == 0
        && ::fcntl(m_slave, F_SETFD, FD_CLOEXEC) == 0;
    if (!ok) {
        m_error = lastError();
        end();
        return;
    }
    m_path = QString::fromLocal8Bit(::ttyname(m_slave));
    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &PtyLink::readMaster);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &PtyLink::flush);
}

PtyLink::~PtyLink()
{
    m_ended = true; // no signals from a link being destroyed
    delete m_readNotifier;
    delete m_writeNotifier;
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
}

void PtyLink::close()
{
    end();
}

void PtyLink::writeBytes(const QByteArray &bytes)
{
    m_pending += bytes;
    if (!m_writeNotifier->isEnabled())
        flush();
}

void PtyLink::flush()
{
    int done = 0;
    while (done < m_pending.size()) {
        const ssize_t n
            = ::write(m_master, m_pending.constData() + done, size_t(m_pending.size() - done));
        if (n > 0) {
            done += int(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            break;
        } else {
            emit logLine(name() + QStringLiteral(" write failed: ") + lastError());
            end();
            return;
        }
    }
    m_pending.remove(0, done);
    m_writeNotifier->setEnabled(!m_pending.isEmpty());
}

void PtyLink::readMaster()
{
    char chunk[65536];
    QPointer<PtyLink> guard(this);
    for (;;) {
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        if (n > 0) {
            bytesArrived(QByteArray(chunk, int(n)));
            if (!guard || m_ended)
                return;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // Cannot happen while the own slave descriptor is open; end cleanly if it does.
        emit logLine(name() + QStringLiteral(" read failed: ") + lastError());
        end();
        return;
    }
}

void PtyLink::end()
{
    if (m_ended)
        return;
    m_ended = true;
    finish();
    // The notifiers may be mid-activation: switch them off now, delete them later.
    for (QSocketNotifier *notifier : {m_readNotifier, m_writeNotifier}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    m_readNotifier = m_writeNotifier = nullptr;
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
    m_pending.clear();
    if (!m_path.isEmpty())
        emit closed(this);
}

} // namespace ZelSim
