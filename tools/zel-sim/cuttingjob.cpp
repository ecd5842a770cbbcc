// SPDX-License-Identifier: LGPL-3.0-or-later
#include "cuttingjob.h"

namespace ZelSim {

CuttingJob::CuttingJob(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(200);
    connect(&m_timer, &QTimer::timeout, this, &CuttingJob::step);
}

void CuttingJob::setTiming(int stepMs, int stepsPerCopy)
{
    m_timer.setInterval(qMax(1, stepMs));
    m_stepsPerCopy = qMax(1, stepsPerCopy);
}

void CuttingJob::start(const QString &fileName, int copies)
{
    m_fileName = fileName;
    m_copies = qMax(1, copies);
    m_done = 0;
    // New timing applies from the next job on; a running job keeps its own.
    m_jobStepsPerCopy = m_stepsPerCopy;
    m_total = qint64(m_copies) * m_jobStepsPerCopy;
    m_paused = false;
    sendReport(Cutting);
    m_timer.start();
}

void CuttingJob::pause()
{
    if (!isRunning())
        return;
    // A task command is answered with the job's state, also when it changes nothing.
    m_paused = true;
    sendReport(Paused);
}

void CuttingJob::resume()
{
    if (!isRunning())
        return;
    if (m_paused)
        m_timer.start();
    m_paused = false;
    sendReport(Cutting);
}

void CuttingJob::stop()
{
    if (!isRunning())
        return;
    sendReport(Idle);
    end(false);
}

void CuttingJob::step()
{
    // A held job is reported again at every step, so every host sees the machine taken.
    if (m_paused) {
        sendReport(Paused);
        return;
    }
    ++m_done;
    if (m_done < m_total) {
        sendReport(Cutting);
        return;
    }
    sendReport(Idle);
    end(true);
}

void CuttingJob::sendReport(Status status)
{
    const qint64 finished = m_done / m_jobStepsPerCopy;
    const qint64 percent = m_done * 100 / m_total;
    QByteArray body = "CCMD;66," + QByteArray::number(int(status)) + ',';
    body += m_fileName.toUtf8() + ',' + QByteArray::number(m_copies) + ',';
    body += QByteArray::number(finished) + ',' + QByteArray::number(percent) + ",0,0,0;";
    emit report(body);
}

void CuttingJob::end(bool completed)
{
    m_timer.stop();
    m_total = 0;
    m_done = 0;
    m_paused = false;
    emit finished(completed);
}

} // namespace ZelSim
