// SPDX-License-Identifier: LGPL-3.0-or-later
#include "restserver.h"

#include "socketio.h"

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

    bool is_readable() const override { return waitFor(ToolPlatform::SocketReady::Read); }
    bool is_writable() const override { return waitFor(ToolPlatform::SocketReady::Write); }

    ssize_t read(char *ptr, size_t size) override
    {
        if (!is_readable())
            return -1;
        return ssize_t(ToolPlatform::receiveFromSocket(qintptr(m_sock), ptr, size));
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (t_leaveWithoutAnswer)
            return ssize_t(size);
        if (!is_writable())
            return -1;
        return ssize_t(ToolPlatform::sendToSocket(qintptr(m_sock), ptr, size));
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        ToolPlatform::socketAddress(qintptr(m_sock), ToolPlatform::SocketEnd::Peer, ip, port);
    }

    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        ToolPlatform::socketAddress(qintptr(m_sock), ToolPlatform::SocketEnd::Local, ip, port);
    }

    socket_t socket() const override { return m_sock; }

private:
    bool waitFor(ToolPlatform::SocketReady what) const
    {
        return ToolPlatform::waitForSocket(qintptr(m_sock), what, SocketTimeoutMs);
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
    ToolPlatform::closeSocket(qintptr(sock));
    return true;
}

} // namespace ZelSim
