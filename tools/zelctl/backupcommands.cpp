// SPDX-License-Identifier: LGPL-3.0-or-later
// backup, diff and restore: a machine's settings saved to a file, compared with it and put back.
#include "commands.h"

#include "backupfile.h"
#include "console.h"
#include "devicesession.h"
#include "exitcode.h"
#include "parameterio.h"
#include "parametervalue.h"
#include "parameterwrites.h"

#include <ZelDevice/zeldevicedescriptor.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QDateTime>

#include <cmath>

namespace Commands {

namespace {

// The machine's identity in a backup, and the parameter each field comes from.
const char *const IdentityFields[][2] = {
    {"model", "DEVICE_MODEL"}, {"machine_number", "DEVICE_ID"},
    {"pcb", "PCB_ID"},         {"pcb_version", "PCB_VERSION"},
    {"firmware", "FIRMWARE"},  {"configuration", "DEVICE_CONFIG_NO"},
};

struct Parameter
{
    QString key;
    ZelDeviceProperty *record;
};

bool isIdentity(DeviceSession &session, const QString &key)
{
    if (key == QLatin1String("DEVICE_MODEL_NAME"))
        return true;
    for (const auto &field : IdentityFields) {
        if (key == QLatin1String(field[1]))
            return true;
    }
    ZelDeviceProperty *info = session.record(QStringLiteral("DEVICE_INFO"));
    return info && ParameterValue::members(info).contains(key);
}

bool isTaskState(const QString &key)
{
    return key.startsWith(QLatin1String("TASK")) || key == QLatin1String("QRCODE_COPIES");
}

bool restorable(DeviceSession &session, const Parameter &p)
{
    return ParameterValue::isWritable(p.record) && !isIdentity(session, p.key)
        && !isTaskState(p.key);
}

// Every parameter a host shows that the machine can be asked for, members in place of their
// groups, in the host's order.
QList<Parameter> machineParameters(DeviceSession &session)
{
    const QStringList keys = session.device()->userProperty() + session.device()->sysProperty();
    QList<Parameter> result;
    QStringList seen;
    auto add = [&](const QString &key, ZelDeviceProperty *rec) {
        if (!rec || seen.contains(key) || ParameterIo::readerOf(session, key).isEmpty())
            return;
        seen.append(key);
        result.append({key, rec});
    };
    for (const QString &key : keys) {
        ZelDeviceProperty *rec = session.record(key);
        if (!rec)
            continue;
        const QStringList members = ParameterValue::members(rec);
        if (members.isEmpty()) {
            add(key, rec);
            continue;
        }
        for (const QString &member : members) {
            ZelDeviceProperty *m = session.record(member);
            add(member, m ? m : rec->property_ptr(member.toLatin1().constData()));
        }
    }
    return result;
}

QStringList keysOf(const QList<Parameter> &parameters)
{
    QStringList keys;
    for (const Parameter &p : parameters)
        keys.append(p.key);
    return keys;
}

QJsonValue deviceJson(ZelDeviceProperty *rec)
{
    const QVariant &v = rec->value();
    if (ZelDeviceDescriptor::isNumberType(v.userType()))
        return v.toDouble();
    return v.toString();
}

bool sameValue(const QJsonValue &a, const QJsonValue &b)
{
    if (a.isDouble() && b.isDouble())
        return std::abs(a.toDouble() - b.toDouble()) <= 1e-9 * qMax(1.0, std::abs(a.toDouble()));
    return a.toVariant().toString() == b.toVariant().toString();
}

// The file's device value in the record's own type; invalid when it does not fit.
QVariant inRecordType(ZelDeviceProperty *rec, const QJsonValue &value)
{
    const int type = rec->value().userType();
    if (ZelDeviceDescriptor::isNumberType(type))
        return value.isDouble() ? ZelDeviceDescriptor(rec).fitDeviceValue(value.toDouble(), type)
                                : QVariant();
    if (type == QMetaType::QString)
        return value.toVariant().toString();
    return QVariant();
}

QString shown(ZelDeviceProperty *rec)
{
    const QString unit = rec->uint();
    return unit.isEmpty() ? ParameterValue::display(rec)
                          : ParameterValue::display(rec) + QLatin1Char(' ') + unit;
}

// How value looks in rec's editor, without changing what rec holds.
QString shownAs(ZelDeviceProperty *rec, const QVariant &value)
{
    const QVariant held = rec->value();
    rec->setValue(value);
    const QString text = shown(rec);
    rec->setValue(held);
    return text;
}

ZelDeviceProperty *recordOf(DeviceSession &session, const QList<Parameter> &known,
                            const QString &key)
{
    for (const Parameter &p : known) {
        if (p.key == key)
            return p.record;
    }
    return session.record(key);
}

// Reads the backup named on the command line and matches it against the plugin's parameters,
// before anything is sent. Returns an ExitCode; a refusal is reported.
int loadBackup(DeviceSession &session, const Options &options, QList<Parameter> *known,
               BackupFile *backup)
{
    const QString path = options.arguments.first();
    *known = machineParameters(session);
    QString error;
    if (!BackupFile::read(path, backup, &error))
        return fail(options, ExitCode::Refused, error);
    QStringList unknown;
    for (const BackupFile::Entry &entry : qAsConst(backup->entries)) {
        if (!recordOf(session, *known, entry.key))
            unknown.append(entry.key);
    }
    if (!unknown.isEmpty())
        return fail(options, ExitCode::Refused,
                    QStringLiteral("%1 holds parameters this plugin does not have: %2.")
                        .arg(path, unknown.join(QLatin1String(", "))));
    return ExitCode::Ok;
}

} // namespace

int backup(DeviceSession &session, const Options &options)
{
    const QString path = options.arguments.first();
    const int connected = connectAll(session, options);
    if (connected != ExitCode::Ok)
        return connected;
    const QList<Parameter> parameters = machineParameters(session);
    QString error;
    int result = ParameterIo::readEach(session, keysOf(parameters), &error);
    if (result != ExitCode::Ok)
        return fail(options, result, error);
    ParameterIo::read(session, QStringLiteral("DEVICE_INFO"), &error);

    BackupFile file;
    file.created = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    file.zelctlVersion = QStringLiteral(ZEL_VERSION);
    for (const auto &field : IdentityFields) {
        ZelDeviceProperty *rec = recordOf(session, parameters, QLatin1String(field[1]));
        file.machine.insert(QLatin1String(field[0]), rec ? rec->value().toString() : QString());
    }
    for (const Parameter &p : parameters)
        file.entries.append({p.key, deviceJson(p.record), ParameterValue::displayJson(p.record),
                             p.record->uint(), restorable(session, p)});
    if (!file.write(path, &error))
        return fail(options, ExitCode::Failure, error);
    Console::out(QStringLiteral("Saved %1 parameters of %2 %3 (configuration %4) to %5.")
                     .arg(file.entries.size())
                     .arg(file.machine.value(QLatin1String("model")).toString(),
                          file.machine.value(QLatin1String("machine_number")).toString(),
                          file.machine.value(QLatin1String("configuration")).toString(), path));
    return ExitCode::Ok;
}

int diff(DeviceSession &session, const Options &options)
{
    QList<Parameter> known;
    BackupFile file;
    const int loaded = loadBackup(session, options, &known, &file);
    if (loaded != ExitCode::Ok)
        return loaded;
    const int connected = connectAll(session, options);
    if (connected != ExitCode::Ok)
        return connected;
    const QString path = options.arguments.first();
    QString error;
    QList<Parameter> compared;
    for (const BackupFile::Entry &entry : qAsConst(file.entries))
        compared.append({entry.key, recordOf(session, known, entry.key)});
    const int result = ParameterIo::readEach(session, keysOf(compared), &error);
    if (result != ExitCode::Ok)
        return fail(options, result, error);
    int differing = 0;
    for (int i = 0; i < compared.size(); ++i) {
        const BackupFile::Entry &entry = file.entries.at(i);
        ZelDeviceProperty *rec = compared.at(i).record;
        if (sameValue(deviceJson(rec), entry.value))
            continue;
        ++differing;
        const QVariant fromFile = inRecordType(rec, entry.value);
        Console::out(QStringLiteral("%1: machine %2, backup %3")
                         .arg(entry.key, shown(rec),
                              fromFile.isValid() ? shownAs(rec, fromFile)
                                                 : entry.value.toVariant().toString()));
    }
    if (differing == 0) {
        Console::out(QStringLiteral("The machine holds every value of %1 (%2 parameters).")
                         .arg(path)
                         .arg(compared.size()));
        return ExitCode::Ok;
    }
    Console::out(QStringLiteral("%1 of %2 parameters differ.").arg(differing).arg(compared.size()));
    return ExitCode::Differs;
}

int restore(DeviceSession &session, const Options &options)
{
    QList<Parameter> known;
    BackupFile file;
    const int loaded = loadBackup(session, options, &known, &file);
    if (loaded != ExitCode::Ok)
        return loaded;
    const QString path = options.arguments.first();
    QString error;

    // Every value to restore is checked as "zelctl set" checks it, before anything is sent.
    QStringList problems;
    QList<Parameter> targets;
    QList<QVariant> values;
    QStringList entries;
    for (const BackupFile::Entry &entry : qAsConst(file.entries)) {
        if (!entry.restore)
            continue;
        const Parameter p{entry.key, recordOf(session, known, entry.key)};
        if (!restorable(session, p)) {
            problems.append(QStringLiteral("%1 is the machine's identity, task state or cannot "
                                           "be written; it is never restored.")
                                .arg(entry.key));
            continue;
        }
        const QVariant value = inRecordType(p.record, entry.value);
        if (!value.isValid()) {
            problems.append(QStringLiteral("the value %1 of %2 does not fit the parameter.")
                                .arg(entry.value.toVariant().toString(), entry.key));
            continue;
        }
        const QVariant held = p.record->value();
        p.record->setValue(value);
        const QJsonValue editor = ParameterValue::displayJson(p.record);
        p.record->setValue(held);
        entries.append(p.key + QLatin1Char('=')
                       + (editor.isDouble() ? QString::number(editor.toDouble(), 'g', 15)
                                            : editor.toString()));
        targets.append(p);
        values.append(value);
    }
    QList<ParameterWrites::Write> checked;
    ParameterWrites::check(session, entries, options.yes, &checked, &problems);
    if (!problems.isEmpty())
        return fail(options, ExitCode::Refused, problems.join(QLatin1Char('\n')));

    const int connected = connectAll(session, options);
    if (connected != ExitCode::Ok)
        return connected;
    int result = ParameterIo::read(session, QStringLiteral("DEVICE_INFO"), &error);
    if (result != ExitCode::Ok)
        return fail(options, result, error);
    // Settings of another model or configuration mean other things.
    const char *const mustMatch[][3]
        = {{"model", "DEVICE_MODEL", "model"},
           {"configuration", "DEVICE_CONFIG_NO", "configuration number"}};
    for (const auto &m : mustMatch) {
        ZelDeviceProperty *rec = recordOf(session, known, QLatin1String(m[1]));
        const QString ours = rec ? rec->value().toString() : QString();
        const QString theirs = file.machine.value(QLatin1String(m[0])).toString();
        if (ours != theirs && !options.force)
            return fail(options, ExitCode::Refused,
                        QStringLiteral("%1 was saved from %2 %3, this machine's is %4; --force "
                                       "restores it anyway.")
                            .arg(path, QLatin1String(m[2]), theirs, ours));
    }
    result = ParameterIo::readEach(session, keysOf(targets), &error);
    if (result != ExitCode::Ok)
        return fail(options, result, error);

    QList<ParameterWrites::Write> writes;
    for (int i = 0; i < targets.size(); ++i) {
        ZelDeviceProperty *rec = targets.at(i).record;
        const QVariant value = values.at(i);
        if (sameValue(deviceJson(rec), QJsonValue::fromVariant(value)))
            continue;
        Console::out(
            QStringLiteral("%1: %2 -> %3").arg(targets.at(i).key, shown(rec), shownAs(rec, value)));
        writes.append({targets.at(i).key, value});
    }
    if (writes.isEmpty()) {
        Console::out(
            QStringLiteral("Nothing to restore: the machine holds every value of %1.").arg(path));
        return ExitCode::Ok;
    }
    if (options.dryRun) {
        Console::out(QStringLiteral("Dry run: %1 values would be written; nothing was written.")
                         .arg(writes.size()));
        return ExitCode::Ok;
    }
    if (!options.yes)
        return fail(options, ExitCode::Refused,
                    QStringLiteral("restoring writes %1 values; add --yes to write them (or "
                                   "--dry-run to see the plan only).")
                        .arg(writes.size()));
    return ParameterWrites::write(session, writes, QStringLiteral("zelctl restore: "));
}

} // namespace Commands
