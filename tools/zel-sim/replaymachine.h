// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "frame_p.h"
#include "joblimit.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>

class QTcpSocket;

namespace ZelSim {

// Plays the machine's side of a session recorded with "zelctl --record" (one JSON object per
// line: "dir" "to_machine" or "from_machine", "ms", "bytes" as Latin-1 text). It waits for
// the host's frames in the recorded order and answers each with the replies recorded after it,
// at their recorded spacing. Heartbeats are not part of the script: the host's come whenever
// its timer says, so each is answered at once with the heartbeat answer of the recording.
// A frame other than the one expected ends the link and is reported with both frames.
class ReplayMachine : public QObject
{
    Q_OBJECT
public:
    explicit ReplayMachine(QObject *parent = nullptr);

    // Reads a recording; false with a sentence in error when it is not one.
    bool load(const QString &path, QString *error);
    bool listenTcp(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 tcpPort() const;
    // Frames of the host the recording expects.
    int expectedFrames() const;

signals:
    // Every frame of the host arrived as recorded and every reply has gone out.
    void finished();
    void mismatch(const QString &text);
    void logLine(const QString &line);

private:
    struct Step
    {
        bool fromHost;
        qint64 ms;
        QByteArray bytes;
    };

    void onConnection();
    void onReadyRead();
    void onFrame(const QByteArray &frame);
    void reply(const QByteArray &bytes);
    void checkFinished();

    QList<Step> m_steps;
    int m_next = 0;
    int m_pendingReplies = 0;
    QByteArray m_heartbeatAnswer;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_buffer;
    ZelFrameReader m_reader{ZelTools::MaxJobFrameBytes};
    bool m_failed = false; // a frame differed: the link is closed
    bool m_done = false; // every recorded frame matched
};

// zel-sim --replay: plays path on port until the session ends; returns the exit code.
int runReplay(const QString &path, quint16 port);

} // namespace ZelSim
