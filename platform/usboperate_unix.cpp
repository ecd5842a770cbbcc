// SPDX-License-Identifier: LGPL-3.0-or-later
#include "usboperate_p.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QSocketNotifier>
#include <QtCore/QtDebug>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// One read activation hands on at most this much, so a flooding device cannot starve the
// event loop; the level-triggered notifier fires again for the rest.
constexpr int maxReadPerActivation = 256 * 1024;
// Writing is sliced the same way: one activation puts at most this much on the wire, so a
// long job never holds the event loop for longer than one slice takes.
constexpr int maxWritePerActivation = 256 * 1024;

// Errors that mean the device went away (unplugged, pty master closed) rather than a fault.
bool deviceGone(int error)
{
    return error == 0 || error == EIO || error == ENODEV || error == ENXIO || error == EPIPE;
}

bool hungUp(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

} // namespace

QString UsbOperate::Private::open(const QString &devicePath, ConnectionMode openMode,
                                  bool exclusive)
{
    path = devicePath;
    mode = openMode;
    const QByteArray native = QFile::encodeName(devicePath);
    fd = ::open(native.constData(),
                accessFor(openMode, O_RDONLY, O_WRONLY, O_RDWR) | O_NOCTTY | O_NONBLOCK
                    | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("cannot open %1: %2")
            .arg(path, QString::fromLocal8Bit(strerror(errno)));

    // Only a device node carries frames; a regular file given by mistake would be overwritten.
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode))
        return QStringLiteral("cannot use %1: not a character device").arg(path);

    if (exclusive && ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return QStringLiteral("cannot lock %1: %2")
            .arg(path, QString::fromLocal8Bit(strerror(errno)));

    // In a terminal's default mode ETX (0x03) is the interrupt character and never arrives,
    // and line editing would hold bytes back: frames need the raw byte stream.
    if (::isatty(fd)) {
        struct termios tio;
        if (::tcgetattr(fd, &tio) != 0)
            return QStringLiteral("cannot read the terminal mode of %1: %2")
                .arg(path, QString::fromLocal8Bit(strerror(errno)));
        ::cfmakeraw(&tio);
        if (::tcsetattr(fd, TCSANOW, &tio) != 0)
            return QStringLiteral("cannot set raw mode on %1: %2")
                .arg(path, QString::fromLocal8Bit(strerror(errno)));
    }

    if (mode != WriteOnly) {
        readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, q);
        readNotifier->setEnabled(false);
        QObject::connect(readNotifier, &QSocketNotifier::activated, q, [this] { onReadable(); });
    }
    if (mode != ReadOnly) {
        writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, q);
        writeNotifier->setEnabled(false);
        QObject::connect(writeNotifier, &QSocketNotifier::activated, q, [this] { flush(); });
    }
    return QString();
}

void UsbOperate::Private::close()
{
    ++generation;
    // Notifiers go before the descriptor: a registered notifier on a closed fd makes the
    // event loop complain. They may be mid-activation, so they are deleted later.
    for (QSocketNotifier *notifier : {readNotifier, writeNotifier}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    readNotifier = nullptr;
    writeNotifier = nullptr;
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    pending.clear();
    headPos = 0;
    pendingBytes = 0;
}

bool UsbOperate::Private::isOpen() const
{
    return fd >= 0;
}

void UsbOperate::Private::startReading()
{
    if (readNotifier)
        readNotifier->setEnabled(true);
}

void UsbOperate::Private::startWriting()
{
    // The level-triggered notifier writes as the device takes bytes.
    writeNotifier->setEnabled(true);
}

void UsbOperate::Private::onReadable()
{
    const quint64 expected = generation;
    QByteArray data;
    char chunk[65536];
    int error = -1; // -1: still connected; 0: end of file; else errno
    while (data.size() < maxReadPerActivation) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            data.append(chunk, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Woken with nothing to read: a hang-up that read() does not report would wake
            // the loop again at once, so ask the descriptor itself.
            if (data.isEmpty() && hungUp(fd))
                error = 0;
            break;
        }
        error = n == 0 ? 0 : errno;
        break;
    }
    QPointer<UsbOperate> guard(q);
    if (!data.isEmpty())
        emit q->readData(data);
    // A receiver may have deleted the transport or connected it elsewhere meanwhile.
    if (!guard || expected != generation)
        return;
    if (error >= 0)
        lose(error, "read");
}

void UsbOperate::Private::flush()
{
    const quint64 expected = generation;
    QPointer<UsbOperate> guard(q);
    int budget = maxWritePerActivation;
    while (!pending.isEmpty() && budget > 0) {
        const QByteArray &head = pending.head();
        const int want = qMin(head.size() - headPos, budget);
        const ssize_t n = ::write(fd, head.constData() + headPos, size_t(want));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0) {
            lose(n < 0 ? errno : EIO, "send");
            return;
        }
        const QByteArray written = head.mid(headPos, int(n));
        headPos += int(n);
        pendingBytes -= n;
        budget -= int(n);
        if (headPos == head.size()) {
            pending.dequeue();
            headPos = 0;
        }
        emit q->writeData(written);
        if (!guard || expected != generation)
            return;
    }
    // The level-triggered notifier brings the loop back for the rest.
    writeNotifier->setEnabled(!pending.isEmpty());
}

void UsbOperate::Private::lose(int error, const char *operation)
{
    lose(deviceGone(error), operation,
         error ? QString::fromLocal8Bit(strerror(error))
               : QStringLiteral("end of file (the device went away)"));
}

UsbOperate::Private::~Private()
{
    delete readNotifier;
    delete writeNotifier;
    readNotifier = nullptr;
    writeNotifier = nullptr;
    close();
}
