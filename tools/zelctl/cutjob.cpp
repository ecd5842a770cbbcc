// SPDX-License-Identifier: LGPL-3.0-or-later
#include "cutjob.h"

#include "console.h"
#include "counttext.h"
#include "devicesession.h"
#include "exitcode.h"
#include "interruptwatcher.h"
#include "progressbar.h"
#include "terminaltext.h"

#include <pltfile.h>

#include <ZelDevice/zeldeviceclient.h>
#include <ZelDevice/zeldeviceproperty.h>
#include <ZelDevice/zeldevicereply.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QScopedPointer>

CutJob::CutJob(DeviceSession &session, InterruptWatcher *interrupt, QObject *parent)
    : QObject(parent), m_session(session), m_interrupt(interrupt)
{ }

int CutJob::checkIdle(QString *error)
{
    if (m_busyWatchMs <= 0)
        return ExitCode::Ok;
    // A machine that is cutting reports its progress: one report in the watch tells.
    QJsonObject running;
    const QMetaObject::Connection c
        = connect(&m_session, &DeviceSession::taskReport, this, [&running](const QJsonObject &task) {
              const int status = task.value(QLatin1String("Status")).toInt();
              if (status == ZelDeviceInterface::Working || status == ZelDeviceInterface::Pause)
                  running = task;
          });
    const int watched = m_session.waitFor([&running] { return !running.isEmpty(); },
                                          qMin(m_busyWatchMs, m_session.timeoutMs()),
                                          QStringLiteral("a task report"), error);
    disconnect(c);
    if (watched != ExitCode::Ok && watched != ExitCode::Timeout)
        return watched;
    if (running.isEmpty())
        return ExitCode::Ok;
    m_otherJob = running.value(QLatin1String("FileName")).toString();
    // A paused job holds the machine as a running one does: a new job would end it.
    const bool paused
        = running.value(QLatin1String("Status")).toInt() == ZelDeviceInterface::Pause;
    const QString holds = paused ? QStringLiteral("already has %1 paused")
                                 : QStringLiteral("is already running %1");
    if (m_force) {
        Console::err(QStringLiteral("The machine %1; --force: cutting anyway.")
                         .arg(holds.arg(TerminalText::shown(m_otherJob))));
        return ExitCode::Ok;
    }
    *error = QStringLiteral("the machine %1 (%2); wait for it to end, %3stop it with \"zelctl "
                            "stop\", or cut anyway with --force.")
                 .arg(holds.arg(TerminalText::shown(m_otherJob)),
                      CountText::copiesOf(running.value(QLatin1String("Finished")).toInt(),
                                     running.value(QLatin1String("TaskCopies")).toInt())
                          + QStringLiteral(" done"),
                      paused ? QStringLiteral("resume it with \"zelctl resume\", ") : QString());
    return ExitCode::MachineState;
}

QJsonObject CutJob::currentTask() const
{
    return m_session.lastTask();
}

int CutJob::run(const PltFile &job, int copies, bool qr, int gapMs, int scanMs, QString *error)
{
    const int idle = checkIdle(error);
    if (idle != ExitCode::Ok)
        return idle;
    ZelDeviceInterface *device = m_session.device();
    auto set = [this](const char *key, const QVariant &value) {
        if (ZelDeviceProperty *rec = m_session.record(QLatin1String(key)))
            rec->setValue(value);
    };
    // The host describes the file; the work record for the cloud is built from it.
    set("TASK_FILE_INFO", job.fileInfo());
    set("TASK_MODE", qr ? 1 : 0);
    QMetaObject::Connection qrConnection;
    int qrCodes = 0;
    if (qr) {
        set("QRCODE_COPIES", copies);
        // Every QR code the machine scans asks for the job again.
        qrConnection = connect(
            &m_session, &DeviceSession::qrCode, this, [this, &job, &qrCodes](const QString &code) {
                ++qrCodes;
                if (!Console::isQuiet())
                    Console::err(QStringLiteral("QR code %1: sending %2")
                                     .arg(TerminalText::shown(code), TerminalText::shown(job.name)));
                if (ZelDeviceProperty *rec = m_session.record(QStringLiteral("QR_PLT"))) {
                    rec->setValue(job.text);
                    m_session.send(rec->set_cmd_bytes());
                }
            });
    } else {
        set("TASK_COPIES", copies);
        device->setPlt(job.text);
    }

    int reports = 0;
    connect(&m_session, &DeviceSession::taskReport, this, [&reports] { ++reports; });
    device->startTask();
    QElapsedTimer elapsed;
    elapsed.start();
    Console::note(QStringLiteral("Cutting %1, %2 (%3 x %4 mm, path %5 mm)")
                      .arg(TerminalText::shown(job.name), CountText::copies(copies),
                           QString::number(job.cut.width(), 'f', 1),
                           QString::number(job.cut.height(), 'f', 1),
                           QString::number(job.pathLengthMm, 'f', 0)));
    Console::status(ProgressBar::render(0, 0, copies, 0));

    int result = ExitCode::Ok;
    bool scanTimedOut = false;
    forever {
        const int seen = reports;
        // Until a sheet is scanned the machine is waiting for the operator, not cutting.
        if (qr && qrCodes == 0 && reports == 0) {
            result = m_session.waitFor([&] { return qrCodes > 0 || reports != seen; }, scanMs,
                                       QStringLiteral("a sheet's QR code to be scanned"), error);
            scanTimedOut = result == ExitCode::Timeout;
            if (result != ExitCode::Ok)
                break;
            if (reports == seen)
                continue;
        } else {
            // A paused job sends no progress, however long the pause: it is followed while the
            // link is up, and the link's own silence rule tells a machine that is gone.
            const bool paused
                = m_lastTask.value(QLatin1String("Status")).toInt() == ZelDeviceInterface::Pause;
            result = m_session.waitFor([&] { return reports != seen; }, paused ? -1 : gapMs,
                                       QStringLiteral("a progress report from the machine"), error);
            if (result != ExitCode::Ok)
                break;
        }
        const QJsonObject task = currentTask();
        const QString name = task.value(QLatin1String("FileName")).toString();
        const int reportedCopies = task.value(QLatin1String("TaskCopies")).toInt();
        // The first report of a job that is not the one running before names this job;
        // reports of another job afterwards mean someone else took the machine over.
        if (m_ownJob.isEmpty()) {
            if (name == m_otherJob || (reportedCopies > 0 && reportedCopies != copies))
                continue;
            m_ownJob = name;
        } else if (name != m_ownJob || (reportedCopies > 0 && reportedCopies != copies)) {
            *error = QStringLiteral("another job (%1, %2) took over the machine; the "
                                    "progress of %3 can no longer be followed.")
                         .arg(TerminalText::shown(name), CountText::copies(reportedCopies),
                              TerminalText::shown(job.name));
            result = ExitCode::MachineState;
            break;
        }
        m_lastTask = task;
        const int status = m_lastTask.value(QLatin1String("Status")).toInt();
        const int total = m_lastTask.value(QLatin1String("TaskCopies")).toInt();
        const int finished = m_lastTask.value(QLatin1String("Finished")).toInt();
        const int percent = m_lastTask.value(QLatin1String("Percent")).toInt();
        const int wanted = total > 0 ? total : copies;
        QString line = ProgressBar::render(percent, finished, wanted, elapsed.elapsed());
        if (status == ZelDeviceInterface::Pause)
            line += QStringLiteral("  paused");
        Console::status(line);
        if (finished >= wanted)
            break;
        // The machine is idle again before the last copy: the job was ended on the machine.
        if (status == ZelDeviceInterface::Idle) {
            *error = QStringLiteral("the machine ended the job after %1.")
                         .arg(CountText::copiesOf(finished, wanted));
            result = ExitCode::Failure;
            break;
        }
    }
    Console::endStatus();
    disconnect(qrConnection);

    if (result == ExitCode::Interrupted) {
        Console::err(QStringLiteral("Interrupted by %1: stopping the job on the machine.")
                         .arg(m_interrupt ? m_interrupt->signalName() : QStringLiteral("Ctrl-C")));
        stopOnMachine();
        *error = QStringLiteral("the job was stopped after %1 s.").arg(elapsed.elapsed() / 1000);
    } else if (scanTimedOut) {
        // No machine is left waiting for a sheet nobody will bring.
        stopOnMachine();
        *error = QStringLiteral("no sheet was scanned within %1 s (--scan-timeout); the QR job "
                                "was stopped on the machine.")
                     .arg(scanMs / 1000.0);
    } else if (result == ExitCode::Timeout) {
        // The machine may still be cutting: zelctl does not stop a job it cannot see.
        error->append(QStringLiteral("\nThe job may still be running; stop it on the machine or "
                                     "with \"zelctl stop\"."));
    }
    device->stopTask();
    if (result == ExitCode::Ok)
        Console::note(QStringLiteral("Job finished: %1 in %2 s.")
                          .arg(CountText::copiesOf(m_lastTask.value(QLatin1String("Finished")).toInt(),
                                              copies))
                          .arg(elapsed.elapsed() / 1000.0, 0, 'f', 1));
    return result;
}

void CutJob::stopOnMachine()
{
    if (!m_session.isLinkUp())
        return;
    ZelDeviceProperty *stop = m_session.record(QStringLiteral("TASK_STOP"));
    if (!stop)
        return;
    // The stop must reach the machine before the process ends: its answer says it did. The
    // interrupt that brought us here must not cut this wait short, but the process still ends
    // within a second of it.
    constexpr int StopAnswerMs = 900;
    QScopedPointer<ZelDeviceReply> reply(
        m_session.client()->sendCommand(QStringLiteral("TASK_STOP")));
    QString error;
    const int waited = m_session.waitFor([&reply] { return reply->isFinished(); },
                                         qMin(StopAnswerMs, m_session.timeoutMs()),
                                         QStringLiteral("the answer to the stop"), &error, false);
    if (waited == ExitCode::Ok && reply->error() != ZelDeviceReply::NoError)
        error = reply->errorString() + QLatin1Char('.');
    if (waited != ExitCode::Ok || reply->error() != ZelDeviceReply::NoError)
        Console::err(QStringLiteral("The stop command may not have reached the machine: ") + error);
}
