// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QJsonObject>

namespace ZelTask {

// The task record with changes applied, as a new object. Qt 5 keeps the bytes of a replaced
// string value inside a JSON object for as long as the object lives, so a record updated in
// place on every task report would grow without end; a rebuilt one holds only live values.
inline QJsonObject updated(const QJsonObject &stored, QJsonObject changes)
{
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        if (!changes.contains(it.key()))
            changes.insert(it.key(), it.value());
    }
    return changes;
}

} // namespace ZelTask
