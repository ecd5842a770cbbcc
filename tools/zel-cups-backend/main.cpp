// SPDX-License-Identifier: LGPL-3.0-or-later
// zel: the CUPS backend of the Zel cutters. cupsd runs it once per job with
//   zel JOB-ID USER TITLE COPIES OPTIONS [FILE]
// and the queue's device URI in DEVICE_URI; without arguments it lists the devices it can
// offer. It drives the machine through the device plugin as any host does and tells cupsd
// how the job goes on its standard error (see cupsstatus.h).
#include "backendexit.h"
#include "cupsstatus.h"
#include "cutterjob.h"
#include "deviceuri.h"
#include "discovery.h"
#include "jobinput.h"

#include <interruptwatcher.h>
#include <pltfile.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QLoggingCategory>

#include <cstdio>

namespace {

// Qt's and the library's warnings become debug lines of the job's log; a bare line would be
// taken for one as well, but could start with a word cupsd reads as a prefix.
void toCupsLog(QtMsgType, const QMessageLogContext &, const QString &text)
{
    CupsStatus::debug(text);
}

int listDevices()
{
    for (const QString &line : Discovery::lines())
        std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
    return BackendExit::Ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zel"));
    qInstallMessageHandler(toCupsLog);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    if (argc == 1)
        return listDevices();
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
        return BackendExit::Failed;
    }
    InterruptWatcher interrupt;
    const QStringList args = QCoreApplication::arguments();
    const QString title = args.at(3);
    bool copiesOk = false;
    const int copies = args.at(4).toInt(&copiesOk);

    CupsStatus::removeReasons(CupsStatus::Reason::all());
    const QString uri = qEnvironmentVariableIsSet("DEVICE_URI")
        ? qEnvironmentVariable("DEVICE_URI")
        : QString::fromLocal8Bit(argv[0]);
    const DeviceAddress address = DeviceUri::parse(uri);
    if (!address.error.isEmpty()) {
        CupsStatus::error(address.error);
        return BackendExit::Stop;
    }
    if (!copiesOk || copies < 1) {
        CupsStatus::error(QStringLiteral("The job asks for %1 copies").arg(args.at(4)));
        return BackendExit::Cancel;
    }

    const JobInput input = JobInput::read(argc == 7 ? args.at(6) : QString());
    PltFile job;
    if (input.error.isEmpty())
        job = PltFile::fromBytes(input.bytes, title);
    const QString refused = input.error.isEmpty() ? job.error : input.error;
    if (!refused.isEmpty()) {
        CupsStatus::addReason(CupsStatus::Reason::Refused);
        CupsStatus::error(refused);
        return BackendExit::Cancel;
    }
    for (const QString &note : job.notes)
        CupsStatus::info(job.name + QStringLiteral(": ") + note);

    const QString plugin
        = QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                          + QStringLiteral(ZEL_PLUGIN_RELATIVE_PATH));
    CutterJob cutter(address, &interrupt);
    return cutter.run(plugin, job, copies);
}
