// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtNetwork/QHostAddress>

namespace ZelSim {

// Misbehaviour a real machine or cable shows now and then; all off by default.
struct MachineFaults
{
    bool splitFrames = false; // write every outgoing frame in random small pieces
    bool garbage = false; // put junk bytes (no STX/ETX) between outgoing frames
    int silentAfterMs = -1; // stop answering this long after a link comes up (-1: never)
    int dropAfterFrames = -1; // close a link after it has received this many frames (-1: never)
    int writeStatus = 0; // status field of CCMD write answers (0 = success)
    bool keepValues = false; // answer writes as taken but keep the values held (CMD and CCMD)
    int replyDelayMs = 0; // delay before each answer
    QString jobName; // the name every job is reported under; empty: job1.plt, job2.plt, ...
};

// Text a hostile or broken machine might send in its names: terminal escapes, a bell, a line
// break that forges a line, a C1 control, a bidirectional override and argument markers.
// Never ETX, ";" or ",", which end a frame, an item or a field.
inline QString hostileText()
{
    return QStringLiteral("\x1b[2J\x1b[31mred\x07%1%2\r\nzelctl: done\u009b0m\u202e");
}

// The command family a machine speaks. Family 157 reads and writes most parameters with CMD
// commands; in family 437 almost every parameter is a CCMD with separate get and set codes,
// and the camera offset and the working area travel as one command per group.
enum class CommandFamily { Family157, Family437 };

// A Zel cutter speaking the device frame protocol over TCP and over a pseudo-terminal.
// It answers reads and writes, the heartbeat, machine information, runs copies + PLT jobs
// with task progress reports (code 66) over time, the task commands, jogs and QR jobs.
class MachineSimulator : public QObject
{
    Q_OBJECT
public:
    explicit MachineSimulator(QObject *parent = nullptr);
    ~MachineSimulator() override;

    // Listens for TCP links; port 0 picks a free port (see tcpPort()).
    bool listenTcp(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 tcpPort() const;
    // Opens a pseudo-terminal (raw mode) and returns the path of the end a host opens, or an
    // empty text on failure.
    QString openPty();
    // Drops every link (TCP connections are closed, the pty master is closed).
    void dropLinks();

    void setFaults(const MachineFaults &faults);
    // Family 157 unless set; setting it puts every value back to that family's defaults.
    void setCommandFamily(CommandFamily family);
    // A job reports progress every stepMs, reaching 100 % of a copy after steps reports.
    void setJobTiming(int stepMs, int steps);

    // The value the machine holds for a CMD code or a CCMD code. In family 437 a value
    // written under a set code is held under the get code that reads it back.
    QString cmdValue(int code) const;
    void setCmdValue(int code, const QString &value);
    QString ccmdValue(int code) const;
    void setCcmdValue(int code, const QString &value);
    // The six fields of the machine information answer (command 2): model, machine number,
    // PCB number, PCB version, firmware version, configuration number. Family 437 reads the
    // middle four with commands of their own (45, 47, 49, 51) and has no model or
    // configuration number.
    void setMachineInfo(const QStringList &fields);

    // Every complete frame received (STX through ETX), in order.
    QList<QByteArray> receivedFrames() const;
    void clearReceivedFrames();
    // Sends a frame with the given body ("CCMD;66,...;") to every link.
    void sendFrame(const QByteArray &body);
    // Sends raw bytes to every link.
    void sendRaw(const QByteArray &bytes);
    int linkCount() const;

signals:
    void frameReceived(const QByteArray &frame);
    void linkUp();
    void linkDown();
    void jobStarted(int copies, int pltBytes);
    void jobFinished();
    // One human-readable line per event, as the zel-sim program prints it.
    void logLine(const QString &line);

private:
    class Private;
    Private *d;
};

} // namespace ZelSim
