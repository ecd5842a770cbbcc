// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QObject>

class DeviceSession;
class InterruptWatcher;
struct PltFile;

// Runs one cut job as a host does: the job's file description into "TASK_FILE_INFO", the copy
// count, setPlt and startTask; progress from the task reports; stopTask at the end. Ctrl-C
// sends "TASK_STOP" to the machine before the task is ended.
class CutJob : public QObject
{
    Q_OBJECT
public:
    CutJob(DeviceSession &session, InterruptWatcher *interrupt, QObject *parent = nullptr);

    // gapMs: the longest wait for the next progress report; scanMs: with qr, the longest wait
    // for the first QR code (-1: no end). Returns an ExitCode.
    int run(const PltFile &job, int copies, bool qr, int gapMs, int scanMs, QString *error);
    // Cut even when the machine is already running a job.
    void setForce(bool force) { m_force = force; }
    // How long the machine's reports are watched for a running job before the job goes out;
    // 0 for a machine known to be idle.
    void setBusyWatch(int ms) { m_busyWatchMs = ms; }
    // "TASK" as the last report left it, before stopTask reset it.
    QJsonObject lastTask() const { return m_lastTask; }

private:
    // Watches the machine's reports before the job: a machine already cutting is refused
    // (MachineState) unless forced.
    int checkIdle(QString *error);
    QJsonObject currentTask() const;
    void stopOnMachine();

    DeviceSession &m_session;
    InterruptWatcher *m_interrupt;
    QJsonObject m_lastTask;
    bool m_force = false;
    int m_busyWatchMs = 2000;
    QString m_otherJob; // the job the machine was running before this one
    QString m_ownJob; // this job's name on the machine, from its first report
};
