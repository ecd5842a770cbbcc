// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace ZelTest {

// Packet rules of one test process on loopback, in an nftables table of its own
// ("inet zeltest_<pid>"), so a cable can be pulled or a link made lossy for one port only.
// The table goes with the object; tables left by a process that died are removed on creation.
// Needs root and the nft program; isReady() says whether the rules can be made, and why not.
class LoopbackFilter
{
public:
    LoopbackFilter();
    ~LoopbackFilter();

    bool isReady() const { return m_ready; }
    QString whyNotReady() const { return m_error; }

    // Every packet to or from the port is dropped: a pulled cable, a machine switched off.
    bool cut(quint16 port);
    // The given share of the packets is dropped, in each direction on its own.
    bool lose(quint16 port, int percent);
    // No rule any more: the cable is back.
    bool clear();

private:
    bool run(const QString &script);

    QString m_table;
    bool m_ready = false;
    QString m_error;

    Q_DISABLE_COPY(LoopbackFilter)
};

} // namespace ZelTest
