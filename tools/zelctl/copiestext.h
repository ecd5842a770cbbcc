// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QString>

// Counts of copies in zelctl's English, with the noun in its number.
namespace CopiesText {

// "1 copy", "2 copies".
QString count(int copies);
// "0 of 1 copy", "1 of 2 copies": the noun follows the total.
QString of(int done, int total);

} // namespace CopiesText
