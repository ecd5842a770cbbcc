// SPDX-License-Identifier: LGPL-3.0-or-later
// Commands that make the machine act: jog, origin set, home, pause, resume, stop. Each waits
// for the machine's answer and prints what the machine confirmed.
#include "commands.h"

#include "console.h"
#include "devicesession.h"
#include "exitcode.h"
#include "parameterio.h"
#include "terminaltext.h"

#include <ZelDevice/zeldeviceclient.h>
#include <ZelDevice/zeldeviceproperty.h>
#include <ZelDevice/zeldevicereply.h>
#include <ZelDevice/zelreadreply.h>

#include <QtCore/QJsonObject>
#include <QtCore/QScopedPointer>

namespace Commands {

namespace {

// After a pause or a resume the machine reports its job's state; the report may come in the
// same read as the answer, so reports are watched for from before the command is sent. What
// came before the answer to a later request, if it is the state asked for, is the command's
// outcome; otherwise the next report tells, watched for as long as cut watches for a running
// job. A machine with no job reports nothing, and that is said after the watch, not after
// --timeout.
class JobStateWatch
{
public:
    JobStateWatch(DeviceSession &session, int wanted)
        : m_session(session), m_wanted(wanted), m_before(session.lastTask())
    {
        m_connection = QObject::connect(&session, &DeviceSession::taskReport, &session,
                                        [this](const QJsonObject &report) {
                                            m_after = report;
                                            ++m_reports;
                                        });
    }
    ~JobStateWatch() { QObject::disconnect(m_connection); }

    // what names the awaited state in an error ("the job's state after the pause it took").
    int wait(int watchMs, const QString &what, QString *error)
    {
        QScopedPointer<ZelReadReply> marker(
            m_session.client()->read(QStringLiteral("HEARTBEAT")));
        int result = m_session.waitReply(marker.data(), what, error);
        // A refused read is an answer too.
        if (result != ExitCode::Ok && result != ExitCode::MachineError
            && result != ExitCode::Refused)
            return result;
        if (statusAfter() == m_wanted)
            return ExitCode::Ok;
        const int seen = m_reports;
        result = m_session.waitFor([this, seen] { return m_reports != seen; },
                                   qMin(watchMs, m_session.timeoutMs()), what, error);
        return result == ExitCode::Timeout ? ExitCode::Ok : result;
    }
    // The machine's last report before the command; empty when it sent none.
    int statusBefore() const { return m_before.value(QLatin1String("Status")).toInt(); }
    // The last report that followed it; empty when none came.
    QJsonObject task() const { return m_after; }
    int statusAfter() const { return m_after.value(QLatin1String("Status")).toInt(); }

private:
    DeviceSession &m_session;
    const int m_wanted;
    QMetaObject::Connection m_connection;
    QJsonObject m_before;
    QJsonObject m_after;
    int m_reports = 0;
};

QString describeJob(const QJsonObject &task)
{
    return QStringLiteral("%1, copy %2 of %3 at %4 %")
        .arg(TerminalText::shown(task.value(QLatin1String("FileName")).toString()),
             QString::number(task.value(QLatin1String("Finished")).toInt() + 1),
             QString::number(task.value(QLatin1String("TaskCopies")).toInt()),
             QString::number(task.value(QLatin1String("Percent")).toInt()));
}

} // namespace

int jog(DeviceSession &session, const Options &options)
{
    const QString axis = options.arguments.at(0).toLower();
    const QString dir = options.arguments.at(1);
    const int step = dir == QLatin1String("+") ? 1 : dir == QLatin1String("-") ? -1 : 0;
    const int connected = connectAll(session, options);
    if (connected != ExitCode::Ok)
        return connected;
    const QString key
        = axis == QLatin1String("y") ? QStringLiteral("MOVE_Y") : QStringLiteral("MOVE_X");
    ZelDeviceProperty *moved = session.record(key);
    if (!moved)
        return fail(options, ExitCode::Failure,
                    QStringLiteral("this plugin has no %1 command.").arg(key));
    // move(first, second): the first argument drives the y axis, the second the x axis.
    QScopedPointer<ZelDeviceReply> reply(axis == QLatin1String("y")
                                             ? session.client()->move(step, 0)
                                             : session.client()->move(0, step));
    QString error;
    const int result
        = session.waitReply(reply.data(), QStringLiteral("the machine's answer to ") + key, &error);
    if (result != ExitCode::Ok)
        return failExplained(session, options, result, error);
    Console::note(step == 0
                     ? QStringLiteral("The machine stopped the %1 axis.").arg(axis)
                     : QStringLiteral("The machine is jogging the %1 axis %2.").arg(axis, dir));
    return ExitCode::Ok;
}

int preset(DeviceSession &session, const Options &options)
{
    const QString &command = options.command;
    const bool origin = command == QLatin1String("origin");
    const QString key = origin ? QStringLiteral("FLAG_POINT") : QStringLiteral("BACK_FLAG_POINT");
    const int connected = connectAll(session, options);
    if (connected != ExitCode::Ok)
        return connected;
    QString error;
    const int result = ParameterIo::command(session, key, &error);
    if (result != ExitCode::Ok)
        return failExplained(session, options, result, error);
    Console::note(origin ? QStringLiteral("The machine set the origin at the head's position.")
                        : QStringLiteral("The machine is returning the head to the origin."));
    return ExitCode::Ok;
}

int pauseOrResume(DeviceSession &session, const Options &options)
{
    const bool pause = options.command == QLatin1String("pause");
    const int connected = connectAll(session, options);
    if (connected != ExitCode::Ok)
        return connected;
    const int wanted = pause ? ZelDeviceInterface::Pause : ZelDeviceInterface::Working;
    JobStateWatch watch(session, wanted);
    QString error;
    int result = ParameterIo::command(
        session, pause ? QStringLiteral("TASK_PAUSE") : QStringLiteral("TASK_RESUME"), &error);
    if (result != ExitCode::Ok)
        return failExplained(session, options, result, error);
    result = watch.wait(options.busyWatchMs,
                        pause ? QStringLiteral("the job's state after the pause it took")
                              : QStringLiteral("the job's state after the resume it took"),
                        &error);
    if (result != ExitCode::Ok)
        return fail(options, result, error);
    const QString took = pause ? QStringLiteral("the machine took the pause but ")
                               : QStringLiteral("the machine took the resume but ");
    if (watch.task().isEmpty())
        return fail(options, ExitCode::MachineState,
                    took
                        + (pause ? QStringLiteral("reported no job to pause.")
                                 : QStringLiteral("reported no job to resume.")));
    const QString job = describeJob(watch.task());
    if (watch.statusAfter() == wanted) {
        // Only a state the machine reported before the command tells what the command changed.
        QString said;
        if (watch.statusBefore() == wanted)
            said = pause ? QStringLiteral("Already paused: ") : QStringLiteral("Already running: ");
        else if (pause)
            said = QStringLiteral("Paused: ");
        else if (watch.statusBefore() == ZelDeviceInterface::Pause)
            said = QStringLiteral("Resumed: ");
        else
            said = QStringLiteral("Running: ");
        Console::note(said + job + QLatin1Char('.'));
        return ExitCode::Ok;
    }
    switch (watch.statusAfter()) {
    case ZelDeviceInterface::Working:
        return fail(options, ExitCode::MachineState,
                    took + QStringLiteral("still reports %1 cutting.").arg(job));
    case ZelDeviceInterface::Pause:
        return fail(options, ExitCode::MachineState,
                    took + QStringLiteral("still reports %1 paused.").arg(job));
    default:
        return fail(options, ExitCode::MachineState,
                    took
                        + (pause ? QStringLiteral("reports no running job.")
                                 : QStringLiteral("reports no paused job.")));
    }
}

int stop(DeviceSession &session, const Options &options)
{
    const int connected = connectAll(session, options);
    if (connected != ExitCode::Ok)
        return connected;
    QString error;
    const int result = ParameterIo::command(session, QStringLiteral("TASK_STOP"), &error);
    if (result != ExitCode::Ok)
        return failExplained(session, options, result, error);
    Console::note(QStringLiteral("The machine took the stop command."));
    return ExitCode::Ok;
}

} // namespace Commands
