// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QTimer>

namespace ZelSim {

// The cutting of one job over time. Each copy takes a number of steps; after every step the
// machine reports its progress as a task report (code 66, nine fields):
//   CCMD;66,<status>,<file name>,<copies>,<finished copies>,<percent>,0,0,0;
// status 2 while cutting, 3 while paused, 1 in the last report of a job (idle again);
// percent runs from 0 to 100 over the whole job. A paused job is reported again at every step,
// and a pause or a resume is answered with a report of the job's state even when it changes
// nothing; an idle machine reports nothing.
class CuttingJob : public QObject
{
    Q_OBJECT
public:
    enum Status { Idle = 1, Cutting = 2, Paused = 3 };

    explicit CuttingJob(QObject *parent = nullptr);

    void setTiming(int stepMs, int stepsPerCopy);
    // Starts a job, ending one that runs without a last report; reports 0 % at once.
    void start(const QString &fileName, int copies);
    // Holds the progress; reports with status 3 tell the hosts.
    void pause();
    void resume();
    // Ends the running job at once with its last report, at the progress reached.
    void stop();
    bool isRunning() const { return m_total > 0; }

signals:
    void report(const QByteArray &body);
    void finished(bool completed);

private:
    void step();
    void sendReport(Status status);
    void end(bool completed);

    QTimer m_timer;
    int m_stepsPerCopy = 10;
    int m_jobStepsPerCopy = 10; // of the running job
    QString m_fileName;
    int m_copies = 0;
    qint64 m_done = 0; // steps cut so far
    qint64 m_total = 0; // steps of the whole job; 0 when idle
    bool m_paused = false;
};

} // namespace ZelSim
