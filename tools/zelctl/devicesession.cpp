// SPDX-License-Identifier: LGPL-3.0-or-later
#include "devicesession.h"

#include "console.h"
#include "exitcode.h"
#include "interruptwatcher.h"
#include "parametervalue.h"
#include "ptyrelay.h"
#include "tcprelay.h"

#include <ZelDevice/corvocloud.h>
#include <ZelDevice/zelcommoninterface.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QTcpSocket>

DeviceSession::DeviceSession(const Options &options, InterruptWatcher *interrupt, QObject *parent)
    : QObject(parent), m_options(options), m_interrupt(interrupt)
{
    if (m_interrupt)
        connect(m_interrupt, &InterruptWatcher::interrupted, this, &DeviceSession::changed);
}

DeviceSession::~DeviceSession()
{
    // The host owns the device objects it obtains; the root object stays with the plugin.
    delete m_device;
}

int DeviceSession::loadPlugin(QString *error)
{
    const QString path = m_options.plugin;
    if (!QFileInfo::exists(path)) {
        *error = QStringLiteral("no plugin at %1; build the project (scripts/build) or give "
                                "its path with --plugin PATH.")
                     .arg(path);
        return ExitCode::Plugin;
    }
    m_loader.setFileName(path);
    QObject *instance = m_loader.instance();
    if (!instance) {
        *error = QStringLiteral("cannot load the plugin %1: %2.").arg(path, m_loader.errorString());
        return ExitCode::Plugin;
    }
    m_root = qobject_cast<ZelDeviceInterface *>(instance);
    if (!m_root) {
        *error = QStringLiteral("%1 is a Qt plugin but not a Zel device plugin (no %2 "
                                "interface).")
                     .arg(path, QLatin1String(ZelDeviceInterface_iid));
        return ExitCode::Plugin;
    }
    m_device = m_root->initInstance();
    if (!m_device) {
        *error = QStringLiteral("the plugin %1 gave no device object.").arg(path);
        return ExitCode::Plugin;
    }
    connect(m_device, &ZelDeviceInterface::message, this, &DeviceSession::onMessage);
    return ExitCode::Ok;
}

ZelCommonInterface *DeviceSession::common() const
{
    return qobject_cast<ZelCommonInterface *>(m_device);
}

ZelDeviceProperty *DeviceSession::record(const QString &key) const
{
    return m_device ? m_device->property_ptr(key.toLatin1().constData()) : nullptr;
}

QStringList DeviceSession::keys() const
{
    QStringList result;
    const QList<QByteArray> names = m_device->dynamicPropertyNames();
    for (const QByteArray &name : names) {
        if (m_device->property_ptr(name.constData()))
            result.append(QString::fromLatin1(name));
    }
    return result;
}

int DeviceSession::open(QString *error)
{
    if (!m_options.usb.isEmpty())
        return openUsb(m_options.usb, error);

    // HOST, HOST:PORT, [IPv6]:PORT or a bare IPv6 address.
    QString host = m_options.tcp;
    QString portText;
    if (host.startsWith(QLatin1Char('['))) {
        const int close = host.indexOf(QLatin1Char(']'));
        portText = close > 0 && host.mid(close + 1).startsWith(QLatin1Char(':'))
            ? host.mid(close + 2)
            : QString();
        host = close > 0 ? host.mid(1, close - 1) : host;
    } else if (host.count(QLatin1Char(':')) == 1) {
        portText = host.section(QLatin1Char(':'), 1);
        host = host.section(QLatin1Char(':'), 0, 0);
    }
    quint16 port = 9100;
    if (!portText.isEmpty()) {
        bool ok = false;
        const uint value = portText.toUInt(&ok);
        if (!ok || value == 0 || value > 65535) {
            *error = QStringLiteral("\"%1\" is not a port number (1 to 65535).").arg(portText);
            return ExitCode::Usage;
        }
        port = quint16(value);
    }
    if (host.isEmpty()) {
        *error = QStringLiteral("--tcp needs a host name or address.");
        return ExitCode::Usage;
    }
    return openTcp(host, port, error);
}

void DeviceSession::watchRelay()
{
    connect(m_relay, &DeviceRelay::frameToDevice, this, &DeviceSession::onFrameFromMachine);
    connect(m_relay, &DeviceRelay::closed, this, [this](const QString &reason) {
        m_linkUp = false;
        m_linkLost = true;
        if (m_linkText.isEmpty())
            m_linkText = reason;
        emit changed();
    });
    if (m_options.trace) {
        connect(m_relay, &DeviceRelay::toMachine, this, [this](const QByteArray &block) {
            traceBlock(m_sentSplitter, QStringLiteral("->"), block);
        });
        connect(m_relay, &DeviceRelay::toDevice, this, [this](const QByteArray &block) {
            traceBlock(m_receivedSplitter, QStringLiteral("<-"), block);
        });
    }
}

int DeviceSession::openTcp(const QString &host, quint16 port, QString *error)
{
    auto *relay = new TcpRelay(this);
    m_relay = relay;
    QString failure;
    bool upstream = false;
    connect(relay, &TcpRelay::upstreamConnected, this, [&] {
        upstream = true;
        emit changed();
    });
    connect(relay, &TcpRelay::failed, this, [&](const QString &reason) {
        failure = reason;
        emit changed();
    });
    watchRelay();
    relay->connectUpstream(host, port);
    const QString where = QStringLiteral("%1:%2").arg(host).arg(port);
    const int waited = waitFor([&] { return upstream || !failure.isEmpty(); }, m_options.timeoutMs,
                               QStringLiteral("the connection to ") + where, error);
    if (waited != ExitCode::Ok)
        return waited;
    if (!failure.isEmpty()) {
        *error = QStringLiteral("cannot connect to %1: %2; check the address, the port and that "
                                "the cutter is switched on.")
                     .arg(where, failure);
        return ExitCode::Connection;
    }
    // The device object connects to the relay, which passes everything on to the machine.
    m_device->setIPAddress(QStringLiteral("127.0.0.1"));
    if (ZelDeviceProperty *portRecord = record(QStringLiteral("TCP_PORT")))
        portRecord->setValue(int(relay->listenPort()));
    if (!m_device->connectDevice()) {
        *error = QStringLiteral("the device object refused to connect.");
        return ExitCode::Connection;
    }
    // The device object's TCP socket is its Qt child. Connected after the device object's own
    // read slot, this one runs once the received bytes have been decoded into the records.
    if (QTcpSocket *socket = m_device->findChild<QTcpSocket *>())
        connect(socket, &QTcpSocket::readyRead, this, &DeviceSession::onArrival);
    return waitConnected(where, error);
}

int DeviceSession::openUsb(const QString &path, QString *error)
{
    auto *relay = new PtyRelay(this);
    m_relay = relay;
    const int opened = relay->open(path, error);
    if (opened != ExitCode::Ok)
        return opened;
    watchRelay();
    // The device object's transport decodes what it reads before the relay sees it caught
    // up, so an answer handed over is then taken into the records.
    connect(relay, &PtyRelay::deviceCaughtUp, this, &DeviceSession::onArrival);
    m_device->setUSBPath(relay->devicePath());
    if (!m_device->connectDevice()) {
        *error = QStringLiteral("the device object refused to connect.");
        return ExitCode::Connection;
    }
    return waitConnected(path, error);
}

int DeviceSession::waitConnected(const QString &what, QString *error)
{
    m_linkLost = false;
    m_linkText.clear();
    const int waited = waitFor([this] { return m_linkUp || m_linkLost; }, m_options.timeoutMs,
                               QStringLiteral("the connection to ") + what, error);
    if (waited != ExitCode::Ok)
        return waited;
    if (!m_linkUp) {
        *error = QStringLiteral("cannot connect to %1 (%2); check the address and that the "
                                "cutter is switched on.")
                     .arg(what, m_linkText);
        return ExitCode::Connection;
    }
    return ExitCode::Ok;
}

int DeviceSession::attachCloud(const QString &rest, const QString &ws, const QString &code,
                               QString *error)
{
    const QUrl restUrl(rest, QUrl::StrictMode);
    const QUrl wsUrl(ws, QUrl::StrictMode);
    if (!restUrl.isValid()
        || (restUrl.scheme() != QLatin1String("http")
            && restUrl.scheme() != QLatin1String("https"))) {
        *error = QStringLiteral("--cloud takes an http:// or https:// URL, not \"%1\".").arg(rest);
        return ExitCode::Usage;
    }
    if (!wsUrl.isValid()
        || (wsUrl.scheme() != QLatin1String("ws") && wsUrl.scheme() != QLatin1String("wss"))) {
        *error = QStringLiteral("--cloud-ws takes a ws:// or wss:// URL, not \"%1\".").arg(ws);
        return ExitCode::Usage;
    }
    m_cloud = new CorvoCloud(restUrl, wsUrl, this);
    const QString token = qEnvironmentVariable("ZEL_CLOUD_TOKEN");
    if (!token.isEmpty())
        m_cloud->setAccessToken(token);
    m_device->setCorvoCloud(m_cloud, code);
    if (ZelCommonInterface *c = common())
        c->connect_websocket();
    return ExitCode::Ok;
}

void DeviceSession::send(const QByteArray &frame)
{
    noteSent(frame);
    m_device->sendCMD(frame);
}

void DeviceSession::noteSent(const QByteArray &frame)
{
    if (frame.isEmpty())
        return;
    // The USB transport is handed the frame as text and puts that text's UTF-8 on the wire.
    m_handedOver
        += m_options.usb.isEmpty() ? frame.size() : QString::fromUtf8(frame).toUtf8().size();
}

int DeviceSession::flush(QString *error, bool interruptible)
{
    if (!m_relay)
        return ExitCode::Ok;
    return waitFor(
        [this] {
            return m_relay->forwardedToMachine() >= m_handedOver
                && m_relay->pendingToMachine() == 0;
        },
        m_options.timeoutMs, QStringLiteral("the frames to leave for the machine"), error,
        interruptible);
}

void DeviceSession::expect(ZelDeviceInterface::ZelDeviceCMDType type, int getCode, int setCode)
{
    m_expectType = type;
    m_expectGet = getCode;
    m_expectSet = setCode;
    m_expecting = true;
    m_matched = false;
    m_answered = false;
    m_answerStatus = 0;
}

int DeviceSession::read(const QString &key, QString *error)
{
    ZelDeviceProperty *rec = record(key);
    if (!rec)
        return ExitCode::Ok;
    const QByteArray frame = rec->get_cmd_bytes();
    if (frame.isEmpty()) {
        // A display group reads its members; anything else has nothing to ask.
        const QStringList members = ParameterValue::members(rec);
        for (const QString &member : members) {
            ZelDeviceProperty *m = rec->property_ptr(member.toLatin1().constData());
            if (!m || m->get_cmd_bytes().isEmpty())
                continue;
            const int result = read(member, error);
            if (result != ExitCode::Ok)
                return result;
        }
        return ExitCode::Ok;
    }
    expect(rec->cmd_type(), rec->get_cmd_int(), rec->set_cmd_int());
    send(frame);
    const int result = waitFor([this] { return m_answered; }, m_options.timeoutMs,
                               QStringLiteral("an answer to the read of ") + key, error);
    m_expecting = false;
    if (result == ExitCode::Ok && m_answerStatus != 0) {
        *error = QStringLiteral("the machine refused the read of %1 (status %2).")
                     .arg(key)
                     .arg(m_answerStatus);
        return ExitCode::MachineError;
    }
    return result;
}

int DeviceSession::write(const QString &key, QString *error)
{
    ZelDeviceProperty *rec = record(key);
    const QByteArray frame = rec ? rec->set_cmd_bytes() : QByteArray();
    if (frame.isEmpty()) {
        *error = QStringLiteral("%1 cannot be written to the machine.").arg(key);
        return ExitCode::Refused;
    }
    bool statusSeen = false;
    int status = 0;
    const QMetaObject::Connection c
        = connect(rec, &ZelDeviceProperty::retStatus, this, [&](int ret) {
              statusSeen = true;
              status = ret;
              emit changed();
          });
    expect(rec->cmd_type(), rec->get_cmd_int(), rec->set_cmd_int());
    send(frame);
    int result = waitFor([&] { return statusSeen || m_answered; }, m_options.timeoutMs,
                         QStringLiteral("the machine to take ") + key, error);
    disconnect(c);
    m_expecting = false;
    if (result != ExitCode::Ok)
        return result;
    if (!statusSeen)
        status = m_answerStatus;
    if (status != 0) {
        *error = QStringLiteral("the machine refused %1 (status %2).").arg(key).arg(status);
        return ExitCode::MachineError;
    }
    return ParameterValue::isReadable(rec) ? read(key, error) : ExitCode::Ok;
}

int DeviceSession::sendCommand(const QString &key, QString *error)
{
    ZelDeviceProperty *rec = record(key);
    const QByteArray frame = rec ? rec->set_cmd_bytes() : QByteArray();
    if (frame.isEmpty()) {
        *error = QStringLiteral("this plugin has no %1 command.").arg(key);
        return ExitCode::Failure;
    }
    send(frame);
    return flush(error);
}

int DeviceSession::waitFor(const std::function<bool()> &done, int timeoutMs, const QString &what,
                           QString *error, bool interruptible)
{
    auto interrupted = [&] { return interruptible && m_interrupt && m_interrupt->isInterrupted(); };
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto check = [&] {
        if (done() || m_linkLost || interrupted())
            loop.quit();
    };
    const QMetaObject::Connection c = connect(this, &DeviceSession::changed, &loop, check);
    if (!done() && !interrupted() && !m_linkLost) {
        timer.start(timeoutMs);
        // A condition that needs the event loop to make progress (a write leaving) is
        // checked again on every pass through this timer.
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, check);
        poll.start(20);
        check();
        if (!done() && !m_linkLost)
            loop.exec();
    }
    disconnect(c);
    if (done())
        return ExitCode::Ok;
    if (interrupted()) {
        *error = QStringLiteral("interrupted.");
        return ExitCode::Interrupted;
    }
    if (m_linkLost) {
        *error = QStringLiteral("the link to the machine dropped (%1) while waiting for %2.")
                     .arg(m_linkText, what);
        return ExitCode::Connection;
    }
    *error = QStringLiteral("timed out after %1 s waiting for %2; check that the cutter is "
                            "switched on and connected, or wait longer with --timeout SECONDS.")
                 .arg(timeoutMs / 1000.0)
                 .arg(what);
    return ExitCode::Timeout;
}

void DeviceSession::onMessage(ZelDeviceInterface::ZelDeviceMessage kind, const QString &text)
{
    switch (kind) {
    case ZelDeviceInterface::DevStatus:
        if (text == QLatin1String("TCP CONNECTED.") || text == QLatin1String("USB CONNECTED.")) {
            m_linkUp = true;
            m_linkLost = false;
            m_linkText.clear();
        } else if (text == QLatin1String("TCP DISCONNECTED.")
                   || text == QLatin1String("USB DISCONNECTED.")
                   || text == QLatin1String("USB ERROR.")
                   || text == QLatin1String("HEARTBEAT TIMEOUT 30S.")) {
            m_linkUp = false;
            m_linkLost = true;
            m_linkText = text;
        }
        break;
    case ZelDeviceInterface::DevTasK:
        emit taskReport(text);
        break;
    case ZelDeviceInterface::Qrcode:
        emit qrCode(text);
        break;
    }
    emit changed();
}

void DeviceSession::onFrameFromMachine(const QByteArray &frame)
{
    if (!m_expecting || m_matched)
        return;
    // Reply layout: STX length ";" type ";" items ";" ETX. CMD items are NAMEcode:value;
    // a CCMD item is a comma list: code, then a status or a value.
    const QList<QByteArray> pieces = frame.split(';');
    if (pieces.size() < 3)
        return;
    int code = -1;
    int status = 0;
    if (pieces.at(1) == "CMD" && m_expectType == ZelDeviceInterface::CMD) {
        QString name, value;
        ZelCommonInterface::decode_cmd(QString::fromLatin1(pieces.at(2)), name, code, value);
    } else if (pieces.at(1) == "CCMD" && m_expectType == ZelDeviceInterface::CCMD) {
        const QList<QByteArray> fields = pieces.at(2).split(',');
        code = fields.at(0).toInt();
        if (fields.size() >= 3 || (fields.size() == 2 && code != m_expectGet))
            status = fields.at(1).toInt();
    } else {
        return;
    }
    if (code <= 0 || (code != m_expectGet && code != m_expectSet))
        return;
    m_matched = true;
    m_answerStatus = status;
}

void DeviceSession::onArrival()
{
    if (m_expecting && m_matched) {
        m_answered = true;
        emit changed();
    }
}

void DeviceSession::traceBlock(TraceSplitter &splitter, const QString &direction,
                               const QByteArray &block)
{
    const QList<TraceSplitter::Piece> pieces = splitter.feed(block);
    for (const TraceSplitter::Piece &piece : pieces)
        Console::trace(direction, TraceSplitter::kindName(piece.kind),
                       TraceSplitter::visible(piece.bytes));
}
