// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QEventLoop>
#include <QtCore/QString>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// A machine that takes whatever arrives on 127.0.0.1 (or a pseudo-terminal) and counts it: a
// listening socket and one plain blocking reader thread per connection, so the sink costs the sending thread nothing
// and is the same for the driver and for the raw-socket baseline.
class LoopbackSink
{
public:
    LoopbackSink();
    ~LoopbackSink();
    Q_DISABLE_COPY(LoopbackSink)

    bool isListening() const { return m_listenFd >= 0; }
    // A pseudo-terminal (both ends raw) whose bytes the sink takes like a connection's: the
    // path of the end a USB device object opens, or empty on failure.
    QString openPty();
    quint16 port() const { return m_port; }
    qint64 received() const { return m_received.load(); }

    // Runs the calling thread's event loop (so its sockets write) until `total` bytes have
    // arrived over all connections; false on time-out.
    bool serveUntil(qint64 total, int timeoutMs);

private:
    void acceptLoop();
    void readLoop(int fd);

    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic<qint64> m_received {0};
    std::atomic<qint64> m_target;
    std::atomic<bool> m_notified {true};
    std::atomic<bool> m_stopping {false};
    QEventLoop m_loop;
    std::mutex m_lock;
    std::vector<int> m_connections;
    std::vector<int> m_ptyEnds; // the ends the device opens, kept open so the pty stays up
    std::vector<std::thread> m_readers;
    std::thread m_acceptor;
};
