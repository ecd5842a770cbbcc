// SPDX-License-Identifier: LGPL-3.0-or-later
#include "ptylink.h"

#include "pseudoterminal.h"

namespace ZelSim {

// Joins a SimLink to a pseudo-terminal: bytes read go to bytesArrived, which cuts them into
// frames, and the send queue comes back out through writeBytes. close() and a terminal failure
// both run end(), which acts once.
PtyLink::PtyLink(const QString &name, const MachineFaults *faults, QObject *parent)
    : SimLink(name, faults, parent), m_terminal(new ToolPlatform::PseudoTerminal(this))
{
    if (!m_terminal->open()) {
        m_error = m_terminal->error();
        return;
    }
    m_path = m_terminal->path();
    connect(m_terminal, &ToolPlatform::PseudoTerminal::bytesRead, this, &PtyLink::bytesArrived);
    connect(m_terminal, &ToolPlatform::PseudoTerminal::failed, this, [this](const QString &reason) {
        emit logLine(this->name() + QLatin1Char(' ') + reason);
        end();
    });
}

PtyLink::~PtyLink()
{
    m_ended = true; // no signals from a link being destroyed
}

void PtyLink::close()
{
    end();
}

void PtyLink::writeBytes(const QByteArray &bytes)
{
    m_terminal->write(bytes);
}

void PtyLink::end()
{
    if (m_ended)
        return;
    // Set first, so a failure reported while the terminal closes finds the link already ended.
    m_ended = true;
    finish();
    m_terminal->close();
    // An empty path means the terminal did not open.
    if (!m_path.isEmpty())
        emit closed(this);
}

} // namespace ZelSim
