// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QTransform>

class QXmlStreamReader;

// The physical page of an SVG drawing, read from its root element: width and height (mm, cm,
// in, pt, pc, px at 96 per inch, or plain user units) and the viewBox with its
// preserveAspectRatio. Qt's SVG module sizes a page at 90 px per inch, as SVG 1.1 viewers once
// did; drawing programs and CSS take 96, so the page is read here and Qt only draws.
struct SvgPage
{
    Q_DECLARE_TR_FUNCTIONS(SvgPage)
public:
    // Reads the document up to its root element and stops there, on that element.
    static SvgPage read(QXmlStreamReader &xml);

    // Why the page has no physical size; empty when it has one.
    QString error;
    QSizeF sizeMm;
    // User units to millimetres on the page, y growing downwards as in SVG.
    QTransform toMm;
};
