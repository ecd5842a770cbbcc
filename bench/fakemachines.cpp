// SPDX-License-Identifier: LGPL-3.0-or-later
#include "fakemachines.h"
#include "frame_p.h"

#include "benchsupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// Runs a set of loopback TCP listeners from a single thread. The constructor opens them and starts
// serve(), which on each round writes the answers that are due, sleeps in ppoll, accepts
// connections and hands received bytes to take(). That method answers heartbeats at once but only
// books reads, which a later round of serve() pays off. Links are touched by the serving thread
// alone until the destructor has joined it, so they need no lock.
void writeAll(int fd, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        // send() may accept only part of the bytes, so the loop resumes at done. MSG_NOSIGNAL
        // turns a closed peer into an error return instead of a SIGPIPE that would end the
        // process.
        const ssize_t n
            = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += n;
    }
}

} // namespace

FakeMachines::FakeMachines(int count, int answerPeriodMs)
    : m_answerPeriodNs(qint64(answerPeriodMs) * 1000000)
{
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        return;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        // Stored before bind and listen, so the destructor closes the socket even when one of them
        // fails.
        m_listeners.push_back(fd);
        sockaddr_in address{};
        // The port stays 0, which lets the kernel pick a free one; getsockname reads it back.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(fd, 4) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_ports.push_back(ntohs(address.sin_port));
    }
    // Reached only when every listener is up. The thread starts last because it reads m_listeners
    // without a lock.
    m_listening = true;
    m_thread = std::thread([this] { serve(); });
}

FakeMachines::~FakeMachines()
{
    if (m_thread.joinable()) {
        const char stop = 0;
        if (::write(m_wake[1], &stop, 1) != 1)
            qWarning("FakeMachines::~FakeMachines: cannot wake the machines' thread");
        // The thread polls these descriptors, so it must have ended before they are closed.
        m_thread.join();
    }
    for (const Link &link : m_links) {
        if (link.fd >= 0)
            ::close(link.fd);
    }
    for (const int fd : m_listeners)
        ::close(fd);
    for (const int fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
    }
}

quint32 FakeMachines::replyStampNow()
{
    return quint32(nowNs());
}

qint64 FakeMachines::nowNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// The result is strictly after now, even when now falls on a slot. With a 10 ms period and 4
// machines, machine 1 has phase 2.5 ms; at 13 ms its last slot was 0.5 ms ago, so the next is 13 -
// 0.5 + 10 = 22.5 ms.
qint64 FakeMachines::nextSlot(const Link &link, qint64 now) const
{
    const qint64 period = m_answerPeriodNs;
    const qint64 phase = qint64(link.machine) * period / qint64(m_listeners.size());
    // The second modulo keeps the result in 0..period-1 when now - phase is negative.
    const qint64 sinceSlot = ((now - phase) % period + period) % period;
    return now - sinceSlot + period;
}

void FakeMachines::serve()
{
    std::vector<pollfd> watched;
    char buffer[4096];
    for (;;) {
        // Read answers that are due leave first; poll sleeps until the next one is.
        const qint64 now = nowNs();
        // Stays -1 while no read is owed, and ppoll then waits without a time limit.
        qint64 nextDue = -1;
        for (Link &link : m_links) {
            if (link.fd < 0 || link.readsOwed == 0)
                continue;
            if (link.dueAt <= now) {
                writeAll(link.fd,
                         ZelFrameWriter::frame("CMD;GET138:" + QByteArray::number(replyStampNow())
                                              + ";"));
                // One slot pays one read; further owed reads wait for later slots.
                if (--link.readsOwed == 0)
                    continue;
                link.dueAt = nextSlot(link, now);
            }
            if (nextDue < 0 || link.dueAt < nextDue)
                nextDue = link.dueAt;
        }
        timespec wait{};
        if (nextDue >= 0) {
            // The clock is read again because the writes above took time. A slot already past
            // gives a zero wait.
            const qint64 ns = qMax<qint64>(0, nextDue - nowNs());
            wait.tv_sec = time_t(ns / 1000000000);
            wait.tv_nsec = long(ns % 1000000000);
        }

        watched.clear();
        // The order is fixed: wake pipe, listeners, links. The index arithmetic below depends on
        // it.
        watched.push_back({m_wake[0], POLLIN, 0});
        for (const int fd : m_listeners)
            watched.push_back({fd, POLLIN, 0});
        for (const Link &link : m_links)
            watched.push_back({link.fd, POLLIN, 0});
        if (::ppoll(watched.data(), watched.size(), nextDue >= 0 ? &wait : nullptr, nullptr) < 0
            && errno != EINTR)
            return;
        if (watched[0].revents)
            return;
        for (size_t i = 0; i < m_listeners.size(); ++i) {
            if (!(watched[1 + i].revents & POLLIN))
                continue;
            const int fd = ::accept4(m_listeners[i], nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
            Link link;
            link.fd = fd;
            link.machine = int(i);
            m_links.push_back(std::move(link));
        }
        const size_t first = 1 + m_listeners.size();
        // Bounded by watched, not m_links: links accepted just above were not polled in this
        // round.
        for (size_t i = 0; first + i < watched.size(); ++i) {
            if (!watched[first + i].revents)
                continue;
            Link &link = m_links[i];
            const ssize_t n = ::recv(link.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                // Closed by the host: the slot stays, ignored by poll, so indexes keep matching.
                ::close(link.fd);
                link.fd = -1;
                continue;
            }
            if (n < 0)
                continue;
            link.pending.append(buffer, int(n));
            take(link);
        }
    }
}

void FakeMachines::take(Link &link)
{
    QByteArray frame;
    while (link.reader.nextFrame(link.pending, frame)) {
        const QByteArray body = ZelFrameReader::body(frame);
        if (body == "CCMD;1010;") {
            writeAll(link.fd, ZelFrameWriter::frame("CCMD;1010,1;"));
        } else if (body == "CMD;GET138;") {
            // Only the first owed read sets the due time. Later ones raise the count, so they
            // cannot push back an answer already scheduled.
            if (link.readsOwed++ == 0)
                link.dueAt = nextSlot(link, nowNs());
        }
    }
    link.reader.discardRead(link.pending);
}
