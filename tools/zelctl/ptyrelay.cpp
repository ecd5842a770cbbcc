// SPDX-License-Identifier: LGPL-3.0-or-later
#include "ptyrelay.h"

#include "exitcode.h"

#include <QtCore/QFile>
#include <QtCore/QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Bytes read from one side and not yet taken by the other. Past this the reading side pauses:
// the writer then waits in its own queue (the kernel's, or the USB transport's) instead.
constexpr int MaxQueuedBytes = 64 * 1024;

QString errorText(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}

// Errors that mean the node went away (unplugged, switched off, other end of a tty closed).
bool nodeGone(int error)
{
    return error == 0 || error == EIO || error == ENODEV || error == ENXIO || error == EPIPE;
}

bool pollFor(int fd, short events)
{
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (events | POLLHUP | POLLERR | POLLNVAL));
}

// In a terminal's default mode ETX (0x03) is the interrupt character and never arrives, and
// line editing and echo would change the byte stream.
bool makeRaw(int fd)
{
    struct termios tio;
    if (::tcgetattr(fd, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

} // namespace

PtyRelay::PtyRelay(QObject *parent) : DeviceRelay(parent)
{
    // Polled while the device object has bytes it has not read yet: a pseudo-terminal tells
    // a reader's progress only when asked.
    m_deviceWatch.setInterval(1);
    connect(&m_deviceWatch, &QTimer::timeout, this, &PtyRelay::watchDevice);
}

PtyRelay::~PtyRelay()
{
    m_closed = true; // no signals from a relay being destroyed
    closeAll(false);
}

int PtyRelay::open(const QString &nodePath, QString *error)
{
    m_nodePath = nodePath;
    const QByteArray native = QFile::encodeName(nodePath);
    struct stat info;
    if (::stat(native.constData(), &info) != 0) {
        *error = errno == ENOENT
            ? QStringLiteral("there is no device node %1; check that the cutter is plugged in "
                             "and switched on (\"dmesg | tail\" names its node).")
                  .arg(nodePath)
            : QStringLiteral("cannot open %1: %2.").arg(nodePath, errorText(errno));
        return ExitCode::Connection;
    }
    // Only a device node carries frames; anything else would be written into.
    const QString notADevice = QStringLiteral("%1 is not a character device; --usb takes the "
                                              "cutter's device node, such as /dev/usb/lp0 or "
                                              "/dev/ttyACM0.")
                                   .arg(nodePath);
    if (!S_ISCHR(info.st_mode)) {
        *error = notADevice;
        return ExitCode::Refused;
    }
    m_node = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_node < 0) {
        const int failure = errno;
        *error = QStringLiteral("cannot open %1: %2").arg(nodePath, errorText(failure));
        *error += failure == EACCES || failure == EPERM
            ? QStringLiteral("; see the README's udev rule for a user who is not root.")
            : QStringLiteral("; check that the cutter is plugged in and switched on.");
        return ExitCode::Connection;
    }
    // The node may have been replaced between the check and the open.
    if (::fstat(m_node, &info) != 0 || !S_ISCHR(info.st_mode)) {
        closeAll(false);
        *error = notADevice;
        return ExitCode::Refused;
    }
    // A printer-class node is no terminal and has no mode to set.
    if (::isatty(m_node) && !makeRaw(m_node)) {
        *error = QStringLiteral("cannot set raw mode on %1: %2.").arg(nodePath, errorText(errno));
        closeAll(false);
        return ExitCode::Connection;
    }
    if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0 || !makeRaw(m_master)
        || !makeRaw(m_slave) || ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK)
        || ::fcntl(m_master, F_SETFD, FD_CLOEXEC) || ::fcntl(m_slave, F_SETFD, FD_CLOEXEC)) {
        *error = QStringLiteral("cannot open a pseudo-terminal for the device object: %1.")
                     .arg(errorText(errno));
        closeAll(false);
        return ExitCode::Failure;
    }
    m_devicePath = QFile::decodeName(::ttyname(m_slave));

    m_nodeRead = new QSocketNotifier(m_node, QSocketNotifier::Read, this);
    connect(m_nodeRead, &QSocketNotifier::activated, this, &PtyRelay::readNode);
    m_nodeWrite = new QSocketNotifier(m_node, QSocketNotifier::Write, this);
    m_nodeWrite->setEnabled(false);
    connect(m_nodeWrite, &QSocketNotifier::activated, this, &PtyRelay::writeNode);
    m_masterRead = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_masterRead, &QSocketNotifier::activated, this, &PtyRelay::readMaster);
    m_masterWrite = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_masterWrite->setEnabled(false);
    connect(m_masterWrite, &QSocketNotifier::activated, this, &PtyRelay::writeMaster);
    return ExitCode::Ok;
}

void PtyRelay::readNode()
{
    char chunk[65536];
    QByteArray data;
    int failure = -1; // -1: still there; 0: end of file; else errno
    while (m_toDevice.size() + data.size() < MaxQueuedBytes) {
        const ssize_t n = ::read(m_node, chunk, sizeof chunk);
        if (n > 0) {
            data.append(chunk, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Woken with nothing to read: a hang-up that read() does not report would wake
            // the loop again at once, so ask the descriptor itself.
            if (data.isEmpty() && pollFor(m_node, 0))
                failure = 0;
            break;
        }
        failure = n == 0 ? 0 : errno;
        break;
    }
    if (!data.isEmpty()) {
        m_toDevice += data;
        writeMaster();
    }
    if (failure >= 0)
        lose("read from", failure);
}

void PtyRelay::writeNode()
{
    while (!m_closed && !m_toMachine.isEmpty()) {
        const ssize_t n = ::write(m_node, m_toMachine.constData(), size_t(m_toMachine.size()));
        if (n > 0) {
            m_toMachine.remove(0, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        lose("write to", n < 0 ? errno : EIO);
        return;
    }
    if (m_closed)
        return;
    m_nodeWrite->setEnabled(!m_toMachine.isEmpty());
    m_masterRead->setEnabled(m_toMachine.size() < MaxQueuedBytes);
}

void PtyRelay::readMaster()
{
    char chunk[65536];
    while (m_toMachine.size() < MaxQueuedBytes) {
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        if (n > 0) {
            const QByteArray block(chunk, int(n));
            m_toMachine += block;
            takenFromDevice(block);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // Not while the relay holds a slave descriptor of its own; end cleanly if it does.
        shutDown(QStringLiteral("the pseudo-terminal of the device object failed: %1")
                     .arg(errorText(n < 0 ? errno : EIO)));
        return;
    }
    writeNode();
}

void PtyRelay::writeMaster()
{
    while (!m_closed && !m_toDevice.isEmpty()) {
        const ssize_t n = ::write(m_master, m_toDevice.constData(), size_t(m_toDevice.size()));
        if (n > 0) {
            const QByteArray block = m_toDevice.left(int(n));
            m_toDevice.remove(0, int(n));
            handedToDevice(block);
            if (!m_deviceWatch.isActive())
                m_deviceWatch.start();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        shutDown(QStringLiteral("the pseudo-terminal of the device object failed: %1")
                     .arg(errorText(n < 0 ? errno : EIO)));
        return;
    }
    if (m_closed)
        return;
    m_masterWrite->setEnabled(!m_toDevice.isEmpty());
    m_nodeRead->setEnabled(m_toDevice.size() < MaxQueuedBytes);
}

void PtyRelay::watchDevice()
{
    // poll() first moves bytes still on their way inside the kernel to the terminal's input,
    // so no input left means the device object's reads have taken all of them. Its transport
    // decodes in the same call as it reads, and that call has returned before this one runs.
    if (m_closed || pollFor(m_slave, POLLIN))
        return;
    m_deviceWatch.stop();
    emit deviceCaughtUp();
}

void PtyRelay::lose(const char *operation, int error)
{
    shutDown(
        nodeGone(error)
            ? QStringLiteral("%1 hung up: the cutter was unplugged or switched off").arg(m_nodePath)
            : QStringLiteral("%1 %2 failed: %3")
                  .arg(QLatin1String(operation), m_nodePath, errorText(error)));
}

void PtyRelay::shutDown(const QString &reason)
{
    if (m_closed)
        return;
    m_closed = true;
    // Closing the master is what the device object sees as the cable pulled.
    closeAll(true);
    emit closed(reason);
}

void PtyRelay::closeAll(bool deleteLater)
{
    m_deviceWatch.stop();
    // Notifiers go before their descriptors; they may be mid-activation.
    for (QSocketNotifier *notifier : {m_nodeRead, m_nodeWrite, m_masterRead, m_masterWrite}) {
        if (!notifier)
            continue;
        notifier->setEnabled(false);
        if (deleteLater)
            notifier->deleteLater();
        else
            delete notifier;
    }
    m_nodeRead = m_nodeWrite = m_masterRead = m_masterWrite = nullptr;
    for (int *fd : {&m_master, &m_slave, &m_node}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    m_toMachine.clear();
    m_toDevice.clear();
}
