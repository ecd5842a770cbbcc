// SPDX-License-Identifier: LGPL-3.0-or-later
#include "counttext.h"

namespace CountText {

// Any n but 1, zero included, takes many; both words are read as Latin-1.
QString count(int n, const char *one, const char *many)
{
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

QString copies(int n)
{
    return count(n, "copy", "copies");
}

QString copiesOf(int done, int total)
{
    return QString::number(done) + QStringLiteral(" of ") + copies(total);
}

} // namespace CountText
