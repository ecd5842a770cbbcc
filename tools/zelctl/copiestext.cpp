// SPDX-License-Identifier: LGPL-3.0-or-later
#include "copiestext.h"

namespace CopiesText {

namespace {

// Only exactly 1 takes the singular, so 0 gives "copies".
QString noun(int copies)
{
    return copies == 1 ? QStringLiteral("copy") : QStringLiteral("copies");
}

} // namespace

QString count(int copies)
{
    return QString::number(copies) + QLatin1Char(' ') + noun(copies);
}

// The noun is chosen by total alone: of(1, 3) gives "1 of 3 copies".
QString of(int done, int total)
{
    return QStringLiteral("%1 of %2 %3").arg(done).arg(total).arg(noun(total));
}

} // namespace CopiesText
