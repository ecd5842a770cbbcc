// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "simlink.h"

class QTcpSocket;

namespace ZelSim {

// A host connected over TCP.
class TcpLink : public SimLink
{
    Q_OBJECT
public:
    TcpLink(QTcpSocket *socket, const QString &name, const MachineFaults *faults, QObject *parent);

    void close() override;

protected:
    void writeBytes(const QByteArray &bytes) override;

private:
    void end();

    QTcpSocket *m_socket;
    bool m_ended = false;
};

} // namespace ZelSim
