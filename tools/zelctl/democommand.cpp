// SPDX-License-Identifier: LGPL-3.0-or-later
// The demo: a simulated cutter and cloud service in this process, the real plugin between them.
#include "commands.h"

#include "console.h"
#include "cutjob.h"
#include "devicesession.h"
#include "exitcode.h"
#include "parameterio.h"
#include "parametervalue.h"
#include "terminaltext.h"

#include <pltfile.h>

#include <ZelDevice/zelcloudregistration.h>
#include <ZelDevice/zeldeviceproperty.h>
#include <cloudsimulator.h>
#include <machinesimulator.h>

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>

namespace Commands {

namespace {

// Takes one job end to end over loopback. The simulators listen first; then a DeviceSession loads
// the plugin, connects over TCP, reads the machine's information and attaches the cloud. Once
// registration has succeeded, a CutJob cuts the bundled sample, and a last wait looks for the work
// record among the requests the cloud simulator holds. The steps share one session and one error
// string, and the first result that is not Ok ends the run through fail(). Their order matters,
// since each step uses what the one before it set up.
const char DeviceCode[] = "KT9DEMO0001";
constexpr int DemoCopies = 2;
// Twelve reports of 120 ms per copy: two copies take about three seconds.
constexpr int StepMs = 120;
constexpr int Steps = 12;

// Goes through the requests in list order and stops at the first match. record is written on a
// match alone, so a caller may poll this repeatedly with the same object.
bool hasWorkRecord(const ZelSim::CloudSimulator &cloud, QJsonObject *record)
{
    const QList<ZelSim::CloudRequest> requests = cloud.requests();
    for (const ZelSim::CloudRequest &request : requests) {
        // Comparing the end of the path leaves out whatever base path the service's address puts
        // in front.
        if (request.method == "POST"
            && request.path.endsWith(QLatin1String("device_work_records"))) {
            *record = request.bodyObject();
            return true;
        }
    }
    return false;
}

} // namespace

int demo(const Options &options, InterruptWatcher *interrupt)
{
    // The simulators are declared before the session, so they are destroyed after it: the device
    // object goes away while both its peers still exist.
    ZelSim::MachineSimulator machine;
    ZelSim::CloudSimulator cloud;
    // Connected before the simulators start, so that log lines of the start-up are traced too.
    if (options.trace) {
        QObject::connect(&machine, &ZelSim::MachineSimulator::logLine, [](const QString &line) {
            Console::err(QStringLiteral("machine: ") + line);
        });
        QObject::connect(&cloud, &ZelSim::CloudSimulator::logLine, [](const QString &line) {
            Console::err(QStringLiteral("cloud: ") + line);
        });
    }
    // One copy takes 12 x 120 = 1440 ms. Timing and identity are set before listenTcp(), so no
    // connection can meet other values.
    machine.setJobTiming(StepMs, Steps);
    machine.setMachineInfo({QStringLiteral("Zel-KT9000View"), QStringLiteral("KT9-000123"),
                            QStringLiteral("PCB-7730"), QStringLiteral("V2.1"),
                            QStringLiteral("3.4.1"), QStringLiteral("CFG-12")});
    cloud.setLookupMode(ZelSim::CloudSimulator::LookupMode::Found);
    cloud.setDeviceId(4711);
    cloud.setModelId(57);
    // The || stops at the first failure: the cloud is not started when the machine cannot listen.
    if (!machine.listenTcp() || !cloud.start())
        return fail(options, ExitCode::Failure,
                    QStringLiteral("cannot start the simulators on loopback."));
    Console::note(QStringLiteral("Simulated cutter on 127.0.0.1:%1, cloud service at %2")
                     .arg(machine.tcpPort())
                     .arg(cloud.restUrl().toString()));

    DeviceSession session(options, interrupt);
    QString error;
    int result = session.loadPlugin(&error);
    if (result != ExitCode::Ok)
        return fail(options, result, error);
    Console::note(QStringLiteral("Plugin %1 loaded; device object created.").arg(options.plugin));

    result = session.openTcp(QStringLiteral("127.0.0.1"), machine.tcpPort(), &error);
    if (result != ExitCode::Ok)
        return fail(options, result, error);
    Console::note(QStringLiteral("Connected over TCP."));

    // record() below just looks a property up in the device object, so the values are read from
    // the machine first.
    result = ParameterIo::read(session, QStringLiteral("DEVICE_INFO"), &error);
    if (result != ExitCode::Ok)
        return fail(options, result, error);
    Console::out(QStringLiteral("Machine information:"));
    // The group's value is the list of its members' keys. A key without a record is passed over,
    // and -18 pads the key on the right to 18 columns.
    if (ZelDeviceProperty *group = session.record(QStringLiteral("DEVICE_INFO"))) {
        const QStringList keys = group->value().toStringList();
        for (const QString &key : keys) {
            if (ZelDeviceProperty *rec = session.record(key))
                Console::out(
                    QStringLiteral("  %1 %2").arg(key, -18).arg(ParameterValue::display(rec)));
        }
    }

    result = session.attachCloud(cloud.restUrl().toString(), cloud.wsUrl().toString(),
                                 QLatin1String(DeviceCode), false, &error);
    if (result != ExitCode::Ok)
        return fail(options, result, error);
    const ZelCloudRegistration *registration = session.registration();
    // Pending goes on waiting, and so does Registered with no live connection; Registered with one
    // connection ends the wait. Any other state, such as Failed or Retrying, ends it at once
    // instead of using up the time-out.
    result = session.waitFor(
        [&] {
            return registration->state() != ZelCloudRegistration::PendingState
                && (registration->state() != ZelCloudRegistration::RegisteredState
                    || cloud.liveConnectionCount() > 0);
        },
        session.timeoutMs(), QStringLiteral("registration with the cloud service"), &error);
    if (result != ExitCode::Ok)
        return fail(options, result, error);
    // Ok from the wait means no more than that the state was settled, so a failed registration
    // also gets here and is told apart now.
    if (registration->state() != ZelCloudRegistration::RegisteredState)
        return fail(options, ExitCode::Cloud,
                    QStringLiteral("cloud registration failed: %1.")
                        .arg(registration->failureString()));
    Console::note(
        QStringLiteral("Registered with the cloud as %1 (device id %2); live channel open.")
            .arg(QLatin1String(DeviceCode))
            .arg(registration->deviceId()));

    // A resource that does not open gives a default PltFile, so the check for empty text covers
    // that case and a sample that cannot be parsed.
    QFile sample(QStringLiteral(":/jobs/sample.plt"));
    const PltFile job = sample.open(QIODevice::ReadOnly)
        ? PltFile::fromBytes(sample.readAll(), QStringLiteral("sample.plt"))
        : PltFile{};
    if (job.text.isEmpty())
        return fail(options, ExitCode::Failure,
                    QStringLiteral("the bundled sample job: ") + job.error);

    CutJob runner(session, interrupt);
    // The simulator started a moment ago is idle: there is no running job to watch for.
    runner.setBusyWatch(0);
    // The session's time-out limits the gap between two progress reports, not the whole job. With
    // qr false there is no scan to wait for, hence -1.
    result = runner.run(job, DemoCopies, false, session.timeoutMs(), -1, &error);
    if (result != ExitCode::Ok)
        return fail(options, result, error);

    QJsonObject workRecord;
    // The record reaches the cloud by a request of its own, which may come after run() has
    // returned. The simulator does not raise the session's changed(), so the poll inside waitFor()
    // is what notices it.
    result = session.waitFor([&] { return hasWorkRecord(cloud, &workRecord); }, session.timeoutMs(),
                             QStringLiteral("the work record at the cloud service"), &error);
    if (result != ExitCode::Ok)
        return fail(options, result, error);

    Console::out(QStringLiteral("\nThe cloud service received:"));
    // Two different numbers: the id comes from the cloud registration, the machine number from
    // "device_id" in the "DEVICE_CLOUD" record.
    Console::out(
        QStringLiteral("  device:        %1 (id %2, machine number %3)")
            .arg(QLatin1String(DeviceCode))
            .arg(registration->deviceId())
            .arg(TerminalText::shown(session.record(QStringLiteral("DEVICE_CLOUD"))
                                         ->value()
                                         .toJsonObject()
                                         .value(QLatin1String("device_id"))
                                         .toString())));
    Console::out(QStringLiteral("  work record:   ")
                 + QString::fromUtf8(TerminalText::json(
                     QJsonDocument(workRecord).toJson(QJsonDocument::Compact))));
    Console::out(QStringLiteral("  runtime messages over the live channel: %1")
                     .arg(cloud.liveTexts().size()));
    return ExitCode::Ok;
}

} // namespace Commands
