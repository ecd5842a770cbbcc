// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <deviceaddress.h>
#include <deviceplugin.h>

#include <QtCore/QEventLoop>
#include <QtCore/QObject>
#include <QtCore/QScopedPointer>

#include <functional>

class InterruptWatcher;
class ZelDeviceClient;
class ZelDeviceInterface;
struct PltFile;

// One CUPS job on the machine, through the SDK's client layer: linked, its work area read and
// checked, the copies cut as one job, every step reported to cupsd. Returns the backend's exit
// code, which tells cupsd what becomes of the job: a machine that cannot be reached (or is
// busy with another job) keeps the job for a later try, a job that cannot be cut is
// cancelled, a job whose machine was lost while it cut is held (it may still run there:
// cutting it again unasked would spoil a sheet; whatever the queue's error policy, it waits
// for a person to release it). A cancelled CUPS job (SIGTERM) is stopped on the machine.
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
    int checkWorkArea(const PltFile &job);
    int cut(const PltFile &job, int copies);
    // The machine's state as printer-state-reasons while the link is up.
    void onLinkState();
    bool interrupted() const;
    // Runs the event loop until done() holds, the job is cancelled (when interruptible) or
    // timeoutMs pass (negative: no end); the loop wakes on every signal wake() is connected to.
    bool waitUntil(const std::function<bool()> &done, int timeoutMs, bool interruptible = true);
    void wake() { m_loop.quit(); }
    QString where() const;

    DeviceAddress m_address;
    InterruptWatcher *m_interrupt;
    DevicePlugin m_plugin;
    QScopedPointer<ZelDeviceInterface> m_device;
    QScopedPointer<ZelDeviceClient> m_client;
    QEventLoop m_loop;
    bool m_silent = false;
};
