// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "programrun.h"

#include <QtCore/QMap>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVariant>

// A private cupsd of the test's own: its ServerRoot, spool, logs and state in a temporary
// folder, listening on a unix socket there and on a loopback port, no browsing and no
// sharing beyond loopback. Its ServerBin holds links to the system's filters and helper
// programs, and as backends only the project's zel (linked by the installed link-into-cups
// step) and, where asked, CUPS's ipp. Run as root (as CI runs), cupsd runs filters and
// backends as lp, as an installed cupsd does; the prefix is copied where lp can read it if
// it cannot read it where it is.
class CupsServer
{
public:
    // prefix: the installed project (lib/cups/backend/zel, share/ppd/zeldevice, ...).
    explicit CupsServer(const QString &prefix);
    ~CupsServer();

    // Why cupsd cannot run on this machine at all (not installed); empty when it can.
    static QString unavailableReason();

    // Also offers CUPS's ipp backend, for a queue that forwards to another cupsd.
    void setIppBackend(bool on) { m_ipp = on; }
    bool start(QString *error);
    void stop();

    int port() const { return m_port; }
    QString socketPath() const;
    QString prefix() const { return m_prefix; }
    QString ppd() const;
    QString errorLog() const;

    // A CUPS command-line tool (lp, lpadmin, lpstat, cancel) against this server.
    ProgramRun run(const QString &tool, const QStringList &arguments) const;
    // lp's job id of "request id is QUEUE-ID (1 file(s))"; -1 when it printed none.
    static int jobId(const ProgramRun &lp);

    // A job's attributes over IPP (Get-Job-Attributes), integers and texts by name; empty
    // when the server does not answer.
    QMap<QString, QVariant> jobAttributes(int id) const;

private:
    bool writeConfig(QString *error);
    QByteArray sanitizerSettings();
    bool linkServerBin(QString *error);
    QString path(const QString &relative) const;

    QString m_installed;
    QString m_prefix;
    QTemporaryDir m_dir;
    QProcess m_cupsd;
    int m_port = 0;
    bool m_ipp = false;
};
