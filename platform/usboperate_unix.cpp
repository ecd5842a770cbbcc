// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/usboperate.h>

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
// Frames the device does not take up wait here; beyond this the device is not reading at all.
constexpr int maxPendingBytes = 64 * 1024 * 1024;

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

int openFlags(UsbOperate::ConnectionMode mode)
{
    switch (mode) {
    case UsbOperate::ReadOnly:
        return O_RDONLY;
    case UsbOperate::WriteOnly:
        return O_WRONLY;
    case UsbOperate::ReadWrite:
        break;
    }
    return O_RDWR;
}

} // namespace

class UsbOperate::Private
{
public:
    explicit Private(UsbOperate *q) : q(q) { }

    QString open(const QString &path, ConnectionMode mode, bool exclusive);
    void close();
    void postStatus(int status);
    void onReadable();
    void flush();
    void lose(int error, const char *operation);

    UsbOperate *q;
    int fd = -1;
    ConnectionMode mode = ReadWrite;
    QString path;
    QSocketNotifier *readNotifier = nullptr;
    QSocketNotifier *writeNotifier = nullptr;
    // Bytes handed to send() and not yet written; pendingPos marks what has gone out.
    QByteArray pending;
    int pendingPos = 0;
    // Bumped on every open and close, so an outcome queued for an older descriptor is dropped.
    quint64 generation = 0;
};

// Returns an empty text on success, else the reason for the warning.
QString UsbOperate::Private::open(const QString &devicePath, ConnectionMode openMode,
                                  bool exclusive)
{
    path = devicePath;
    mode = openMode;
    const QByteArray native = QFile::encodeName(devicePath);
    fd = ::open(native.constData(), openFlags(openMode) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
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
    pendingPos = 0;
}

void UsbOperate::Private::postStatus(int status)
{
    const quint64 expected = generation;
    QMetaObject::invokeMethod(
        q,
        [this, expected, status] {
            if (expected != generation)
                return;
            if (status == Connected && readNotifier)
                readNotifier->setEnabled(true);
            emit q->statusChanged(status);
        },
        Qt::QueuedConnection);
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
    while (pendingPos < pending.size()) {
        const ssize_t n
            = ::write(fd, pending.constData() + pendingPos, size_t(pending.size() - pendingPos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            writeNotifier->setEnabled(true);
            return;
        }
        if (n <= 0) {
            lose(n < 0 ? errno : EIO, "send");
            return;
        }
        const QByteArray written = pending.mid(pendingPos, int(n));
        pendingPos += int(n);
        emit q->writeData(written);
        if (!guard || expected != generation)
            return;
    }
    pending.clear();
    pendingPos = 0;
    writeNotifier->setEnabled(false);
}

void UsbOperate::Private::lose(int error, const char *operation)
{
    const bool gone = deviceGone(error);
    if (!gone)
        qWarning("UsbOperate::%s: %s: %s", operation, qPrintable(path), strerror(error));
    close();
    emit q->statusChanged(gone ? Disconnected : Failed);
}

UsbOperate::UsbOperate(QObject *parent) : QObject(parent), d(new Private(this))
{ }

UsbOperate::~UsbOperate()
{
    delete d->readNotifier;
    delete d->writeNotifier;
    d->readNotifier = nullptr;
    d->writeNotifier = nullptr;
    d->close();
    delete d;
}

void UsbOperate::usbConnect(const QString &path, ConnectionMode mode, bool exclusive)
{
    d->close();
    const QString failure = d->open(path, mode, exclusive);
    if (failure.isEmpty()) {
        d->postStatus(Connected);
        return;
    }
    qWarning("UsbOperate::usbConnect: %s", qPrintable(failure));
    d->close();
    d->postStatus(Failed);
}

void UsbOperate::send(const QString &text)
{
    if (d->fd < 0 || d->mode == ReadOnly) {
        qWarning("UsbOperate::send: %s: not connected for writing", qPrintable(d->path));
        return;
    }
    const QByteArray bytes = text.toUtf8();
    if (d->pending.size() - d->pendingPos + bytes.size() > maxPendingBytes) {
        qWarning("UsbOperate::send: %s: the device takes no data, %d bytes not queued",
                 qPrintable(d->path), bytes.size());
        return;
    }
    if (d->pendingPos > 0 && d->pendingPos * 2 > d->pending.size()) {
        d->pending.remove(0, d->pendingPos);
        d->pendingPos = 0;
    }
    d->pending.append(bytes);
    if (!d->writeNotifier->isEnabled())
        d->flush();
}
