// SPDX-License-Identifier: LGPL-3.0-or-later
// --cloud: the registration's outcome, one line for every command.
#include "commands.h"
#include "console.h"
#include "devicesession.h"
#include "exitcode.h"

#include <ZelDevice/zelcloudregistration.h>

namespace Commands {

namespace {

// Reports how a cloud registration that is already under way ends, as one line of output and an
// exit code. awaitRegistration expects the session's cloud to be attached; it makes sure the
// device object can register at all, waits for the state to leave PendingState, then prints a note
// on success or goes through fail. refusalHint supplies the end of the message for a refusal,
// chosen by the HTTP status.
QString refusalHint(int httpStatus)
{
    // The result is joined straight onto the failure text, so each case brings its own
    // punctuation: 403 continues the sentence after a semicolon, 500 only adds the period.
    switch (httpStatus) {
    case 401:
    case 403:
        return QStringLiteral("; check the access token in ZEL_CLOUD_TOKEN and --device-code.");
    case 404:
        return QStringLiteral("; the service has no such request: check the --cloud URL.");
    default:
        return QStringLiteral(".");
    }
}

} // namespace

int awaitRegistration(DeviceSession &session, const Options &options)
{
    if (!session.record(QStringLiteral("DEVICE_CLOUD")))
        return fail(options, ExitCode::Cloud,
                    QStringLiteral("cloud registration failed: the device object has no "
                                   "\"DEVICE_CLOUD\" parameter, so it does not register."));
    const ZelCloudRegistration *registration = session.registration();
    QString error;
    // A fault the library asks again about later is one this command does not wait out.
    const int waited = session.waitFor(
        [registration] { return registration->state() != ZelCloudRegistration::PendingState; },
        session.timeoutMs(), QStringLiteral("registration with the cloud service"), &error);
    // A timeout here leaves with the Cloud code, not Timeout, and with its own text. Dividing by
    // 1000.0 keeps fractions: 2500 ms reads as 2.5 s.
    if (waited == ExitCode::Timeout)
        return fail(options, ExitCode::Cloud,
                    QStringLiteral("cloud registration failed: no answer from the cloud service "
                                   "within %1 s.")
                        .arg(session.timeoutMs() / 1000.0));
    // Other failures of the wait keep the code and text that waitFor gave.
    if (waited != ExitCode::Ok)
        return fail(options, waited, error);
    switch (registration->state()) {
    case ZelCloudRegistration::RegisteredState:
        Console::note(QStringLiteral("Registered with the cloud as %1, device id %2.")
                          .arg(options.deviceCode)
                          .arg(registration->deviceId()));
        return ExitCode::Ok;
    case ZelCloudRegistration::FailedState:
        // A refusal stands; the hint names what this tool was given that the status points at.
        return fail(
            options, ExitCode::Cloud,
            QStringLiteral("cloud registration failed: %1%2")
                .arg(registration->failureString(), refusalHint(registration->httpStatus())));
    // Reached by a fault that is neither pending nor final; there is no hint, as the status is not
    // consulted.
    default:
        return fail(options, ExitCode::Cloud,
                    QStringLiteral("cloud registration failed: %1.")
                        .arg(registration->failureString()));
    }
}

} // namespace Commands
