// SPDX-License-Identifier: LGPL-3.0-or-later
// info, params and get: reads from the machine, printed as the editors would show them.
#include "commands.h"

#include "console.h"
#include "devicesession.h"
#include "exitcode.h"
#include "identitycheck.h"
#include "keysuggestion.h"
#include "parameterio.h"
#include "parametervalue.h"
#include "terminaltext.h"

#include <ZelDevice/zeldeviceclient.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace Commands {

namespace {

// Reads parameters from the machine and prints them as text lines or as one JSON document. Each
// command connects, has the values read and only then prints from the session's records, so a
// failed read prints no values. expand, shared by params and get, puts a group's members in place
// of the group. JSON is collected through the loop and written once at the end, which keeps the
// output a single document.
QString jsonText(const QJsonValue &value)
{
    // A QJsonDocument holds an array or an object only, so a value of another type would come out
    // as an empty object.
    const QJsonDocument doc
        = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    // The indented form ends in a newline; trimming removes it.
    return QString::fromUtf8(TerminalText::json(doc.toJson(QJsonDocument::Indented))).trimmed();
}

QString withUnit(ZelDeviceProperty *rec)
{
    const QString unit = rec->uint();
    return unit.isEmpty() ? ParameterValue::display(rec)
                          : ParameterValue::display(rec) + QLatin1Char(' ') + unit;
}

// The keys to show for a list of host keys: groups give way to their members.
QList<QPair<QString, QString>> expand(DeviceSession &session, const QStringList &keys)
{
    QList<QPair<QString, QString>> rows; // key, group
    for (const QString &key : keys) {
        ZelDeviceProperty *rec = session.record(key);
        // Keys without a record are dropped silently, so a caller that must report them has to
        // check first, as get does.
        if (!rec)
            continue;
        const QStringList members = ParameterValue::members(rec);
        // A key without members stands for itself, and its empty group tells params that it
        // belongs to none.
        if (members.isEmpty()) {
            rows.append({key, QString()});
            continue;
        }
        for (const QString &member : members)
            rows.append({member, key});
    }
    return rows;
}

} // namespace

int info(DeviceSession &session, const Options &options)
{
    const int connected = connectAll(session, options);
    if (connected != ExitCode::Ok)
        return connected;
    QString error;
    const int result = IdentityCheck::read(session, options, &error);
    if (result != ExitCode::Ok)
        return fail(options, result, error);

    // The model name leads, followed by the group's members in the group's order. Without the
    // group, the model name is all that is shown.
    QStringList keys{QStringLiteral("DEVICE_MODEL_NAME")};
    if (ZelDeviceProperty *group = session.record(QStringLiteral("DEVICE_INFO")))
        keys += group->value().toStringList();
    QJsonObject json;
    for (const QString &key : qAsConst(keys)) {
        ZelDeviceProperty *rec = session.record(key);
        if (!rec)
            continue;
        // QJsonObject sorts its keys, so the order chosen above shows in the text output only.
        json.insert(key, ParameterValue::displayJson(rec));
        if (!options.json)
            Console::out(
                QStringLiteral("%1 %2  (%3)").arg(key, -18).arg(withUnit(rec), rec->label()));
    }
    if (options.json)
        Console::out(jsonText(json));
    return ExitCode::Ok;
}

int params(DeviceSession &session, const Options &options)
{
    const int connected = connectAll(session, options);
    if (connected != ExitCode::Ok)
        return connected;
    ZelDeviceInterface *device = session.device();
    const QStringList keys = device->userProperty() + device->sysProperty();
    QStringList readable;
    // Keys that nothing reads are left out of the request but not out of the listing, which walks
    // the full key list.
    for (const QString &key : keys) {
        if (!ParameterIo::readerOf(session, key).isEmpty())
            readable.append(key);
    }
    QString error;
    const int result = ParameterIo::readEach(session, readable, &error);
    if (result != ExitCode::Ok)
        return failExplained(session, options, result, error);
    QJsonArray json;
    QStringList seen;
    for (const auto &row : expand(session, keys)) {
        // A key can be listed on its own and again as a group's member. The first row wins, and
        // with it the group that is shown.
        if (seen.contains(row.first))
            continue;
        seen.append(row.first);
        ZelDeviceProperty *rec = session.record(row.first);
        // The group's record can be used without a test: expand made this row from it, so it
        // exists.
        if (!rec && !row.second.isEmpty()) // a member found on its group only
            rec = session.record(row.second)->property_ptr(row.first.toLatin1().constData());
        if (!rec)
            continue;
        // Unread is a matter for writable keys only; a key that cannot be written shows whatever
        // its record holds.
        const bool writable = !session.client()->writerOf(row.first).isEmpty();
        // A setting the machine cannot be asked for has no value anyone could vouch for.
        const bool unread = writable
            && session.client()->readability(row.first) != ZelDeviceClient::Readable;
        if (options.json) {
            QJsonObject item = ParameterValue::describeJson(rec);
            item.insert(QStringLiteral("key"), row.first);
            item.insert(QStringLiteral("label"), rec->label());
            // Null keeps "not known" apart from an empty or zero value, and "readable": false is
            // added to say why.
            item.insert(QStringLiteral("value"),
                        unread ? QJsonValue(QJsonValue::Null) : ParameterValue::displayJson(rec));
            if (unread)
                item.insert(QStringLiteral("readable"), false);
            item.insert(QStringLiteral("writable"), writable);
            if (!row.second.isEmpty())
                item.insert(QStringLiteral("group"), row.second);
            // Option texts are labels: the JSON names them in "options" only.
            if (writable)
                item.insert(QStringLiteral("accepts"),
                            item.contains(QLatin1String("options"))
                                ? QStringLiteral("an option, by its index or its label")
                                : ParameterValue::accepted(rec));
            json.append(item);
        } else {
            // The value comes from the machine: it is padded, never read for markers.
            Console::out(row.first.leftJustified(18) + QLatin1Char(' ')
                         + (unread ? QStringLiteral("(cannot be read)") : withUnit(rec))
                               .leftJustified(20)
                         + QLatin1Char(' ') + rec->label()
                         + (writable ? QStringLiteral("  [") + ParameterValue::accepted(rec)
                                       + QLatin1Char(']')
                                     : QString()));
        }
    }
    if (options.json)
        Console::out(jsonText(json));
    return ExitCode::Ok;
}

int get(DeviceSession &session, const Options &options)
{
    // Every key is checked before anything is sent.
    QStringList problems;
    // Serves the suggestions only; whether a key exists is decided by its record.
    const QStringList known = session.keys();
    for (const QString &key : options.arguments) {
        if (session.record(key)) {
            // Tested ahead of the missing reader, so a key whose answers never arrive gets this
            // more exact reason even if nothing reads it either.
            if (session.client()->readability(key) == ZelDeviceClient::NeverAnswered)
                problems.append(QStringLiteral("%1 cannot be read: the machine's answers to its "
                                               "read are dropped by the protocol, so any value "
                                               "shown would be the host's, not the machine's.")
                                    .arg(key));
            else if (ParameterIo::readerOf(session, key).isEmpty())
                problems.append(QStringLiteral("nothing on the machine reads %1.").arg(key));
            continue;
        }
        const QStringList close = KeySuggestion::closest(key, known);
        problems.append(
            close.isEmpty()
                ? QStringLiteral("unknown key %1; \"zelctl params\" lists the keys.").arg(key)
                : QStringLiteral("unknown key %1; did you mean %2?")
                      .arg(key, close.join(QLatin1String(", "))));
    }
    // All the problems go out together as one refusal, one per line, and no connection is opened.
    if (!problems.isEmpty())
        return fail(options, ExitCode::Refused, problems.join(QLatin1String("\n")));

    const int connected = connectAll(session, options);
    if (connected != ExitCode::Ok)
        return connected;
    QString error;
    // Groups are passed on as the user named them; they are broken into members only for printing.
    const int result = ParameterIo::readEach(session, options.arguments, &error);
    if (result != ExitCode::Ok)
        return failExplained(session, options, result, error);
    QJsonObject json;
    for (const auto &row : expand(session, options.arguments)) {
        ZelDeviceProperty *rec = session.record(row.first);
        if (!rec)
            continue;
        // A key reached twice, by name and through its group, prints two text lines but has one
        // entry in the JSON.
        json.insert(row.first, ParameterValue::displayJson(rec));
        // Both markers are filled in one call, so a "%" in the machine's value stays as it is.
        if (!options.json)
            Console::out(QStringLiteral("%1=%2").arg(row.first, withUnit(rec)));
    }
    if (options.json)
        Console::out(jsonText(json));
    return ExitCode::Ok;
}

} // namespace Commands
