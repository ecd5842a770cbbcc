// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zeldeviceclient_p.h"

#include "dispatchtrace_p.h"
#include <ZelDevice/zelcommoninterface.h>
#include <ZelDevice/zeldevicejob.h>
#include <ZelDevice/zeldeviceproperty.h>
#include <ZelDevice/zelreadreply.h>
#include <ZelDevice/zelwritereply.h>

#include <QtCore/QMetaObject>

// The client follows the link through the declared status texts and, where those do not tell
// causes apart (refused, time-out, stalled, a failed write all end in "... DISCONNECTED." or
// "HEARTBEAT TIMEOUT 30S."), through the fault the library reports just before or after them.

ZelDeviceClientPrivate::ZelDeviceClientPrivate(ZelDeviceClient *q, ZelDeviceInterface *device)
    : q(q)
    , device(device)
    , common(qobject_cast<ZelCommonInterface *>(device))
    , keyIndex(device ? ZelKeyIndex::of(device) : nullptr)
{
    // The cast gives null for a null device or one that is no ZelCommonInterface; such a client is
    // never attached and gets no frames or faults.
    if (common)
        ZelDeviceObservers::attach(common, this);
}

ZelDeviceClientPrivate::~ZelDeviceClientPrivate()
{
    // The destroyed() handler in ZelDeviceClient's constructor sets common to null, so a client
    // that outlives its device detaches from nothing.
    if (common)
        ZelDeviceObservers::detach(common, this);
}

void ZelDeviceClientPrivate::frameReceived(const QString &, const ZelDispatchTrace &trace)
{
    if (trace.taskReport) {
        // An empty report leaves the last one in place and is not passed on.
        if (trace.task.isEmpty())
            return;
        // Stored before the signal, so that a slot calling isMachineBusy() or lastTaskReport()
        // already sees this report.
        lastTask = trace.task;
        emit q->taskReported(trace.task);
        return;
    }
    if (trace.kind != ZelDeviceInterface::CMD && trace.kind != ZelDeviceInterface::CCMD)
        return;
    // One frame ends at most one wait: the first entry with the same kind and code, in the order
    // expect() added them. With two waits for the same command, the first answer goes to the older
    // one and the second answer to the younger.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const Expectation &e = *it;
        if (e.kind != trace.kind || e.code != trace.code)
            continue;
        ZelAnswer answer;
        answer.decoded = trace.decoded.contains(e.record);
        bool statusGiven = false;
        // There is no break: if the trace names the record more than once, the last status counts.
        for (const auto &status : trace.statuses) {
            if (status.first == e.record) {
                answer.status = status.second;
                statusGiven = true;
            }
        }
        // The status of the whole frame is used only when the frame neither decoded this record
        // nor gave a status for it.
        if (!answer.decoded && !statusGiven)
            answer.status = trace.status;
        // The handler is moved out and its entry erased before the call. The handler may call
        // expect() or forget(), which change the list, and the entry must not be matched again by
        // a later frame.
        const AnswerHandler handler = std::move(it->handler);
        expected.erase(it);
        // The handler may end a reply whose slot deletes the client: nothing after it.
        handler(answer);
        return;
    }
}

void ZelDeviceClientPrivate::linkFault(LinkFault f, const QString &reason)
{
    // Only notes the cause; the state moves when a status text reaches onMessage() or when
    // settleClose() runs. A fault reported between "TCP DISCONNECTED." and the queued
    // settleClose() therefore still explains the loss. A later fault replaces an earlier one that
    // was not used yet.
    faultPending = true;
    fault = f;
    faultReason = reason;
    if (closePending)
        return;
    // A fault that ends no link (an error after the link was already down) is kept for the next
    // status text.
}

// Registers a wait for the answer to the record's read command, or to its write command when read
// is false. The kind and code are copied now, and frameReceived() compares them with each incoming
// frame. The id returned is what forget() takes to give up the wait.
quint64 ZelDeviceClientPrivate::expect(ZelDeviceProperty *record, bool read, AnswerHandler handler)
{
    const quint64 id = nextId++;
    expected.push_back({id, record->cmd_type(),
                        read ? record->get_cmd_int() : record->set_cmd_int(), record,
                        std::move(handler)});
    return id;
}

void ZelDeviceClientPrivate::forget(quint64 id)
{
    const auto it = std::find_if(expected.begin(), expected.end(),
                                 [id](const Expectation &e) { return e.id == id; });
    // An id whose answer has already come is no longer in the list, and forgetting it does
    // nothing.
    if (it != expected.end())
        expected.erase(it);
}

void ZelDeviceClientPrivate::onMessage(ZelDeviceInterface::ZelDeviceMessage kind,
                                       const QString &text)
{
    if (kind != ZelDeviceInterface::DevStatus)
        return;
    if (text == QLatin1String("TCP CONNECTED.") || text == QLatin1String("USB CONNECTED.")) {
        // Clearing closePending also disarms a settleClose() still in the queue, so a link that is
        // back up before it runs is not reported as lost.
        faultPending = false;
        closePending = false;
        setState(ZelDeviceClient::ConnectedState);
    } else if (text == QLatin1String("TCP DISCONNECTED.")
               || text == QLatin1String("USB DISCONNECTED.")) {
        // True only while leaveLink() is inside disconnectLink(): a loss told during that call was
        // asked for and ends without an error. In ErrorState or UnconnectedState a further
        // disconnect text is ignored, so the cause already reported stays.
        if (disconnecting) {
            faultPending = false;
            setState(ZelDeviceClient::UnconnectedState);
        } else if (state != ZelDeviceClient::ErrorState && state != ZelDeviceClient::UnconnectedState
                   && !closePending) {
            closePending = true;
            // A USB link tells its faults before it goes down, so its loss is told in the pass
            // that brought it: a host writing in between cannot show the aftermath first. Qt
            // reports some socket errors after the state change: a TCP link's cause is settled
            // once this pass of the event loop is done.
            if (text.startsWith(QLatin1String("USB")))
                settleClose();
            else
                QMetaObject::invokeMethod(q, [this] { settleClose(); }, Qt::QueuedConnection);
        }
    } else if (text == QLatin1String("USB ERROR.")) {
        // This text is an error of its own, so a noted fault is dropped rather than blamed for a
        // later loss. A "USB DISCONNECTED." that follows finds ErrorState and changes nothing.
        faultPending = false;
        setState(ZelDeviceClient::ErrorState, ZelDeviceClient::UsbError,
                 QStringLiteral("the USB device %1 could not be opened or failed").arg(where));
    } else if (text == QLatin1String("HEARTBEAT TIMEOUT 30S.")) {
        // The same text stands for two conditions. With a StalledMachine fault noted, the machine
        // takes no bytes and the link counts as failed; without it, a connected link has only gone
        // quiet and becomes SilentState.
        if (faultPending && fault == StalledMachine) {
            faultPending = false;
            setState(ZelDeviceClient::ErrorState, ZelDeviceClient::StalledMachineError,
                     QStringLiteral("the machine at %1 took none of the bytes sent to it for "
                                    "over 30 s")
                         .arg(where));
        } else if (state == ZelDeviceClient::ConnectedState) {
            setState(ZelDeviceClient::SilentState, ZelDeviceClient::SilentMachineError,
                     QStringLiteral("the machine at %1 sent nothing for over 30 s").arg(where));
        }
    }
}

void ZelDeviceClientPrivate::settleClose()
{
    // The queued call can come too late: a new connection or leaveLink() has cleared the flag, and
    // the old loss must not be put on the new link.
    if (!closePending)
        return;
    closePending = false;
    // The answer when no fault was noted, and also for ConnectionClosed below.
    ZelDeviceClient::Error e = ZelDeviceClient::ConnectionClosedError;
    QString text = QStringLiteral("the machine at %1 closed the link").arg(where);
    if (faultPending) {
        faultPending = false;
        switch (fault) {
        case ConnectionRefused:
            e = ZelDeviceClient::ConnectionRefusedError;
            text = QStringLiteral("%1 refused the connection").arg(where);
            break;
        case HostNotFound:
            e = ZelDeviceClient::HostNotFoundError;
            text = QStringLiteral("the host of %1 was not found").arg(where);
            break;
        case ConnectTimeout:
            e = ZelDeviceClient::ConnectTimeoutError;
            text = QStringLiteral("%1 did not answer the connection attempt (%2)")
                       .arg(where, faultReason);
            break;
        case StalledMachine:
            e = ZelDeviceClient::StalledMachineError;
            text = QStringLiteral("the machine at %1 took none of the bytes sent to it for over "
                                  "30 s")
                       .arg(where);
            break;
        case WriteFailed:
            e = ZelDeviceClient::WriteError;
            text = QStringLiteral("cannot write to %1: %2").arg(where, faultReason);
            break;
        case ConnectionClosed:
            break;
        case OtherFault:
            // Only the sentence changes here; the error code stays ConnectionClosedError.
            text = QStringLiteral("the link to %1 failed: %2").arg(where, faultReason);
            break;
        }
    }
    setState(ZelDeviceClient::ErrorState, e, text);
}

// Stores the error and its sentence, then emits errorOccurred() and after it stateChanged(). While
// errorOccurred() runs, error() is already the new one but state() is still the old.
void ZelDeviceClientPrivate::setState(ZelDeviceClient::State s, ZelDeviceClient::Error e,
                                      const QString &text)
{
    const QPointer<ZelDeviceClient> alive(q);
    // The same error in the same state is not announced again, though its sentence is updated. The
    // same error after a new attempt is: the state was ConnectingState in between, so it differs
    // from ErrorState.
    const bool newError = e != ZelDeviceClient::NoError && (e != error || s != state);
    error = e;
    errorString = text;
    if (newError) {
        emit q->errorOccurred(e);
        if (!alive)
            return;
    }
    if (s == state)
        return;
    state = s;
    // Kept last, since a slot may delete the client.
    emit q->stateChanged(s);
}

void ZelDeviceClientPrivate::leaveLink()
{
    if (!common)
        return;
    // Cancels a settleClose() still in the queue, which would otherwise report the link being left
    // as an error.
    closePending = false;
    // Tells onMessage() that a disconnect text arriving during the next call is wanted.
    disconnecting = true;
    ZelDeviceObservers::disconnectLink(common);
    disconnecting = false;
    // A link that failed to open reports nothing when it is left: its status goes back by hand,
    // or the device object would refuse every later attempt.
    if (ZelDeviceProperty *status = device->property_ptr("STATUS")) {
        const int value = status->value().toInt();
        if (value == ZelDeviceInterface::Warning || value == ZelDeviceInterface::Error)
            status->setValue(int(ZelDeviceInterface::DisConnected));
    }
}

// Starts an attempt on the address already set in the device object; the address given here is
// only for the error sentences. The old fault is dropped so that it cannot explain this attempt's
// failure. ConnectingState is set before connectDevice(), so a status text arriving during that
// call is not overwritten. True means the attempt began, not that the link is up.
bool ZelDeviceClientPrivate::startConnecting(const QString &address)
{
    where = address;
    faultPending = false;
    setState(ZelDeviceClient::ConnectingState);
    if (!device->connectDevice()) {
        setState(ZelDeviceClient::ErrorState, ZelDeviceClient::NoAddressError,
                 QStringLiteral("the device object refused to connect to %1").arg(address));
        return false;
    }
    return true;
}

QString ZelDeviceClientPrivate::linkDownText() const
{
    // Only these two states have a sentence that explains why the link is of no use.
    if (state == ZelDeviceClient::ErrorState || state == ZelDeviceClient::SilentState)
        return QStringLiteral("the link is down: ") + errorString;
    return QStringLiteral("the link to the machine is not up");
}

ZelDeviceProperty *ZelDeviceClientPrivate::record(const QString &key) const
{
    return device ? device->property_ptr(key.toLatin1().constData()) : nullptr;
}

// The reference points into the index's table, which is cleared when the index is rebuilt after a
// registry change, so use or copy the entry before asking for another. Without an index every key
// counts as unknown.
const ZelKeyIndex::Entry &ZelDeviceClientPrivate::keyEntry(const QString &key) const
{
    return keyIndex ? keyIndex->entry(key) : ZelKeyIndex::unknown();
}

ZelDeviceClient::ZelDeviceClient(ZelDeviceInterface *device, QObject *parent)
    : QObject(parent), d(new ZelDeviceClientPrivate(this, device))
{
    // The signals' argument types, for queued connections and signal spies.
    static const bool registered = [] {
        qRegisterMetaType<ZelDeviceClient::State>();
        qRegisterMetaType<ZelDeviceClient::Error>();
        qRegisterMetaType<ZelDeviceReply::Error>();
        qRegisterMetaType<ZelWriteReply::Outcome>();
        qRegisterMetaType<ZelDeviceJob::State>();
        return true;
    }();
    Q_UNUSED(registered)
    if (!device)
        return;
    // With the client as context object, Qt drops the connection when the client is deleted.
    connect(device, &ZelDeviceInterface::message, this,
            [this](ZelDeviceInterface::ZelDeviceMessage kind, const QString &text) {
                d->onMessage(kind, text);
            });
    connect(device, &QObject::destroyed, this, [this] {
        // Pointer and waits go first, because a slot on the signals below may delete the client,
        // whose destructor would otherwise detach from the dying device. The waiting handlers are
        // dropped without being called.
        d->common = nullptr;
        d->expected.clear();
        d->setState(ErrorState, ConnectionClosedError,
                    QStringLiteral("the device object was deleted"));
    });
    // A device object whose link came up before the client was made.
    if (ZelDeviceProperty *status = device->property_ptr("STATUS")) {
        // Working, Idle and Pause all mean the link is up. The state is set directly, without a
        // signal, as nobody can be connected to this client yet.
        const int value = status->value().toInt();
        if (value == ZelDeviceInterface::Working || value == ZelDeviceInterface::Idle
            || value == ZelDeviceInterface::Pause)
            d->state = ConnectedState;
    }
}

// The children are looked up afresh on each turn, so a child whose deletion takes a sibling along
// leaves no stale pointer behind.
ZelDeviceClient::~ZelDeviceClient()
{
    // Replies and jobs are children that tell the private part they are going: they go first,
    // while it still exists.
    while (QObject *child = findChild<QObject *>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
}

ZelDeviceInterface *ZelDeviceClient::device() const
{
    return d->device;
}

ZelDeviceClient::State ZelDeviceClient::state() const
{
    return d->state;
}

ZelDeviceClient::Error ZelDeviceClient::error() const
{
    return d->error;
}

QString ZelDeviceClient::errorString() const
{
    return d->errorString;
}

bool ZelDeviceClient::connectToTcp(const QString &host, quint16 port)
{
    if (!d->device) {
        d->setState(ErrorState, NoAddressError, QStringLiteral("the device object is gone"));
        return false;
    }
    d->leaveLink();
    // The device object connects over USB whenever it knows a USB path.
    if (ZelDeviceProperty *usb = d->record(QStringLiteral("USB"))) {
        // An invalid QVariant removes a dynamic property, so the device object no longer holds a
        // USB path when startConnecting() runs; the change event also makes ZelKeyIndex drop its
        // answers. The record itself is deleted later, by the event loop.
        d->device->setProperty("USB", QVariant());
        usb->deleteLater();
    }
    if (ZelDeviceProperty *portRecord = d->record(QStringLiteral("TCP_PORT")))
        portRecord->setValue(int(port));
    d->device->setIPAddress(host);
    return d->startConnecting(host + QLatin1Char(':') + QString::number(port));
}

bool ZelDeviceClient::connectToUsb(const QString &path)
{
    if (!d->device) {
        d->setState(ErrorState, NoAddressError, QStringLiteral("the device object is gone"));
        return false;
    }
    // The old link is left while the device object still has its old address.
    d->leaveLink();
    d->device->setUSBPath(path);
    return d->startConnecting(path);
}

void ZelDeviceClient::disconnectFromDevice()
{
    d->leaveLink();
    // Needed when leaving the link brought no disconnect text; if one did, the state is already
    // UnconnectedState and no second signal is sent.
    d->setState(UnconnectedState);
}

int ZelDeviceClient::replyTimeout() const
{
    return d->replyTimeout;
}

void ZelDeviceClient::setReplyTimeout(int msec)
{
    d->replyTimeout = msec;
}

ZelDeviceClient::Readability ZelDeviceClient::readability(const QString &key) const
{
    return d->keyEntry(key).readability;
}

QStringList ZelDeviceClient::readersOf(const QString &key) const
{
    return d->keyEntry(key).readers;
}

QString ZelDeviceClient::writerOf(const QString &key) const
{
    return d->keyEntry(key).writer;
}

ZelReadReply *ZelDeviceClient::read(const QString &key)
{
    return read(QStringList{key});
}

ZelReadReply *ZelDeviceClient::read(const QStringList &keys)
{
    // The reply is a child of the client, so one still waiting when the client goes is deleted by
    // its destructor.
    auto *reply = new ZelReadReply(keys, this);
    d->startRead(reply);
    return reply;
}

ZelWriteReply *ZelDeviceClient::write(const QString &key, const QVariant &value)
{
    // A single value takes the path of a list with one pair, so both forms behave alike.
    return write(QList<QPair<QString, QVariant>>{{key, value}});
}

ZelWriteReply *ZelDeviceClient::write(const QList<QPair<QString, QVariant>> &values)
{
    QStringList keys;
    // The reply gets the keys in the order given, duplicates included; the values go to
    // startWrite() only.
    for (const auto &entry : values)
        keys.append(entry.first);
    auto *reply = new ZelWriteReply(keys, this);
    d->startWrite(reply, values);
    return reply;
}

ZelDeviceReply *ZelDeviceClient::sendCommand(const QString &key)
{
    auto *reply = new ZelDeviceReply(this);
    d->startCommand(reply, key);
    return reply;
}

ZelDeviceReply *ZelDeviceClient::move(int first, int second)
{
    auto *reply = new ZelDeviceReply(this);
    d->startMove(reply, first, second);
    return reply;
}

QJsonObject ZelDeviceClient::lastTaskReport() const
{
    return d->lastTask;
}

bool ZelDeviceClient::isMachineBusy() const
{
    // Judged from the last report alone: nothing is asked of the machine and the link's state is
    // not looked at. Without a report, or without "Status" in it, the number is 0.
    const int status = d->lastTask.value(QLatin1String("Status")).toInt();
    return status == ZelDeviceInterface::Working || status == ZelDeviceInterface::Pause;
}
