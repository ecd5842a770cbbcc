// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QStringList>

// Close matches for a mistyped parameter key, so an error can say what was probably meant.
namespace KeySuggestion {

// Levenshtein distance, ignoring case.
int distance(const QString &a, const QString &b);
// Up to three known keys, closest first: a small edit distance or the entry inside the key.
QStringList closest(const QString &entry, const QStringList &keys);

} // namespace KeySuggestion
