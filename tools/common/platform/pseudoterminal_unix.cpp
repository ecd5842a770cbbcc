// SPDX-License-Identifier: LGPL-3.0-or-later
#include "pseudoterminal.h"

#include <QtCore/QPointer>
#include <QtCore/QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace ToolPlatform {

namespace {

// Opens a pseudo-terminal pair in raw mode and moves bytes between its master end and the Qt event
// loop. Reading drains the master when its notifier fires; writing goes through a pending buffer
// that flush() empties as far as the kernel takes it. A failed read or write closes the pair first
// and then emits failed. A descriptor of -1 means closed.
QString lastError()
{
    return QString::fromLocal8Bit(strerror(errno));
}

} // namespace

struct PseudoTerminal::Handles
{
    int master = -1;
    // Kept open as long as the master is: on Linux a master whose other end has no open descriptor
    // left reads as EIO, so a peer that disconnects would end the session.
    int slave = -1;
    QSocketNotifier *readNotifier = nullptr;
    QSocketNotifier *writeNotifier = nullptr;
    QByteArray pending;
};

PseudoTerminal::PseudoTerminal(QObject *parent) : QObject(parent), d(new Handles)
{ }

PseudoTerminal::~PseudoTerminal()
{
    // The notifiers go before the descriptors they watch; left to QObject's child cleanup they
    // would outlive them.
    delete d->readNotifier;
    delete d->writeNotifier;
    if (d->master >= 0)
        ::close(d->master);
    if (d->slave >= 0)
        ::close(d->slave);
}

bool PseudoTerminal::open()
{
    if (::openpty(&d->master, &d->slave, nullptr, nullptr, nullptr) != 0) {
        m_error = lastError();
        d->master = d->slave = -1;
        return false;
    }
    // Raw mode keeps the line discipline from echoing, translating line ends or holding bytes back
    // until a newline.
    struct termios tio;
    bool ok = ::tcgetattr(d->slave, &tio) == 0;
    if (ok) {
        ::cfmakeraw(&tio);
        ok = ::tcsetattr(d->slave, TCSANOW, &tio) == 0;
    }
    // The read and flush loops stop at EAGAIN; a blocking master would freeze the event loop
    // there.
    ok = ok && ::fcntl(d->master, F_SETFL, ::fcntl(d->master, F_GETFL) | O_NONBLOCK) == 0
        && ::fcntl(d->master, F_SETFD, FD_CLOEXEC) == 0
        && ::fcntl(d->slave, F_SETFD, FD_CLOEXEC) == 0;
    if (!ok) {
        // Taken before close(), whose system calls may overwrite errno.
        m_error = lastError();
        close();
        return false;
    }
    m_path = QString::fromLocal8Bit(::ttyname(d->slave));
    d->readNotifier = new QSocketNotifier(d->master, QSocketNotifier::Read, this);
    connect(d->readNotifier, &QSocketNotifier::activated, this, [this] {
        char chunk[65536];
        // A slot on bytesRead may delete or close this object, so both are checked before the next
        // read.
        QPointer<PseudoTerminal> guard(this);
        for (;;) {
            const ssize_t n = ::read(d->master, chunk, sizeof chunk);
            if (n > 0) {
                Q_EMIT bytesRead(QByteArray(chunk, int(n)));
                if (!guard || d->master < 0)
                    return;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return;
            // Cannot happen while the own descriptor of the peer's end is open; end cleanly
            // if it does.
            const QString reason = QStringLiteral("read failed: ") + lastError();
            close();
            Q_EMIT failed(reason);
            return;
        }
    });
    d->writeNotifier = new QSocketNotifier(d->master, QSocketNotifier::Write, this);
    // A terminal with room is writable all the time, so this notifier is on only while bytes wait.
    d->writeNotifier->setEnabled(false);
    connect(d->writeNotifier, &QSocketNotifier::activated, this, &PseudoTerminal::flush);
    return true;
}

void PseudoTerminal::write(const QByteArray &bytes)
{
    if (d->master < 0)
        return;
    d->pending += bytes;
    // While the terminal is full the write notifier says when it takes more.
    if (!d->writeNotifier->isEnabled())
        flush();
}

void PseudoTerminal::flush()
{
    // With 10 bytes pending and 6 taken before EAGAIN, done ends at 6, 4 bytes stay and the write
    // notifier goes on.
    int done = 0;
    while (done < d->pending.size()) {
        const ssize_t n
            = ::write(d->master, d->pending.constData() + done, size_t(d->pending.size() - done));
        if (n > 0) {
            done += int(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            break;
        } else {
            const QString reason = QStringLiteral("write failed: ") + lastError();
            close();
            Q_EMIT failed(reason);
            return;
        }
    }
    d->pending.remove(0, done);
    d->writeNotifier->setEnabled(!d->pending.isEmpty());
}

void PseudoTerminal::close()
{
    // The notifiers may be mid-activation: switch them off now, delete them later.
    for (QSocketNotifier *notifier : {d->readNotifier, d->writeNotifier}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    d->readNotifier = d->writeNotifier = nullptr;
    if (d->master >= 0)
        ::close(d->master);
    if (d->slave >= 0)
        ::close(d->slave);
    d->master = d->slave = -1;
    d->pending.clear();
}

} // namespace ToolPlatform
