// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zeldeviceclient_p.h"

#include <ZelDevice/zeldevicedescriptor.h>
#include <ZelDevice/zeldeviceproperty.h>
#include <ZelDevice/zelreadreply.h>
#include <ZelDevice/zelwritereply.h>

#include <QtCore/QBasicTimer>
#include <QtCore/QTimerEvent>

#include <memory>

// One running request of a reply: the answers it waits for, its time-out, and the end of the
// link. It is a child of its reply, so a reply deleted early takes its expectations with it.
namespace {

// Carries out the client's reads, commands, jogs and writes, from the first check to the final
// signal of the reply. A start function turns down what it cannot serve through finishLater();
// otherwise it creates a RequestRun, which registers the expected answer before the frame goes
// out. Answers come back through the client to the handler given with the request, which asks for
// more or ends the run by succeed() or fail(). Both lead to finish(), which lets a reply end only
// once. A write also keeps a WriteRun, shared by its callbacks, that tracks the key in flight and
// gives the unsettled keys an outcome on failure.
class RequestRun : public QObject
{
public:
    using AnswerHandler = ZelDeviceClientPrivate::AnswerHandler;

    RequestRun(ZelDeviceClientPrivate *client, ZelDeviceReply *reply)
        : QObject(reply), m_client(client), m_reply(reply)
    {
        // Passing this as the context object drops the connection when the run is destroyed, so
        // the lambda cannot run on a dead object.
        connect(client->q, &ZelDeviceClient::stateChanged, this, [this](ZelDeviceClient::State s) {
            if (s != ZelDeviceClient::ConnectedState)
                fail(ZelDeviceReply::LinkError,
                     QStringLiteral("%1 while waiting for the answer to %2")
                         .arg(m_client->linkDownText(), m_waitingFor));
        });
    }
    // The expectations held by the client capture this run, so they must be gone before it is.
    ~RequestRun() override { forgetAll(); }

    // Sends the read (or write) command of record after expecting its answer; handler runs
    // once it came. what names the command in a time-out.
    void ask(ZelDeviceProperty *record, bool read, const QString &what, AnswerHandler handler)
    {
        send(read ? record->get_cmd_bytes() : record->set_cmd_bytes(), record, read, what,
             std::move(handler));
    }
    // The same with the command's frame built already.
    void send(const QByteArray &frame, ZelDeviceProperty *record, bool read, const QString &what,
              AnswerHandler handler)
    {
        // The order matters: an answer that arrives as soon as the frame is sent must already find
        // its expectation.
        expectAnswer(record, read, what, std::move(handler));
        m_client->device->sendCMD(frame);
    }

    // Expects the answer to the write command of record, which the device object sends itself.
    void await(ZelDeviceProperty *record, const QString &what, AnswerHandler handler)
    {
        // Call this before the device method that sends the frame, as startMove() does with
        // move().
        expectAnswer(record, false, what, std::move(handler));
    }

    void fail(ZelDeviceReply::Error error, const QString &text, int status = 0)
    {
        // Comes first so that no late answer or time-out enters the run while the failure is being
        // reported.
        forgetAll();
        if (m_reply->isFinished())
            return;
        if (m_beforeFailure) {
            // Its signals may reach a slot that deletes the reply, and this run with it, or
            // that aborts it: then it ran once already.
            const QPointer<ZelDeviceReply> alive(m_reply);
            // Moved to a local and cleared before the call, so it runs once and survives the
            // deletion of this run. If a slot aborts the reply meanwhile, the nested fail() finds
            // no callback and finishes the reply itself; the outer call then stops at the check
            // below.
            const std::function<void()> settle = std::move(m_beforeFailure);
            m_beforeFailure = nullptr;
            settle();
            // The pointer is tested first: once the reply is gone, this run and its members are
            // gone too.
            if (!alive || m_reply->isFinished())
                return;
        }
        ZelDeviceClientPrivate::finish(m_reply, error, text, status);
    }
    // Runs when the request fails, for any reason, before the reply ends.
    void beforeFailure(const std::function<void()> &settle) { m_beforeFailure = settle; }
    void succeed()
    {
        forgetAll();
        ZelDeviceClientPrivate::finish(m_reply, ZelDeviceReply::NoError);
    }
    // Answers still missing. An id is removed before its handler runs, so a handler that sees 0
    // here is handling the last one.
    int outstanding() const { return m_ids.size(); }

protected:
    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() != m_timer.timerId())
            return QObject::timerEvent(event);
        // The time-out is kept in milliseconds: 2500 is reported as 2.5 s.
        fail(ZelDeviceReply::TimeoutError,
             QStringLiteral("no answer from the machine within %1 s to %2")
                 .arg(m_client->replyTimeout / 1000.0)
                 .arg(m_waitingFor));
    }

private:
    void expectAnswer(ZelDeviceProperty *record, bool read, const QString &what,
                      AnswerHandler handler)
    {
        m_waitingFor = what;
        // Starting a running timer restarts it, so the time counts from the latest request. An
        // answer does not extend it: when several reads are asked together, all of them have to be
        // answered within one time-out.
        m_timer.start(m_client->replyTimeout, this);
        // The id is needed before expect() because the handler captures it. expect() is not handed
        // the id, so these two calls must stay together, with no other expectation registered
        // between them.
        const quint64 id = m_client->nextExpectationId();
        m_client->expect(record, read,
                         [this, handler = std::move(handler), id](const ZelAnswer &answer) {
                             // Struck off before the handler runs, so that outstanding() is right
                             // inside it and forgetAll() no longer names an answered expectation.
                             m_ids.removeAll(id);
                             // Must stay the last statement: the handler may end the reply, and a
                             // slot may then delete it together with this run.
                             handler(answer);
                         });
        m_ids.append(id);
    }

    void forgetAll()
    {
        m_timer.stop();
        for (const quint64 id : qAsConst(m_ids))
            m_client->forget(id);
        m_ids.clear();
    }

    ZelDeviceClientPrivate *m_client;
    ZelDeviceReply *m_reply;
    // One answer awaited at a time is timed.
    QBasicTimer m_timer;
    QList<quint64> m_ids;
    // Name of the latest request, for error texts. With several answers missing it names the one
    // asked last, not necessarily the one that is late.
    QString m_waitingFor;
    // Set by startWrite() alone; reads, commands and jogs leave it empty. succeed() never calls
    // it.
    std::function<void()> m_beforeFailure;
};

QString refusal(const QString &key, int status)
{
    return QStringLiteral("the machine refused %1 (status %2)").arg(key).arg(status);
}

} // namespace

// The common end of a reply. The first call wins and later ones do nothing, so a time-out and an
// abort cannot both report. The result fields are filled before a signal is emitted, so slots see
// the final state.
void ZelDeviceClientPrivate::finish(ZelDeviceReply *reply, ZelDeviceReply::Error error,
                                    const QString &text, int status)
{
    ZelDeviceReplyPrivate *r = reply->d.data();
    if (r->finished)
        return;
    r->finished = true;
    r->error = error;
    r->errorString = text;
    r->machineStatus = status;
    // The stored function holds a bare pointer to the run, which is deleted soon after.
    r->abort = nullptr;
    // The run is done; its expectations went with it.
    for (QObject *child : reply->children()) {
        // dynamic_cast, because RequestRun has no Q_OBJECT macro for qobject_cast to rely on.
        // Deletion is deferred since this is usually called from inside one of the run's own
        // methods.
        if (dynamic_cast<RequestRun *>(child))
            child->deleteLater();
    }
    // A slot on errorOccurred may delete the reply. If it survives, finished follows, so finished
    // is emitted after failures as well as successes.
    const QPointer<ZelDeviceReply> alive(reply);
    if (error != ZelDeviceReply::NoError) {
        emit reply->errorOccurred(error);
        if (!alive)
            return;
    }
    emit reply->finished();
}

// Ends the reply from the event loop, so the caller can receive it and connect to its signals
// first. With the reply as context the call is dropped if the reply is deleted before then, and
// finish() ignores it if the reply has ended by then.
void ZelDeviceClientPrivate::finishLater(ZelDeviceReply *reply, ZelDeviceReply::Error error,
                                         const QString &text)
{
    QMetaObject::invokeMethod(
        reply, [reply, error, text] { finish(reply, error, text); }, Qt::QueuedConnection);
}

// Checks all keys before sending anything, so one unreadable key fails the request as a whole.
// Readers are collected without duplicates: two keys that are both read through DEVICE_INFO cost
// one command.
void ZelDeviceClientPrivate::startRead(ZelReadReply *reply)
{
    QStringList readers;
    for (const QString &key : reply->keys()) {
        const ZelKeyIndex::Entry &entry = keyEntry(key);
        switch (entry.readability) {
        case ZelDeviceClient::UnknownKey:
            return finishLater(reply, ZelDeviceReply::InvalidRequestError,
                               QStringLiteral("the device object has no parameter %1").arg(key));
        case ZelDeviceClient::NeverAnswered:
            return finishLater(reply, ZelDeviceReply::NotReadableError,
                               QStringLiteral("%1 cannot be read: the machine's answers to its "
                                              "read are dropped by the protocol")
                                   .arg(key));
        case ZelDeviceClient::NoReadCommand:
            return finishLater(reply, ZelDeviceReply::NotReadableError,
                               QStringLiteral("nothing on the machine reads %1").arg(key));
        case ZelDeviceClient::Readable:
            break;
        }
        for (const QString &reader : entry.readers) {
            if (!readers.contains(reader))
                readers.append(reader);
        }
    }
    // Tested after the keys, so a bad key is reported as such even while the link is down.
    if (state != ZelDeviceClient::ConnectedState)
        return finishLater(reply, ZelDeviceReply::LinkError, linkDownText());

    auto *run = new RequestRun(this, reply);
    reply->d->abort = [run] { run->fail(ZelDeviceReply::AbortedError, QStringLiteral("aborted")); };
    // Runs after each decoded answer but acts only on the last one. The values are then taken from
    // the device's records, not from the answers.
    auto complete = [this, run, reply] {
        if (run->outstanding() > 0)
            return;
        for (const QString &key : reply->keys()) {
            ZelDeviceProperty *rec = record(key);
            if (!rec)
                continue;
            reply->m_values.insert(key, rec->value());
            // A key that names a group also delivers its members: a read of CAMERA_OFFSET adds
            // CAMERA_OFFSET_X and CAMERA_OFFSET_Y to the values.
            for (const ZelDeviceDescriptor::Member &member : ZelDeviceDescriptor::members(rec))
                reply->m_values.insert(member.key, member.record->value());
        }
        run->succeed();
    };
    for (const QString &reader : qAsConst(readers)) {
        ZelDeviceProperty *rec = record(reader);
        run->ask(rec, true, QStringLiteral("the read of ") + reader,
                 [run, reader, complete](const ZelAnswer &answer) {
                     // Without a value the whole read fails, even if other readers have answered.
                     // A non-zero status is reported as a refusal; status 0 means the answer came
                     // but held nothing usable.
                     if (!answer.decoded)
                         return run->fail(ZelDeviceReply::RefusedError,
                                          answer.status != 0
                                              ? refusal(QStringLiteral("the read of ") + reader,
                                                        answer.status)
                                              : QStringLiteral("the machine answered the read of "
                                                               "%1 without a value")
                                                    .arg(reader),
                                          answer.status);
                     complete();
                 });
    }
}

// Sends the write command of the record with the value it holds now, which is how presets work: in
// family 157, TASK_PAUSE and TASK_RESUME share code 125 and differ only in their values 0 and 1.
// Success rests on the answer's status alone; nothing is read back.
void ZelDeviceClientPrivate::startCommand(ZelDeviceReply *reply, const QString &key)
{
    ZelDeviceProperty *rec = record(key);
    const QByteArray frame = rec ? rec->set_cmd_bytes() : QByteArray();
    if (frame.isEmpty())
        return finishLater(reply, ZelDeviceReply::InvalidRequestError,
                           QStringLiteral("the device object has no %1 command").arg(key));
    if (state != ZelDeviceClient::ConnectedState)
        return finishLater(reply, ZelDeviceReply::LinkError, linkDownText());
    auto *run = new RequestRun(this, reply);
    reply->d->abort = [run] { run->fail(ZelDeviceReply::AbortedError, QStringLiteral("aborted")); };
    run->send(frame, rec, false, key, [run, key](const ZelAnswer &answer) {
        if (answer.status != 0)
            return run->fail(ZelDeviceReply::RefusedError, refusal(key, answer.status),
                             answer.status);
        run->succeed();
    });
}

void ZelDeviceClientPrivate::startMove(ZelDeviceReply *reply, int first, int second)
{
    // move() jogs both axes, y first; each answers its own command.
    QList<ZelDeviceProperty *> axes;
    // Same order as move() sends them, so the expectations line up with the frames.
    for (const char *key : {"MOVE_Y", "MOVE_X"}) {
        if (ZelDeviceProperty *rec = device ? device->property_ptr(key) : nullptr)
            axes.append(rec);
    }
    if (axes.isEmpty())
        return finishLater(reply, ZelDeviceReply::InvalidRequestError,
                           QStringLiteral("the device object has no jog commands"));
    if (state != ZelDeviceClient::ConnectedState)
        return finishLater(reply, ZelDeviceReply::LinkError, linkDownText());
    auto *run = new RequestRun(this, reply);
    reply->d->abort = [run] { run->fail(ZelDeviceReply::AbortedError, QStringLiteral("aborted")); };
    for (ZelDeviceProperty *axis : qAsConst(axes)) {
        run->await(axis, QStringLiteral("the jog"), [run](const ZelAnswer &answer) {
            if (answer.status != 0)
                return run->fail(ZelDeviceReply::RefusedError,
                                 refusal(QStringLiteral("the jog"), answer.status), answer.status);
            // Success needs an answer from each registered axis, while a single refusal ends the
            // run and drops the other expectation.
            if (run->outstanding() == 0)
                run->succeed();
        });
    }
    // Only now are the frames sent, with the expectations for both axes in place.
    device->move(first, second);
}

namespace {

// The keys of a write, one after the other: write, wait for the machine to take it, read it
// back where it can be read.
class WriteRun
{
public:
    // Where the key in flight is: its group read first, its write sent, its read-back asked.
    enum Stage { ReadingGroup, Writing, ReadingBack };

    ZelDeviceClientPrivate *client;
    ZelWriteReply *reply;
    RequestRun *run;
    QList<QPair<QString, QVariant>> values;
    // Index of the key to start next; the key in flight is at next - 1, and 0 means none has
    // started.
    int next = 0;
    Stage stage = ReadingGroup;

    void settle(const QString &key, ZelWriteReply::Outcome outcome, const QVariant &held = {},
                int status = 0)
    {
        ZelDeviceClientPrivate::settle(reply, key, outcome, held, status);
    }

    // The write ended early: the key in flight may have reached the machine once its write
    // was sent; the keys after it were never sent.
    void settleTheRest()
    {
        if (next > 0) {
            const QString key = values.at(next - 1).first;
            // A key that was refused or read back differently is settled just before fail() and
            // keeps that outcome. Example with three keys and a time-out during the second write:
            // next is 2, the first key stays as it is, the second becomes Unconfirmed and the
            // third NotAttempted.
            if (reply->outcome(key) == ZelWriteReply::Pending)
                settle(key,
                       stage == ReadingGroup ? ZelWriteReply::NotAttempted
                                             : ZelWriteReply::Unconfirmed);
        }
        for (int i = next; i < values.size(); ++i)
            settle(values.at(i).first, ZelWriteReply::NotAttempted);
    }
};

} // namespace

// Tests all values before the first write, so an invalid one cannot leave the machine half
// changed. After that the keys go strictly in the given order, and the first failure stops the
// rest.
void ZelDeviceClientPrivate::startWrite(ZelWriteReply *reply,
                                        const QList<QPair<QString, QVariant>> &values)
{
    for (const auto &entry : values) {
        const QString problem = q->writeProblem(entry.first, entry.second);
        if (!problem.isEmpty()) {
            // Set directly rather than through settle(), which would emit keyFinished before the
            // caller has the reply.
            for (const QString &key : reply->keys())
                reply->m_entries[key].outcome = ZelWriteReply::NotAttempted;
            return finishLater(reply, ZelDeviceReply::InvalidRequestError, problem);
        }
    }
    if (state != ZelDeviceClient::ConnectedState) {
        for (const QString &key : reply->keys())
            reply->m_entries[key].outcome = ZelWriteReply::NotAttempted;
        return finishLater(reply, ZelDeviceReply::LinkError, linkDownText());
    }

    auto *run = new RequestRun(this, reply);
    auto write = std::make_shared<WriteRun>(WriteRun{this, reply, run, values});
    // A time-out, the link's end, an abort or the machine's answer: every key gets its outcome.
    run->beforeFailure([write] { write->settleTheRest(); });
    reply->d->abort = [run] { run->fail(ZelDeviceReply::AbortedError, QStringLiteral("aborted")); };
    // Shared, because the answer callbacks call the step again long after this function has
    // returned.
    auto step = std::make_shared<std::function<void()>>();
    *step = [this, write, step] {
        if (write->next >= write->values.size())
            return write->run->succeed();
        const QString key = write->values.at(write->next).first;
        ZelDeviceProperty *rec = record(key);
        // The record whose write command carries the key: the key's own record or that of its
        // group.
        ZelDeviceProperty *writer = record(q->writerOf(key));
        // Advanced before anything is sent, because settleTheRest() looks for the key in flight at
        // next - 1.
        ++write->next;
        write->stage = WriteRun::ReadingGroup;
        const QVariant value = write->values.at(write->next - 1).second;
        auto send = [this, write, step, key, rec, writer, value] {
            write->stage = WriteRun::Writing;
            // Has to follow the group's read, whose answer refreshes the members and would
            // overwrite the new value. It also has to precede ask(), which builds the frame from
            // the records.
            rec->setValue(value);
            // The wire carries the value's text, so texts are compared.
            const QString written = rec->value().toString();
            write->run->ask(
                writer, false, key,
                [this, write, step, key, rec, written](const ZelAnswer &answer) {
                    if (answer.status != 0) {
                        write->settle(key, ZelWriteReply::Refused, QVariant(), answer.status);
                        return write->run->fail(ZelDeviceReply::RefusedError,
                                                refusal(key, answer.status), answer.status);
                    }
                    const QStringList readers = q->readersOf(key);
                    // A key without a reader counts as written once the machine accepts it, and
                    // the run goes on to the next key.
                    if (readers.isEmpty()) {
                        write->settle(key, ZelWriteReply::NotVerifiable);
                        return (*step)();
                    }
                    // Read back through every reader of the key; the last answer settles it.
                    write->stage = WriteRun::ReadingBack;
                    // Shared by the read-back handlers. With two readers it starts at 2: the first
                    // answer lowers it to 1 and returns, the second reaches 0 and compares.
                    auto left = std::make_shared<int>(readers.size());
                    for (const QString &reader : readers) {
                        write->run->ask(
                            record(reader), true, QStringLiteral("the read-back of ") + key,
                            [write, step, key, rec, written, left](const ZelAnswer &a) {
                                if (!a.decoded)
                                    return write->run->fail(
                                        ZelDeviceReply::RefusedError,
                                        QStringLiteral("the machine answered the read-back "
                                                       "of %1 without a value")
                                            .arg(key),
                                        a.status);
                                if (--*left > 0)
                                    return;
                                // A number 27 and a text "27" are equal here, whatever type the
                                // decoder stored. A difference ends the run with status 0, as the
                                // machine refused nothing.
                                if (rec->value().toString() != written) {
                                    write->settle(key, ZelWriteReply::Different, rec->value());
                                    return write->run->fail(
                                        ZelDeviceReply::DifferentValueError,
                                        QStringLiteral("the machine holds %1=%2 after the "
                                                       "write of %3")
                                            .arg(key, rec->value().toString(), written),
                                        0);
                                }
                                write->settle(key, ZelWriteReply::Verified, rec->value());
                                (*step)();
                            });
                    }
                });
        };
        // A key with its own write command affects no other value, so no read is needed first.
        if (writer == rec)
            return send();
        // The group's write carries every member: the others go out as the machine holds them.
        write->run->ask(writer, true, QStringLiteral("the read of ") + q->writerOf(key),
                        [write, key, send](const ZelAnswer &answer) {
                            // Writing WORKAREA_X in family 437 first reads WORKAREA with code 63,
                            // then sends code 22 with the new x and the y just read. If that read
                            // fails, nothing has been written and the key ends as NotAttempted.
                            if (!answer.decoded)
                                return write->run->fail(
                                    ZelDeviceReply::RefusedError,
                                    QStringLiteral("the machine answered the read of "
                                                   "%1's group without a value")
                                        .arg(key),
                                    answer.status);
                            send();
                        });
    };
    // The step function holds itself through the run's lifetime only.
    QObject::connect(run, &QObject::destroyed, [step] { *step = nullptr; });
    (*step)();
}

// Stores the outcome before emitting, so a slot that queries the reply sees it. Nothing follows
// the signal because a slot may delete the reply.
void ZelDeviceClientPrivate::settle(ZelWriteReply *reply, const QString &key,
                                    ZelWriteReply::Outcome outcome, const QVariant &held,
                                    int status)
{
    ZelWriteReply::Entry &entry = reply->m_entries[key];
    entry.outcome = outcome;
    entry.held = held;
    entry.status = status;
    emit reply->keyFinished(key, outcome);
}
