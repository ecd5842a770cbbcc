// SPDX-License-Identifier: LGPL-3.0-or-later
#include "keysuggestion.h"

#include <QtCore/QVector>

#include <algorithm>

namespace KeySuggestion {

// Scores each known key against the entry by edit distance; closest drops those over a limit,
// sorts the rest and returns at most three.
int distance(const QString &a, const QString &b)
{
    const QString x = a.toUpper();
    const QString y = b.toUpper();
    // One row of the edit table is enough: after round i, row[j] is the distance from the first i
    // characters of x to the first j of y.
    QVector<int> row(y.size() + 1);
    for (int j = 0; j <= y.size(); ++j)
        row[j] = j;
    for (int i = 1; i <= x.size(); ++i) {
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= y.size(); ++j) {
            const int above = row[j];
            row[j] = qMin(qMin(row[j] + 1, row[j - 1] + 1),
                          diagonal + (x.at(i - 1) == y.at(j - 1) ? 0 : 1));
            diagonal = above;
        }
    }
    return row[y.size()];
}

QStringList closest(const QString &entry, const QStringList &keys)
{
    // A 12-letter entry allows 4 edits, a short one still 2. "SPEED" is 5 edits from "FEED_SPEED",
    // so containment brings it down to 2.
    const int limit = qMax(2, entry.size() / 3);
    QList<QPair<int, QString>> ranked;
    for (const QString &key : keys) {
        int d = distance(entry, key);
        // "SPEED" should find "FEED_SPEED": containment ranks just after a near miss.
        if (d > limit && entry.size() >= 3 && key.contains(entry, Qt::CaseInsensitive))
            d = limit;
        if (d <= limit)
            ranked.append({d, key});
    }
    // Stable, so keys at equal distance keep the order of keys.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto &l, const auto &r) { return l.first < r.first; });
    QStringList result;
    for (int i = 0; i < ranked.size() && i < 3; ++i)
        result.append(ranked.at(i).second);
    return result;
}

} // namespace KeySuggestion
