// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QString>

// One line of job progress: "[#########.........]  45 %  copy 2/3 done 1  00:07".
class ProgressBar
{
public:
    static constexpr int BarWidth = 30;

    // percent of the running copy (clamped to 0..100), copies finished of copies, elapsed time.
    static QString render(int percent, int finished, int copies, qint64 elapsedMs);
};
