// SPDX-License-Identifier: LGPL-3.0-or-later
#include "monitor.h"

#include "counttext.h"
#include "devicesession.h"
#include "parametervalue.h"
#include "terminaltext.h"

#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QJsonDocument>

#include <cstdio>

namespace {

// How often the screen is redrawn and the records looked at.
constexpr int LookMs = 250;
// Lines kept in the list of parameter changes; a ninth pushes out the oldest.
constexpr int ScreenChanges = 8;

// Records that change with every byte or are shown on lines of their own.
bool followedElsewhere(const QString &key)
{
    return key == QLatin1String("LAST_TIME") || key == QLatin1String("TASK")
        || key == QLatin1String("TASK_START_TIME") || key == QLatin1String("STATUS")
        || key == QLatin1String("CONNECT_MODE");
}

void write(const QByteArray &bytes)
{
    // Flushed each time, so that a program reading the log through a pipe gets an event when it
    // happens and not when the buffer fills.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QString clock(qint64 ms)
{
    // Minutes are not carried into hours: 3725000 ms is shown as 62:05.
    return QStringLiteral("%1:%2")
        .arg(ms / 60000, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// News arrives in two ways: link messages, QR codes and job reports by signal, parameter values
// and the last-heard time by the timer that calls look. Both ways update the fields that redraw
// shows and hand event the line for the log, so one set of handlers serves the screen and the log.
Monitor::Monitor(DeviceSession &session, const QString &where, bool screen, QObject *parent)
    : QObject(parent), m_session(session), m_where(where), m_screen(screen)
{
    m_link = session.isLinkUp() ? QStringLiteral("connected") : QStringLiteral("down");
    connect(session.device(), &ZelDeviceInterface::message, this, &Monitor::onMessage);
    for (const QString &key : session.keys()) {
        // The values found at the start are the baseline; look reports only what differs from them
        // later.
        if (!followedElsewhere(key))
            m_values.insert(key, session.record(key)->value());
    }
    if (ZelDeviceProperty *heard = session.record(QStringLiteral("LAST_TIME")))
        m_lastHeard = heard->value().toDateTime();
    // The relay sees a link end before the device object says so; a log needs that line.
    connect(&session, &DeviceSession::changed, this, [this] {
        // Only the step from up to down counts here; further changes while the link stays down add
        // no line and do not fail the job again.
        if (m_up && !m_session.isLinkUp()) {
            m_up = false;
            m_link = QStringLiteral("down");
            event({{QStringLiteral("event"), QStringLiteral("link")},
                   {QStringLiteral("text"), m_link}});
            // Whatever the machine does now, the job is no longer followed to its end.
            if (!m_task.isEmpty() && !jobEnded()) {
                // The state and the end time are set before taskEvent, which then leaves out the
                // copy being cut and reports the frozen time.
                m_jobState = QStringLiteral("failed");
                m_endedAtMs = m_taskClock.elapsed();
                taskEvent();
            }
        }
        m_up = m_session.isLinkUp();
    });
    connect(&session, &DeviceSession::taskReport, this, &Monitor::onTask);
    connect(&m_timer, &QTimer::timeout, this, &Monitor::look);
    m_timer.start(LookMs);
    if (m_screen)
        redraw();
    else
        event({{QStringLiteral("event"), QStringLiteral("start")},
               {QStringLiteral("machine"), where}});
}

void Monitor::onMessage(ZelDeviceInterface::ZelDeviceMessage kind, const QString &text)
{
    switch (kind) {
    case ZelDeviceInterface::DevStatus:
        // The screen picks the text up at the next look; the log gets it at once.
        m_link = text;
        event({{QStringLiteral("event"), QStringLiteral("link")}, {QStringLiteral("text"), text}});
        break;
    case ZelDeviceInterface::DevTasK:
        // Task reports come through the client, repeated ones included.
        break;
    case ZelDeviceInterface::Qrcode:
        ++m_qrCount;
        m_lastQr = text;
        event({{QStringLiteral("event"), QStringLiteral("qr")}, {QStringLiteral("code"), text}});
        break;
    }
}

// For a status outside the four named ones the counts decide: 3 of 3 copies is finished, 2 of 3 is
// stopped. Missing counts read as 0, and 0 of 0 is finished.
QString Monitor::jobState(const QJsonObject &task) const
{
    switch (task.value(QLatin1String("Status")).toInt()) {
    case ZelDeviceInterface::Working:
        return QStringLiteral("running");
    case ZelDeviceInterface::Pause:
        return QStringLiteral("paused");
    case ZelDeviceInterface::Warning:
        return QStringLiteral("warning");
    case ZelDeviceInterface::Error:
        return QStringLiteral("failed");
    default:
        // Idle again: every copy cut, or the job ended before its last.
        return task.value(QLatin1String("Finished")).toInt()
                >= task.value(QLatin1String("TaskCopies")).toInt()
            ? QStringLiteral("finished")
            : QStringLiteral("stopped");
    }
}

// A warning is not an end: the job's clock runs on and its next report continues the same job.
bool Monitor::jobEnded() const
{
    return m_jobState == QLatin1String("finished") || m_jobState == QLatin1String("stopped")
        || m_jobState == QLatin1String("failed");
}

void Monitor::onTask(const QJsonObject &task)
{
    const QString state = jobState(task);
    // This judges the report at hand; until m_jobState is set further down, jobEnded still speaks
    // of the state before it.
    const bool ends = state == QLatin1String("finished") || state == QLatin1String("stopped")
        || state == QLatin1String("failed");
    // A repeated report, or an idle machine's after the end, tells nothing new.
    if (task == m_task && state == m_jobState)
        return;
    // An end needs a job under way. This also drops an end reported after a lost link has already
    // closed the job as failed.
    if (ends && (m_task.isEmpty() || jobEnded()))
        return;
    // Worked out before m_task and m_jobState are overwritten, since it compares the report with
    // them. After an end, even the same file name is a new job and restarts the clock; a pause
    // does not, so the elapsed time includes pauses.
    const bool newJob = m_task.isEmpty() || jobEnded()
        || task.value(QLatin1String("FileName")) != m_task.value(QLatin1String("FileName"));
    if (newJob) {
        m_taskClock.start();
        // -1 stands for a job still under way, for which taskEvent and redraw read the running
        // clock.
        m_endedAtMs = -1;
    }
    m_task = task;
    m_jobState = state;
    if (ends)
        m_endedAtMs = m_taskClock.elapsed();
    taskEvent();
}

void Monitor::taskEvent()
{
    const int finished = m_task.value(QLatin1String("Finished")).toInt();
    QJsonObject object{{QStringLiteral("event"), QStringLiteral("task")},
                       {QStringLiteral("job"), m_task.value(QLatin1String("FileName"))},
                       {QStringLiteral("state"), m_jobState},
                       {QStringLiteral("status"), m_task.value(QLatin1String("Status"))},
                       {QStringLiteral("copies"), m_task.value(QLatin1String("TaskCopies"))},
                       {QStringLiteral("finished"), finished},
                       {QStringLiteral("percent"), m_task.value(QLatin1String("Percent"))},
                       {QStringLiteral("elapsed_ms"),
                        m_endedAtMs >= 0 ? m_endedAtMs : m_taskClock.elapsed()}};
    // The copy being cut, counted as pause and resume count it.
    if (!jobEnded())
        object.insert(QStringLiteral("copy"), finished + 1);
    event(object);
}

void Monitor::look()
{
    if (ZelDeviceProperty *heard = m_session.record(QStringLiteral("LAST_TIME"))) {
        const QDateTime at = heard->value().toDateTime();
        if (at != m_lastHeard) {
            // The gap lies between two stamps, not between two looks: stamps 900 ms apart give 900
            // however late the look comes. The first stamp has nothing before it and gives 0.
            const qint64 gap = m_lastHeard.isValid() ? m_lastHeard.msecsTo(at) : 0;
            m_lastHeard = at;
            if (!m_screen)
                event({{QStringLiteral("event"), QStringLiteral("heard")},
                       {QStringLiteral("gap_ms"), gap}});
        }
    }
    // A record that changed several times between two looks gives one event with its latest value,
    // and one that changed and went back gives none.
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        ZelDeviceProperty *rec = m_session.record(it.key());
        if (!rec || rec->value() == it.value())
            continue;
        const QVariant before = it.value();
        // The new value becomes the baseline, so that the same change is not reported again at the
        // next look.
        it.value() = rec->value();
        const QString now = ParameterValue::display(rec);
        m_changes.append(
            QStringLiteral("%1 %2 = %3")
                .arg(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")), it.key(), now));
        // The list grows in log mode too, where nothing shows it, so it is trimmed in both modes.
        while (m_changes.size() > ScreenChanges)
            m_changes.removeFirst();
        event({{QStringLiteral("event"), QStringLiteral("parameter")},
               {QStringLiteral("key"), it.key()},
               {QStringLiteral("value"), ParameterValue::displayJson(rec)},
               {QStringLiteral("unit"), rec->uint()}});
    }
    // Redrawn even when nothing changed, because the elapsed time and the age of the last answer
    // move on by themselves.
    if (m_screen)
        redraw();
}

// Does nothing in screen mode, so callers need not ask which mode is on. The object is taken by
// value, and the time is added to that copy.
void Monitor::event(QJsonObject object)
{
    if (m_screen)
        return;
    object.insert(QStringLiteral("time"),
                  QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    write(TerminalText::json(QJsonDocument(object).toJson(QJsonDocument::Compact)) + '\n');
}

void Monitor::redraw()
{
    QString task = QStringLiteral("none");
    if (!m_task.isEmpty()) {
        const int copies = m_task.value(QLatin1String("TaskCopies")).toInt();
        const int finished = m_task.value(QLatin1String("Finished")).toInt();
        // While it runs, the copy being cut as pause names it; once ended, what was cut.
        const QString copy = jobEnded()
            ? CountText::copiesOf(finished, copies) + QStringLiteral(" cut")
            : QStringLiteral("copy %1 of %2").arg(finished + 1).arg(copies);
        // All texts go into one arg call, which fills the places in a single pass: a file name
        // that contains "%2" stays as it is, where chained calls would replace it.
        task = QStringLiteral("%1  %2  %3  %4 %  elapsed %5")
                   .arg(TerminalText::shown(m_task.value(QLatin1String("FileName")).toString()),
                        m_jobState, copy,
                        QString::number(m_task.value(QLatin1String("Percent")).toInt()),
                        clock(m_endedAtMs >= 0 ? m_endedAtMs : m_taskClock.elapsed()));
    }
    // The age is measured against this host's clock at the moment of drawing: 2500 ms is shown as
    // "2.5 s ago".
    const QString heard = m_lastHeard.isValid()
        ? QStringLiteral("%1 s ago")
              .arg(m_lastHeard.msecsTo(QDateTime::currentDateTime()) / 1000.0, 0, 'f', 1)
        : QStringLiteral("nothing yet");
    QString screen
        = QStringLiteral("zelctl monitor  %1  (Ctrl-C ends)\n\n"
                         "Link        %2\n"
                         "Last heard  %3\n"
                         "Task        %4\n"
                         "QR codes    %5\n\n"
                         "Parameter changes the machine reported:\n")
              .arg(m_where, TerminalText::shown(m_link), heard, task,
                   m_qrCount == 0 ? QStringLiteral("none")
                                  : QStringLiteral("%1 seen, last %2")
                                        .arg(QString::number(m_qrCount),
                                             TerminalText::shown(m_lastQr)));
    // Oldest first, in the order look appended them.
    for (const QString &change : qAsConst(m_changes))
        screen += QStringLiteral("  ") + change + QLatin1Char('\n');
    // Home, clear to the end of the screen, then the screen.
    write("\x1b[H\x1b[J" + TerminalText::shown(screen, true).toLocal8Bit());
}
