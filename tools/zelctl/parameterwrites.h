// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>

class DeviceSession;

// Writing parameters as a technician asks for them: every entry checked before anything is
// sent, then each written and verified in turn with one report line per key.
namespace ParameterWrites {

struct Write
{
    QString key;
    QVariant value; // the device value, in the record's own type
};

// Checks KEY=VALUE entries (values in the editor's units) against the records: the key, the
// editor's range and options, the record's type, the write policy (confirmed: --yes).
// Returns false with one sentence per refused entry in problems.
bool check(DeviceSession &session, const QStringList &entries, bool confirmed, QList<Write> *writes,
           QStringList *problems);

// What a failure is, said better where it can be (the machine is another model): takes the
// failure's ExitCode and text, returns the code and may replace the text.
using Explain = std::function<int(int result, QString *error)>;

// Writes each in order and reports each key: on stdout the value read back (or "not
// verified" where the machine cannot be asked), on stderr what failed (as explain tells it),
// then "not attempted" for the keys after a failure. prefix starts every error line. Returns
// the ExitCode of the first failure.
int write(DeviceSession &session, const QList<Write> &writes, const QString &prefix,
          const Explain &explain = {});

} // namespace ParameterWrites
