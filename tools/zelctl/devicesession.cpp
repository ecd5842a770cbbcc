// SPDX-License-Identifier: LGPL-3.0-or-later
#include "devicesession.h"

#include "cloudsetup.h"
#include "console.h"
#include "deviceaddress.h"
#include "devicenode.h"
#include "exitcode.h"
#include "framerecorder.h"
#include "frametrace.h"
#include "interruptwatcher.h"

#include <ZelDevice/zelcloudregistration.h>
#include <ZelDevice/zelcommoninterface.h>
#include <ZelDevice/zeldeviceclient.h>
#include <ZelDevice/zeldeviceproperty.h>
#include <ZelDevice/zeldevicereply.h>
#include <ZelDevice/zelframetap.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

// Drives one device object and turns what happens on the link, at the machine or at the keyboard
// into an ExitCode and an error text. loadPlugin() has to come first, because it makes the device
// object and the client that connecting, sending and attaching the cloud work on. The blocking
// calls end up in waitFor(), which runs a nested event loop and tests its condition again on
// changed() and on a short poll. Client states, plugin messages, task reports, registration steps
// and interrupts all raise changed(), while onLinkState() keeps the flags that let a wait end
// early.
DeviceSession::DeviceSession(const Options &options, InterruptWatcher *interrupt, QObject *parent)
    : QObject(parent), m_options(options), m_interrupt(interrupt)
{
    if (m_interrupt)
        connect(m_interrupt, &InterruptWatcher::interrupted, this, &DeviceSession::changed);
}

DeviceSession::~DeviceSession()
{
    // The host owns the device objects it obtains; the root object stays with the plugin.
    delete m_client;
    // The tap and the client are children of this object, but ~QObject would delete them after the
    // device object they were made on. Deleting them here keeps the order; a null pointer, as
    // after a failed loadPlugin(), is harmless.
    delete m_tap;
    delete m_device;
}

// Makes the device object, then the client on it, then the optional frame tap. Nothing is
// connected to a machine yet.
int DeviceSession::loadPlugin(QString *error)
{
    // The plugin loads its translations from beside the executable.
    m_texts = new OptionTexts(
        QCoreApplication::applicationDirPath() + QStringLiteral("/translations"), this);
    // m_texts exists before the plugin is loaded and is stopped straight after, so it covers just
    // this call; currentOptionText() reads from it later.
    m_device = m_plugin.createDevice(m_options.plugin, error);
    m_texts->stop();
    // The hint is appended, so the reason createDevice() gave stays in front.
    if (!m_device) {
        *error += QStringLiteral("; build the project (scripts/build) or give the plugin's path "
                                 "with --plugin PATH.");
        return ExitCode::Plugin;
    }
    connect(m_device, &ZelDeviceInterface::message, this, &DeviceSession::onMessage);
    m_client = new ZelDeviceClient(m_device, this);
    // waitReply() sets no limit of its own and relies on this time-out to finish a reply.
    m_client->setReplyTimeout(m_options.timeoutMs);
    connect(m_client, &ZelDeviceClient::stateChanged, this, &DeviceSession::onLinkState);
    // taskReport goes out before changed, so its listeners have taken in the report by the time a
    // waiter tests its condition.
    connect(m_client, &ZelDeviceClient::taskReported, this, [this](const QJsonObject &task) {
        emit taskReport(task);
        emit changed();
    });
    // Done before any connection is opened, so the tap is in place for the first frames.
    watchFrames();
    return ExitCode::Ok;
}

QString DeviceSession::currentOptionText(const QString &text) const
{
    return m_texts ? m_texts->current(text) : QString();
}

// Null when the plugin's object does not implement ZelCommonInterface, or before loadPlugin();
// callers have to test it.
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
        // Dynamic properties that have no ZelDeviceProperty behind them are not registry keys and
        // are left out.
        if (m_device->property_ptr(name.constData()))
            result.append(QString::fromLatin1(name));
    }
    return result;
}

int DeviceSession::open(QString *error)
{
    // --usb takes precedence when both addresses are set. A malformed --tcp address ends as a
    // usage error before any connection is tried.
    if (!m_options.usb.isEmpty())
        return openUsb(m_options.usb, error);

    const DeviceAddress address = DeviceAddress::parseHost(m_options.tcp);
    if (!address.error.isEmpty()) {
        *error = QStringLiteral("--tcp %1: %2.").arg(m_options.tcp, address.error);
        return ExitCode::Usage;
    }
    return openTcp(address.target, quint16(address.port), error);
}

void DeviceSession::watchFrames()
{
    // Without --trace and --record no tap is made, and m_tap stays null.
    if (!m_options.trace && m_options.record.isEmpty())
        return;
    m_tap = new ZelFrameTap(m_device, this);
    if (m_options.trace)
        new FrameTrace(m_tap);
    // The recorder makes itself a child of the tap, so deleting the tap in the destructor ends the
    // recording as well.
    if (!m_options.record.isEmpty())
        new FrameRecorder(m_tap, m_options.record);
}

int DeviceSession::openTcp(const QString &host, quint16 port, QString *error)
{
    const QString where = QStringLiteral("%1:%2").arg(host).arg(port);
    // A loss left over from an earlier link would end the coming wait at once. It is cleared
    // before connecting, because the attempt itself may already report a new state.
    m_linkLost = false;
    if (!m_client->connectToTcp(host, port)) {
        *error = QStringLiteral("cannot connect to %1: %2.").arg(where, m_client->errorString());
        return ExitCode::Connection;
    }
    return waitConnected(where, error);
}

int DeviceSession::openUsb(const QString &path, QString *error)
{
    // The path is the user's input: only a device node carries frames, anything else would be
    // written into.
    QString reason;
    // A missing or unreadable node counts as a connection error, since the cutter cannot be
    // reached. A path that is something else is refused input, and nothing has been written to it.
    switch (ToolPlatform::deviceNodeKind(path, &reason)) {
    case ToolPlatform::NodeKind::DeviceNode:
        break;
    case ToolPlatform::NodeKind::Missing:
        *error = QStringLiteral("there is no device node %1; check that the cutter is plugged in "
                                "and switched on (\"dmesg | tail\" names its node).")
                     .arg(path);
        return ExitCode::Connection;
    case ToolPlatform::NodeKind::Unreadable:
        *error = QStringLiteral("cannot open %1: %2.").arg(path, reason);
        return ExitCode::Connection;
    case ToolPlatform::NodeKind::NotDevice:
        *error = QStringLiteral("%1 is not a character device; --usb takes the cutter's device "
                                "node, such as /dev/usb/lp0 or /dev/ttyACM0.")
                     .arg(path);
        return ExitCode::Refused;
    }
    m_linkLost = false;
    if (!m_client->connectToUsb(path)) {
        *error = QStringLiteral("cannot connect to %1: %2.").arg(path, m_client->errorString());
        return ExitCode::Connection;
    }
    return waitConnected(path, error);
}

int DeviceSession::waitConnected(const QString &what, QString *error)
{
    const int waited = waitFor([this] { return m_linkUp; }, m_options.timeoutMs,
                               QStringLiteral("the connection to ") + what, error);
    // waitFor() words this as a dropped link, but here the link was still being made, so the text
    // is replaced. Time-outs and interrupts keep theirs.
    if (waited == ExitCode::Connection) {
        *error = QStringLiteral("cannot connect to %1: %2; check the address, the port and that "
                                "the cutter is switched on.")
                     .arg(what, m_linkText);
        return ExitCode::Connection;
    }
    return waited;
}

int DeviceSession::attachCloud(const QString &rest, const QString &ws, const QString &code,
                               bool insecure, QString *error)
{
    // Made first, so it sees the registration from its first request on.
    delete m_registration;
    // A second call replaces the registration of the first, so pointers taken from registration()
    // before it are no longer valid.
    m_registration = new ZelCloudRegistration(m_device, this);
    connect(m_registration, &ZelCloudRegistration::stateChanged, this,
            [this](ZelCloudRegistration::State state) {
                // A failed registration is reported as zelctl's error, with the reason the
                // plugin warned of.
                if (state == ZelCloudRegistration::FailedState
                    || state == ZelCloudRegistration::RetryingState)
                    Console::dropHeldWarnings(QStringLiteral("zel.cloud"));
                emit changed();
            });
    m_cloud = CloudSetup::attach(m_device, rest, ws, code, insecure, this, error);
    // Ok means the client was handed over, not that the device is registered: the caller follows
    // registration() for that, as the demo does.
    return m_cloud ? ExitCode::Ok : ExitCode::Usage;
}

void DeviceSession::send(const QByteArray &frame)
{
    m_device->sendCMD(frame);
}

QJsonObject DeviceSession::lastTask() const
{
    return m_client ? m_client->lastTaskReport() : QJsonObject();
}

int DeviceSession::waitReply(ZelDeviceReply *reply, const QString &what, QString *error,
                             bool interruptible)
{
    // Wakes the wait as soon as the reply finishes rather than at the next poll. A reply that is
    // finished already is caught by waitFor()'s first test.
    connect(reply, &ZelDeviceReply::finished, this, &DeviceSession::changed);
    // The reply times out by itself; the link's end and Ctrl-C end the wait sooner.
    const int waited = waitFor([reply] { return reply->isFinished(); }, -1, what, error,
                               interruptible);
    if (waited != ExitCode::Ok) {
        // The wait ended before the reply did, so the request is given up instead of staying open
        // with no one waiting for it.
        reply->abort();
        return waited;
    }
    // waitFor() puts a finished reply before a lost link, so a reply that failed with the link is
    // sorted here. A refusal by the machine gives MachineError; a request that is invalid or not
    // readable gives Refused.
    switch (reply->error()) {
    case ZelDeviceReply::NoError:
        return ExitCode::Ok;
    case ZelDeviceReply::TimeoutError:
        *error = QStringLiteral("timed out after %1 s waiting for %2; check that the cutter is "
                                "switched on and connected, or wait longer with --timeout "
                                "SECONDS.")
                     .arg(m_options.timeoutMs / 1000.0)
                     .arg(what);
        return ExitCode::Timeout;
    // The reply may fail before onLinkState() has stored a reason; the client's own text stands in
    // then.
    case ZelDeviceReply::LinkError:
        *error = QStringLiteral("the link to the machine dropped (%1) while waiting for %2.")
                     .arg(m_linkText.isEmpty() ? m_client->errorString() : m_linkText, what);
        return ExitCode::Connection;
    case ZelDeviceReply::RefusedError:
    case ZelDeviceReply::DifferentValueError:
        *error = reply->errorString() + QLatin1Char('.');
        return ExitCode::MachineError;
    case ZelDeviceReply::NotReadableError:
    case ZelDeviceReply::InvalidRequestError:
        *error = reply->errorString() + QLatin1Char('.');
        return ExitCode::Refused;
    // A reply aborted elsewhere has no exit code of its own and ends as a general failure.
    case ZelDeviceReply::AbortedError:
        break;
    }
    *error = reply->errorString() + QLatin1Char('.');
    return ExitCode::Failure;
}

// The outcomes are ranked: condition met, interrupted, link lost, timed out. done() is called many
// times, so it has to be cheap and bear repetition.
int DeviceSession::waitFor(const std::function<bool()> &done, int timeoutMs, const QString &what,
                           QString *error, bool interruptible)
{
    // With interruptible false, a Ctrl-C that was already pressed does not end the wait, so
    // closing steps can still get their answer.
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
    // Connected before the first test, so a change that comes between the test and the loop is not
    // missed.
    const QMetaObject::Connection c = connect(this, &DeviceSession::changed, &loop, check);
    if (!done() && !interrupted() && !m_linkLost) {
        // A time-out of 0 still gives the event loop a pass; a negative one starts no timer.
        if (timeoutMs >= 0)
            timer.start(timeoutMs);
        // A condition that needs the event loop to make progress (a write leaving) is
        // checked again on every pass through this timer.
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, check);
        poll.start(20);
        check();
        // A quit() before exec() has no effect, so the state is tested again after check(). An
        // interrupt that arrives just here is picked up by the poll, about 20 ms later.
        if (!done() && !m_linkLost)
            loop.exec();
    }
    disconnect(c);
    // Tested first, so a condition that came true together with a drop or the time-out still
    // counts as success.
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

bool DeviceSession::heardSinceConnected() const
{
    // The receive path stamps every chunk into "LAST_TIME" (and the link its start).
    ZelDeviceProperty *heard = record(QStringLiteral("LAST_TIME"));
    // Tests for a different time rather than a later one, so a clock that is set back does not
    // hide an answer. Without the record the result is false.
    return heard && heard->value().toDateTime() != m_heardAtConnect;
}

void DeviceSession::onMessage(ZelDeviceInterface::ZelDeviceMessage kind, const QString &text)
{
    // qrCode comes before changed, so its receivers have the code when a waiter tests its
    // condition.
    if (kind == ZelDeviceInterface::Qrcode)
        emit qrCode(text);
    emit changed();
}

void DeviceSession::onLinkState()
{
    switch (m_client->state()) {
    case ZelDeviceClient::ConnectedState:
        // The time is taken only when the link comes up. A repeated ConnectedState must not move
        // it, or heardSinceConnected() would forget what has already arrived.
        if (!m_linkUp) {
            ZelDeviceProperty *heard = record(QStringLiteral("LAST_TIME"));
            m_heardAtConnect = heard ? heard->value().toDateTime() : QDateTime();
        }
        m_linkUp = true;
        m_linkLost = false;
        m_linkText.clear();
        break;
    // A silent machine counts as a lost link, just like an error or a closed connection, and ends
    // any running wait.
    case ZelDeviceClient::SilentState:
    case ZelDeviceClient::ErrorState:
    case ZelDeviceClient::UnconnectedState:
        m_linkUp = false;
        m_linkLost = true;
        m_linkText = m_client->errorString();
        // What the plugin warned of the link is what the error zelctl reports tells.
        Console::dropHeldWarnings(QStringLiteral("zel.device"));
        break;
    // Connecting leaves both flags alone, so waitConnected() goes on waiting.
    case ZelDeviceClient::ConnectingState:
        break;
    }
    // Raised last, when the flags and the text are set, because waiters read them from within this
    // signal.
    emit changed();
}
