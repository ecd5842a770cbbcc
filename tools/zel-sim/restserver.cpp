// SPDX-License-Identifier: LGPL-3.0-or-later
#include "restserver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ZelSim {

namespace {

// Set by a request handler that must leave its connection without an answer.
thread_local bool t_leaveWithoutAnswer = false;

constexpr int SocketTimeoutMs = 2000;

// A connection's socket for one request. When the handler asked for no answer, writes are
// swallowed, so the client sees the connection close without a single byte of reply.
class OneRequestStream : public httplib::Stream
{
public:
    explicit OneRequestStream(socket_t sock) : m_sock(sock) { }

    bool is_readable() const override { return waitFor(POLLIN); }
    bool is_writable() const override { return waitFor(POLLOUT); }

    ssize_t read(char *ptr, size_t size) override
    {
        if (!is_readable())
            return -1;
        ssize_t n;
        do {
            n = ::recv(m_sock, ptr, size, 0);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (t_leaveWithoutAnswer)
            return ssize_t(size);
        if (!is_writable())
            return -1;
        ssize_t n;
        do {
            n = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        address(::getpeername, ip, port);
    }

    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        address(::getsockname, ip, port);
    }

    socket_t socket() const override { return m_sock; }

private:
    bool waitFor(short events) const
    {
        pollfd pfd = {m_sock, events, 0};
        int n;
        do {
            n = ::poll(&pfd, 1, SocketTimeoutMs);
        } while (n < 0 && errno == EINTR);
        return n > 0 && (pfd.revents & (events | POLLHUP)) != 0;
    }

    template<typename Query> void address(Query query, std::string &ip, int &port) const
    {
        sockaddr_storage storage = {};
        socklen_t length = sizeof(storage);
        ip.clear();
        port = -1;
        if (query(m_sock, reinterpret_cast<sockaddr *>(&storage), &length) != 0)
            return;
        char text[INET6_ADDRSTRLEN] = {};
        if (storage.ss_family == AF_INET) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(&storage);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
            port = ntohs(in->sin_port);
        } else if (storage.ss_family == AF_INET6) {
            const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&storage);
            ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
            port = ntohs(in6->sin6_port);
        }
        ip = text;
    }

    socket_t m_sock;
};

} // namespace

void RestServer::leaveWithoutAnswer()
{
    t_leaveWithoutAnswer = true;
}

bool RestServer::answerLeft()
{
    return t_leaveWithoutAnswer;
}

bool RestServer::process_and_close_socket(socket_t sock)
{
    t_leaveWithoutAnswer = false;
    OneRequestStream stream(sock);
    bool closed = false;
    process_request(stream, true, closed, [](httplib::Request &) {});
    t_leaveWithoutAnswer = false;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
}

} // namespace ZelSim
