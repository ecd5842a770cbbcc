// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "simlink.h"

class QSocketNotifier;

namespace ZelSim {

// A host on the other end of a pseudo-terminal, as it would be on a USB cable. The machine
// holds the master; the host opens the slave path. The machine keeps a slave descriptor of
// its own, so the master never sees a hang-up when a host closes and reopens the path.
class PtyLink : public SimLink
{
    Q_OBJECT
public:
    // Opens the terminal; path() is empty when that failed.
    PtyLink(const QString &name, const MachineFaults *faults, QObject *parent);
    ~PtyLink() override;

    QString path() const { return m_path; }
    QString error() const { return m_error; }
    void close() override;

protected:
    void writeBytes(const QByteArray &bytes) override;

private:
    void readMaster();
    void flush();
    void end();

    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    QString m_error;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QByteArray m_pending;
    bool m_ended = false;
};

} // namespace ZelSim
