// SPDX-License-Identifier: LGPL-3.0-or-later
#include "cupsserver.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtNetwork/QTcpServer>
#include <QtTest/QTest>

#include <cups/cups.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets up a throwaway cupsd inside a temporary folder, runs it as a child process and talks to it
// through CUPS's command-line tools and libcups. start() works in a fixed order: the folder tree,
// the prefix copy if one is needed, the configuration and links that depend on both, then the
// process and a poll until it answers. The socket path ties the parts together: writeConfig()
// makes cupsd listen there, and run() and jobAttributes() connect there. start() may point
// m_prefix at a copy, so prefix() and ppd() are to be read after it.
constexpr const char *SystemServerBin = "/usr/lib/cups";
constexpr int StartTimeoutMs = 30000;

// With folders given, findExecutable() looks in those and not in PATH, which often lacks the sbin
// folders for an ordinary user. An empty result means not found.
QString cupsdProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("cupsd"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
}

bool isRoot()
{
    return ::geteuid() == 0;
}

// Listening without a port number lets the system pick an unused one. The probe closes as it goes
// out of scope, which frees the port for cupsd to bind. The result is 0 when loopback cannot be
// listened on.
int freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

// Whether a user who is neither owner nor in the group reaches path: every folder on the
// way searchable by others.
bool othersReach(const QString &path)
{
    QString at = QFileInfo(path).absoluteFilePath();
    // The walk starts at the file itself, so the file must be executable by others too, and goes
    // up to the root, which is not checked. For /opt/zel/run it tests /opt/zel/run, /opt/zel and
    // /opt. A path that does not exist fails at the first stat().
    while (!at.isEmpty() && at != QLatin1String("/")) {
        struct stat info = {};
        if (::stat(QFile::encodeName(at).constData(), &info) != 0 || !(info.st_mode & S_IXOTH))
            return false;
        at = QFileInfo(at).path();
    }
    return true;
}

// A short write counts as a failure, like a file that cannot be opened. An existing file is
// replaced.
bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

// Both start out equal. start() may move m_prefix to a copy, while m_installed keeps naming the
// source of that copy.
CupsServer::CupsServer(const QString &prefix) : m_installed(prefix), m_prefix(prefix) { }

// The body runs before the members are destroyed, so cupsd has ended by the time QTemporaryDir
// removes the folder holding its socket, spool and logs.
CupsServer::~CupsServer()
{
    stop();
}

// The checks go from the daemon to the client tools to the helper, and the first one that fails
// gives the reason. lp stands for all the client tools here.
QString CupsServer::unavailableReason()
{
    if (cupsdProgram().isEmpty())
        return QStringLiteral("cupsd is not installed (Debian package cups-daemon; "
                              "scripts/install-deps installs it)");
    if (QStandardPaths::findExecutable(QStringLiteral("lp")).isEmpty())
        return QStringLiteral("the CUPS client tools are not installed (Debian package "
                              "cups-client; scripts/install-deps installs it)");
    // cupsd starts its filters and backends through this helper, so without it the daemon could
    // run but no job would get through.
    if (!QFileInfo(QString::fromLatin1(SystemServerBin) + QStringLiteral("/daemon/cups-exec"))
             .isExecutable())
        return QStringLiteral("CUPS's helper %1/daemon/cups-exec is missing")
            .arg(QLatin1String(SystemServerBin));
    return QString();
}

QString CupsServer::path(const QString &relative) const
{
    return m_dir.filePath(relative);
}

QString CupsServer::socketPath() const
{
    return path(QStringLiteral("cups.sock"));
}

// Follows m_prefix, so after start() this is the PPD of the copy where one was made.
QString CupsServer::ppd() const
{
    return m_prefix + QStringLiteral("/share/ppd/zeldevice/zel-cutter.ppd");
}

QString CupsServer::errorLog() const
{
    QFile log(path(QStringLiteral("log/error_log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

QByteArray CupsServer::sanitizerSettings()
{
    // cupsd gives its programs a fresh environment: a sanitizer build's backend gets the
    // sanitizers' settings of the test, with a copy of any suppression file that lp can read.
    QByteArray settings;
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        QString value = qEnvironmentVariable(name);
        if (value.isEmpty())
            continue;
        // Sanitizer options are separated by colons, so the path ends at the next one:
        // "suppressions=/src/a.supp:verbosity=1" captures "/src/a.supp".
        const QRegularExpressionMatch file
            = QRegularExpression(QStringLiteral("suppressions=([^:]+)")).match(value);
        if (file.hasMatch()) {
            const QString copy = path(QLatin1String(name) + QStringLiteral(".supp"));
            QFile::copy(file.captured(1), copy);
            // Swaps just the captured path, leaving the other options of the variable as they
            // were.
            value.replace(file.capturedStart(1), file.capturedLength(1), copy);
        }
        settings += "SetEnv " + QByteArray(name) + ' ' + value.toUtf8() + '\n';
    }
    return settings;
}

// Writes cups-files.conf (folders, users) and cupsd.conf (listeners, policy, retries) into etc,
// which must exist by now. PreserveJobHistory keeps finished jobs known to the server, so
// jobAttributes() can still report how a job ended. MaxLogSize 0 turns log rotation off, so
// errorLog() sees the whole run.
bool CupsServer::writeConfig(QString *error)
{
    m_port = freePort();
    QByteArray files = "ServerRoot " + path(QStringLiteral("etc")).toUtf8()
        + "\nServerBin " + path(QStringLiteral("bin")).toUtf8()
        + "\nDataDir /usr/share/cups\nDocumentRoot /usr/share/cups/doc-root"
        + "\nRequestRoot " + path(QStringLiteral("spool")).toUtf8()
        + "\nTempDir " + path(QStringLiteral("spool/tmp")).toUtf8()
        + "\nCacheDir " + path(QStringLiteral("cache")).toUtf8()
        + "\nStateDir " + path(QStringLiteral("state")).toUtf8()
        + "\nErrorLog " + path(QStringLiteral("log/error_log")).toUtf8()
        + "\nAccessLog " + path(QStringLiteral("log/access_log")).toUtf8()
        + "\nPageLog " + path(QStringLiteral("log/page_log")).toUtf8()
        + "\nServerKeychain " + path(QStringLiteral("ssl")).toUtf8()
        + "\nPrintcap " + path(QStringLiteral("etc/printcap")).toUtf8() + "\nFileDevice No\n";
    // Started by root, cupsd switches to lp for its filters and backends. Otherwise it cannot
    // change user, and the test's own group becomes the administrators' group.
    if (isRoot()) {
        files += "User lp\nGroup lp\nSystemGroup root\n";
    } else {
        // getgrgid() returns null for a group id without an entry, as can happen in a container;
        // "users" is then the fallback.
        const struct group *own = ::getgrgid(::getgid());
        files += "SystemGroup " + QByteArray(own ? own->gr_name : "users") + '\n';
    }
    // Jobs held for a machine that is off are tried again after a second.
    QByteArray conf = sanitizerSettings() + "LogLevel debug\nMaxLogSize 0\n"
                            "Listen 127.0.0.1:"
        + QByteArray::number(m_port) + "\nListen " + socketPath().toUtf8()
        + "\nBrowsing No\nBrowseLocalProtocols none\nWebInterface No\nDefaultAuthType None\n"
          "JobRetryInterval 1\nJobRetryLimit 60\nPreserveJobHistory Yes\n"
          "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
          "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n"
          "</Policy>\n";
    if (!writeFile(path(QStringLiteral("etc/cups-files.conf")), files)
        || !writeFile(path(QStringLiteral("etc/cupsd.conf")), conf)) {
        *error = QStringLiteral("cannot write the configuration in %1").arg(m_dir.path());
        return false;
    }
    return true;
}

// Links file by file rather than folder by folder, so that bin stays a real folder of this server:
// link-into-cups can add to it without writing into the system's CUPS. The bin subfolders must
// exist already.
bool CupsServer::linkServerBin(QString *error)
{
    // CUPS's own filters and helpers, each linked by name.
    for (const char *folder : {"daemon", "filter", "notifier", "cgi-bin"}) {
        const QString from = QString::fromLatin1(SystemServerBin) + QLatin1Char('/') + QLatin1String(folder);
        const QString to = path(QStringLiteral("bin/") + QLatin1String(folder));
        // A folder the system does not have yields an empty list and is passed over.
        const QStringList entries = QDir(from).entryList(QDir::Files | QDir::NoDotAndDotDot);
        for (const QString &entry : entries)
            QFile::link(from + QLatin1Char('/') + entry, to + QLatin1Char('/') + entry);
    }
    // From the system's backends this one alone is linked, and m_ipp is read here, so
    // setIppBackend() has an effect only before start().
    if (m_ipp)
        QFile::link(QString::fromLatin1(SystemServerBin) + QStringLiteral("/backend/ipp"),
                    path(QStringLiteral("bin/backend/ipp")));
    // Ours, by the step the README gives for a prefix other than /usr.
    const ProgramRun linked = runProgram(
        m_prefix + QStringLiteral("/share/zeldevice/cups/link-into-cups"),
        {path(QStringLiteral("bin")), path(QStringLiteral("etc"))});
    if (linked.exitCode != 0) {
        *error = QStringLiteral("link-into-cups failed: ") + linked.describe();
        return false;
    }
    return true;
}

// Returns false with a reason in error at the first step that fails. The steps build on each
// other: the configuration and links need the folders and the final m_prefix, and cupsd needs
// both.
bool CupsServer::start(QString *error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder: ") + m_dir.errorString();
        return false;
    }
    // cupsd's users (lp) pass through the folder; cupsd sets the rights of its own folders.
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                            | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                            | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                            | QFileDevice::ExeOther);
    for (const char *folder : {"etc", "bin/backend", "bin/filter", "bin/daemon", "bin/notifier",
                               "bin/cgi-bin", "spool/tmp", "cache", "state", "log", "ssl"})
        QDir(m_dir.path()).mkpath(QLatin1String(folder));
    // Matters for root alone, since otherwise cupsd runs the backend as the user running the test,
    // with that user's own access.
    if (isRoot() && !othersReach(m_installed + QStringLiteral("/lib/cups/backend/zel"))) {
        // lp could not run the backend where the build installed it.
        m_prefix = path(QStringLiteral("prefix"));
        // The target does not exist yet, so cp makes it the copy itself instead of putting the
        // installed folder inside it. With -a, modes and symbolic links are kept.
        const ProgramRun copied
            = runProgram(QStringLiteral("cp"), {QStringLiteral("-a"), m_installed, m_prefix});
        if (copied.exitCode != 0) {
            *error = QStringLiteral("cannot copy the prefix: ") + copied.describe();
            return false;
        }
        // The copy's top folder took over the mode of the original, which may shut lp out, so it
        // gets the open mode set on the temporary folder above.
        QFile::setPermissions(m_prefix, QFile::permissions(m_dir.path()));
    }
    if (!writeConfig(error) || !linkServerBin(error))
        return false;

    // It logs to its error_log; no pipe of ours keeps a test runner waiting on it.
    m_cupsd.setStandardOutputFile(QProcess::nullDevice());
    m_cupsd.setStandardErrorFile(QProcess::nullDevice());
    // With -f cupsd stays in the foreground, so m_cupsd tracks the daemon itself and stop() can
    // end it, rather than a parent that exits at once.
    m_cupsd.start(cupsdProgram(),
                  {QStringLiteral("-f"), QStringLiteral("-c"), path(QStringLiteral("etc/cupsd.conf")),
                   QStringLiteral("-s"), path(QStringLiteral("etc/cups-files.conf"))});
    if (!m_cupsd.waitForStarted()) {
        *error = QStringLiteral("cupsd does not start: ") + m_cupsd.errorString();
        return false;
    }
    // The wait also ends when cupsd has quit, so a bad configuration is reported at once and not
    // after 30 seconds. While the scheduler is down lpstat says "is not running", which does not
    // contain "is running".
    const bool running = QTest::qWaitFor(
        [this] {
            return m_cupsd.state() != QProcess::Running
                || run(QStringLiteral("lpstat"), {QStringLiteral("-r")})
                       .out.contains(QLatin1String("is running"));
        },
        StartTimeoutMs);
    // The wait succeeds for a cupsd that quit as well, so the process state is checked again.
    if (!running || m_cupsd.state() != QProcess::Running) {
        *error = QStringLiteral("cupsd did not come up; its log:\n") + errorLog();
        return false;
    }
    return true;
}

// Does nothing when cupsd was not started or has already ended, so it may be called again. cupsd
// gets 15 seconds to shut down on the terminate signal before it is killed.
void CupsServer::stop()
{
    if (m_cupsd.state() == QProcess::NotRunning)
        return;
    m_cupsd.terminate();
    if (!m_cupsd.waitForFinished(15000)) {
        m_cupsd.kill();
        m_cupsd.waitForFinished();
    }
}

ProgramRun CupsServer::run(const QString &tool, const QStringList &arguments) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The CUPS library takes a value starting with a slash as the path of a unix socket, which
    // keeps the tools away from the system's cupsd.
    env.insert(QStringLiteral("CUPS_SERVER"), socketPath());
    // No lpoptions or client.conf of the person running the tests.
    env.insert(QStringLiteral("HOME"), m_dir.path());
    return runProgram(tool, arguments, env);
}

// The greedy \S+ takes queue names that contain hyphens: "request id is cutter-raw-17 (1 file(s))"
// gives 17.
int CupsServer::jobId(const ProgramRun &lp)
{
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("request id is \\S+-(\\d+)")).match(lp.out);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QMap<QString, QVariant> CupsServer::jobAttributes(int id) const
{
    QMap<QString, QVariant> found;
    // A host starting with a slash is a socket path, so the port is 0. The connection attempt
    // gives up after 5000 ms, and the map then stays empty.
    http_t *http = httpConnect2(QFile::encodeName(socketPath()).constData(), 0, nullptr,
                                AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (!http)
        return found;
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    // The URI names the job within the server; the connection is already made, so "localhost" is
    // not looked up.
    const QByteArray uri = "ipp://localhost/jobs/" + QByteArray::number(id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    // cupsDoRequest() frees the request, so only the response is deleted below. Without a response
    // it returns null, which the ipp functions accept: the loop does not run.
    ipp_t *response = cupsDoRequest(http, request, "/");
    for (ipp_attribute_t *attr = ippFirstAttribute(response); attr;
         attr = ippNextAttribute(response)) {
        const char *name = ippGetName(attr);
        // Separators between attribute groups have no name.
        if (!name)
            continue;
        switch (ippGetValueTag(attr)) {
        case IPP_TAG_INTEGER:
        // job-state is an enum, so it comes out as its number. Of several numbers the first is
        // kept.
        case IPP_TAG_ENUM:
            found.insert(QString::fromUtf8(name), ippGetInteger(attr, 0));
            break;
        case IPP_TAG_TEXT:
        case IPP_TAG_NAME:
        case IPP_TAG_KEYWORD: {
            QStringList values;
            // Attributes such as job-state-reasons can hold several values; they end up in one
            // string, separated by commas.
            for (int i = 0; i < ippGetCount(attr); ++i)
                values.append(QString::fromUtf8(ippGetString(attr, i, nullptr)));
            found.insert(QString::fromUtf8(name), values.join(QLatin1Char(',')));
            break;
        }
        // Values of other types, such as dates or ranges, are left out of the map.
        default:
            break;
        }
    }
    ippDelete(response);
    httpClose(http);
    return found;
}
