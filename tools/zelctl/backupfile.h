// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>

// A machine's settings saved by "zelctl backup", one JSON object:
//
//   {"format": "zelctl backup", "version": 1, "created": "2026-12-18T19:50:00Z",
//    "zelctl": "1.0.0",
//    "machine": {"model": ..., "machine_number": ..., "pcb": ..., "pcb_version": ...,
//                "firmware": ..., "configuration": ...},
//    "parameters": [{"key": "FEED_SPEED", "value": 300, "editor": 300, "unit": "mm/s",
//                    "restore": true},
//                   {"key": "WORK_MODE", "read": false, "restore": false}, ...]}
//
// "machine" holds the identity fields the machine reports (a model whose machines report no
// model or configuration number has none of those). "value" is the device value (what the
// machine holds and is written back), "editor" the same in the editor's units, for people.
// Entries with "restore" false (the machine's identity, task state, what cannot be written)
// are recorded and never written back; "read" false marks a setting the machine cannot be
// asked for, which has no value.
struct BackupFile
{
    struct Entry
    {
        QString key;
        QJsonValue value; // number or text, in device units
        QJsonValue editor;
        QString unit;
        bool read = true;
        bool restore = false;
    };

    QString created;
    QString zelctlVersion;
    QJsonObject machine;
    QList<Entry> entries;

    // Reads and checks a file; anything that is not a whole backup is refused with a
    // sentence in error.
    static bool read(const QString &path, BackupFile *backup, QString *error);
    bool write(const QString &path, QString *error) const;
};
