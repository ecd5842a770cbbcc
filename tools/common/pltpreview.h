// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "pltparser.h"

#include <QtCore/QRectF>
#include <QtCore/QSizeF>

class QPainter;
class QTransform;
struct PltFile;

// A picture of a cut job as a technician checks it before cutting: the cut paths (arcs,
// circles, rectangles, wedges and polygons as their chords), the cells of label characters with
// the characters in them, the moves with the tool up (faint), the job's bounding box with its
// size in mm and, when known, the machine's work area from its origin. Painted with QPainter,
// so any paint device will do (QImage, QSvgGenerator, a widget).
//
// The job is read again each time it is painted instead of being kept as a picture: memory
// stays at the job's own text, and the picture is drawn in bounded batches.
class PltPreview
{
public:
    explicit PltPreview(const PltFile &job);

    // The work area in mm; an empty size shows none.
    void setWorkArea(const QSizeF &mm) { m_workArea = mm; }
    // Draws into target, keeping the proportions; y grows upwards as on the machine.
    void paint(QPainter &painter, const QRectF &target) const;
    // The size of a picture whose longer side is longest, in the proportions of what it shows.
    QSize fittingSize(int longest) const;

private:
    QRectF scene() const;
    void paintJob(QPainter &painter, const QTransform &toTarget, bool thumbnail) const;

    QString m_text;
    PltExtent m_cut;
    PltExtent m_reach;
    QSizeF m_workArea;
};
