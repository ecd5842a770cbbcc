// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QString>

// Counts in zelctl's English, with the noun in its number.
namespace CountText {

// "1 value", "2 values".
QString count(int n, const char *one, const char *many);
// "1 copy", "2 copies".
QString copies(int n);
// "0 of 1 copy", "1 of 2 copies": the noun follows the total.
QString copiesOf(int done, int total);

} // namespace CountText
