// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QString>

class InterruptWatcher;
class PanelWindow;
class ZelDeviceInterface;

// When a screenshot of the panel is taken: at once, once a Read all has been answered, or
// once the job being cut has made progress.
enum class ScreenshotMoment { Now, Read, Cutting };

// Waits for the moment (at most TimeoutMs), renders window into the PNG file and returns the
// exit code: 0, or 1 with the reason on stderr (128 + the signal's number when interrupt
// caught one). A job the window started is stopped when no screenshot is taken.
int takeScreenshot(PanelWindow &window, ZelDeviceInterface *device, ScreenshotMoment moment,
                   const QString &file, InterruptWatcher &interrupt);
