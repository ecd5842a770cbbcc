// SPDX-License-Identifier: LGPL-3.0-or-later
#include "devicesession.h"

#include "cloudsetup.h"
#include "deviceaddress.h"
#include "exitcode.h"
#include "framerecorder.h"
#include "frametrace.h"
#include "interruptwatcher.h"
#include "ptyrelay.h"
#include "tcprelay.h"

#include <ZelDevice/zelcommoninterface.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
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
    // The plugin loads its translations from beside the executable.
    m_texts = new OptionTexts(
        QCoreApplication::applicationDirPath() + QStringLiteral("/translations"), this);
    m_device = m_plugin.createDevice(m_options.plugin, error);
    m_texts->stop();
    if (!m_device) {
        *error += QStringLiteral("; build the project (scripts/build) or give the plugin's path "
                                 "with --plugin PATH.");
        return ExitCode::Plugin;
    }
    connect(m_device, &ZelDeviceInterface::message, this, &DeviceSession::onMessage);
    return ExitCode::Ok;
}

QString DeviceSession::currentOptionText(const QString &text) const
{
    return m_texts ? m_texts->current(text) : QString();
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

    const DeviceAddress address = DeviceAddress::parseHost(m_options.tcp);
    if (!address.error.isEmpty()) {
        *error = QStringLiteral("--tcp %1: %2.").arg(m_options.tcp, address.error);
        return ExitCode::Usage;
    }
    return openTcp(address.target, quint16(address.port), error);
}

void DeviceSession::watchRelay()
{
    connect(m_relay, &DeviceRelay::frameToDevice, this,
            [this](const QByteArray &frame) { m_matcher.feed(frame); });
    connect(m_relay, &DeviceRelay::closed, this, [this](const QString &reason) {
        m_linkUp = false;
        m_linkLost = true;
        if (m_linkText.isEmpty())
            m_linkText = reason;
        emit changed();
    });
    if (m_options.trace)
        new FrameTrace(m_relay);
    if (!m_options.record.isEmpty())
        new FrameRecorder(m_relay, m_options.record);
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
                               bool insecure, QString *error)
{
    m_cloud = CloudSetup::attach(m_device, rest, ws, code, insecure, this, error);
    return m_cloud ? ExitCode::Ok : ExitCode::Usage;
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

void DeviceSession::expectAnswer(ZelDeviceProperty *record)
{
    m_matcher.expect(record->cmd_type(), record->get_cmd_int(), record->set_cmd_int());
    m_answered = false;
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
        // Qt's sockets set SIGPIPE to be ignored before they write; every pass takes it back.
        if (m_interrupt)
            m_interrupt->watch();
        if (done() || m_linkLost || interrupted())
            loop.quit();
    };
    const QMetaObject::Connection c = connect(this, &DeviceSession::changed, &loop, check);
    if (!done() && !interrupted() && !m_linkLost) {
        if (timeoutMs >= 0)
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
        *error = QStringLiteral("interrupted by %1.").arg(m_interrupt->signalName());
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

void DeviceSession::onArrival()
{
    if (m_matcher.isExpecting() && m_matcher.isMatched()) {
        m_answered = true;
        emit changed();
    }
}
