// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>

#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QScopedPointer>
#include <QtCore/QString>

class ZelDeviceClient;
class ZelDeviceJobPrivate;

/// One cutting job (PLT text and a number of copies) as the machine reports it, from
/// ZelDeviceClient::startJob(). It follows the machine's task reports that belong to it: the
/// first report of a job other than the one the machine was running before names it, and a
/// report of yet another job afterwards means the machine was taken over.
///
/// A pause is a state, not a failure: a paused job waits however long the machine stays
/// paused, as long as the link is up. While running, a job whose reports stop for
/// reportTimeout() fails. The job is a child of the client; delete it when done.
class ZELDEVICE_EXPORT ZelDeviceJob : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
public:
    /// Where the job stands.
    enum State {
        StartingState, ///< sent; the machine has not reported it yet
        RunningState, ///< the machine reports it cutting
        PausedState, ///< the machine reports it paused
        FinishedState, ///< every copy was cut
        StoppedState, ///< ended by stop() before the last copy
        FailedState ///< ended otherwise: failure() says why
    };
    Q_ENUM(State)

    /// Why a job failed.
    enum Failure {
        NoFailure, ///< not failed
        LinkFailure, ///< the link was down, went down or the machine fell silent
        NoReportFailure, ///< running, but no report came for reportTimeout()
        TakenOverFailure, ///< the machine reported another job meanwhile
        EndedByMachineFailure ///< the machine went idle before the last copy
    };
    Q_ENUM(Failure)

    ~ZelDeviceJob() override;

    /// Where the job stands now.
    State state() const;
    /// Whether the job has ended (finished, stopped or failed).
    bool isFinished() const;
    /// Why the job failed; NoFailure unless it did.
    Failure failure() const;
    /// A sentence for the user on why the job failed; empty otherwise.
    QString failureString() const;

    /// The copies asked for.
    int copies() const;
    /// The copies the machine reports finished.
    int finishedCopies() const;
    /// The copy being cut, from 1 (the last one once finished).
    int currentCopy() const;
    /// Percent of the whole job, as the machine reports it.
    int percent() const;
    /// The file name the machine reports for this job; empty until its first report.
    QString fileName() const;
    /// The job the machine was running when this one started (its file name); empty when it
    /// was idle or nothing was known.
    QString previousJob() const;
    /// The last report of this job, as the device object's "TASK" holds it.
    QJsonObject lastReport() const;

    /// How long a running job may go without a report (default 30 000 ms).
    int reportTimeout() const;
    /// Sets the longest gap between reports of a running job to @p msec.
    void setReportTimeout(int msec);

public Q_SLOTS:
    /// Asks the machine to pause the job.
    void pause();
    /// Asks the machine to resume it.
    void resume();
    /// Asks the machine to stop it; the job ends in StoppedState when the machine reports it
    /// idle.
    void stop();

Q_SIGNALS:
    /// The job moved to @p state.
    void stateChanged(ZelDeviceJob::State state);
    /// A report of this job changed its copies or percent.
    void progressChanged(int finishedCopies, int copies, int percent);
    /// The job ended; state() says how.
    void finished();

private:
    friend class ZelDeviceClient;
    friend class ZelDeviceClientPrivate;
    friend class ZelDeviceJobPrivate;
    ZelDeviceJob(ZelDeviceClient *client, int copies, const QString &previousJob);
    Q_DISABLE_COPY(ZelDeviceJob)
    QScopedPointer<ZelDeviceJobPrivate> d;
};
