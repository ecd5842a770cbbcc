// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "cuttingjob.h"
#include "machinesimulator.h"

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <functional>

namespace ZelSim {

// What the machine does with the commands it receives: it keeps the values of its codes and
// its information, answers reads and writes, takes copies and job text and runs the job,
// and acts on the task, jog and QR commands. It knows nothing of links: answers go back
// through the reply given with each command, and job reports to every link (broadcast).
class CommandInterpreter : public QObject
{
    Q_OBJECT
public:
    using Reply = std::function<void(const QByteArray &body)>;

    explicit CommandInterpreter(const MachineFaults *faults, QObject *parent = nullptr);

    // One frame's type ("CMD", "CCMD", "PLT", ...) and payload, from the link called linkName.
    void interpret(const QString &linkName, const QByteArray &type, const QByteArray &payload,
                   const Reply &reply);

    // Every value goes back to the family's defaults.
    void setCommandFamily(CommandFamily family);
    void setJobTiming(int stepMs, int steps);
    QString cmdValue(int code) const;
    void setCmdValue(int code, const QString &value);
    QString ccmdValue(int code) const;
    void setCcmdValue(int code, const QString &value);
    void setMachineInfo(const QStringList &fields);

signals:
    void broadcast(const QByteArray &body);
    void jobStarted(int copies, int pltBytes);
    void jobFinished();
    void logLine(const QString &line);

private:
    void onCmd(const QString &linkName, const QByteArray &payload, const Reply &reply);
    void onCcmd(const QString &linkName, const QByteArray &payload, const Reply &reply);
    void onCcmd437(const QString &linkName, int code, const QList<QByteArray> &fields,
                   const Reply &reply);
    QByteArray ccmdReadAnswer(int code) const;
    void takeCopies(const QString &linkName, const QByteArray &text);
    void taskCommand(int value);
    void onJob(const QByteArray &type, const QByteArray &payload);
    void act(int code, int value);
    void log(const QString &line) { emit logLine(line); }

    const MachineFaults *m_faults;
    CommandFamily m_family = CommandFamily::Family157;
    QMap<int, QString> m_cmd;
    QMap<int, QString> m_ccmd;
    QStringList m_info;
    CuttingJob m_job;
    QTimer m_qrScan; // a QR job waits for its sheet
    bool m_qrAwaitingData = false; // a sheet was scanned, its job data not yet taken
    int m_qrCopies = 1;
    int m_stepMs = 200;
    int m_steps = 10;
    int m_copies = 1; // set by the copies command, used by the next job
    int m_jobs = 0;
};

} // namespace ZelSim
