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

#include <QtCore/QJsonObject>
#include <QtCore/QScopedPointer>

namespace Commands {

namespace {

// After a pause or a resume the machine reports the job's new state; the report may come in
// the same read as the answer, so it is watched for from before the command is sent.
class JobStateWatch
{
public:
    JobStateWatch(DeviceSession &session, ZelDeviceInterface::ZelDeviceStatus wanted)
        : m_session(session)
    {
        m_connection = QObject::connect(&session, &DeviceSession::taskReport, &session,
                                        [=](const QJsonObject &report) {
                                            if (report.value(QLatin1String("Status")).toInt()
                                                == wanted)
                                                m_task = report;
                                        });
    }
    ~JobStateWatch() { QObject::disconnect(m_connection); }

    int wait(QString *error)
    {
        return m_session.waitFor([this] { return !m_task.isEmpty(); }, m_session.timeoutMs(),
                                 QStringLiteral("a task report"), error);
    }
    QJsonObject task() const { return m_task; }

private:
    DeviceSession &m_session;
    QMetaObject::Connection m_connection;
    QJsonObject m_task;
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
    JobStateWatch watch(session, pause ? ZelDeviceInterface::Pause : ZelDeviceInterface::Working);
    QString error;
    int result = ParameterIo::command(
        session, pause ? QStringLiteral("TASK_PAUSE") : QStringLiteral("TASK_RESUME"), &error);
    if (result != ExitCode::Ok)
        return failExplained(session, options, result, error);
    result = watch.wait(&error);
    if (result == ExitCode::Timeout)
        return fail(options, ExitCode::MachineState,
                    pause ? QStringLiteral("the machine took the pause but reported no running "
                                           "job within %1 s.")
                                .arg(session.timeoutMs() / 1000.0)
                          : QStringLiteral("the machine took the resume but reported no paused "
                                           "job going on within %1 s.")
                                .arg(session.timeoutMs() / 1000.0));
    if (result != ExitCode::Ok)
        return fail(options, result, error);
    Console::note((pause ? QStringLiteral("Paused: ") : QStringLiteral("Resumed: "))
                 + describeJob(watch.task()) + QLatin1Char('.'));
    return ExitCode::Ok;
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
