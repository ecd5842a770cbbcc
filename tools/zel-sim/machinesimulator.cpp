// SPDX-License-Identifier: LGPL-3.0-or-later
#include "machinesimulator.h"

#include "jobrunner.h"
#include "ptylink.h"
#include "tcplink.h"

#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <limits>

namespace ZelSim {

namespace {

// A host that records forever would grow without bound in a long run.
constexpr int maxRecordedFrames = 4096;
// Codes of the machine fit in 16 bits; anything else is a malformed command.
constexpr int maxCode = 0xFFFF;

// Command codes the machine acts on.
constexpr int taskCommandCode = 125; // value 2 stop, 0 pause, 1 resume
constexpr int jogXCode = 82;
constexpr int jogYCode = 83;
constexpr int setOriginCode = 87;
constexpr int backToOriginCode = 93;
constexpr int machineInfoCode = 2;
constexpr int qrReadCode = 11;
constexpr int qrCopiesCode = 54;
constexpr int qrFileCode = 55;
constexpr int heartbeatCode = 1010;
// Writes of these codes change a field of the machine information.
const QMap<int, int> infoFieldOfCode{{44, 1}, {46, 2}, {48, 3}};

const QMap<int, QString> defaultCmdValues{
    {1, "300"},    {2, "120"},    {3, "300"},   {4, "120"}, // holder speeds (mm/s) and pressures
    {24, "10000"}, {25, "10000"}, // scale 1.0
    {26, "300"},   {27, "1"}, // travel speed, balanced quality
    {28, "1260"},  {29, "2000"}, // working area in half millimetres
    {128, "1"},    {129, "0"}, // rotary knife in holder 1, drag knife in holder 2
    {133, "0"},    {134, "1"},    {135, "500"}, {136, "300"}, {137, "500"}, {138, "300"}, // feeder
};
const QMap<int, QString> defaultCcmdValues{
    {heartbeatCode, "2"},
    {qrCopiesCode, "1"},
    {qrFileCode, "KT9000-QR-0001"},
};
const QStringList defaultMachineInfo{"Zel-KT9000View", "KT9000-0001", "PCB-7A21", "2.1",
                                     "1.4.7",          "157"};

// A body as a person reads it: job text reduced to its size, control bytes made visible.
QString readable(const QByteArray &body)
{
    if (body.startsWith("PLT;") || body.startsWith("PPLT;") || body.startsWith("QR_PLT;")) {
        const int cut = body.indexOf(';');
        return QString::fromLatin1(body.left(cut))
            + QStringLiteral(" (%1 bytes)").arg(body.size() - cut - 1);
    }
    QString text = QString::fromUtf8(body.left(160));
    for (QChar &c : text) {
        if (c.unicode() < 0x20)
            c = QLatin1Char('.');
    }
    return body.size() > 160 ? text + QStringLiteral("...") : text;
}

// Splits "<code>:<value>" (an item of a CMD write).
bool splitItem(const QByteArray &item, int *code, QByteArray *value)
{
    const int colon = item.indexOf(':');
    bool ok = false;
    *code = item.left(colon).toInt(&ok);
    *value = item.mid(colon + 1);
    return colon > 0 && ok && *code >= 0 && *code <= maxCode;
}

} // namespace

class MachineSimulator::Private
{
public:
    explicit Private(MachineSimulator *q);

    void addLink(SimLink *link);
    void onFrame(SimLink *link, const QByteArray &frame);
    void onCmd(SimLink *link, const QByteArray &payload);
    void onCcmd(SimLink *link, const QByteArray &payload);
    void onJob(const QByteArray &type, const QByteArray &payload);
    void act(int code, int value);
    void reply(SimLink *link, const QByteArray &body);
    void broadcast(const QByteArray &body);
    void log(const QString &line) { emit q->logLine(line); }

    MachineSimulator *q;
    MachineFaults faults;
    QTcpServer server;
    QList<SimLink *> links;
    int tcpLinks = 0;
    int ptyLinks = 0;
    QMap<int, QString> cmd = defaultCmdValues;
    QMap<int, QString> ccmd = defaultCcmdValues;
    QStringList info = defaultMachineInfo;
    QList<QByteArray> received;
    JobRunner job;
    QTimer qrJob;
    int stepMs = 200;
    int steps = 10;
    int copies = 1; // set by the copies command, used by the next job
    int jobs = 0;
};

MachineSimulator::Private::Private(MachineSimulator *q) : q(q)
{
    job.setTiming(stepMs, steps);
    QObject::connect(&job, &JobRunner::report, q,
                     [this](const QByteArray &body) { broadcast(body); });
    QObject::connect(&job, &JobRunner::finished, q, [this](bool completed) {
        log(completed ? QStringLiteral("job done") : QStringLiteral("job stopped"));
        emit this->q->jobFinished();
    });
    qrJob.setSingleShot(true);
    QObject::connect(&qrJob, &QTimer::timeout, q, [this] {
        log(QStringLiteral("QR job done"));
        broadcast("CCMD;55," + ccmd.value(qrFileCode).toUtf8() + ';');
        emit this->q->jobFinished();
    });
    QObject::connect(&server, &QTcpServer::newConnection, q, [this] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            const QString name = QStringLiteral("tcp#%1").arg(++tcpLinks);
            log(QStringLiteral("%1 up from %2:%3")
                    .arg(name, socket->peerAddress().toString())
                    .arg(socket->peerPort()));
            addLink(new TcpLink(socket, name, &faults, this->q));
        }
    });
}

void MachineSimulator::Private::addLink(SimLink *link)
{
    links << link;
    QObject::connect(link, &SimLink::logLine, q, &MachineSimulator::logLine);
    QObject::connect(link, &SimLink::frameReceived, q,
                     [this](SimLink *from, const QByteArray &frame) { onFrame(from, frame); });
    QObject::connect(link, &SimLink::closed, q, [this](SimLink *gone) {
        links.removeAll(gone);
        log(gone->name() + QStringLiteral(" down"));
        gone->deleteLater();
        emit q->linkDown();
    });
    emit q->linkUp();
}

// A frame is STX, the length digits, ";", the frame type, ";", the payload and ETX.
void MachineSimulator::Private::onFrame(SimLink *link, const QByteArray &frame)
{
    received << frame;
    if (received.size() > maxRecordedFrames)
        received.removeFirst();
    const QByteArray inner = frame.mid(1, frame.size() - 2);
    const int lengthEnd = inner.indexOf(';');
    const QByteArray body = inner.mid(lengthEnd + 1);
    log(link->name() + QStringLiteral(" rx ") + readable(body));

    const int typeEnd = body.indexOf(';');
    const QByteArray type = body.left(typeEnd);
    const QByteArray payload = body.mid(typeEnd + 1);
    if (lengthEnd < 0 || typeEnd < 0)
        log(link->name() + QStringLiteral(" malformed frame ignored"));
    else if (type == "CMD")
        onCmd(link, payload);
    else if (type == "CCMD")
        onCcmd(link, payload);
    else if (type == "PLT" || type == "PPLT" || type == "QR_PLT")
        onJob(type, payload);
    else
        log(link->name() + QStringLiteral(" unknown frame type ignored"));
    emit q->frameReceived(frame);
}

// CMD payloads are ";"-terminated items; the first carries the command word:
//   GET<c>;<c+1>;...           answered CMD;GET<c>:<v>;<c+1>:<v>;...
//   SET<c>:<v>;<c+1>:<v>;...   stored and echoed
//   NUM:<copies>;              the copies of the next job, not answered
void MachineSimulator::Private::onCmd(SimLink *link, const QByteArray &payload)
{
    QList<QByteArray> items = payload.split(';');
    if (items.size() > 1 && items.last().isEmpty())
        items.removeLast();
    QByteArray &first = items.first();
    int nameLength = 0;
    while (nameLength < first.size() && first.at(nameLength) >= 'A' && first.at(nameLength) <= 'Z')
        ++nameLength;
    const QByteArray word = first.left(nameLength);
    first.remove(0, nameLength);

    if (word == "GET") {
        QByteArray answer = "CMD;GET";
        for (const QByteArray &item : qAsConst(items)) {
            bool ok = false;
            const int code = item.toInt(&ok);
            if (!ok || code < 0 || code > maxCode) {
                log(link->name() + QStringLiteral(" malformed read ignored"));
                return;
            }
            answer += QByteArray::number(code) + ':' + cmd.value(code, QStringLiteral("0")).toUtf8()
                + ';';
        }
        reply(link, answer);
    } else if (word == "SET") {
        QList<QPair<int, QByteArray>> writes;
        for (const QByteArray &item : qAsConst(items)) {
            int code = 0;
            QByteArray value;
            if (!splitItem(item, &code, &value)) {
                log(link->name() + QStringLiteral(" malformed write ignored"));
                return;
            }
            writes.append({code, value});
        }
        QByteArray answer = "CMD;SET";
        for (const auto &write : qAsConst(writes)) {
            cmd.insert(write.first, QString::fromUtf8(write.second));
            answer += QByteArray::number(write.first) + ':' + write.second + ';';
        }
        reply(link, answer);
        for (const auto &write : qAsConst(writes))
            act(write.first, write.second.toInt());
    } else if (word == "NUM" && items.size() == 1 && first.startsWith(':')) {
        bool ok = false;
        const int n = first.mid(1).toInt(&ok);
        if (!ok || n < 1) {
            log(link->name() + QStringLiteral(" copies must be a positive number, ignored"));
            return;
        }
        copies = n;
        log(QStringLiteral("next job: %1 copies").arg(n));
    } else {
        log(link->name() + QStringLiteral(" unknown command ignored"));
    }
}

// A CCMD payload is one comma list and ";". A lone code reads; the catalogue gives no
// read a parameter list, so a code with values is a write:
//   <c>;           answered CCMD;<c>,0,<value>;  (heartbeat: CCMD;1010,<value>;)
//   <c>,<values>;  stored, answered CCMD;<c>,<write status>;  (heartbeat, QR copies:
//                  CCMD;<c>,<value held>;)
void MachineSimulator::Private::onCcmd(SimLink *link, const QByteArray &payload)
{
    const QList<QByteArray> fields = payload.left(payload.indexOf(';')).split(',');
    bool ok = false;
    const int code = fields.first().toInt(&ok);
    if (!ok || code < 0 || code > maxCode) {
        log(link->name() + QStringLiteral(" malformed CCMD ignored"));
        return;
    }
    const QByteArray number = QByteArray::number(code);

    if (fields.size() == 1) {
        if (code == heartbeatCode)
            reply(link, "CCMD;1010," + ccmd.value(code).toUtf8() + ';');
        else if (code == machineInfoCode)
            reply(link, "CCMD;2,0," + info.join(',').toUtf8() + ';');
        else if (code == qrReadCode)
            reply(link, "CCMD;11," + ccmd.value(qrFileCode).toUtf8() + ';');
        else
            reply(link,
                  "CCMD;" + number + ",0," + ccmd.value(code, QStringLiteral("0")).toUtf8() + ';');
        return;
    }

    QList<QByteArray> values = fields.mid(1);
    const QString value = QString::fromUtf8(values.join(','));
    const bool accepted = faults.writeStatus == 0;
    if (accepted) {
        ccmd.insert(code, value);
        if (infoFieldOfCode.contains(code))
            info[infoFieldOfCode.value(code)] = value;
    }
    // Codes read and written alike (heartbeat, QR copies) answer a write with the value
    // held: a host takes the field after such a code as the value, so a bare status there
    // would set the heartbeat interval or the QR copy count to 0.
    if (code == heartbeatCode || code == qrCopiesCode)
        reply(link, "CCMD;" + number + ',' + ccmd.value(code).toUtf8() + ';');
    else
        reply(link, "CCMD;" + number + ',' + QByteArray::number(faults.writeStatus) + ';');

    if (accepted && code == qrCopiesCode) {
        const int n = qMax(1, value.toInt());
        const qint64 duration = qint64(n) * steps * stepMs;
        log(QStringLiteral("QR job started: %1 copies").arg(n));
        emit q->jobStarted(n, 0);
        qrJob.start(int(qMin<qint64>(duration, std::numeric_limits<int>::max())));
    }
}

void MachineSimulator::Private::onJob(const QByteArray &type, const QByteArray &payload)
{
    if (type == "QR_PLT") {
        log(QStringLiteral("QR job data taken (%1 bytes)").arg(payload.size()));
        return;
    }
    if (payload.isEmpty()) {
        log(QStringLiteral("empty job ignored"));
        return;
    }
    const QString fileName = QStringLiteral("job%1.plt").arg(++jobs);
    log(QStringLiteral("job %1 started: %2 copies, %3 bytes")
            .arg(fileName)
            .arg(copies)
            .arg(payload.size()));
    emit q->jobStarted(copies, payload.size());
    job.start(fileName, copies);
}

void MachineSimulator::Private::act(int code, int value)
{
    switch (code) {
    case taskCommandCode:
        if (value == 2) {
            if (qrJob.isActive()) {
                qrJob.stop();
                log(QStringLiteral("QR job stopped"));
                emit q->jobFinished();
            }
            job.stop();
        } else if (value == 0) {
            log(QStringLiteral("pause"));
            job.pause();
        } else if (value == 1) {
            log(QStringLiteral("resume"));
            job.resume();
        }
        break;
    case jogXCode:
    case jogYCode: {
        const QString axis = code == jogXCode ? QStringLiteral("X") : QStringLiteral("Y");
        // Bit 15 gives the direction, the low bits the step.
        const QString motion = value == 0 ? QStringLiteral("stop")
            : (value & 0x8000)            ? QStringLiteral("+")
                                          : QStringLiteral("-");
        log(QStringLiteral("jog %1 %2").arg(axis, motion));
        break;
    }
    case setOriginCode:
        log(QStringLiteral("origin set"));
        break;
    case backToOriginCode:
        log(QStringLiteral("back to origin"));
        break;
    default:
        break;
    }
}

void MachineSimulator::Private::reply(SimLink *link, const QByteArray &body)
{
    if (link->sendFrame(body, faults.replyDelayMs))
        log(link->name() + QStringLiteral(" tx ") + readable(body));
}

void MachineSimulator::Private::broadcast(const QByteArray &body)
{
    for (SimLink *link : qAsConst(links)) {
        if (link->sendFrame(body, 0))
            log(link->name() + QStringLiteral(" tx ") + readable(body));
    }
}

MachineSimulator::MachineSimulator(QObject *parent) : QObject(parent), d(new Private(this))
{ }

MachineSimulator::~MachineSimulator()
{
    for (SimLink *link : qAsConst(d->links)) {
        link->disconnect(this);
        delete link;
    }
    delete d;
}

bool MachineSimulator::listenTcp(const QHostAddress &address, quint16 port)
{
    if (!d->server.listen(address, port)) {
        d->log(QStringLiteral("tcp cannot listen on %1:%2: %3")
                   .arg(address.toString())
                   .arg(port)
                   .arg(d->server.errorString()));
        return false;
    }
    d->log(QStringLiteral("tcp listening on %1:%2").arg(address.toString()).arg(tcpPort()));
    return true;
}

quint16 MachineSimulator::tcpPort() const
{
    return d->server.serverPort();
}

QString MachineSimulator::openPty()
{
    const QString name = QStringLiteral("pty#%1").arg(d->ptyLinks + 1);
    auto *link = new PtyLink(name, &d->faults, this);
    if (link->path().isEmpty()) {
        d->log(QStringLiteral("pty cannot open: ") + link->error());
        delete link;
        return QString();
    }
    ++d->ptyLinks;
    d->log(QStringLiteral("%1 up at %2").arg(name, link->path()));
    d->addLink(link);
    return link->path();
}

void MachineSimulator::dropLinks()
{
    const QList<SimLink *> links = d->links;
    for (SimLink *link : links)
        link->close();
}

void MachineSimulator::setFaults(const MachineFaults &faults)
{
    d->faults = faults;
}

void MachineSimulator::setJobTiming(int stepMs, int steps)
{
    d->stepMs = qMax(1, stepMs);
    d->steps = qMax(1, steps);
    d->job.setTiming(d->stepMs, d->steps);
}

QString MachineSimulator::cmdValue(int code) const
{
    return d->cmd.value(code, QStringLiteral("0"));
}

void MachineSimulator::setCmdValue(int code, const QString &value)
{
    d->cmd.insert(code, value);
}

QString MachineSimulator::ccmdValue(int code) const
{
    return d->ccmd.value(code, QStringLiteral("0"));
}

void MachineSimulator::setCcmdValue(int code, const QString &value)
{
    d->ccmd.insert(code, value);
}

void MachineSimulator::setMachineInfo(const QStringList &fields)
{
    for (int i = 0; i < d->info.size(); ++i)
        d->info[i] = fields.value(i);
}

QList<QByteArray> MachineSimulator::receivedFrames() const
{
    return d->received;
}

void MachineSimulator::clearReceivedFrames()
{
    d->received.clear();
}

void MachineSimulator::sendFrame(const QByteArray &body)
{
    d->broadcast(body);
}

void MachineSimulator::sendRaw(const QByteArray &bytes)
{
    for (SimLink *link : qAsConst(d->links))
        link->sendRaw(bytes);
}

int MachineSimulator::linkCount() const
{
    return d->links.size();
}

} // namespace ZelSim
