// SPDX-License-Identifier: LGPL-3.0-or-later
#include "parameterwrites.h"

#include "console.h"
#include "devicesession.h"
#include "exitcode.h"
#include "keysuggestion.h"
#include "parameterio.h"
#include "parametervalue.h"
#include "writepolicy.h"

#include <ZelDevice/zeldeviceclient.h>
#include <ZelDevice/zeldeviceproperty.h>

namespace ParameterWrites {

// Turns KEY=VALUE texts into typed writes, then sends them one at a time. check judges each entry
// on its own and goes on after a refusal, so the user sees every mistake in one run. Entries that
// pass are appended to writes even when others are refused, so the return value has to be looked
// at before the list is handed to write. write sends in list order and stops sending at the first
// failure.
bool check(DeviceSession &session, const QStringList &entries, bool confirmed, QList<Write> *writes,
           QStringList *problems)
{
    const QStringList known = session.keys();
    for (const QString &argument : entries) {
        const int equals = argument.indexOf(QLatin1Char('='));
        // Covers both a missing "=" (-1) and an empty key (0). Only the first "=" splits, so
        // "A=b=c" gives key "A" and entry "b=c".
        if (equals <= 0) {
            problems->append(QStringLiteral("\"%1\" is not KEY=VALUE.").arg(argument));
            continue;
        }
        const QString key = argument.left(equals);
        const QString entry = argument.mid(equals + 1);
        ZelDeviceProperty *rec = session.record(key);
        if (!rec) {
            const QStringList close = KeySuggestion::closest(key, known);
            problems->append(close.isEmpty()
                                 ? QStringLiteral("unknown key %1; \"zelctl params\" lists "
                                                  "the keys.")
                                       .arg(key)
                                 : QStringLiteral("unknown key %1; did you mean %2?")
                                       .arg(key, close.join(QLatin1String(", "))));
            continue;
        }
        // A group is let through without a writer of its own; the test is for single parameters.
        if (!ParameterValue::isGroup(rec) && session.client()->writerOf(key).isEmpty()) {
            problems->append(QStringLiteral("%1 cannot be written to the machine.").arg(key));
            continue;
        }
        QVariant value;
        QString error;
        if (!ParameterValue::parseEntry(
                rec, key, entry, &value, &error,
                [&session](const QString &text) { return session.currentOptionText(text); })) {
            problems->append(error);
            continue;
        }
        // This refusal is looked for whether or not the user confirmed: confirmation lifts only
        // the second test.
        QString reason = WritePolicy::linkBreaking(key, value);
        if (reason.isEmpty() && !confirmed)
            reason = WritePolicy::confirmationNeeded(key);
        if (!reason.isEmpty()) {
            problems->append(reason);
            continue;
        }
        writes->append({key, value});
    }
    // The list must come in empty, because a sentence already in it would make the result false.
    return problems->isEmpty();
}

int write(DeviceSession &session, const QList<Write> &writes, const QString &prefix,
          const Explain &explain)
{
    int firstFailure = ExitCode::Ok;
    for (const Write &write : writes) {
        // The loop keeps running after a failure only to name the keys that were left out.
        if (firstFailure != ExitCode::Ok) {
            Console::err(prefix + QStringLiteral("%1: not attempted.").arg(write.key));
            continue;
        }
        // Keys are expected to have passed check, which makes sure that a record exists.
        ZelDeviceProperty *rec = session.record(write.key);
        QString error;
        bool verified = false;
        int result = ParameterIo::write(session, write.key, write.value, &verified, &error);
        // An interruption bypasses explain, so its code reaches the branch below unchanged.
        // Testing explain itself matters because calling an empty std::function throws.
        if (result != ExitCode::Ok && result != ExitCode::Interrupted && explain)
            result = explain(result, &error);
        if (result == ExitCode::Interrupted) {
            // The frame may have left: the user must know which value to check.
            const QString unit = rec->uint();
            Console::err(prefix
                         + QStringLiteral("%1 while writing %2=%3%4; the machine may have "
                                          "taken it.")
                               .arg(error.endsWith(QLatin1Char('.')) ? error.chopped(1) : error,
                                    write.key, ParameterValue::displayAs(rec, write.value),
                                    unit.isEmpty() ? QString() : QLatin1Char(' ') + unit));
            firstFailure = result;
            continue;
        }
        if (result != ExitCode::Ok) {
            // An error may hold several lines, and each gets the prefix.
            for (const QString &line : error.split(QLatin1Char('\n')))
                Console::err(prefix + line);
            firstFailure = result;
            continue;
        }
        const QString unit = rec->uint();
        // Shows what the record holds after the write, not the value that was asked for.
        Console::note(QStringLiteral("%1=%2%3  %4")
                          .arg(write.key, ParameterValue::display(rec),
                               unit.isEmpty() ? QString() : QLatin1Char(' ') + unit,
                               verified ? QStringLiteral("(written and verified)")
                                        : QStringLiteral("(written, not verifiable: the machine "
                                                         "cannot be asked for it)")));
    }
    return firstFailure;
}

} // namespace ParameterWrites
