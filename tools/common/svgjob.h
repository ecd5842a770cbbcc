// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>

// A drawing in SVG made into a cut job in HP-GL: every outline the drawing paints (paths,
// basic shapes, through groups, transforms and <use>) at the page's physical size, in plotter
// units of 1/40 mm, the page's lower left corner at the machine's origin and y upwards.
// Qt's SVG module draws the document; curves are cut as straight moves within 0.025 mm of the
// curve (0.043 mm with the plotter unit's rounding). Text that is still text and images are
// not cut, and the notes say so.
struct SvgJob
{
    Q_DECLARE_TR_FUNCTIONS(SvgJob)
public:
    // Whether a file is read as a drawing: by its name, as the drawing programs save it.
    static bool isSvgName(const QString &fileName);
    // limitBytes bounds the HP-GL text; a larger job is refused.
    static SvgJob convert(const QByteArray &svg, qint64 limitBytes);

    QByteArray hpgl;
    // Why the drawing gives no job, one sentence without a final period; empty when it does.
    QString error;
    QStringList notes; // what of the drawing is not cut
    QSizeF pageMm;
};
