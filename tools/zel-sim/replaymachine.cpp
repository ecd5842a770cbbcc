// SPDX-License-Identifier: LGPL-3.0-or-later
#include "replaymachine.h"

#include "joblimit.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpSocket>

#include <algorithm>
#include <cstdio>

namespace ZelSim {

namespace {

// A recording of a service call is small; a huge file is not one.
constexpr qint64 MaxRecordingBytes = 256 * 1024 * 1024;

// The frame of a recorded chunk as the machine reads it: what came before is line noise.
QByteArray frameOf(const QByteArray &chunk)
{
    // A new reader for each call carries nothing over from another chunk. A chunk without a whole
    // frame comes back unchanged and is compared as it is.
    ZelFrameReader reader(ZelTools::MaxJobFrameBytes);
    QByteArray frame;
    return reader.nextFrame(chunk, frame) ? frame : chunk;
}

bool isHeartbeatQuery(const QByteArray &frame)
{
    return ZelFrameReader::body(frame) == "CCMD;1010;";
}

// The comma after the code marks the answer; the query has a semicolon there, so neither test
// accepts the other's frame.
bool isHeartbeatAnswer(const QByteArray &frame)
{
    return ZelFrameReader::body(frame).startsWith("CCMD;1010,");
}

// Makes frames readable in the mismatch report: byte 0x0a, for example, becomes <x0a>. The uchar
// casts keep a byte such as 0xe9 from counting as negative where char is signed.
QString visible(const QByteArray &bytes)
{
    QString text;
    for (const char c : bytes) {
        if (c == '\x02')
            text += QLatin1String("<STX>");
        else if (c == '\x03')
            text += QLatin1String("<ETX>");
        else if (uchar(c) < 0x20 || uchar(c) >= 0x7f)
            text += QStringLiteral("<x%1>").arg(uchar(c), 2, 16, QLatin1Char('0'));
        else
            text += QLatin1Char(c);
    }
    return text;
}

} // namespace

ReplayMachine::ReplayMachine(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ReplayMachine::onConnection);
}

// Steps are appended as lines are read, so a failure part way leaves the earlier ones in m_steps.
bool ReplayMachine::load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    if (file.size() > MaxRecordingBytes) {
        *error = QStringLiteral("%1 is too large for a recording").arg(path);
        return false;
    }
    int lineNumber = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        // Counted before the blank-line test, so the number in an error is the line's place in the
        // file.
        ++lineNumber;
        if (line.isEmpty())
            continue;
        // A line that is not a JSON object gives an empty object here, and the check on dir below
        // then rejects it.
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        const QString dir = entry.value(QLatin1String("dir")).toString();
        const QString bytes = entry.value(QLatin1String("bytes")).toString();
        // toLatin1 cannot represent characters above 0xff, so a line holding one is refused rather
        // than replayed with altered bytes.
        const bool latin1 = std::all_of(bytes.cbegin(), bytes.cend(),
                                        [](QChar c) { return c.unicode() <= 0xff; });
        if ((dir != QLatin1String("to_machine") && dir != QLatin1String("from_machine"))
            || !entry.value(QLatin1String("ms")).isDouble() || bytes.isEmpty() || !latin1) {
            *error
                = QStringLiteral("line %1 of %2 is not a recorded frame").arg(lineNumber).arg(path);
            return false;
        }
        const Step step{dir == QLatin1String("to_machine"),
                        qint64(entry.value(QLatin1String("ms")).toDouble()), bytes.toLatin1()};
        // Heartbeats of both directions are taken out here, so m_steps holds just the frames whose
        // order matters.
        const QByteArray frame = frameOf(step.bytes);
        if (step.fromHost && isHeartbeatQuery(frame))
            continue;
        if (!step.fromHost && isHeartbeatAnswer(frame)) {
            // The first recorded answer serves for the whole replay; later ones are dropped.
            if (m_heartbeatAnswer.isEmpty())
                m_heartbeatAnswer = frame;
            continue;
        }
        // The step keeps the whole chunk, noise included, so a reply goes out as it was recorded.
        m_steps.append(step);
    }
    return true;
}

bool ReplayMachine::listenTcp(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

quint16 ReplayMachine::tcpPort() const
{
    return m_server.serverPort();
}

int ReplayMachine::expectedFrames() const
{
    return int(
        std::count_if(m_steps.cbegin(), m_steps.cend(), [](const Step &s) { return s.fromHost; }));
}

void ReplayMachine::onConnection()
{
    QTcpSocket *socket = m_server.nextPendingConnection();
    if (m_socket || m_failed || m_done) {
        // One session is replayed, once.
        socket->close();
        socket->deleteLater();
        return;
    }
    m_socket = socket;
    connect(socket, &QTcpSocket::readyRead, this, &ReplayMachine::onReadyRead);
    // Deleting the socket clears the QPointer m_socket, which is why reply() and the read loop
    // test it.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    emit logLine(QStringLiteral("replay: host connected, %1 frames to come").arg(expectedFrames()));
    // What the machine said before the host's first frame.
    while (m_next < m_steps.size() && !m_steps.at(m_next).fromHost)
        reply(m_steps.at(m_next++).bytes);
    // A recording without host frames is finished here, as no frame will arrive to move it on.
    checkFinished();
}

void ReplayMachine::onReadyRead()
{
    m_buffer += m_socket->readAll();
    QByteArray frame;
    while (m_socket && m_reader.nextFrame(m_buffer, frame))
        onFrame(frame);
    m_reader.discardRead(m_buffer);
}

void ReplayMachine::onFrame(const QByteArray &frame)
{
    // After a mismatch the read loop may still hand over frames left in the buffer, because
    // abort() merely schedules the socket's deletion and m_socket can still be set.
    if (m_failed)
        return;
    // Tested before the script, so a heartbeat neither counts as a mismatch nor moves m_next.
    // Without a recorded answer the query gets no reply.
    if (isHeartbeatQuery(frame)) {
        if (!m_heartbeatAnswer.isEmpty())
            reply(m_heartbeatAnswer);
        return;
    }
    // m_next stands on a host step or at the end here, because onConnection and the loop below
    // move it past the machine's replies.
    if (m_next >= m_steps.size() || frameOf(m_steps.at(m_next).bytes) != frame) {
        // Set before the signal and the abort, so replies still waiting on timers are not written
        // and finished() cannot follow.
        m_failed = true;
        const QString expected = m_next < m_steps.size()
            ? visible(frameOf(m_steps.at(m_next).bytes))
            : QStringLiteral("nothing more");
        // The two frame texts go into one arg call, so a percent sign and digit inside the
        // expected text are not taken for a placeholder.
        emit mismatch(QStringLiteral("replay: frame %1 of the host differs: expected %2, got %3")
                          .arg(m_next + 1)
                          .arg(expected, visible(frame)));
        m_socket->abort();
        return;
    }
    // Delays are measured from this frame, not from the previous reply: with the frame at 1200 ms,
    // replies at 1250 and 1900 get timers of 50 and 700 ms.
    const qint64 at = m_steps.at(m_next++).ms;
    // The replies recorded after this frame, at their recorded distance from it.
    while (m_next < m_steps.size() && !m_steps.at(m_next).fromHost) {
        // m_next moves on when a reply is scheduled, not when it is sent, so the host's next frame
        // is accepted meanwhile. m_pendingReplies keeps the end from being reported too early.
        const Step &answer = m_steps.at(m_next++);
        ++m_pendingReplies;
        // Times that run backwards give no delay, and a gap of over a minute is cut to 60000 ms.
        QTimer::singleShot(int(qBound(qint64(0), answer.ms - at, qint64(60000))), this,
                           [this, bytes = answer.bytes] {
                               --m_pendingReplies;
                               reply(bytes);
                               checkFinished();
                           });
    }
    // Covers a last frame that has no replies; otherwise the last timer gets there.
    checkFinished();
}

void ReplayMachine::reply(const QByteArray &bytes)
{
    if (!m_socket || m_failed)
        return;
    m_socket->write(bytes);
    // Pushes the bytes out now, since after the last reply checkFinished can lead runReplay to
    // leave its event loop.
    m_socket->flush();
}

void ReplayMachine::checkFinished()
{
    // Reached from several places; m_done makes finished() fire once.
    if (!m_failed && !m_done && m_next >= m_steps.size() && m_pendingReplies == 0) {
        m_done = true;
        emit logLine(QStringLiteral("replay: every recorded frame matched"));
        emit finished();
    }
}

// Returns 2 for a recording that cannot be loaded, 1 for a port that cannot be opened or a
// mismatch, and 0 when the session matched.
int runReplay(const QString &path, quint16 port)
{
    ReplayMachine replay;
    QString error;
    if (!replay.load(path, &error)) {
        std::fprintf(stderr, "zel-sim: %s\n", qPrintable(error));
        return 2;
    }
    if (!replay.listenTcp(QHostAddress::LocalHost, port)) {
        std::fprintf(stderr, "zel-sim: cannot listen on port %u\n", unsigned(port));
        return 1;
    }
    std::printf("replay: %s on 127.0.0.1:%u\n", qPrintable(path), unsigned(replay.tcpPort()));
    std::fflush(stdout);
    // Connecting after listenTcp misses nothing, as hosts are taken in once exec() runs.
    QObject::connect(&replay, &ReplayMachine::logLine, [](const QString &line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    });
    QObject::connect(&replay, &ReplayMachine::mismatch, [](const QString &text) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        QCoreApplication::exit(1);
    });
    QObject::connect(&replay, &ReplayMachine::finished, [] { QCoreApplication::exit(0); });
    return QCoreApplication::exec();
}

} // namespace ZelSim
