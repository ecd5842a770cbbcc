// SPDX-License-Identifier: LGPL-3.0-or-later
#include "backupfile.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>
#include <QtCore/QSet>

namespace {

// Turns a backup into JSON and back. Reading checks size, syntax, format and version, the
// machine's fields and then each parameter, and stops at the first fault with a sentence in error;
// the caller's object is filled only once everything has passed. Writing leaves out what an entry
// does not have, and reading supplies the matching defaults, so the two must be changed together.
// The format name and version below are shared by both.
const char Format[] = "zelctl backup";
// Reading accepts exactly this number, so raising it makes every backup saved before unreadable
// unless read() learns to take both.
constexpr int Version = 1;
// A backup of every parameter is a few KiB; anything far larger is not one.
constexpr qint64 MaxBytes = 4 * 1024 * 1024;
// The fields that must be text when present. A field not named here is carried along without a
// check, so one added to what backup saves belongs here too.
const char *const MachineFields[]
    = {"model", "machine_number", "pcb", "pcb_version", "firmware", "configuration"};

// Always returns false, so a check in read() can set the error and leave in one statement.
bool refuse(QString *error, const QString &path, const QString &why)
{
    *error = QStringLiteral("%1 is not a zelctl backup: %2.").arg(path, why);
    return false;
}

} // namespace

// On failure only error is set and *backup is untouched.
bool BackupFile::read(const QString &path, BackupFile *backup, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2.").arg(path, file.errorString());
        return false;
    }
    // Asks for one byte more than allowed: getting it proves the file is too large without loading
    // the rest.
    const QByteArray bytes = file.read(MaxBytes + 1);
    if (bytes.size() > MaxBytes)
        return refuse(error, path, QStringLiteral("it is larger than 4 MiB"));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return refuse(error, path,
                      QStringLiteral("no JSON (%1 at offset %2)")
                          .arg(parseError.errorString())
                          .arg(parseError.offset));
    const QJsonObject root = doc.object();
    if (!doc.isObject() || root.value(QLatin1String("format")).toString() != QLatin1String(Format))
        return refuse(error, path, QStringLiteral("\"format\" is not \"%1\"").arg(Format));
    // toInt() gives 0 for a missing version or one written as text, so both are refused along with
    // other numbers.
    if (root.value(QLatin1String("version")).toInt() != Version)
        return refuse(error, path, QStringLiteral("\"version\" is not %1").arg(Version));
    // A missing "machine" becomes an empty object and is caught by the test for machine_number,
    // the one field a backup must have.
    const QJsonObject machine = root.value(QLatin1String("machine")).toObject();
    for (const char *field : MachineFields) {
        const QJsonValue value = machine.value(QLatin1String(field));
        if (!value.isUndefined() && !value.isString())
            return refuse(error, path,
                          QStringLiteral("\"machine\" has \"%1\" that is not text").arg(field));
    }
    if (!machine.value(QLatin1String("machine_number")).isString())
        return refuse(error, path, QStringLiteral("\"machine\" has no text \"machine_number\""));
    const QJsonValue parameters = root.value(QLatin1String("parameters"));
    if (!parameters.isArray() || parameters.toArray().isEmpty())
        return refuse(error, path, QStringLiteral("\"parameters\" is no list of parameters"));

    // FEED_SPEED matches, feed_speed and 2ND_SPEED do not. A missing key, or a list item that is
    // no object, gives an empty text, which fails as well because one letter is required.
    static const QRegularExpression keyPattern(QStringLiteral("^[A-Z][A-Z0-9_]*$"));
    BackupFile result;
    QSet<QString> seen;
    const QJsonArray list = parameters.toArray();
    for (int i = 0; i < list.size(); ++i) {
        const QJsonObject item = list.at(i).toObject();
        Entry entry;
        entry.key = item.value(QLatin1String("key")).toString();
        entry.value = item.value(QLatin1String("value"));
        entry.editor = item.value(QLatin1String("editor"));
        entry.unit = item.value(QLatin1String("unit")).toString();
        const QJsonValue restore = item.value(QLatin1String("restore"));
        const QJsonValue read = item.value(QLatin1String("read"));
        if (!keyPattern.match(entry.key).hasMatch())
            return refuse(error, path,
                          QStringLiteral("parameter %1 has no key in upper case").arg(i + 1));
        if (seen.contains(entry.key))
            return refuse(error, path, QStringLiteral("%1 is listed twice").arg(entry.key));
        seen.insert(entry.key);
        if (!read.isUndefined() && !read.isBool())
            return refuse(error, path,
                          QStringLiteral("%1 has a \"read\" that is not true or false")
                              .arg(entry.key));
        // A missing "read" means true, as write() notes only the false case.
        entry.read = read.toBool(true);
        // This also refuses true, false, null, lists and a missing value, none of which the
        // commands could compare or write.
        if (entry.read && !entry.value.isDouble() && !entry.value.isString())
            return refuse(
                error, path,
                QStringLiteral("the value of %1 is neither a number nor text").arg(entry.key));
        if (!restore.isBool())
            return refuse(error, path,
                          QStringLiteral("%1 has no \"restore\" true or false").arg(entry.key));
        entry.restore = restore.toBool();
        // A value never read cannot be put back.
        if (!entry.read && (entry.restore || !entry.value.isUndefined()))
            return refuse(error, path,
                          QStringLiteral("%1 is marked as not read but holds a value or is "
                                         "marked for restoring")
                              .arg(entry.key));
        result.entries.append(entry);
    }
    // These two are informative, so a missing one is left empty and not refused.
    result.created = root.value(QLatin1String("created")).toString();
    result.zelctlVersion = root.value(QLatin1String("zelctl")).toString();
    result.machine = machine;
    *backup = result;
    return true;
}

// Needs entries that keep the rules read() enforces, since nothing is checked here: a duplicate
// key would be saved and then refused on reading.
bool BackupFile::write(const QString &path, QString *error) const
{
    QJsonArray list;
    for (const Entry &entry : entries) {
        QJsonObject item{{QStringLiteral("key"), entry.key},
                         {QStringLiteral("restore"), entry.restore}};
        if (entry.read) {
            item.insert(QStringLiteral("value"), entry.value);
            item.insert(QStringLiteral("editor"), entry.editor);
        } else {
            // An unread entry gets neither value nor editor, not even null: read() accepts it only
            // when "value" is absent.
            item.insert(QStringLiteral("read"), false);
        }
        if (!entry.unit.isEmpty())
            item.insert(QStringLiteral("unit"), entry.unit);
        list.append(item);
    }
    const QJsonObject root{{QStringLiteral("format"), QLatin1String(Format)},
                           {QStringLiteral("version"), Version},
                           {QStringLiteral("created"), created},
                           {QStringLiteral("zelctl"), zelctlVersion},
                           {QStringLiteral("machine"), machine},
                           {QStringLiteral("parameters"), list}};
    // Written whole or not at all: a backup cut short by a full disk must not replace one.
    QSaveFile file(path);
    // The data goes to a temporary file that takes the place of path only in commit(). If opening
    // or writing fails, commit() is not reached and a file already at path is kept.
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) < 0 || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2.").arg(path, file.errorString());
        return false;
    }
    return true;
}
