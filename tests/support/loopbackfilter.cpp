// SPDX-License-Identifier: LGPL-3.0-or-later
#include "loopbackfilter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>

#include <unistd.h>

namespace ZelTest {

namespace {

// Drives the nft program to drop TCP packets on loopback. The constructor checks for root and for
// nft, then creates a table and an input chain that accepts by default. lose() flushes that chain
// and adds two drop rules, cut() is lose() at 100 percent, and the destructor deletes the table.
// Each change passes as script text through run(), which leaves the reason for a failure in
// m_error.
constexpr int NftPatienceMs = 10000;

QString nftProgram()
{
    // With directories given, findExecutable() searches these two and not PATH. The result is
    // empty when neither holds nft.
    return QStandardPaths::findExecutable(QStringLiteral("nft"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
}

// Tables of test processes that are gone: a crashed test must not leave a cable pulled.
QString staleTablesScript()
{
    QProcess list;
    list.start(nftProgram(), {QStringLiteral("list"), QStringLiteral("tables")});
    if (!list.waitForFinished(NftPatienceMs))
        return QString();
    QString script;
    const QRegularExpression table(QStringLiteral("^table inet (zeltest_(\\d+))$"),
                                   QRegularExpression::MultilineOption);
    auto it = table.globalMatch(QString::fromUtf8(list.readAllStandardOutput()));
    while (it.hasNext()) {
        // For "table inet zeltest_4242" the first capture is the table name and the second is
        // 4242. The table stays while /proc/4242 exists, so tests running in parallel keep theirs.
        const QRegularExpressionMatch match = it.next();
        if (!QFileInfo::exists(QStringLiteral("/proc/") + match.captured(2)))
            script += QStringLiteral("delete table inet %1\n").arg(match.captured(1));
    }
    return script;
}

} // namespace

// The name depends on the pid alone, so two objects in one process would share a table, and the
// first one destroyed would take it from the other.
LoopbackFilter::LoopbackFilter()
    : m_table(QStringLiteral("zeltest_%1").arg(QCoreApplication::applicationPid()))
{
    if (::geteuid() != 0) {
        m_error = QStringLiteral("packet rules need root");
        return;
    }
    if (nftProgram().isEmpty()) {
        m_error = QStringLiteral("the nft program is not installed (scripts/install-deps)");
        return;
    }
    // Packets are dropped where loopback delivers them, so the sender sees a plain loss.
    m_ready = run(staleTablesScript()
                  + QStringLiteral("add table inet %1\n"
                                   "add chain inet %1 delivery { type filter hook input priority 0;"
                                   " policy accept; }\n")
                        .arg(m_table));
    if (!m_ready)
        m_error = QStringLiteral("nftables rules cannot be created: ") + m_error;
}

LoopbackFilter::~LoopbackFilter()
{
    if (m_ready)
        run(QStringLiteral("delete table inet %1\n").arg(m_table));
}

bool LoopbackFilter::cut(quint16 port)
{
    return lose(port, 100);
}

bool LoopbackFilter::lose(quint16 port, int percent)
{
    // Flushing first makes the new rules replace the old ones, so cutting a second port brings the
    // first one back. When not ready, clear() fails and nothing is added.
    if (!clear())
        return false;
    QString script;
    for (const char *direction : {"dport", "sport"}) {
        script += QStringLiteral("add rule inet %1 delivery iifname \"lo\" tcp %2 %3 ")
                      .arg(m_table, QLatin1String(direction))
                      .arg(port);
        // The random number runs from 0 to 99, so 25 percent drops on 0 to 24.
        script += percent >= 100 ? QStringLiteral("drop\n")
                                 : QStringLiteral("numgen random mod 100 < %1 drop\n").arg(percent);
    }
    return run(script);
}

bool LoopbackFilter::clear()
{
    return m_ready && run(QStringLiteral("flush chain inet %1 delivery\n").arg(m_table));
}

bool LoopbackFilter::run(const QString &script)
{
    QProcess nft;
    nft.start(nftProgram(), {QStringLiteral("-f"), QStringLiteral("-")});
    nft.write(script.toUtf8());
    // nft reads its script from standard input until it ends; with the channel left open it would
    // wait for more.
    nft.closeWriteChannel();
    if (!nft.waitForFinished(NftPatienceMs)) {
        nft.kill();
        nft.waitForFinished(NftPatienceMs);
        m_error = QStringLiteral("nft did not finish");
        return false;
    }
    if (nft.exitStatus() != QProcess::NormalExit || nft.exitCode() != 0) {
        m_error = QString::fromUtf8(nft.readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

} // namespace ZelTest
