// SPDX-License-Identifier: LGPL-3.0-or-later
#include "loopbacksink.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

namespace {
// Counts the bytes arriving over loopback connections and pseudo-terminals. An acceptor thread
// starts one reader thread per connection, openPty() starts one for a terminal's master end, and
// all add to m_received. serveUntil() publishes a target and runs the caller's event loop until a
// reader that reaches the target queues a quit, or time runs out. m_lock guards the descriptor and
// reader lists, which the acceptor and openPty() both extend.
constexpr qint64 NoTarget = std::numeric_limits<qint64>::max();
constexpr size_t ReadChunk = 1 << 20;
} // namespace

LoopbackSink::LoopbackSink()
    : m_target(NoTarget)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(fd, 8) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        qWarning("LoopbackSink::LoopbackSink: cannot listen on 127.0.0.1");
        ::close(fd);
        return;
    }
    // Set only once the socket listens, and before the acceptor thread starts, since acceptLoop()
    // reads it.
    m_listenFd = fd;
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

LoopbackSink::~LoopbackSink()
{
    if (m_listenFd < 0)
        return;
    // Shutting the sockets down wakes the blocked accept() and recv() calls.
    m_stopping.store(true);
    ::shutdown(m_listenFd, SHUT_RDWR);
    // Joined first, so that no connection or reader is added by it while the lists are walked
    // below.
    m_acceptor.join();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const int fd : m_connections)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread &reader : m_readers)
        reader.join();
    // Closed only after the readers are joined; a number closed earlier could be reused while a
    // reader still polls it.
    for (const int fd : m_connections)
        ::close(fd);
    for (const int fd : m_ptyEnds)
        ::close(fd);
    ::close(m_listenFd);
}

QString LoopbackSink::openPty()
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return QString();
    // Raw mode on both ends stops the terminal from echoing or translating bytes, which would
    // falsify the count.
    for (const int fd : {master, slave}) {
        termios mode {};
        ::tcgetattr(fd, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(fd, TCSANOW, &mode);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_ptyEnds.push_back(slave);
    m_connections.push_back(master);
    m_readers.emplace_back([this, master] { readLoop(master); });
    return QString::fromLocal8Bit(name);
}

// The total counts from the sink's construction, as m_received is never reset: after 1000 bytes,
// waiting for 500 more takes a total of 1500.
bool LoopbackSink::serveUntil(qint64 total, int timeoutMs)
{
    m_notified.store(false);
    // Bytes counted before this store queue no quit for the new target, but the loop condition
    // below reads m_received itself and sees them.
    m_target.store(total);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &m_loop, &QEventLoop::quit);
    guard.start(timeoutMs);
    QElapsedTimer clock;
    clock.start();
    // A quit left over from an earlier round only ends one pass of this loop.
    while (m_received.load() < total && clock.elapsed() < timeoutMs)
        m_loop.exec();
    m_target.store(NoTarget);
    return m_received.load() >= total;
}

void LoopbackSink::acceptLoop()
{
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        std::lock_guard<std::mutex> guard(m_lock);
        m_connections.push_back(fd);
        m_readers.emplace_back([this, fd] { readLoop(fd); });
    }
}

void LoopbackSink::readLoop(int fd)
{
    // Touched once here, so the sink's pages are resident before anything is measured.
    const std::unique_ptr<char[]> buffer(new char[ReadChunk]);
    std::memset(buffer.get(), 0, ReadChunk);
    while (!m_stopping.load()) {
        // A pty end cannot be shut down like a socket: the reader looks at the flag now and then.
        pollfd readable {fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, 100);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(fd, buffer.get(), ReadChunk);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return;
        // fetch_add returns the count before the addition, so 900 plus a read of 200 gives 1100
        // and passes a target of 1000. Several readers may pass it; the exchange lets only the
        // first one queue the quit, which must run in the loop's own thread.
        const qint64 now = m_received.fetch_add(n) + n;
        if (now >= m_target.load() && !m_notified.exchange(true))
            QMetaObject::invokeMethod(&m_loop, &QEventLoop::quit, Qt::QueuedConnection);
    }
}
