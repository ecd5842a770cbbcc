// SPDX-License-Identifier: LGPL-3.0-or-later
#include "identitycheck.h"

#include "devicesession.h"
#include "exitcode.h"
#include "options.h"
#include "parameterio.h"

#include <ZelDevice/zeldeviceclient.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLibrary>

namespace IdentityCheck {

namespace {

QString where(const Options &options)
{
    return options.usb.isEmpty() ? options.tcp : options.usb;
}

// The plugins in the loaded one's folder, other than it.
QStringList otherPlugins(const QString &loaded)
{
    const QFileInfo ours(loaded);
    QStringList result;
    const QFileInfoList files = ours.absoluteDir().entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &file : files) {
        if (QLibrary::isLibrary(file.fileName())
            && file.canonicalFilePath() != ours.canonicalFilePath())
            result.append(file.absoluteFilePath());
    }
    return result;
}

// The model of the first other plugin whose identity read the machine answers; its path in
// plugin. Empty when none does.
QString answeringModel(const Options &options, QString *plugin)
{
    for (const QString &path : otherPlugins(options.plugin)) {
        Options probe = options;
        probe.plugin = path;
        probe.trace = false;
        probe.record.clear();
        DeviceSession other(probe, nullptr);
        QString error;
        if (other.loadPlugin(&error) != ExitCode::Ok || other.open(&error) != ExitCode::Ok)
            continue;
        if (ParameterIo::read(other, QStringLiteral("DEVICE_INFO"), &error) != ExitCode::Ok)
            continue;
        *plugin = path;
        return model(other);
    }
    return QString();
}

} // namespace

QString model(DeviceSession &session)
{
    for (const char *key : {"DEVICE_MODEL", "DEVICE_MODEL_NAME"}) {
        if (ZelDeviceProperty *rec = session.record(QLatin1String(key)))
            return rec->value().toString();
    }
    return QString();
}

int read(DeviceSession &session, const Options &options, QString *error)
{
    const QString ours = model(session);
    const int result = ParameterIo::read(session, QStringLiteral("DEVICE_INFO"), error);
    // A refusal or an answer without the identity is a machine of another command family; a
    // silent or lost machine is only that.
    if (result != ExitCode::MachineError)
        return result;
    const QString why = *error;
    // A USB device is opened by one host at a time.
    session.client()->disconnectFromDevice();
    QString plugin;
    const QString theirs = answeringModel(options, &plugin);
    if (theirs.isEmpty()) {
        *error = QStringLiteral("the machine at %1 does not answer as a %2, the model of the "
                                "plugin %3 (%4); it may need another device plugin "
                                "(--plugin PATH).")
                     .arg(where(options), ours, QFileInfo(options.plugin).fileName(),
                          why.endsWith(QLatin1Char('.')) ? why.chopped(1) : why);
        return ExitCode::Plugin;
    }
    *error = QStringLiteral("the machine at %1 is a %2, not a %3 as the plugin %4 drives; use "
                            "--plugin %5.")
                 .arg(where(options), theirs, ours, QFileInfo(options.plugin).fileName(), plugin);
    return ExitCode::Plugin;
}

int explain(DeviceSession &session, const Options &options, int result, QString *error)
{
    // A refusal or an answer without a value is the machine speaking; after a time-out, a
    // machine that sent nothing at all would only be waited for once more.
    if ((result != ExitCode::Timeout && result != ExitCode::MachineError) || !session.isLinkUp()
        || (result == ExitCode::Timeout && !session.heardSinceConnected()))
        return result;
    QString why;
    if (read(session, options, &why) != ExitCode::Plugin)
        return result;
    *error = why;
    return ExitCode::Plugin;
}

} // namespace IdentityCheck
