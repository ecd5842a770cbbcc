// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtCore/QVariant>

#include <ZelDevice/zeldeviceinterface.h>

class DeviceSession;

// Follows a connected machine: link state and texts, the age of the last bytes heard, the
// task and its state (its clock stops when the job ends), QR codes and parameter values the
// machine reports. On a terminal it redraws one screen in place; otherwise (or with json) it
// writes one JSON object per event and line, with a time stamp, for a log.
class Monitor : public QObject
{
    Q_OBJECT
public:
    Monitor(DeviceSession &session, const QString &where, bool screen, QObject *parent = nullptr);

private:
    void onMessage(ZelDeviceInterface::ZelDeviceMessage kind, const QString &text);
    void onTask(const QJsonObject &task);
    // The job's state from the report (running, paused, finished, stopped, failed).
    QString jobState(const QJsonObject &task) const;
    bool jobEnded() const;
    void taskEvent();
    // Compares every record with what it held at the last look; reports what changed.
    void look();
    void event(QJsonObject object);
    void redraw();

    DeviceSession &m_session;
    QString m_where;
    bool m_screen;
    QTimer m_timer;
    QHash<QString, QVariant> m_values;
    QDateTime m_lastHeard;
    QString m_link;
    bool m_up = true;
    QJsonObject m_task;
    QString m_jobState;
    QElapsedTimer m_taskClock;
    qint64 m_endedAtMs = -1; // the clock's reading when the job ended; -1 while it runs
    int m_qrCount = 0;
    QString m_lastQr;
    QStringList m_changes; // newest last, for the screen
};
