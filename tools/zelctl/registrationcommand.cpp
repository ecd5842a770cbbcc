// SPDX-License-Identifier: LGPL-3.0-or-later
// --cloud: the registration's outcome, one line for every command.
#include "cloudregistration.h"
#include "commands.h"
#include "console.h"
#include "devicesession.h"
#include "exitcode.h"

namespace Commands {

int awaitRegistration(DeviceSession &session, const Options &options)
{
    const CloudRegistration registration(session.cloud(),
                                         session.record(QStringLiteral("DEVICE_CLOUD")));
    QString error;
    const int waited
        = session.waitFor([&] { return registration.isDecided(); }, session.timeoutMs(),
                          QStringLiteral("registration with the cloud service"), &error);
    if (waited == ExitCode::Timeout)
        return fail(options, ExitCode::Cloud,
                    QStringLiteral("cloud registration failed: no answer from the cloud service "
                                   "within %1 s.")
                        .arg(session.timeoutMs() / 1000.0));
    if (waited != ExitCode::Ok)
        return fail(options, waited, error);
    if (!registration.isRegistered())
        return fail(options, ExitCode::Cloud,
                    QStringLiteral("cloud registration failed: %1.").arg(registration.failure()));
    Console::note(QStringLiteral("Registered with the cloud as %1, device id %2.")
                      .arg(options.deviceCode)
                      .arg(registration.deviceId()));
    return ExitCode::Ok;
}

} // namespace Commands
