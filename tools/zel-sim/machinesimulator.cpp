// SPDX-License-Identifier: LGPL-3.0-or-later
#include "machinesimulator.h"

#include "commandinterpreter.h"
#include "frame_p.h"
#include "ptylink.h"
#include "tcplink.h"

#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace ZelSim {

namespace {

// A host that records forever would grow without bound in a long run.
constexpr int maxRecordedFrames = 4096;

// A body as a person reads it: job text reduced to its size, control bytes made visible.
QString readable(const QByteArray &body)
{
    // Job text can be large, so only its size is shown: "PLT;IN;PU;" has 10 bytes with the first
    // ";" at 3, which gives "PLT (6 bytes)".
    if (body.startsWith("PLT;") || body.startsWith("PPLT;") || body.startsWith("QR_PLT;")) {
        const int cut = body.indexOf(';');
        return QString::fromLatin1(body.left(cut))
            + QStringLiteral(" (%1 bytes)").arg(body.size() - cut - 1);
    }
    // The limit counts bytes, not characters, and is applied before decoding; the size test below
    // uses the same 160 to decide on the dots.
    QString text = QString::fromUtf8(body.left(160));
    for (QChar &c : text) {
        if (c.unicode() < 0x20)
            c = QLatin1Char('.');
    }
    return body.size() > 160 ? text + QStringLiteral("...") : text;
}

} // namespace

// Routes between the links and the interpreter. A link's frame goes to onFrame(), which records it
// and passes type and payload on; the answer returns through reply() to that link alone, while job
// reports go through broadcast() to every link.
class MachineSimulator::Private
{
public:
    explicit Private(MachineSimulator *q);

    void addLink(SimLink *link);
    void onFrame(SimLink *link, const QByteArray &frame);
    void reply(SimLink *link, const QByteArray &body);
    void broadcast(const QByteArray &body);
    void log(const QString &line) { emit q->logLine(line); }

    MachineSimulator *q;
    // The interpreter and each link get the address of this member, so setFaults() assigns into it
    // and it must outlive them all.
    MachineFaults faults;
    QTcpServer server;
    QList<SimLink *> links;
    // These two counters number the link names and never go down, so a name is not used again
    // after its link has closed. The open links are counted by the list.
    int tcpLinks = 0;
    int ptyLinks = 0;
    QList<QByteArray> received;
    CommandInterpreter machine{&faults};
};

MachineSimulator::Private::Private(MachineSimulator *q) : q(q)
{
    // Private is no QObject, so q serves as the context of the connections. Its QObject base is
    // already constructed when the initializer list creates Private.
    QObject::connect(&machine, &CommandInterpreter::broadcast, q,
                     [this](const QByteArray &body) { broadcast(body); });
    QObject::connect(&machine, &CommandInterpreter::jobStarted, q, &MachineSimulator::jobStarted);
    QObject::connect(&machine, &CommandInterpreter::jobFinished, q, &MachineSimulator::jobFinished);
    QObject::connect(&machine, &CommandInterpreter::logLine, q, &MachineSimulator::logLine);
    QObject::connect(&server, &QTcpServer::newConnection, q, [this] {
        // Takes all waiting connections, until nextPendingConnection() returns null.
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            const QString name = QStringLiteral("tcp#%1").arg(++tcpLinks);
            log(QStringLiteral("%1 up from %2:%3")
                    .arg(name, socket->peerAddress().toString())
                    .arg(socket->peerPort()));
            // Inside the lambda a plain q would name the constructor's parameter, which is not
            // captured; this->q is the member.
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
        // The link leaves the list before linkDown() is emitted, so a handler that asks
        // linkCount() gets the new number. It is still emitting closed here, hence deleteLater().
        links.removeAll(gone);
        log(gone->name() + QStringLiteral(" down"));
        gone->deleteLater();
        emit q->linkDown();
    });
    emit q->linkUp();
}

void MachineSimulator::Private::onFrame(SimLink *link, const QByteArray &frame)
{
    // Recorded before it is parsed, so a frame without a type is kept too. Past the limit the
    // oldest frame goes, one for each new one.
    received << frame;
    if (received.size() > maxRecordedFrames)
        received.removeFirst();
    // The body is the frame type, ";" and the payload.
    const QByteArray body = ZelFrameReader::body(frame);
    const int typeEnd = body.indexOf(';');
    if (typeEnd < 0) {
        // What came between STX and ETX, so a technician sees what the host sent.
        const QByteArray inner = frame.mid(1, frame.size() - 2);
        log(link->name() + QStringLiteral(" rx a frame without a type, ignored: ")
            + (inner.isEmpty() ? QStringLiteral("(empty)") : readable(inner)));
    } else {
        log(link->name() + QStringLiteral(" rx ") + readable(body));
        // For the body "CMD;GET138:300;" typeEnd is 3, so the type is "CMD" and the payload
        // "GET138:300;" with its closing ";".
        machine.interpret(link->name(), body.left(typeEnd), body.mid(typeEnd + 1),
                          [this, link](const QByteArray &answer) { reply(link, answer); });
    }
    // Emitted last and for frames without a type as well; by then the interpreter has already
    // handled the frame.
    emit q->frameReceived(frame);
}

void MachineSimulator::Private::reply(SimLink *link, const QByteArray &body)
{
    // The tx line appears only when sendFrame() returns true.
    if (link->sendFrame(body, faults.replyDelayMs))
        log(link->name() + QStringLiteral(" tx ") + readable(body));
}

void MachineSimulator::Private::broadcast(const QByteArray &body)
{
    for (SimLink *link : qAsConst(links)) {
        // The delay is 0, as replyDelayMs holds back answers only, not job reports.
        if (link->sendFrame(body, 0))
            log(link->name() + QStringLiteral(" tx ") + readable(body));
    }
}

MachineSimulator::MachineSimulator(QObject *parent) : QObject(parent), d(new Private(this))
{ }

MachineSimulator::~MachineSimulator()
{
    // The links go before d because they hold a pointer to its faults; left to the QObject parent,
    // they would be deleted after it. Each is disconnected first, so that a closed signal cannot
    // change the list during this loop.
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
    // Logs tcpPort() instead of the argument, so that port 0 shows the port really chosen.
    d->log(QStringLiteral("tcp listening on %1:%2").arg(address.toString()).arg(tcpPort()));
    return true;
}

quint16 MachineSimulator::tcpPort() const
{
    return d->server.serverPort();
}

QString MachineSimulator::openPty()
{
    // The counter is raised only once the terminal is open, so a failed attempt uses up no number.
    const QString name = QStringLiteral("pty#%1").arg(d->ptyLinks + 1);
    auto *link = new PtyLink(name, &d->faults, this);
    // An empty path marks the failure. The link was not added yet, so neither linkUp() nor
    // linkDown() is emitted for it.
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
    // Closing a link can run the closed handler, which removes it from d->links, so the loop needs
    // its own copy.
    const QList<SimLink *> links = d->links;
    for (SimLink *link : links)
        link->close();
}

void MachineSimulator::setFaults(const MachineFaults &faults)
{
    d->faults = faults;
}

void MachineSimulator::setCommandFamily(CommandFamily family)
{
    d->machine.setCommandFamily(family);
}

void MachineSimulator::setJobTiming(int stepMs, int steps)
{
    d->machine.setJobTiming(stepMs, steps);
}

QString MachineSimulator::cmdValue(int code) const
{
    return d->machine.cmdValue(code);
}

void MachineSimulator::setCmdValue(int code, const QString &value)
{
    d->machine.setCmdValue(code, value);
}

QString MachineSimulator::ccmdValue(int code) const
{
    return d->machine.ccmdValue(code);
}

void MachineSimulator::setCcmdValue(int code, const QString &value)
{
    d->machine.setCcmdValue(code, value);
}

void MachineSimulator::setMachineInfo(const QStringList &fields)
{
    d->machine.setMachineInfo(fields);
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
    // Goes the way of a job report: no reply delay, and a tx line for each link that takes it.
    d->broadcast(body);
}

void MachineSimulator::sendRaw(const QByteArray &bytes)
{
    // Unlike sendFrame(), this adds no frame around the bytes and logs nothing here.
    for (SimLink *link : qAsConst(d->links))
        link->sendRaw(bytes);
}

int MachineSimulator::linkCount() const
{
    return d->links.size();
}

} // namespace ZelSim
