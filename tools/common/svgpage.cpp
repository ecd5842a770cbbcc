// SPDX-License-Identifier: LGPL-3.0-or-later
#include "svgpage.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QXmlStreamReader>

#include <cmath>

namespace {

constexpr double MmPerPx = 25.4 / 96.0;

// A length of the root element in millimetres; 0 when absent, -1 when it is not a physical
// length (a percentage, em, ex, or not a number).
double lengthMm(const QString &text)
{
    const QString value = text.trimmed();
    if (value.isEmpty())
        return 0;
    static const QRegularExpression form(
        QStringLiteral("^([+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)\\s*([a-z]*)$"));
    const QRegularExpressionMatch m = form.match(value);
    if (!m.hasMatch())
        return -1;
    const double number = m.captured(1).toDouble();
    const QString unit = m.captured(2);
    double perUnit = -1;
    if (unit.isEmpty() || unit == QLatin1String("px"))
        perUnit = MmPerPx;
    else if (unit == QLatin1String("mm"))
        perUnit = 1;
    else if (unit == QLatin1String("cm"))
        perUnit = 10;
    else if (unit == QLatin1String("in"))
        perUnit = 25.4;
    else if (unit == QLatin1String("pt"))
        perUnit = 25.4 / 72;
    else if (unit == QLatin1String("pc"))
        perUnit = 25.4 / 6;
    if (perUnit < 0 || !std::isfinite(number * perUnit))
        return -1;
    return number * perUnit;
}

// "minx miny width height", separated by blanks or commas; null when malformed or empty.
QRectF parseViewBox(const QString &text)
{
    // Compiled once: building the expression costs far more than splitting four numbers.
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    const QStringList parts = text.split(separators, Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return QRectF();
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts.at(i).toDouble(&ok);
        if (!ok || !std::isfinite(v[i]))
            return QRectF();
    }
    if (v[2] <= 0 || v[3] <= 0)
        return QRectF();
    return QRectF(v[0], v[1], v[2], v[3]);
}

// SVG's viewBox-to-viewport mapping: "none" stretches, otherwise one scale ("meet" the
// smaller, "slice" the larger) and the alignment places the view box in the page.
QTransform viewBoxToPage(const QRectF &box, const QSizeF &page, const QString &preserve)
{
    const QStringList words = preserve.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString align = words.value(0, QStringLiteral("xMidYMid"));
    double sx = page.width() / box.width();
    double sy = page.height() / box.height();
    if (align != QLatin1String("none")) {
        const bool slice = words.value(1) == QLatin1String("slice");
        sx = sy = slice ? qMax(sx, sy) : qMin(sx, sy);
    }
    const double spareX = page.width() - box.width() * sx;
    const double spareY = page.height() - box.height() * sy;
    double dx = 0, dy = 0;
    if (align.startsWith(QLatin1String("xMid")))
        dx = spareX / 2;
    else if (align.startsWith(QLatin1String("xMax")))
        dx = spareX;
    if (align.endsWith(QLatin1String("YMid")))
        dy = spareY / 2;
    else if (align.endsWith(QLatin1String("YMax")))
        dy = spareY;
    return QTransform(sx, 0, 0, sy, dx - box.x() * sx, dy - box.y() * sy);
}

} // namespace

SvgPage SvgPage::read(QXmlStreamReader &xml)
{
    SvgPage page;
    while (!xml.atEnd() && !xml.isStartElement())
        xml.readNext();
    if (!xml.isStartElement() || xml.name() != QLatin1String("svg")) {
        page.error = xml.hasError() ? tr("it is not XML (%1)").arg(xml.errorString())
                                    : tr("it is not an SVG drawing");
        return page;
    }
    const QXmlStreamAttributes attributes = xml.attributes();
    const double width = lengthMm(attributes.value(QLatin1String("width")).toString());
    const double height = lengthMm(attributes.value(QLatin1String("height")).toString());
    const QRectF box = parseViewBox(attributes.value(QLatin1String("viewBox")).toString());

    // A length that is missing or relative (100 %) takes the view box's size in px, as
    // drawing programs do; without a view box, user units are px.
    QSizeF mm(width, height);
    if (mm.width() <= 0 && !box.isNull())
        mm.setWidth(box.width() * MmPerPx);
    if (mm.height() <= 0 && !box.isNull())
        mm.setHeight(box.height() * MmPerPx);
    if (mm.width() <= 0 || mm.height() <= 0) {
        page.error = tr("it gives no physical size (width and height, or a viewBox)");
        return page;
    }
    page.sizeMm = mm;
    if (box.isNull()) {
        page.toMm = QTransform::fromScale(MmPerPx, MmPerPx);
    } else {
        page.toMm = viewBoxToPage(
            box, mm, attributes.value(QLatin1String("preserveAspectRatio")).toString());
    }
    return page;
}
