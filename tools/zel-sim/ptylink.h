// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "simlink.h"

namespace ToolPlatform {
class PseudoTerminal;
}

namespace ZelSim {

// A host on the other end of a pseudo-terminal, as it would be on a USB cable. The machine
// holds the master; the host opens the path.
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
    void end();

    ToolPlatform::PseudoTerminal *m_terminal;
    QString m_path;
    QString m_error;
    bool m_ended = false;
};

} // namespace ZelSim
