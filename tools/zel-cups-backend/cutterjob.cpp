// SPDX-License-Identifier: LGPL-3.0-or-later
#include "cutterjob.h"

#include "backendexit.h"
#include "cupsstatus.h"

#include <interruptwatcher.h>
#include <pltfile.h>

#include <ZelDevice/zeldeviceclient.h>
#include <ZelDevice/zeldevicedescriptor.h>
#include <ZelDevice/zeldeviceinterface.h>
#include <ZelDevice/zeldevicejob.h>
#include <ZelDevice/zeldeviceproperty.h>
#include <ZelDevice/zelreadreply.h>

#include <QtCore/QTimer>

namespace {

// The library ends a TCP attempt that gets no answer after 10 s.
constexpr int ConnectTimeoutMs = 30000;
// What a stop takes to reach the machine and be reported.
constexpr int StopTimeoutMs = 5000;

QString copiesText(int copies)
{
    return copies == 1 ? CutterJob::tr("1 copy") : CutterJob::tr("%1 copies").arg(copies);
}

} // namespace

// The watcher may be null and is not owned, so it has to outlive this object. Its signal goes to
// wake so that a cancel ends a running wait at once.
CutterJob::CutterJob(const DeviceAddress &address, InterruptWatcher *interrupt, QObject *parent)
    : QObject(parent), m_address(address), m_interrupt(interrupt)
{
    if (m_interrupt)
        connect(m_interrupt, &InterruptWatcher::interrupted, this, &CutterJob::wake);
}

CutterJob::~CutterJob() = default;

QString CutterJob::where() const
{
    return m_address.usb ? m_address.target
                         : QStringLiteral("%1:%2").arg(m_address.target).arg(m_address.port);
}

// Without a watcher a job counts as never interrupted.
bool CutterJob::interrupted() const
{
    return m_interrupt && m_interrupt->isInterrupted();
}

// Runs the event loop until done() holds, the deadline passes or, if interruptible, a cancel
// comes. Whatever can change done() must be connected to something that calls wake(), or the wait
// sleeps on. A negative timeout sets no deadline. The result is done() asked afresh, so a
// condition met just as the time runs out still counts as met.
bool CutterJob::waitUntil(const std::function<bool()> &done, int timeoutMs, bool interruptible)
{
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [&] {
        timedOut = true;
        wake();
    });
    if (timeoutMs >= 0)
        deadline.start(timeoutMs);
    // Tested before the loop is entered, so a condition already met costs no wait, and again after
    // each wake, which may have come from an unrelated change.
    while (!done() && !(interruptible && interrupted()) && !timedOut)
        m_loop.exec();
    return done();
}

// Takes the job through link, checkWorkArea and cut, each entered only if the one before returned
// Ok and no cancel came. A cancelled job therefore ends with Ok, without going further. A device
// that cannot be created stops the queue.
int CutterJob::run(const QString &pluginPath, const PltFile &job, int copies)
{
    QString error;
    m_device.reset(m_plugin.createDevice(pluginPath, &error));
    if (!m_device) {
        CupsStatus::error(error);
        return BackendExit::Stop;
    }
    m_client.reset(new ZelDeviceClient(m_device.data()));
    // Connected before link() starts, so that no state change of the attempt is missed.
    connect(m_client.data(), &ZelDeviceClient::stateChanged, this, &CutterJob::onLinkState);
    int result = link();
    if (result == BackendExit::Ok && !interrupted())
        result = checkWorkArea(job);
    if (result == BackendExit::Ok && !interrupted())
        result = cut(job, copies);
    return result;
}

// Reports only a change into or out of silence, so repeated signals write nothing twice. The wake
// is given for every state, since link() waits on the others.
void CutterJob::onLinkState()
{
    const bool silent = m_client->state() == ZelDeviceClient::SilentState;
    if (silent != m_silent) {
        m_silent = silent;
        if (silent) {
            CupsStatus::addReason(CupsStatus::Reason::Silent);
            CupsStatus::info(tr("The cutter at %1 does not answer").arg(where()));
        } else {
            CupsStatus::removeReason(CupsStatus::Reason::Silent);
        }
    }
    wake();
}

int CutterJob::link()
{
    CupsStatus::addReason(CupsStatus::Reason::Connecting);
    CupsStatus::info(tr("Connecting to the cutter at %1").arg(where()));
    const bool started = m_address.usb
        ? m_client->connectToUsb(m_address.target)
        : m_client->connectToTcp(m_address.target, quint16(m_address.port));
    // Other states keep the wait going, so a machine that is linked but silent has the rest of the
    // 30 s to answer.
    const auto settled = [this] {
        const ZelDeviceClient::State state = m_client->state();
        return state == ZelDeviceClient::ConnectedState || state == ZelDeviceClient::ErrorState
            || state == ZelDeviceClient::UnconnectedState;
    };
    // An attempt that did not start skips the wait; unless the client is connected, the state test
    // below then gives Retry.
    if (started)
        waitUntil(settled, ConnectTimeoutMs);
    CupsStatus::removeReason(CupsStatus::Reason::Connecting);
    // Ok here does not mean linked: run() asks interrupted() again before the next step.
    if (interrupted())
        return BackendExit::Ok;
    if (m_client->state() != ZelDeviceClient::ConnectedState) {
        CupsStatus::addReason(CupsStatus::Reason::Offline);
        const QString reason = m_client->errorString();
        CupsStatus::info(tr("The cutter at %1 cannot be reached%2; the job waits for it")
                             .arg(where(), reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason)));
        return BackendExit::Retry;
    }
    CupsStatus::info(tr("Connected to the cutter at %1").arg(where()));
    return BackendExit::Ok;
}

// Compares the job's size with the work area the machine reports. Ok lets the job go on, also
// where there is nothing to compare with; Cancel is for a job that does not fit, Retry for a
// machine that gives no answer or is busy.
int CutterJob::checkWorkArea(const PltFile &job)
{
    const QString key = QStringLiteral("WORKAREA");
    ZelDeviceProperty *group = m_device->property_ptr("WORKAREA");
    const QList<ZelDeviceDescriptor::Member> members
        = group ? ZelDeviceDescriptor::members(group) : QList<ZelDeviceDescriptor::Member>();
    // A missing group yields an empty list and so fails this test as well. Exactly two members are
    // needed, taken below as width and height in that order.
    if (members.size() != 2 || m_client->readability(key) != ZelDeviceClient::Readable) {
        CupsStatus::info(tr("The cutter has no work area to check %1 against").arg(job.name));
        return BackendExit::Ok;
    }
    ZelReadReply *reply = m_client->read(key);
    connect(reply, &ZelDeviceReply::finished, this, &CutterJob::wake);
    // No deadline of its own: the wait ends when the reply finishes, with an error if need be, or
    // on a cancel.
    waitUntil([reply] { return reply->isFinished(); }, -1);
    // Deletion is put off until an event loop runs again, so the reply can still be read below,
    // and the early returns need no cleanup.
    reply->deleteLater();
    if (interrupted())
        return BackendExit::Ok;
    if (reply->error() != ZelDeviceReply::NoError) {
        // Nothing was sent: the job can wait for a machine that answers.
        if (reply->error() == ZelDeviceReply::TimeoutError)
            CupsStatus::addReason(CupsStatus::Reason::Silent);
        else
            CupsStatus::addReason(CupsStatus::Reason::Offline);
        CupsStatus::info(tr("The cutter at %1 did not tell its work area (%2); the job waits for it")
                             .arg(where(), reply->errorString()));
        return BackendExit::Retry;
    }
    const QVariantMap values = reply->values();
    // Each member's own record converts the machine's number to the unit the size is compared in.
    auto mm = [&](const ZelDeviceDescriptor::Member &member) {
        return ZelDeviceDescriptor(member.record).toEditor(values.value(member.key).toDouble());
    };
    const QSizeF area(mm(members.at(0)), mm(members.at(1)));
    // QSizeF counts as empty when either side is zero or less, so 0 by 600 is left unchecked too.
    if (area.isEmpty()) {
        CupsStatus::info(tr("The cutter reports no work area; the size of %1 is not checked").arg(job.name));
        return BackendExit::Ok;
    }
    const QString misfit = job.workAreaMisfit(area);
    if (!misfit.isEmpty()) {
        CupsStatus::addReason(CupsStatus::Reason::Refused);
        CupsStatus::error(misfit);
        return BackendExit::Cancel;
    }
    // Asked after the fit, so a job that is too large is cancelled at once instead of waiting for
    // the machine to come free.
    if (m_client->isMachineBusy()) {
        const QString other
            = m_client->lastTaskReport().value(QLatin1String("FileName")).toString();
        CupsStatus::info(tr("The cutter is busy with %1; the job waits for it").arg(other));
        return BackendExit::Retry;
    }
    return BackendExit::Ok;
}

// Starts the job, passes its progress and pauses on to cupsd while it waits, then turns the end
// state into an exit code. Once the job has been started no path returns Retry, which could have
// it cut twice.
int CutterJob::cut(const PltFile &job, int copies)
{
    ZelDeviceJob *cutting = m_client->startJob(job.text, copies, job.fileInfo());
    int pages = 0;
    // With 3 copies wanted, 1 finished and 40 percent overall, the current copy is at 40 * 3 - 100
    // = 20. At 33 percent the sum is -1, which progress() raises to 0.
    connect(cutting, &ZelDeviceJob::progressChanged, this,
            [&pages](int finished, int wanted, int percent) {
                // The machine counts the percent over the whole job; a copy is a sheet.
                CupsStatus::progress(finished >= wanted ? 100 : percent * wanted - finished * 100);
                // Catches up when a report jumps: from 0 to 2 finished writes pages 1 and 2, and a
                // repeated report writes none.
                while (pages < qMin(finished, wanted))
                    CupsStatus::copyDone(++pages);
            });
    connect(cutting, &ZelDeviceJob::stateChanged, this, [this, &job](ZelDeviceJob::State state) {
        if (state == ZelDeviceJob::PausedState) {
            CupsStatus::addReason(CupsStatus::Reason::Paused);
            CupsStatus::info(tr("The cutter is paused"));
        } else if (state == ZelDeviceJob::RunningState) {
            CupsStatus::removeReason(CupsStatus::Reason::Paused);
            CupsStatus::info(tr("Cutting %1").arg(job.name));
        }
        wake();
    });
    connect(cutting, &ZelDeviceJob::finished, this, &CutterJob::wake);
    CupsStatus::info(tr("Cutting %1, %2").arg(job.name, copiesText(copies)));
    CupsStatus::progress(0);

    waitUntil([cutting] { return cutting->isFinished(); }, -1);
    // Cleared on every way out, since a job cancelled or ended while paused may never report
    // running again.
    CupsStatus::removeReason(CupsStatus::Reason::Paused);
    // With no deadline set, an unfinished job here means that a cancel came.
    if (!cutting->isFinished()) {
        CupsStatus::info(tr("Cancelled: stopping %1 on the cutter").arg(job.name));
        cutting->stop();
        // The cancel already came: this wait is for the machine's word on the stop itself.
        waitUntil([cutting] { return cutting->isFinished(); }, StopTimeoutMs, false);
        return BackendExit::Ok;
    }
    switch (cutting->state()) {
    case ZelDeviceJob::FinishedState:
        CupsStatus::info(tr("%1 cut, %2").arg(job.name, copiesText(copies)));
        return BackendExit::Ok;
    // A stop is no failure, so the job is not held or tried again.
    case ZelDeviceJob::StoppedState:
        return BackendExit::Ok;
    default:
        break;
    }
    const QString why = cutting->failureString();
    // Only an end at the machine returns from inside this switch; the other failures at most add a
    // reason and go on to Hold.
    switch (cutting->failure()) {
    case ZelDeviceJob::EndedByMachineFailure:
        // Someone ended it at the machine: the job is over, not to be cut again.
        CupsStatus::error(tr("The cutter ended %1 after %2 of %3: %4")
                              .arg(job.name, QString::number(cutting->finishedCopies()),
                                   copiesText(copies), why));
        return BackendExit::Cancel;
    case ZelDeviceJob::NoReportFailure:
        CupsStatus::addReason(CupsStatus::Reason::Silent);
        break;
    case ZelDeviceJob::LinkFailure:
        // m_silent keeps what the latest state change said, which tells a machine that stopped
        // answering from a link that was lost.
        CupsStatus::addReason(m_silent ? CupsStatus::Reason::Silent : CupsStatus::Reason::Offline);
        break;
    default:
        break;
    }
    // The machine may still be cutting it: held, not cut again unasked ("lp -i ID -H resume"
    // sends it once more).
    CupsStatus::error(tr("%1 may not be cut whole: %2; the job is held").arg(job.name, why));
    return BackendExit::Hold;
}
