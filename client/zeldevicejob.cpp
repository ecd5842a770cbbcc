// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zeldevicejob.h>

#include "zeldeviceclient_p.h"
#include <ZelDevice/zeldeviceclient.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QPointer>
#include <QtCore/QTimer>

// The task report's status field, as the machine sends it.
namespace {
constexpr int ReportIdle = ZelDeviceInterface::Idle;
constexpr int ReportPaused = ZelDeviceInterface::Pause;
} // namespace

// Keeps the state behind one job and moves it on three inputs: task reports through onReport(),
// link changes through onLinkState() and the expiry of reportTimer. An ending goes through end(),
// which does nothing once the job is finished, so the first ending wins.
class ZelDeviceJobPrivate
{
public:
    // The timer is only configured here; startJob() arms it once the job is about to be sent, so a
    // job refused for a down link never counts down.
    ZelDeviceJobPrivate(ZelDeviceJob *q, ZelDeviceClient *client, int copies,
                        const QString &previous)
        : q(q), client(client), copies(copies), previousJob(previous)
    {
        reportTimer.setSingleShot(true);
        reportTimer.setInterval(30000);
    }

    void onReport(const QJsonObject &task);
    void onLinkState(ZelDeviceClient::State state);
    void setState(ZelDeviceJob::State s);
    void end(ZelDeviceJob::State s, ZelDeviceJob::Failure f = ZelDeviceJob::NoFailure,
             const QString &text = QString());
    void command(const char *key);

    ZelDeviceJob *q;
    QPointer<ZelDeviceClient> client;
    int copies;
    // Empty when the machine was not busy at the start; onReport() then has no name to rule out,
    // and a report with a fitting copy count can claim the job.
    QString previousJob;
    ZelDeviceJob::State state = ZelDeviceJob::StartingState;
    ZelDeviceJob::Failure failure = ZelDeviceJob::NoFailure;
    QString failureString;
    bool claimed = false;
    // Set by stop() and not cleared again; it decides whether an idle machine means StoppedState
    // or a failure.
    bool stopAsked = false;
    QString fileName;
    int finished = 0;
    int percent = 0;
    QJsonObject lastReport;
    QTimer reportTimer;
};

namespace {
QString copiesText(int n)
{
    return n == 1 ? QStringLiteral("1 copy") : QStringLiteral("%1 copies").arg(n);
}
} // namespace

// The order of the checks matters: first whether the report belongs to this job, then progress,
// completion, idle, paused and, for other statuses, running.
void ZelDeviceJobPrivate::onReport(const QJsonObject &task)
{
    if (q->isFinished())
        return;
    const QString name = task.value(QLatin1String("FileName")).toString();
    const int reportedCopies = task.value(QLatin1String("TaskCopies")).toInt();
    // A missing or zero TaskCopies is no mismatch. With copies = 3, a report of 5 belongs to
    // another job, while 0 leaves the decision to the file name.
    const bool otherCopies = reportedCopies > 0 && reportedCopies != copies;
    // The first report of a job that is not the one running before names this job.
    if (!claimed) {
        // Such a report is dropped without restarting the timer, so the wait for this job's first
        // report keeps running out.
        if ((!previousJob.isEmpty() && name == previousJob) || otherCopies)
            return;
        claimed = true;
        fileName = name;
    } else if (name != fileName || otherCopies) {
        return end(ZelDeviceJob::FailedState, ZelDeviceJob::TakenOverFailure,
                   QStringLiteral("another job (%1, %2) took over the machine")
                       .arg(name, copiesText(reportedCopies)));
    }
    lastReport = task;
    const int status = task.value(QLatin1String("Status")).toInt();
    const int nowFinished = task.value(QLatin1String("Finished")).toInt();
    const int nowPercent = task.value(QLatin1String("Percent")).toInt();
    if (nowFinished != finished || nowPercent != percent) {
        finished = nowFinished;
        percent = nowPercent;
        // A slot may delete the job, and this object with it; after the signal no member may be
        // touched before the guard is checked.
        const QPointer<ZelDeviceJob> alive(q);
        emit q->progressChanged(finished, copies, percent);
        if (!alive)
            return;
    }
    // Tested before the idle status, because a machine may already be idle when it reports the
    // last copy: 3 of 3 with Idle ends in FinishedState, 2 of 3 goes on to the idle branch. A
    // stop() that comes too late also ends as finished.
    if (finished >= copies)
        return end(ZelDeviceJob::FinishedState);
    if (status == ReportIdle) {
        if (stopAsked)
            return end(ZelDeviceJob::StoppedState);
        return end(ZelDeviceJob::FailedState, ZelDeviceJob::EndedByMachineFailure,
                   QStringLiteral("the machine ended the job after %1 of %2")
                       .arg(QString::number(finished), copiesText(copies)));
    }
    if (status == ReportPaused) {
        // However long the pause, the link's own silence rule tells a machine that is gone.
        reportTimer.stop();
        return setState(ZelDeviceJob::PausedState);
    }
    // Restarts the single-shot countdown, also after a pause had stopped it. It comes before
    // setState(), whose signal may lead to the job's deletion.
    reportTimer.start();
    setState(ZelDeviceJob::RunningState);
}

// Any state but ConnectedState ends an unfinished job, a reconnect in progress included; the job
// does not wait for the link to return.
void ZelDeviceJobPrivate::onLinkState(ZelDeviceClient::State s)
{
    if (q->isFinished() || s == ZelDeviceClient::ConnectedState)
        return;
    end(ZelDeviceJob::FailedState, ZelDeviceJob::LinkFailure,
        client ? client->d->linkDownText() : QStringLiteral("the client is gone"));
}

// Emits only on a real change, so repeated running reports stay silent. The state is stored first,
// so a slot reading state() sees the new one; callers must expect the job to be gone on return.
void ZelDeviceJobPrivate::setState(ZelDeviceJob::State s)
{
    if (s == state)
        return;
    state = s;
    emit q->stateChanged(s);
}

// The failure and its text are stored before setState(), so slots on stateChanged() can already
// read them. finished() follows as a second signal, and only if no slot deleted the job in
// between.
void ZelDeviceJobPrivate::end(ZelDeviceJob::State s, ZelDeviceJob::Failure f, const QString &text)
{
    if (q->isFinished())
        return;
    reportTimer.stop();
    failure = f;
    failureString = text;
    // The device object's bookkeeping of the job ends with it (and its work record goes out).
    if (client && client->device())
        client->device()->stopTask();
    const QPointer<ZelDeviceJob> alive(q);
    setState(s);
    if (alive)
        emit q->finished();
}

// The reply's outcome is not looked at: the job changes state by the machine's reports, not by the
// command's answer. The reply deletes itself when it finishes.
void ZelDeviceJobPrivate::command(const char *key)
{
    if (!client || q->isFinished())
        return;
    ZelDeviceReply *reply = client->sendCommand(QLatin1String(key));
    QObject::connect(reply, &ZelDeviceReply::finished, reply, &QObject::deleteLater);
}

ZelDeviceJob::ZelDeviceJob(ZelDeviceClient *client, int copies, const QString &previousJob)
    : QObject(client), d(new ZelDeviceJobPrivate(this, client, copies, previousJob))
{
    connect(client, &ZelDeviceClient::taskReported, this,
            [this](const QJsonObject &task) { d->onReport(task); });
    connect(client, &ZelDeviceClient::stateChanged, this,
            [this](ZelDeviceClient::State s) { d->onLinkState(s); });
    // Serves both waits, for the first report and between later ones; the state picks the text.
    // Dividing by 1000.0 keeps fractions: 1500 ms reads as 1.5 s.
    connect(&d->reportTimer, &QTimer::timeout, this, [this] {
        d->end(FailedState, NoReportFailure,
               d->state == StartingState
                   ? QStringLiteral("the machine did not report the job within %1 s")
                         .arg(d->reportTimer.interval() / 1000.0)
                   : QStringLiteral("the machine sent no progress report for %1 s")
                         .arg(d->reportTimer.interval() / 1000.0));
    });
}

ZelDeviceJob::~ZelDeviceJob() = default;

ZelDeviceJob::State ZelDeviceJob::state() const
{
    return d->state;
}

bool ZelDeviceJob::isFinished() const
{
    return d->state == FinishedState || d->state == StoppedState || d->state == FailedState;
}

ZelDeviceJob::Failure ZelDeviceJob::failure() const
{
    return d->failure;
}

QString ZelDeviceJob::failureString() const
{
    return d->failureString;
}

int ZelDeviceJob::copies() const
{
    return d->copies;
}

int ZelDeviceJob::finishedCopies() const
{
    return d->finished;
}

// With 3 copies, 0 finished gives 1, 2 finished gives 3, and 3 finished stays at 3 through the
// qMin.
int ZelDeviceJob::currentCopy() const
{
    return qMin(d->finished + 1, d->copies);
}

int ZelDeviceJob::percent() const
{
    return d->percent;
}

QString ZelDeviceJob::fileName() const
{
    return d->fileName;
}

QString ZelDeviceJob::previousJob() const
{
    return d->previousJob;
}

QJsonObject ZelDeviceJob::lastReport() const
{
    return d->lastReport;
}

int ZelDeviceJob::reportTimeout() const
{
    return d->reportTimer.interval();
}

// A countdown under way begins again with the full new interval; an inactive timer takes it at its
// next start.
void ZelDeviceJob::setReportTimeout(int msec)
{
    d->reportTimer.setInterval(msec);
    if (d->reportTimer.isActive())
        d->reportTimer.start();
}

void ZelDeviceJob::pause()
{
    d->command("TASK_PAUSE");
}

void ZelDeviceJob::resume()
{
    d->command("TASK_RESUME");
}

void ZelDeviceJob::stop()
{
    // Set before the command goes out, so an idle report that follows is taken as the stop asked
    // for.
    d->stopAsked = true;
    d->command("TASK_STOP");
}

// In the client: a job is started through the declared task control.
ZelDeviceJob *ZelDeviceClient::startJob(const QString &plt, int copies, const QJsonObject &fileInfo)
{
    const QString previous = isMachineBusy()
        ? d->lastTask.value(QLatin1String("FileName")).toString()
        : QString();
    auto *job = new ZelDeviceJob(this, copies, previous);
    if (d->state != ConnectedState || !d->device) {
        const QString text = d->linkDownText();
        // Queued so that the caller can connect to the returned job before it ends; with the job
        // as context, the call is dropped if the job is deleted first.
        QMetaObject::invokeMethod(
            job, [job, text] { job->d->end(ZelDeviceJob::FailedState, ZelDeviceJob::LinkFailure, text); },
            Qt::QueuedConnection);
        return job;
    }
    // A key the device has no record for is skipped silently.
    auto set = [this](const char *key, const QVariant &value) {
        if (ZelDeviceProperty *rec = d->device->property_ptr(key))
            rec->setValue(value);
    };
    if (!fileInfo.isEmpty())
        set("TASK_FILE_INFO", fileInfo);
    set("TASK_MODE", 0);
    set("TASK_COPIES", copies);
    d->device->setPlt(plt);
    // Armed before startTask(), so the job is not touched again after the start except to return
    // it.
    job->d->reportTimer.start();
    d->device->startTask();
    return job;
}
