// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

// The lines a backend writes on its standard error for cupsd (CUPS's backend(7)): "INFO:" and
// "ERROR:" become the queue's and the job's state message, "STATE:" adds or removes
// printer-state-reasons keywords, "ATTR:" sets an attribute of the job, "PAGE:" counts what
// was printed. Each line is written whole and at once, so cupsd sees it while the job runs.
namespace CupsStatus {

// The printer-state-reasons keywords of the machine as the job finds it.
namespace Reason {
constexpr const char *Connecting = "connecting-to-device"; // reaching the machine
constexpr const char *Offline = "offline-report"; // it cannot be reached
constexpr const char *Silent = "timed-out"; // linked, but it does not answer
constexpr const char *Paused = "paused"; // paused on its panel
constexpr const char *Refused = "com.zeldevice-job-refused-report"; // the last job was refused
// Every keyword above, cleared when a job starts.
QStringList all();
} // namespace Reason

void info(const QString &text);
void error(const QString &text);
void debug(const QString &text);
void addReason(const char *keyword);
void removeReason(const char *keyword);
void removeReasons(const QStringList &keywords);
// The progress of the copy being cut, 0 to 100 (CUPS's job-media-progress is the current
// sheet's).
void progress(int percent);
// One more copy cut: it counts as one page.
void copyDone(int copy);

} // namespace CupsStatus
