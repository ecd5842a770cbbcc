// SPDX-License-Identifier: LGPL-3.0-or-later
#include "socketio.h"

#include <cerrno>
#include <cstdlib>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace ToolPlatform {

namespace {

#ifdef Q_OS_WIN
using Socket = SOCKET;
using Length = int;
using Size = int; // Winsock moves at most INT_MAX bytes a call
// Gives Winsock and POSIX sockets one blocking interface for waiting, receiving, sending, closing
// and asking for addresses. The descriptor comes in with each call and no state is kept between
// calls. Waiting, receiving and sending start again after a signal interrupts them, which only the
// POSIX branch can report. Sizes are cut to what one system call takes.
constexpr int sendFlags = 0; // Windows raises no signal on a broken connection
bool interrupted()
{
    return false;
}
int pollSockets(pollfd *fds, int count, int timeoutMs)
{
    return ::WSAPoll(fds, ULONG(count), timeoutMs);
}
#else
using Socket = int;
using Length = socklen_t;
using Size = std::size_t;
// A send to a peer that went away then fails with EPIPE instead of raising SIGPIPE, which by
// default ends the process.
constexpr int sendFlags = MSG_NOSIGNAL;
// Reads errno, so it has to follow the failed call directly.
bool interrupted()
{
    return errno == EINTR;
}
int pollSockets(pollfd *fds, int count, int timeoutMs)
{
    return ::poll(fds, nfds_t(count), timeoutMs);
}
#endif

Size clampSize(std::size_t size)
{
    // On 64-bit Windows a request for 3221225472 bytes becomes 2147483647; the returned count
    // tells the caller how much was moved.
    if constexpr (sizeof(Size) < sizeof(std::size_t))
        return Size(qMin(size, std::size_t(0x7fffffff)));
    return Size(size);
}

} // namespace

bool waitForSocket(qintptr socket, SocketReady what, int timeoutMs)
{
    const short events = what == SocketReady::Read ? POLLIN : POLLOUT;
    pollfd pfd = {};
    pfd.fd = Socket(socket);
    pfd.events = events;
    int n;
    do {
        n = pollSockets(&pfd, 1, timeoutMs);
    } while (n < 0 && interrupted());
    // A hang-up counts as ready, so that the next receive can report the end. POLLERR alone gives
    // false.
    return n > 0 && (pfd.revents & (events | POLLHUP)) != 0;
}

qint64 receiveFromSocket(qintptr socket, char *data, std::size_t size)
{
    qint64 n;
    do {
        n = ::recv(Socket(socket), data, clampSize(size), 0);
    } while (n < 0 && interrupted());
    return n;
}

qint64 sendToSocket(qintptr socket, const char *data, std::size_t size)
{
    qint64 n;
    do {
        n = ::send(Socket(socket), data, clampSize(size), sendFlags);
    } while (n < 0 && interrupted());
    return n;
}

void closeSocket(qintptr socket)
{
#ifdef Q_OS_WIN
    ::shutdown(Socket(socket), SD_BOTH);
    ::closesocket(Socket(socket));
#else
    ::shutdown(Socket(socket), SHUT_RDWR);
    ::close(Socket(socket));
#endif
}

void socketAddress(qintptr socket, SocketEnd end, std::string &ip, int &port)
{
    // Set first, so that the early return below leaves the values for an unknown address.
    ip.clear();
    port = -1;
    sockaddr_storage storage = {};
    Length length = sizeof(storage);
    auto *address = reinterpret_cast<sockaddr *>(&storage);
    const int got = end == SocketEnd::Peer ? ::getpeername(Socket(socket), address, &length)
                                           : ::getsockname(Socket(socket), address, &length);
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (got != 0
        || ::getnameinfo(address, length, host, sizeof host, service, sizeof service,
                         NI_NUMERICHOST | NI_NUMERICSERV)
            != 0)
        return;
    ip = host;
    // NI_NUMERICSERV made the service a decimal number, not a name such as "http".
    port = std::atoi(service);
}

} // namespace ToolPlatform
