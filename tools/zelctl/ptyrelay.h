// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "devicerelay.h"

#include <QtCore/QString>
#include <QtCore/QTimer>

class QSocketNotifier;

// The relay over USB: zelctl opens the machine's device node itself and gives the device object
// the slave end of a pseudo-terminal instead (devicePath()), so the device object's own USB
// transport carries every frame while zelctl passes the bytes on in both directions.
class PtyRelay : public DeviceRelay
{
    Q_OBJECT
public:
    explicit PtyRelay(QObject *parent = nullptr);
    ~PtyRelay() override;

    // Opens the device node and the pseudo-terminal; returns an ExitCode and sets error.
    int open(const QString &nodePath, QString *error);
    QString devicePath() const { return m_devicePath; }
    qint64 pendingToMachine() const override { return m_toMachine.size(); }

signals:
    // The device object has read, and so decoded, every byte handed to it so far.
    void deviceCaughtUp();

private:
    void readNode();
    void writeNode();
    void readMaster();
    void writeMaster();
    void watchDevice();
    void lose(const char *operation, int error);
    void shutDown(const QString &reason);
    // deleteLater: the notifiers may be mid-activation.
    void closeAll(bool deleteLater);

    QString m_nodePath;
    QString m_devicePath;
    int m_node = -1;
    int m_master = -1;
    // Kept open so that the master never sees a hang-up while the device object has the
    // terminal closed, and to see whether it has read everything (watchDevice).
    int m_slave = -1;
    QSocketNotifier *m_nodeRead = nullptr;
    QSocketNotifier *m_nodeWrite = nullptr;
    QSocketNotifier *m_masterRead = nullptr;
    QSocketNotifier *m_masterWrite = nullptr;
    // Bytes read from one side that the other has not taken yet. Past MaxQueuedBytes the
    // reading side pauses until the queue drains, so nothing is lost and memory stays bounded.
    QByteArray m_toMachine;
    QByteArray m_toDevice;
    QTimer m_deviceWatch;
    bool m_closed = false;
};
