// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <deviceaddress.h>
#include <deviceplugin.h>

#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QScopedPointer>

#include <functional>

class InterruptWatcher;
class ZelDeviceInterface;
struct PltFile;

// One CUPS job on the machine: linked, its work area checked, the copies cut, every step
// reported to cupsd. Returns the backend's exit code, which tells cupsd what becomes of the
// job: a machine that cannot be reached keeps the job for a later try, a job that cannot be
// cut is cancelled, a job whose machine was lost while it cut is held (it may still run
// there: cutting it again unasked would spoil a sheet; whatever the queue's error policy, it
// waits for a person to release it).
class CutterJob : public QObject
{
    Q_OBJECT
public:
    CutterJob(const DeviceAddress &address, InterruptWatcher *interrupt,
              QObject *parent = nullptr);
    ~CutterJob() override;

    int run(const QString &pluginPath, const PltFile &job, int copies);

private:
    int link();
    int cut(const PltFile &job, int copies);
    void stopOnMachine();
    QJsonObject task() const;
    void setValue(const char *key, const QVariant &value);
    // Runs the event loop until done() holds, the link drops, the job is cancelled or
    // timeoutMs pass (negative: no end). True when done() holds.
    bool waitFor(const std::function<bool()> &done, int timeoutMs);

    DeviceAddress m_address;
    InterruptWatcher *m_interrupt;
    DevicePlugin m_plugin;
    QScopedPointer<ZelDeviceInterface> m_device;
    bool m_linkUp = false;
    bool m_linkLost = false;
    int m_reports = 0;
};
