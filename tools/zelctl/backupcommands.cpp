// SPDX-License-Identifier: LGPL-3.0-or-later
// backup, diff and restore: a machine's settings saved to a file, compared with it and put back.
#include "commands.h"

#include "backupfile.h"
#include "console.h"
#include "counttext.h"
#include "devicesession.h"
#include "exitcode.h"
#include "identitycheck.h"
#include "parameterio.h"
#include "parametervalue.h"
#include "parameterwrites.h"
#include "terminaltext.h"

#include <ZelDevice/zeldeviceclient.h>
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

// One setting and the record its value lives in. The record belongs to the device object, not to
// this struct, so a value read or set through one copy shows in all the others.
struct Parameter
{
    QString key;
    ZelDeviceProperty *record;
};

// Whether the machine can be asked for key: a setting it cannot be asked for is one no tool
// can say anything true about.
bool readable(DeviceSession &session, const QString &key)
{
    return session.client()->readability(key) == ZelDeviceClient::Readable;
}

// A key counts as writable when the client names a writer for it. This is independent of
// readable(): a key can be writable and not readable, which is how a backup comes to hold entries
// with "read" false.
bool writable(DeviceSession &session, const QString &key)
{
    return !session.client()->writerOf(key).isEmpty();
}

// Identity is wider than IdentityFields: the model name and every member of the DEVICE_INFO group
// count too. Both backup and restore ask this through restorable(), so a key matched here is never
// written back. A model without DEVICE_INFO is judged by the fixed names alone.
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

// The prefix takes in any key that begins with TASK, so a new setting named that way is kept out
// of restoring without a change here.
bool isTaskState(const QString &key)
{
    return key.startsWith(QLatin1String("TASK")) || key == QLatin1String("QRCODE_COPIES");
}

// Asked twice in the life of a backup: when it is saved, to set the entry's "restore" flag, and
// again when it is restored, because the file may come from another model or have been edited by
// hand.
bool restorable(DeviceSession &session, const Parameter &p)
{
    return writable(session, p.key) && !isIdentity(session, p.key) && !isTaskState(p.key);
}

// Every parameter a host shows that the machine can be asked for or holds as a setting,
// members in place of their groups, in the host's order.
QList<Parameter> machineParameters(DeviceSession &session)
{
    // A key can be in both lists or appear alone as well as inside a group. The first place it
    // turns up decides its position, and seen drops the repeats, so a backup never lists a key
    // twice, which BackupFile::read would refuse.
    const QStringList keys = session.device()->userProperty() + session.device()->sysProperty();
    QList<Parameter> result;
    QStringList seen;
    auto add = [&](const QString &key, ZelDeviceProperty *rec) {
        if (!rec || seen.contains(key) || (!readable(session, key) && !writable(session, key)))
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
            // A member without a record of its own in the session is looked up inside its group's
            // record. Such a member is found later only through the list built here, which is why
            // recordOf() searches that list first.
            add(member, m ? m : rec->property_ptr(member.toLatin1().constData()));
        }
    }
    return result;
}

// The keys among parameters the machine can be asked for.
QStringList readableKeys(DeviceSession &session, const QList<Parameter> &parameters)
{
    QStringList keys;
    for (const Parameter &p : parameters) {
        if (readable(session, p.key))
            keys.append(p.key);
    }
    // The order of parameters is kept, so the machine is asked in the order the host shows them.
    return keys;
}

// "Zel-KT9000View KT9000-0001 (configuration 157)", from the fields there are.
QString identityText(const QJsonObject &machine)
{
    QStringList words;
    for (const char *field : {"model", "machine_number"}) {
        const QString text = machine.value(QLatin1String(field)).toString();
        if (!text.isEmpty())
            words.append(TerminalText::shown(text));
    }
    const QString configuration = machine.value(QLatin1String("configuration")).toString();
    if (!configuration.isEmpty())
        words.append(QStringLiteral("(configuration %1)").arg(TerminalText::shown(configuration)));
    return words.join(QLatin1Char(' '));
}

// For example, the key WORK_MODE with what "not compared" gives "WORK_MODE not compared: the
// machine cannot be asked for it."; two or more keys are joined by commas and end in "them".
QString notReadLine(const QStringList &keys, const QString &what)
{
    return QStringLiteral("%1 %2: the machine cannot be asked for %3.")
        .arg(keys.join(QLatin1String(", ")), what,
             keys.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
}

// The record's present value as it goes into a backup: any number type becomes a JSON number,
// everything else its text. It sends nothing, so the record has to be read from the machine first.
QJsonValue deviceJson(ZelDeviceProperty *rec)
{
    const QVariant &v = rec->value();
    if (ZelDeviceDescriptor::isNumberType(v.userType()))
        return v.toDouble();
    return v.toString();
}

// Numbers are equal within a relative 1e-9, with an absolute floor for small ones: at 300 the
// margin is 3e-7, at 0.5 it is 1e-9. This absorbs rounding on the way through JSON and the
// record's type. A number against a text is compared as text, so 5 equals "5".
bool sameValue(const QJsonValue &a, const QJsonValue &b)
{
    if (a.isDouble() && b.isDouble())
        return std::abs(a.toDouble() - b.toDouble()) <= 1e-9 * qMax(1.0, std::abs(a.toDouble()));
    return a.toVariant().toString() == b.toVariant().toString();
}

// The file's device value in the record's own type; invalid when it does not fit.
QVariant inRecordType(ZelDeviceProperty *rec, const QJsonValue &value)
{
    // The type is taken from the value the record holds now, so this works before the machine has
    // been asked. Text for a number parameter is invalid, a number for a text parameter becomes
    // its digits, and a record of any other type takes nothing from a file.
    const int type = rec->value().userType();
    if (ZelDeviceDescriptor::isNumberType(type))
        return value.isDouble() ? ZelDeviceDescriptor(rec).fitDeviceValue(value.toDouble(), type)
                                : QVariant();
    if (type == QMetaType::QString)
        return value.toVariant().toString();
    return QVariant();
}

// "300" with the unit "mm/s" gives "300 mm/s"; a parameter without a unit gets no trailing space.
QString withUnit(ZelDeviceProperty *rec, const QString &text)
{
    const QString unit = rec->uint();
    return unit.isEmpty() ? text : text + QLatin1Char(' ') + unit;
}

QString shown(ZelDeviceProperty *rec)
{
    return withUnit(rec, ParameterValue::display(rec));
}

// How value looks in rec's editor, without changing what rec holds.
QString shownAs(ZelDeviceProperty *rec, const QVariant &value)
{
    return withUnit(rec, ParameterValue::displayAs(rec, value));
}

// Null only when neither the list nor the session has the key. loadBackup() refuses a file with
// such a key, so diff() and restore() use the result for its entries without checking it.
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
    // Needs at least one argument on the command line; first() must not be called on an empty
    // list.
    const QString path = options.arguments.first();
    *known = machineParameters(session);
    QString error;
    if (!BackupFile::read(path, backup, &error))
        return fail(options, ExitCode::Refused, error);
    // The unknown keys are gathered first, so that one refusal names them all instead of one per
    // run.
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

// The identity as the machine reported it: a field whose parameter this model lacks is left
// out, never saved as an empty text.
QJsonObject identity(DeviceSession &session, const QList<Parameter> &known)
{
    QJsonObject machine;
    for (const auto &field : IdentityFields) {
        // This takes what the records hold at the moment, so it belongs after
        // IdentityCheck::read(), as in backup() and restore().
        if (ZelDeviceProperty *rec = recordOf(session, known, QLatin1String(field[1])))
            machine.insert(QLatin1String(field[0]), rec->value().toString());
    }
    return machine;
}

} // namespace

// Connects, checks the identity, reads every readable parameter and only then builds the file from
// the records. The first failing step ends the command before the file is touched, so an existing
// backup at the path stays as it was.
int backup(DeviceSession &session, const Options &options)
{
    const QString path = options.arguments.first();
    const int connected = connectAll(session, options);
    if (connected != ExitCode::Ok)
        return connected;
    QString error;
    int result = IdentityCheck::read(session, options, &error);
    if (result != ExitCode::Ok)
        return fail(options, result, error);
    const QList<Parameter> parameters = machineParameters(session);
    // Fills the records that deviceJson() and displayJson() look at below. Keys that cannot be
    // asked for are left out here and recorded without a value in the loop.
    result = ParameterIo::readEach(session, readableKeys(session, parameters), &error);
    if (result != ExitCode::Ok)
        return fail(options, result, error);

    BackupFile file;
    file.created = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    file.zelctlVersion = QStringLiteral(ZEL_VERSION);
    file.machine = identity(session, parameters);
    QStringList notRead;
    for (const Parameter &p : parameters) {
        if (!readable(session, p.key)) {
            notRead.append(p.key);
            // An entry for an unreadable key keeps its key and unit but no value, and restore
            // stays at its default of false. BackupFile::read refuses an unread entry that has
            // either a value or restore set.
            BackupFile::Entry entry;
            entry.key = p.key;
            entry.unit = p.record->uint();
            entry.read = false;
            file.entries.append(entry);
            continue;
        }
        // The values follow the order of the fields in BackupFile::Entry: key, value, editor,
        // unit, read, restore. The last two are both bool, so swapping them in the struct would
        // still compile and save wrong flags.
        file.entries.append({p.key, deviceJson(p.record), ParameterValue::displayJson(p.record),
                             p.record->uint(), true, restorable(session, p)});
    }
    if (!file.write(path, &error))
        return fail(options, ExitCode::Failure, error);
    // Only parameters with a value are counted: 40 entries of which 2 were not read are reported
    // as 38 parameters.
    Console::note(QStringLiteral("Saved %1 of %2 to %3.")
                      .arg(CountText::count(file.entries.size() - notRead.size(), "parameter",
                                            "parameters"),
                           identityText(file.machine), TerminalText::shown(path)));
    if (!notRead.isEmpty())
        Console::out(notReadLine(notRead, QStringLiteral("recorded as not read")));
    return ExitCode::Ok;
}

// Loads and matches the file before connecting, so a bad file costs no traffic. The result is
// Differs when at least one value differs and Ok when none does; keys that could not be compared
// are listed but do not change the result.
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
    int result = IdentityCheck::read(session, options, &error);
    if (result != ExitCode::Ok)
        return fail(options, result, error);
    // compared and entries run in parallel: index i is the same key in both. They are appended
    // together, after the test that may skip an entry, and must stay that way.
    QList<Parameter> compared;
    QList<BackupFile::Entry> entries;
    QStringList notCompared;
    for (const BackupFile::Entry &entry : qAsConst(file.entries)) {
        // Both sides must have a value: the file may have been saved without one, or this machine
        // may be unable to report the key.
        if (!entry.read || !readable(session, entry.key)) {
            notCompared.append(entry.key);
            continue;
        }
        compared.append({entry.key, recordOf(session, known, entry.key)});
        entries.append(entry);
    }
    result = ParameterIo::readEach(session, readableKeys(session, compared), &error);
    if (result != ExitCode::Ok)
        return fail(options, result, error);
    int differing = 0;
    for (int i = 0; i < compared.size(); ++i) {
        const BackupFile::Entry &entry = entries.at(i);
        ZelDeviceProperty *rec = compared.at(i).record;
        if (sameValue(deviceJson(rec), entry.value))
            continue;
        ++differing;
        // The file's number is put into the record's type so that both sides print in the editor's
        // units. A value that does not fit is still reported as a difference, as the plain text
        // from the file.
        const QVariant fromFile = inRecordType(rec, entry.value);
        Console::out(QStringLiteral("%1: machine %2, backup %3")
                         .arg(entry.key, shown(rec),
                              fromFile.isValid()
                                  ? shownAs(rec, fromFile)
                                  : TerminalText::shown(entry.value.toVariant().toString())));
    }
    // What could not be compared is neither equal nor different, and is said so.
    if (!notCompared.isEmpty())
        Console::out(notReadLine(notCompared, QStringLiteral("not compared")));
    if (differing == 0) {
        Console::note(notCompared.isEmpty()
                          ? QStringLiteral("The machine holds every value of %1 (%2 parameters).")
                                .arg(TerminalText::shown(path), QString::number(compared.size()))
                          : QStringLiteral("The machine holds every value of %1 that it can be "
                                           "asked for (%2 of %3 parameters).")
                                .arg(TerminalText::shown(path), QString::number(compared.size()),
                                     QString::number(file.entries.size())));
        return ExitCode::Ok;
    }
    Console::note(QStringLiteral("%1 of %2 parameters differ.").arg(differing).arg(compared.size()));
    return ExitCode::Differs;
}

// Works in three stages: check every entry with nothing sent, then connect and compare identity
// and present values, then write only what differs. A problem in one entry refuses the whole
// restore, so a machine is not left half restored because of a bad value in the file.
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
    // targets and values run in parallel, index i being the same parameter in both. entries holds
    // the same settings as KEY=value text, the form ParameterWrites::check() takes.
    QList<Parameter> targets;
    QList<QVariant> values;
    QStringList entries;
    QStringList notRead;
    for (const BackupFile::Entry &entry : qAsConst(file.entries)) {
        if (!entry.read || !readable(session, entry.key)) {
            notRead.append(entry.key);
            continue;
        }
        // Entries recorded for information are passed over silently; only those marked for
        // restoring can raise a problem.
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
        // displayJson() shows what the record holds, so the file's value is put in for a moment to
        // get it in editor units, and the held value is put back at once. Nothing may return
        // between the two setValue() calls, or the record would keep a value the machine never
        // reported.
        const QVariant held = p.record->value();
        p.record->setValue(value);
        const QJsonValue editor = ParameterValue::displayJson(p.record);
        p.record->setValue(held);
        // Fifteen digits keep the number whole: 1234567 stays "1234567", where the default of six
        // digits would give "1.23457e+06" and a different value would be checked.
        entries.append(p.key + QLatin1Char('=')
                       + (editor.isDouble() ? QString::number(editor.toDouble(), 'g', 15)
                                            : editor.toString()));
        targets.append(p);
        values.append(value);
    }
    QList<ParameterWrites::Write> checked;
    // Only the problems count here. The writes in checked are not used, as the final list is built
    // further down from the device values, once the machine's present values are known.
    ParameterWrites::check(session, entries, options.yes, &checked, &problems);
    if (!problems.isEmpty())
        return fail(options, ExitCode::Refused, problems.join(QLatin1Char('\n')));

    const int connected = connectAll(session, options);
    if (connected != ExitCode::Ok)
        return connected;
    int result = IdentityCheck::read(session, options, &error);
    if (result != ExitCode::Ok)
        return fail(options, result, error);
    const QJsonObject machine = identity(session, known);
    // Settings of another model or configuration mean other things.
    const char *const mustMatch[][2]
        = {{"model", "model"}, {"configuration", "configuration number"}};
    // A field missing on both sides compares as two empty texts and passes. A field present on one
    // side only is a mismatch, which needs --force like any other. The machine number is not
    // compared, so a backup can go to another machine of the same model and configuration.
    for (const auto &m : mustMatch) {
        const QString ours = machine.value(QLatin1String(m[0])).toString();
        const QString theirs = file.machine.value(QLatin1String(m[0])).toString();
        if (ours != theirs && !options.force)
            return fail(options, ExitCode::Refused,
                        QStringLiteral("%1 was saved from %2 %3, this machine's is %4; --force "
                                       "restores it anyway.")
                            .arg(TerminalText::shown(path), QLatin1String(m[1]),
                                 TerminalText::shown(theirs), TerminalText::shown(ours)));
    }
    // The records must hold the machine's present values before the loop below, which compares
    // against them and prints them as the old side of each change.
    result = ParameterIo::readEach(session, readableKeys(session, targets), &error);
    if (result != ExitCode::Ok)
        return fail(options, result, error);
    // A backup holds no value of a key it could not read, so there is nothing to put back.
    if (!notRead.isEmpty())
        Console::out(QStringLiteral("%1 not restored: the backup holds no value of %2, as the "
                                    "machine cannot be asked for %2.")
                         .arg(notRead.join(QLatin1String(", ")),
                              notRead.size() == 1 ? QStringLiteral("it") : QStringLiteral("them")));

    QList<ParameterWrites::Write> writes;
    for (int i = 0; i < targets.size(); ++i) {
        ZelDeviceProperty *rec = targets.at(i).record;
        const QVariant value = values.at(i);
        // Values the machine already holds are not written again. The value goes back to JSON so
        // that sameValue() applies its margin for numbers here as it does in diff().
        if (sameValue(deviceJson(rec), QJsonValue::fromVariant(value)))
            continue;
        Console::out(
            QStringLiteral("%1: %2 -> %3").arg(targets.at(i).key, shown(rec), shownAs(rec, value)));
        writes.append({targets.at(i).key, value});
    }
    if (writes.isEmpty()) {
        Console::note(QStringLiteral("Nothing to restore: the machine holds every value of %1.")
                          .arg(TerminalText::shown(path)));
        return ExitCode::Ok;
    }
    // Comes before the test for --yes, so a dry run needs no consent. When neither is given, the
    // plan has already been printed and the command then refuses.
    if (options.dryRun) {
        Console::note(QStringLiteral("Dry run: %1 would be written; nothing was written.")
                          .arg(CountText::count(writes.size(), "value", "values")));
        return ExitCode::Ok;
    }
    if (!options.yes)
        return fail(options, ExitCode::Refused,
                    QStringLiteral("restoring writes %1; add --yes to write %2 (or "
                                   "--dry-run to see the plan only).")
                        .arg(CountText::count(writes.size(), "value", "values"),
                             writes.size() == 1 ? QStringLiteral("it") : QStringLiteral("them")));
    // The writes go out in the order of the backup's entries, and the result of writing them is
    // the command's exit code.
    return ParameterWrites::write(session, writes, QStringLiteral("zelctl restore: "));
}

} // namespace Commands
