// SPDX-License-Identifier: LGPL-3.0-or-later
#include "progressbar.h"

// Formats one progress line from plain numbers, keeping no state between calls.
QString ProgressBar::render(int percent, int finished, int copies, qint64 elapsedMs)
{
    const int clamped = qBound(0, percent, 100);
    // Integer division rounds down: 45 gives 13 of 30 marks, 99 gives 29, and only 100 fills the
    // bar.
    const int filled = clamped * BarWidth / 100;
    const qint64 seconds = qMax<qint64>(0, elapsedMs) / 1000;
    const QString bar
        = QString(filled, QLatin1Char('#')) + QString(BarWidth - filled, QLatin1Char('.'));
    return QStringLiteral("[%1] %2 %  copies %3/%4  %5:%6")
        .arg(bar)
        .arg(clamped, 3)
        .arg(finished)
        .arg(copies)
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
