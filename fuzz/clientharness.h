// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "codecharness.h"
#include "deviceobserver_p.h"
#include "dispatchtrace_p.h"
#include "frame_p.h"
#include "inputreader.h"
#include "reuseddevice.h"

#include <ZelDevice/zelcommoninterface.h>
#include <ZelDevice/zeldeviceclient.h>
#include <ZelDevice/zeldevicedescriptor.h>
#include <ZelDevice/zeldevicejob.h>
#include <ZelDevice/zeldeviceproperty.h>
#include <ZelDevice/zelreadreply.h>
#include <ZelDevice/zelwritereply.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QPointer>

#include <memory>
#include <vector>

namespace ZelFuzz {

// The keys of a model device object as a host meets them, sorted so an input names the same
// key in every run.
struct ClientKeys
{
    explicit ClientKeys(ZelCommonInterface *device)
    {
        QList<ZelDeviceProperty *> records;
        collectRecords(device, records);
        const QList<QByteArray> names = device->dynamicPropertyNames();
        for (const QByteArray &name : names) {
            ZelDeviceProperty *record = ZelRegistry::lookupProperty(device, name.constData());
            if (!record)
                continue;
            all.append(QString::fromLatin1(name));
            if (!record->set_cmd_bytes().isEmpty())
                commands.append(QString::fromLatin1(name));
        }
        for (ZelDeviceProperty *record : qAsConst(records)) {
            const auto type = record->cmd_type();
            if (type == ZelDeviceInterface::CMD || type == ZelDeviceInterface::CCMD)
                answering.append(record);
        }
        all.sort();
        commands.sort();
        std::sort(answering.begin(), answering.end(), [](ZelDeviceProperty *a, ZelDeviceProperty *b) {
            return std::make_pair(a->get_cmd_int(), a->set_cmd_int())
                < std::make_pair(b->get_cmd_int(), b->set_cmd_int());
        });
    }

    QString key(quint8 pick) const
    {
        // Now and then a key the device object does not have.
        if (pick == 255 || all.isEmpty())
            return QStringLiteral("NO_SUCH_KEY");
        return all.at(pick % all.size());
    }

    QStringList all;
    QStringList commands;
    QList<ZelDeviceProperty *> answering; // records the machine answers, by their codes
};

// Which records took values from the machine, and when: the frames received are counted.
// It follows the device object from before the client does, so it has seen a frame before
// the client acts on it.
class DecodeWatch : public ZelDeviceObserver
{
public:
    explicit DecodeWatch(ZelCommonInterface *device) : m_device(device)
    {
        ZelDeviceObservers::attach(device, this);
    }
    ~DecodeWatch() override { ZelDeviceObservers::detach(m_device, this); }

    int frames() const { return m_frames; }
    // Whether record took a value from a frame received after the first frames ones.
    bool decodedSince(ZelDeviceProperty *record, int frames) const
    {
        return m_decodedIn.value(record, 0) > frames;
    }

    void frameSent(const QByteArray &) override { }
    void frameReceived(const QString &, const ZelDispatchTrace &trace) override
    {
        ++m_frames;
        for (ZelDeviceProperty *record : trace.decoded)
            m_decodedIn.insert(record, m_frames);
    }
    void linkFault(LinkFault, const QString &) override { }

private:
    ZelCommonInterface *m_device;
    int m_frames = 0;
    QHash<ZelDeviceProperty *, int> m_decodedIn;
};

// One request of the input and what the client told about it.
struct TrackedReply
{
    QPointer<ZelDeviceReply> reply;
    int finished = 0;
    int errors = 0;
    int framesBefore = 0; // frames received when it was asked
};

struct TrackedJob
{
    QPointer<ZelDeviceJob> job;
    int finished = 0;
    int copies = 0;
};

// A host's client on a model device object, driven by the input: reads, writes, commands,
// jogs and jobs, the machine's answers to them (built from the records' codes or raw bytes
// in any cut), task reports and link events, in any order. What the client says must hold:
// a request succeeds only while the machine's bytes are taken in, and with what it promised
// (a read's values, a write's verified keys, each read from the machine after it was asked
// for); every request ends exactly once, with a sentence exactly when it fails, a write with
// an outcome for every key; abort() ends it at once; a job ends once and stays ended,
// finished only when its copies were reported cut. At most MaxClientOps steps per input.
constexpr int MaxClientOps = 10;

class ClientRun
{
public:
    ClientRun(ZelCommonInterface *device, const ClientKeys &keys)
        : m_device(device), m_keys(keys), m_watch(device), m_client(device)
    {
        // A long time-out: an input ends long before, and nothing waits for it.
        m_client.setReplyTimeout(600000);
        linkUp();
    }

    QString feed(const QByteArray &input)
    {
        InputReader reader(input);
        for (int n = 0; n < MaxClientOps && !reader.atEnd() && m_fault.isEmpty(); ++n)
            step(reader);
        if (m_fault.isEmpty())
            endAll();
        return m_fault;
    }

private:
    void step(InputReader &reader)
    {
        switch (reader.byte() % 12) {
        case 0:
            track(m_client.read(m_keys.key(reader.byte())));
            break;
        case 1: {
            QStringList keys;
            for (int n = reader.byte() % 4 + 1; n > 0; --n)
                keys.append(m_keys.key(reader.byte()));
            track(m_client.read(keys));
            break;
        }
        case 2: {
            QList<QPair<QString, QVariant>> values;
            for (int n = reader.byte() % 3 + 1; n > 0; --n) {
                const QString key = m_keys.key(reader.byte());
                values.append({key, writeValue(key, reader)});
            }
            track(m_client.write(values));
            break;
        }
        case 3:
            if (!m_keys.commands.isEmpty())
                track(m_client.sendCommand(m_keys.commands.at(reader.byte() % m_keys.commands.size())));
            break;
        case 4:
            track(m_client.move(qint8(reader.byte()), qint8(reader.byte())));
            break;
        case 5:
            startJob(reader);
            break;
        case 6:
            jobCommand(reader);
            break;
        case 7:
            abortOne(reader.byte());
            break;
        case 8:
            machineSends(reader.expandingPiece(1024));
            break;
        case 9:
            machineSends(answer(reader));
            break;
        case 10:
            machineSends(taskReport(reader));
            break;
        default:
            linkEvent(reader);
            break;
        }
    }

    // The value to write: mostly one the key's record could take, else anything.
    static QVariant writeValue(const QString &key, InputReader &reader)
    {
        Q_UNUSED(key)
        const quint8 how = reader.byte();
        if (how < 128)
            return int(qint16(reader.u16()));
        if (how < 160)
            return InputReader::text(reader.piece());
        return hostValue(reader);
    }

    void startJob(InputReader &reader)
    {
        const int copies = reader.byte() % 4 + 1;
        const QString plt = InputReader::text(reader.piece());
        ZelDeviceJob *job = m_client.startJob(plt.isEmpty() ? QStringLiteral("IN;PU0,0;PD100,0;") : plt,
                                              copies);
        m_jobStarted = true;
        auto tracked = std::make_shared<TrackedJob>();
        tracked->job = job;
        tracked->copies = copies;
        TrackedJob *t = tracked.get();
        QObject::connect(job, &ZelDeviceJob::finished, job, [this, t] {
            if (++t->finished > 1)
                fail(QStringLiteral("a job ended twice"));
            if (t->job->state() == ZelDeviceJob::FinishedState
                && t->job->finishedCopies() < t->copies)
                fail(QStringLiteral("a job finished after %1 of %2 copies")
                         .arg(t->job->finishedCopies())
                         .arg(t->copies));
            if ((t->job->state() == ZelDeviceJob::FailedState) != (t->job->failure() != ZelDeviceJob::NoFailure)
                || (t->job->failure() != ZelDeviceJob::NoFailure) == t->job->failureString().isEmpty())
                fail(QStringLiteral("a job's failure and its state disagree"));
        });
        QObject::connect(job, &ZelDeviceJob::stateChanged, job, [this, t](ZelDeviceJob::State) {
            if (t->finished > 0)
                fail(QStringLiteral("a job changed its state after it ended"));
        });
        m_jobs.push_back(tracked);
    }

    void jobCommand(InputReader &reader)
    {
        const quint8 pick = reader.byte();
        if (m_jobs.empty())
            return;
        ZelDeviceJob *job = m_jobs.at(pick % m_jobs.size())->job;
        if (!job)
            return;
        switch (reader.byte() % 4) {
        case 0:
            job->pause();
            break;
        case 1:
            job->resume();
            break;
        case 2:
            job->stop();
            break;
        default:
            delete job;
            break;
        }
    }

    void track(ZelDeviceReply *reply)
    {
        auto tracked = std::make_shared<TrackedReply>();
        tracked->reply = reply;
        tracked->framesBefore = m_watch.frames();
        TrackedReply *t = tracked.get();
        QObject::connect(reply, &ZelDeviceReply::errorOccurred, reply, [this, t](ZelDeviceReply::Error) {
            if (++t->errors > 1 || t->finished > 0)
                fail(QStringLiteral("a reply's error came twice or after its end"));
        });
        QObject::connect(reply, &ZelDeviceReply::finished, reply, [this, t] { finished(*t); });
        m_replies.push_back(tracked);
    }

    void finished(TrackedReply &t)
    {
        ZelDeviceReply *reply = t.reply;
        if (++t.finished > 1)
            return fail(QStringLiteral("a reply finished twice"));
        if (!reply->isFinished())
            return fail(QStringLiteral("a reply finished but says it is not"));
        const bool failed = reply->error() != ZelDeviceReply::NoError;
        if (failed != (t.errors == 1) || failed == reply->errorString().isEmpty())
            return fail(QStringLiteral("a reply's error, its signal and its sentence disagree"));
        if (auto *write = qobject_cast<ZelWriteReply *>(reply)) {
            for (const QString &key : write->keys()) {
                if (write->outcome(key) == ZelWriteReply::Pending)
                    return fail(QStringLiteral("a write ended with %1 pending").arg(key));
            }
        }
        if (failed)
            return;
        if (!m_machineSpeaking)
            return fail(QStringLiteral("a reply succeeded with no answer from the machine"));
        if (auto *read = qobject_cast<ZelReadReply *>(reply)) {
            for (const QString &key : read->keys()) {
                if (!answered(*read, key) || !readFromMachine(key, t.framesBefore))
                    return fail(QStringLiteral("a read succeeded without a value of %1").arg(key));
            }
        }
        if (auto *write = qobject_cast<ZelWriteReply *>(reply)) {
            for (const QString &key : write->keys()) {
                const ZelWriteReply::Outcome outcome = write->outcome(key);
                if (outcome != ZelWriteReply::Verified && outcome != ZelWriteReply::NotVerifiable)
                    return fail(QStringLiteral("a write succeeded with %1 left %2").arg(key).arg(outcome));
                if (outcome == ZelWriteReply::Verified && !readFromMachine(key, t.framesBefore))
                    return fail(QStringLiteral("a write of %1 was verified without a read-back").arg(key));
            }
        }
    }

    // Whether a read holds a value of key; a display group holds none itself, its members'
    // values stand beside it.
    bool answered(const ZelReadReply &read, const QString &key) const
    {
        const ZelDeviceProperty *record = m_device->property_ptr(key.toLatin1().constData());
        const QList<ZelDeviceDescriptor::Member> members =
            record ? ZelDeviceDescriptor::members(record) : QList<ZelDeviceDescriptor::Member>();
        if (members.isEmpty())
            return read.value(key).isValid();
        for (const ZelDeviceDescriptor::Member &member : members) {
            if (!read.values().value(member.key).isValid())
                return false;
        }
        return true;
    }

    // Whether every record that reads key took a value from the machine after framesBefore.
    bool readFromMachine(const QString &key, int framesBefore) const
    {
        for (const QString &reader : m_client.readersOf(key)) {
            ZelDeviceProperty *record = m_device->property_ptr(reader.toLatin1().constData());
            if (!record || !m_watch.decodedSince(record, framesBefore))
                return false;
        }
        return true;
    }

    void abortOne(quint8 pick)
    {
        if (m_replies.empty())
            return;
        ZelDeviceReply *reply = m_replies.at(pick % m_replies.size())->reply;
        if (!reply)
            return;
        if (pick & 0x80) {
            delete reply; // a host that abandons its request
            return;
        }
        const bool wasFinished = reply->isFinished();
        reply->abort();
        if (!wasFinished && (!reply->isFinished() || reply->error() != ZelDeviceReply::AbortedError))
            fail(QStringLiteral("abort() did not end a reply at once"));
    }

    void machineSends(const QByteArray &bytes)
    {
        m_machineSpeaking = true;
        m_device->slot_usb_read(bytes);
        m_machineSpeaking = false;
    }

    // An answer the machine gives to one of its records, in the shape of its kind: CMD reads
    // ("GET<c>:<v>;..."), CMD writes ("SET<c>:<v>;"), CCMD reads and writes ("<c>,<status>,...").
    QByteArray answer(InputReader &reader)
    {
        const quint8 pick = reader.byte();
        const quint8 shape = reader.byte();
        if (m_keys.answering.isEmpty())
            return QByteArray();
        ZelDeviceProperty *record = m_keys.answering.at(pick % m_keys.answering.size());
        const bool read = shape & 1;
        const int code = read ? record->get_cmd_int() : record->set_cmd_int();
        const int items = (shape >> 1) % 3 + 1;
        const QByteArray status = (shape & 0x80) ? QByteArray::number(reader.byte()) : QByteArray("0");
        QByteArray payload;
        if (record->cmd_type() == ZelDeviceInterface::CMD) {
            for (int i = 0; i < items; ++i)
                payload += (read ? "GET" : "SET") + QByteArray::number(code + i) + ':'
                    + answerValue(*record, reader) + ';';
            return ZelFrameWriter::frame("CMD", payload);
        }
        payload = QByteArray::number(code) + ',' + status;
        if (read || (shape & 0x40)) {
            for (int i = 0; i < items; ++i)
                payload += ',' + answerValue(*record, reader);
        }
        return ZelFrameWriter::frame("CCMD", payload + ';');
    }

    static QByteArray answerValue(const ZelDeviceProperty &record, InputReader &reader)
    {
        const quint8 how = reader.byte();
        if (how < 96)
            return record.value().toString().toUtf8(); // what was written: a read-back that agrees
        if (how < 192)
            return QByteArray::number(qint16(reader.u16()));
        return reader.piece();
    }

    static QByteArray taskReport(InputReader &reader)
    {
        static const char *const names[] = {"", "job.plt", "other.plt"};
        const quint8 how = reader.byte();
        const QByteArray name = how < 192 ? QByteArray(names[how % 3]) : reader.piece();
        QByteArray fields = "66," + QByteArray::number(reader.byte() % 5) + ',' + name + ','
            + QByteArray::number(reader.byte() % 6) + ',' + QByteArray::number(reader.byte() % 6)
            + ',' + QByteArray::number(reader.byte() % 101) + ",0,0,0";
        return ZelFrameWriter::frame("CCMD", fields + ';');
    }

    // What the link tells the client: its status texts and the faults the library reports
    // with them, and the queued work that settles them.
    void linkEvent(InputReader &reader)
    {
        const quint8 what = reader.byte();
        static const char *const texts[] = {"USB CONNECTED.", "USB DISCONNECTED.", "TCP DISCONNECTED.",
                                            "HEARTBEAT TIMEOUT 30S.", "USB ERROR."};
        switch (what % 8) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
            Q_EMIT m_device->message(ZelDeviceInterface::DevStatus, QLatin1String(texts[what % 8]));
            break;
        case 5:
            ZelDeviceObservers::linkFault(m_device,
                                          ZelDeviceObserver::LinkFault(reader.byte() % 7),
                                          QStringLiteral("fault"));
            break;
        default:
            QCoreApplication::processEvents();
            break;
        }
    }

    void linkUp()
    {
        Q_EMIT m_device->message(ZelDeviceInterface::DevStatus, QStringLiteral("USB CONNECTED."));
    }

    // Every request still open is abandoned as a host does when it quits; each must end at once.
    void endAll()
    {
        for (const auto &t : m_replies) {
            if (t->reply && !t->reply->isFinished()) {
                t->reply->abort();
                if (!t->reply->isFinished())
                    return fail(QStringLiteral("abort() did not end a reply at once"));
            }
        }
        // A job left running keeps the device object's bookkeeping of it: the next input
        // starts from none.
        if (m_jobStarted)
            m_device->stopTask();
    }

    void fail(const QString &fault)
    {
        if (m_fault.isEmpty())
            m_fault = fault;
    }

    ZelCommonInterface *m_device;
    const ClientKeys &m_keys;
    std::vector<std::shared_ptr<TrackedReply>> m_replies;
    std::vector<std::shared_ptr<TrackedJob>> m_jobs;
    bool m_machineSpeaking = false;
    bool m_jobStarted = false;
    QString m_fault;
    DecodeWatch m_watch;
    // Last: it goes first, with the replies and jobs whose signals reach the records above.
    ZelDeviceClient m_client;
};

} // namespace ZelFuzz
