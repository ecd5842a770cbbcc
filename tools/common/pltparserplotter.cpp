// SPDX-License-Identifier: LGPL-3.0-or-later
#include "pltparserplotter.h"

#include <cmath>

namespace {

// P1 and P2 when the job sets none: a desktop plotter's sheet from the origin, 250 x 187.5 mm.
// gnuplot lays its plot out in exactly this box and scales it with SC alone, so its plots are
// drawn 1:1; its relative character sizes (SR) are taken from this box too.
constexpr double SheetWidth = 10000;
constexpr double SheetHeight = 7500;
constexpr double UnitsPerCm = 400;
constexpr double DefaultChord = 5; // degrees
constexpr int MaxChords = 720;
constexpr int BezierSteps = 32;
constexpr double Pi = 3.14159265358979323846;

double radians(double degrees)
{
    return degrees * Pi / 180;
}

double degrees(double radians)
{
    return radians * 180 / Pi;
}

} // namespace

PltPlotter::PltPlotter(PltMeasure *measure, const PltParser::MoveSink *moves,
                       const PltParser::GlyphSink *glyphs)
    : m_measure(measure), m_moves(moves), m_glyphs(glyphs)
{
    initialize();
}

void PltPlotter::initialize()
{
    // The pen stays where it is on the machine; everything else starts afresh.
    const QPointF pen = toPhysical(m_s.pen);
    const bool selected = m_s.penSelected;
    m_s = State();
    m_s.pen = pen;
    m_s.penSelected = selected;
    defaultP1P2();
}

void PltPlotter::defaults()
{
    State fresh;
    fresh.pen = m_s.pen;
    fresh.down = m_s.down;
    fresh.penSelected = m_s.penSelected;
    fresh.rotation = m_s.rotation;
    fresh.p1 = m_s.p1;
    fresh.p2 = m_s.p2;
    fresh.p1p2Default = m_s.p1p2Default;
    fresh.inPolygon = m_s.inPolygon;
    fresh.replaying = m_s.replaying;
    fresh.subpolygonStart = m_s.subpolygonStart;
    m_s = fresh;
    updateScale();
}

QPointF PltPlotter::sheet() const
{
    return m_s.rotation % 180 == 0 ? QPointF(SheetWidth, SheetHeight)
                                   : QPointF(SheetHeight, SheetWidth);
}

void PltPlotter::defaultP1P2()
{
    m_s.p1 = QPointF(0, 0);
    m_s.p2 = sheet();
    m_s.p1p2Default = true;
    updateScale();
}

void PltPlotter::moveP1P2(const QPointF &p1)
{
    setP1P2(p1, p1 + m_s.p2 - m_s.p1);
}

void PltPlotter::setP1P2(const QPointF &p1, const QPointF &p2)
{
    m_s.p1 = p1;
    m_s.p2 = p2;
    m_s.p1p2Default = false;
    updateScale();
}

void PltPlotter::setScaling(const QVector<double> &sc)
{
    m_s.sc = sc;
    m_s.scaled = true;
    updateScale();
}

void PltPlotter::endScaling()
{
    m_s.scaled = false;
    updateScale();
}

void PltPlotter::updateScale()
{
    State &s = m_s;
    if (!s.scaled) {
        s.ax = s.ay = 1;
        s.bx = s.by = 0;
        return;
    }
    const QVector<double> &sc = s.sc;
    const double type = sc.size() >= 5 ? sc.at(4) : 0;
    if (type == 2) {
        // Point factor: user xmin at P1, the factors in plotter units per user unit.
        s.ax = sc.at(1);
        s.ay = sc.at(3);
        s.bx = s.p1.x() - sc.at(0) * s.ax;
        s.by = s.p1.y() - sc.at(2) * s.ay;
        return;
    }
    const double spanX = s.p2.x() - s.p1.x();
    const double spanY = s.p2.y() - s.p1.y();
    s.ax = spanX / (sc.at(1) - sc.at(0));
    s.ay = spanY / (sc.at(3) - sc.at(2));
    double shiftX = 0, shiftY = 0;
    if (type == 1) {
        // Isotropic: the smaller factor on both axes; the room left over is shared out by the
        // left and bottom percentages.
        const double f = qMin(std::abs(s.ax), std::abs(s.ay));
        const double left = sc.size() >= 6 ? sc.at(5) : 50;
        const double bottom = sc.size() >= 7 ? sc.at(6) : 50;
        shiftX = (std::abs(spanX) - f * std::abs(sc.at(1) - sc.at(0))) * left / 100
            * (spanX < 0 ? -1 : 1);
        shiftY = (std::abs(spanY) - f * std::abs(sc.at(3) - sc.at(2))) * bottom / 100
            * (spanY < 0 ? -1 : 1);
        s.ax = s.ax < 0 ? -f : f;
        s.ay = s.ay < 0 ? -f : f;
    }
    s.bx = s.p1.x() + shiftX - sc.at(0) * s.ax;
    s.by = s.p1.y() + shiftY - sc.at(2) * s.ay;
}

// RO turns the sheet counter-clockwise about its own corner, so the turned frame starts at the
// sheet's corner again. Points the job set (P1/P2 by IP, the window, the pen) keep their place
// on the machine; default P1/P2 become the turned sheet's corners.
void PltPlotter::rotate(int degrees)
{
    if (degrees == m_s.rotation)
        return;
    const QPointF pen = toPhysical(m_s.pen);
    const QPointF p1 = toPhysical(m_s.p1), p2 = toPhysical(m_s.p2);
    const QPointF w1 = toPhysical(QPointF(m_s.windowLeft, m_s.windowBottom));
    const QPointF w2 = toPhysical(QPointF(m_s.windowRight, m_s.windowTop));
    const QPointF carriage = toPhysical(m_s.carriage);
    m_s.rotation = degrees;
    m_s.pen = fromPhysical(pen);
    m_s.carriage = fromPhysical(carriage);
    if (m_s.windowed) {
        const QPointF a = fromPhysical(w1), b = fromPhysical(w2);
        m_s.windowLeft = qMin(a.x(), b.x());
        m_s.windowRight = qMax(a.x(), b.x());
        m_s.windowBottom = qMin(a.y(), b.y());
        m_s.windowTop = qMax(a.y(), b.y());
    }
    if (m_s.p1p2Default)
        defaultP1P2();
    else
        setP1P2(fromPhysical(p1), fromPhysical(p2));
}

void PltPlotter::setWindow(double x1, double y1, double x2, double y2)
{
    // Given in the current units; kept in plotter units, so a later SC does not move it.
    const QPointF a = toPlotter(x1, y1), b = toPlotter(x2, y2);
    m_s.windowLeft = qMin(a.x(), b.x());
    m_s.windowRight = qMax(a.x(), b.x());
    m_s.windowBottom = qMin(a.y(), b.y());
    m_s.windowTop = qMax(a.y(), b.y());
    m_s.windowed = true;
}

QPointF PltPlotter::toPlotter(double x, double y) const
{
    return QPointF(x * m_s.ax + m_s.bx, y * m_s.ay + m_s.by);
}

QPointF PltPlotter::toPlotterRelative(double x, double y) const
{
    return QPointF(x * m_s.ax, y * m_s.ay);
}

QPointF PltPlotter::toUser(const QPointF &p) const
{
    return QPointF(m_s.ax != 0 ? (p.x() - m_s.bx) / m_s.ax : 0,
                   m_s.ay != 0 ? (p.y() - m_s.by) / m_s.ay : 0);
}

QPointF PltPlotter::toPhysical(const QPointF &p) const
{
    switch (m_s.rotation) {
    case 90:
        return QPointF(SheetWidth - p.y(), p.x());
    case 180:
        return QPointF(SheetWidth - p.x(), SheetHeight - p.y());
    case 270:
        return QPointF(p.y(), SheetHeight - p.x());
    default:
        return p;
    }
}

QPointF PltPlotter::fromPhysical(const QPointF &p) const
{
    switch (m_s.rotation) {
    case 90:
        return QPointF(p.y(), SheetWidth - p.x());
    case 180:
        return QPointF(SheetWidth - p.x(), SheetHeight - p.y());
    case 270:
        return QPointF(SheetHeight - p.y(), p.x());
    default:
        return p;
    }
}

QPointF PltPlotter::toMm(const QPointF &p) const
{
    return toPhysical(p) / PltParser::UnitsPerMm;
}

// What the machine does between two points. In polygon mode nothing moves: the points only
// fill the buffer until EP or FP draws it.
void PltPlotter::line(const QPointF &from, const QPointF &to, bool cut)
{
    if (m_s.inPolygon && !m_s.replaying)
        return;
    if (!cut) {
        travel(from, to);
        return;
    }
    if (!m_s.windowed) {
        cutLine(from, to);
        return;
    }
    QPointF a = from, b = to;
    if (!clip(&a, &b)) {
        travel(from, to);
        return;
    }
    if (a != from)
        travel(from, a);
    cutLine(a, b);
    if (b != to)
        travel(b, to);
}

void PltPlotter::travel(const QPointF &from, const QPointF &to)
{
    const QPointF b = toMm(to);
    m_measure->reach.add(b);
    if (m_moves)
        (*m_moves)(QLineF(toMm(from), b), false);
}

void PltPlotter::cutLine(const QPointF &from, const QPointF &to)
{
    const QPointF a = toMm(from), b = toMm(to);
    m_measure->reach.add(a);
    m_measure->reach.add(b);
    m_measure->cut.add(a);
    m_measure->cut.add(b);
    m_measure->lengthMm += QLineF(a, b).length();
    if (m_moves)
        (*m_moves)(QLineF(a, b), true);
}

// Liang-Barsky: the part of the line inside the input window; false when none is.
bool PltPlotter::clip(QPointF *from, QPointF *to) const
{
    const double dx = to->x() - from->x(), dy = to->y() - from->y();
    double t0 = 0, t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {from->x() - m_s.windowLeft, m_s.windowRight - from->x(),
                         from->y() - m_s.windowBottom, m_s.windowTop - from->y()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = qMax(t0, t);
        else
            t1 = qMin(t1, t);
        if (t0 > t1)
            return false;
    }
    const QPointF a = *from;
    if (t1 < 1)
        *to = a + QPointF(dx, dy) * t1;
    if (t0 > 0)
        *from = a + QPointF(dx, dy) * t0;
    return true;
}

void PltPlotter::moveTo(double x, double y)
{
    const QPointF target = m_s.relative ? m_s.pen + toPlotterRelative(x, y) : toPlotter(x, y);
    line(m_s.pen, target, m_s.down && m_s.penSelected);
    if (m_s.inPolygon && !m_s.down)
        m_s.subpolygonStart = target;
    m_s.pen = target;
    m_s.carriage = target;
    if (m_s.symbol && !m_s.inPolygon) {
        const double w = charWidth(), h = charHeight();
        const QPointF d = direction(), n(-d.y(), d.x());
        const QPointF at = target - d * (w / 2) - n * (h / 2);
        const QPointF corners[4] = {at, at + d * w, at + d * w + n * h, at + n * h};
        glyph(corners, m_s.symbol);
    }
}

void PltPlotter::encodedMove(bool down, bool absolute, double x, double y)
{
    const bool relative = m_s.relative;
    m_s.down = down;
    m_s.relative = !absolute;
    moveTo(x, y);
    m_s.relative = relative;
}

void PltPlotter::bezier(bool relative, double x1, double y1, double x2, double y2, double x3,
                        double y3)
{
    const QPointF p0 = m_s.pen;
    const QPointF c1 = relative ? p0 + toPlotterRelative(x1, y1) : toPlotter(x1, y1);
    const QPointF c2 = relative ? p0 + toPlotterRelative(x2, y2) : toPlotter(x2, y2);
    const QPointF e = relative ? p0 + toPlotterRelative(x3, y3) : toPlotter(x3, y3);
    QPointF previous = p0;
    for (int i = 1; i <= BezierSteps; ++i) {
        const double t = double(i) / BezierSteps, u = 1 - t;
        const QPointF p = i == BezierSteps
            ? e
            : p0 * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + e * (t * t * t);
        line(previous, p, m_s.down && m_s.penSelected);
        previous = p;
    }
    m_s.pen = e;
    m_s.carriage = e;
}

// An arc as the plotter draws it: equal chords of at most the chord angle, its points taken in
// user units (with unequal scaling a circle is an ellipse). Returns the end in plotter units.
QPointF PltPlotter::arcPoints(const QPointF &from, const QPointF &centre, double radius,
                              double start, double sweep, double chord, bool cut)
{
    // A centre at a nearly straight line's infinity draws nothing rather than nonsense.
    if (!std::isfinite(sweep) || !std::isfinite(radius) || !std::isfinite(centre.x())
        || !std::isfinite(centre.y()))
        return from;
    const double step = chord == 0 ? DefaultChord : qBound(0.5, std::abs(chord), 180.0);
    const int chords = int(qBound(1.0, std::ceil(std::abs(sweep) / step - 1e-9), double(MaxChords)));
    QPointF previous = from;
    for (int i = 1; i <= chords; ++i) {
        const double a = radians(start + sweep * i / chords);
        const QPointF p = toPlotter(centre.x() + radius * std::cos(a),
                                    centre.y() + radius * std::sin(a));
        line(previous, p, cut);
        previous = p;
    }
    return previous;
}

// CI: the pen goes down for the circle, whatever its state, and comes back to the centre.
void PltPlotter::circle(double radius, double chord)
{
    const QPointF centre = toUser(m_s.pen);
    const QPointF start = toPlotter(centre.x() + radius, centre.y());
    line(m_s.pen, start, false);
    const QPointF end = arcPoints(start, centre, radius, 0, 360, chord, m_s.penSelected);
    line(end, m_s.pen, false);
}

// AA/AR: from the pen about a centre, counter-clockwise for a positive sweep, with the pen as
// it is.
void PltPlotter::arc(bool relative, double x, double y, double sweep, double chord)
{
    const QPointF from = toUser(m_s.pen);
    const QPointF centre = relative ? from + QPointF(x, y) : QPointF(x, y);
    const QPointF r = from - centre;
    const double radius = std::hypot(r.x(), r.y());
    if (radius == 0)
        return;
    const double start = degrees(std::atan2(r.y(), r.x()));
    m_s.pen = arcPoints(m_s.pen, centre, radius, start, sweep, chord, m_s.down && m_s.penSelected);
    m_s.carriage = m_s.pen;
}

// AT/RT: from the pen through an intermediate point to an end point.
void PltPlotter::threePointArc(bool relative, double xi, double yi, double xe, double ye,
                               double chord)
{
    const QPointF p0 = toUser(m_s.pen);
    const QPointF p1 = relative ? p0 + QPointF(xi, yi) : QPointF(xi, yi);
    const QPointF p2 = relative ? p0 + QPointF(xe, ye) : QPointF(xe, ye);
    const double d = 2 * (p0.x() * (p1.y() - p2.y()) + p1.x() * (p2.y() - p0.y())
                          + p2.x() * (p0.y() - p1.y()));
    const double scale = qMax(QLineF(p0, p1).length(), QLineF(p0, p2).length());
    if (std::abs(d) <= 1e-12 * scale * scale) {
        // On one line: drawn as a line to the end point.
        const QPointF end = toPlotter(p2.x(), p2.y());
        line(m_s.pen, end, m_s.down && m_s.penSelected);
        m_s.pen = m_s.carriage = end;
        return;
    }
    auto sq = [](const QPointF &p) { return p.x() * p.x() + p.y() * p.y(); };
    const QPointF centre((sq(p0) * (p1.y() - p2.y()) + sq(p1) * (p2.y() - p0.y())
                          + sq(p2) * (p0.y() - p1.y()))
                             / d,
                         (sq(p0) * (p2.x() - p1.x()) + sq(p1) * (p0.x() - p2.x())
                          + sq(p2) * (p1.x() - p0.x()))
                             / d);
    auto angle = [&centre](const QPointF &p) {
        return degrees(std::atan2(p.y() - centre.y(), p.x() - centre.x()));
    };
    const double a0 = angle(p0);
    const double toEnd = std::fmod(angle(p2) - a0 + 720, 360);
    const double toMiddle = std::fmod(angle(p1) - a0 + 720, 360);
    double sweep = toMiddle < toEnd || toEnd == 0 ? toEnd : toEnd - 360;
    if (toEnd == 0)
        sweep = 360;
    const double radius = QLineF(centre, p0).length();
    m_s.pen = arcPoints(m_s.pen, centre, radius, a0, sweep, chord, m_s.down && m_s.penSelected);
    m_s.carriage = m_s.pen;
}

// EA/ER/RA/RR: the outline of the rectangle from the pen to a corner; the pen stays.
void PltPlotter::rectangle(bool relative, double x, double y)
{
    if (m_s.inPolygon)
        return;
    const QPointF a = m_s.pen;
    const QPointF b = relative ? a + toPlotterRelative(x, y) : toPlotter(x, y);
    const QPointF corners[4] = {a, QPointF(b.x(), a.y()), b, QPointF(a.x(), b.y())};
    for (int i = 0; i < 4; ++i)
        line(corners[i], corners[(i + 1) % 4], m_s.penSelected);
}

// EW/WG: a pie slice about the pen; a full turn or more is a circle without its radii.
void PltPlotter::wedge(double radius, double start, double sweep, double chord)
{
    if (m_s.inPolygon)
        return;
    const QPointF centre = toUser(m_s.pen);
    const double a = radians(start);
    const QPointF first
        = toPlotter(centre.x() + radius * std::cos(a), centre.y() + radius * std::sin(a));
    const bool full = std::abs(sweep) >= 360;
    const bool cut = m_s.penSelected;
    line(m_s.pen, first, !full && cut);
    const QPointF end = arcPoints(first, centre, radius, start,
                                  full ? (sweep < 0 ? -360 : 360) : sweep, chord, cut);
    line(end, m_s.pen, !full && cut);
}

// XT/YT: a tick across the pen, its lengths in percent of P2 - P1.
void PltPlotter::tick(bool vertical)
{
    const QPointF span = m_s.p2 - m_s.p1;
    const QPointF along = vertical ? QPointF(0, std::abs(span.y()) / 100)
                                   : QPointF(std::abs(span.x()) / 100, 0);
    const QPointF up = m_s.pen + along * m_s.tickUp;
    const QPointF down = m_s.pen - along * m_s.tickDown;
    line(m_s.pen, up, false);
    line(up, down, m_s.penSelected);
    line(down, m_s.pen, false);
}

void PltPlotter::setTickLengths(double up, double down)
{
    m_s.tickUp = up;
    m_s.tickDown = down;
}

void PltPlotter::defaultCharacterSize(bool relative)
{
    m_s.sizeRelative = relative;
    m_s.sizeWidth = relative ? 0.75 : 0.187;
    m_s.sizeHeight = relative ? 1.5 : 0.269;
}

void PltPlotter::setCharacterSize(bool relative, double width, double height)
{
    m_s.sizeRelative = relative;
    m_s.sizeWidth = width;
    m_s.sizeHeight = height;
}

void PltPlotter::setDirection(bool relative, double run, double rise)
{
    if (run == 0 && rise == 0)
        return;
    m_s.directionRelative = relative;
    m_s.run = run;
    m_s.rise = rise;
}

void PltPlotter::setExtraSpace(double spaces, double lines)
{
    m_s.extraSpaces = spaces;
    m_s.extraLines = lines;
}

double PltPlotter::charWidth() const
{
    return m_s.sizeRelative ? m_s.sizeWidth / 100 * (m_s.p2.x() - m_s.p1.x())
                            : m_s.sizeWidth * UnitsPerCm;
}

double PltPlotter::charHeight() const
{
    return m_s.sizeRelative ? m_s.sizeHeight / 100 * (m_s.p2.y() - m_s.p1.y())
                            : m_s.sizeHeight * UnitsPerCm;
}

QPointF PltPlotter::direction() const
{
    QPointF d(m_s.run, m_s.rise);
    if (m_s.directionRelative)
        d = QPointF(m_s.run * (m_s.p2.x() - m_s.p1.x()), m_s.rise * (m_s.p2.y() - m_s.p1.y()));
    const double length = std::hypot(d.x(), d.y());
    return length > 0 && std::isfinite(length) ? d / length : QPointF(1, 0);
}

// A label in the plotter's character cells: each character is as wide as the character width
// and as high as the cap height, and the next one starts 1.5 widths on; a line is two heights.
// LO places the lines about the pen; the pen ends where the next character would go.
void PltPlotter::label(const char *text, int length)
{
    if (m_s.inPolygon)
        return;
    const double w = charWidth(), h = charHeight();
    const double advance = 1.5 * w * (1 + m_s.extraSpaces);
    const double lineAdvance = 2 * h * (1 + m_s.extraLines);
    const QPointF d = direction(), n(-d.y(), d.x());
    const int origin = m_s.labelOrigin > 10 ? m_s.labelOrigin - 10 : m_s.labelOrigin;
    const int place = origin >= 1 && origin <= 9 ? origin - 1 : 0;
    const int horizontal = place / 3, vertical = place % 3; // left, centre, right; bottom...
    const bool offset = m_s.labelOrigin > 10;

    // The extent of each line, for placing it.
    QVector<double> lineLengths;
    if (horizontal != 0) {
        double u = 0, right = 0;
        for (int i = 0; i < length; ++i) {
            const uchar c = uchar(text[i]);
            if (c == '\n') {
                lineLengths.append(right);
                right = 0;
            } else if (c == '\r') {
                u = 0;
            } else if (c == '\b') {
                u -= advance;
            } else if (c >= 0x20 && c != 0x7f) {
                if (c != ' ')
                    right = qMax(right, u + w);
                u += advance;
            }
        }
        lineLengths.append(right);
    }
    auto shiftX = [&](int line) {
        const double len = horizontal == 0 ? 0 : lineLengths.value(line);
        const double base = horizontal == 0 ? 0 : horizontal == 1 ? -len / 2 : -len;
        return base + (offset ? (horizontal == 0 ? w / 2 : horizontal == 2 ? -w / 2 : 0) : 0);
    };
    const double shiftY = (vertical == 0 ? 0 : vertical == 1 ? -h / 2 : -h)
        + (offset ? (vertical == 0 ? h / 2 : vertical == 2 ? -h / 2 : 0) : 0);

    const QPointF origin0 = m_s.pen;
    double u = 0, v = 0;
    int line = 0;
    for (int i = 0; i < length; ++i) {
        const uchar c = uchar(text[i]);
        if (c == '\n') {
            v -= lineAdvance;
            ++line;
        } else if (c == '\r') {
            u = 0;
        } else if (c == '\b') {
            u -= advance;
        } else if (c >= 0x20 && c != 0x7f) {
            if (c != ' ' && m_s.penSelected) {
                const double x = u + shiftX(line), y = v + shiftY;
                const double lean = m_s.slant * h;
                const QPointF at = origin0 + d * x + n * y;
                const QPointF corners[4] = {at, at + d * w, at + d * (w + lean) + n * h,
                                            at + d * lean + n * h};
                glyph(corners, char(c));
                ++m_tally.labelCharacters;
            }
            u += advance;
        }
    }
    const QPointF end = origin0 + d * (u + shiftX(line)) + n * (v + shiftY);
    this->line(m_s.pen, end, false);
    m_s.pen = end;
}

void PltPlotter::characterPlot(double spaces, double lines)
{
    const QPointF d = direction(), n(-d.y(), d.x());
    const QPointF end = m_s.pen + d * (spaces * 1.5 * charWidth() * (1 + m_s.extraSpaces))
        + n * (lines * 2 * charHeight() * (1 + m_s.extraLines));
    line(m_s.pen, end, false);
    m_s.pen = end;
}

// CP without numbers: back to where the last label started, one line down.
void PltPlotter::carriageReturn()
{
    const QPointF d = direction(), n(-d.y(), d.x());
    const QPointF end = m_s.carriage - n * (2 * charHeight() * (1 + m_s.extraLines));
    line(m_s.pen, end, false);
    m_s.pen = m_s.carriage = end;
}

// A character's cell counts for the size, clipped by the window like any cut, but not for the
// path length: the machine's font decides the strokes.
void PltPlotter::glyph(const QPointF (&corners)[4], char c)
{
    bool seen = false;
    for (int i = 0; i < 4; ++i) {
        QPointF a = corners[i], b = corners[(i + 1) % 4];
        if (m_s.windowed && !clip(&a, &b))
            continue;
        seen = true;
        const QPointF am = toMm(a), bm = toMm(b);
        m_measure->cut.add(am);
        m_measure->cut.add(bm);
        m_measure->reach.add(am);
        m_measure->reach.add(bm);
    }
    if (seen && m_glyphs) {
        const std::array<QPointF, 4> cell{toMm(corners[0]), toMm(corners[1]), toMm(corners[2]),
                                          toMm(corners[3])};
        (*m_glyphs)(cell, c);
    }
}

void PltPlotter::beginPolygon()
{
    m_s.inPolygon = true;
    m_s.subpolygonStart = m_s.pen;
}

// PM1, PM2: a subpolygon drawn with the pen down is closed by an edge back to its start; one
// left with the pen up stays open.
void PltPlotter::closeSubpolygon()
{
    if (m_s.down && m_s.pen != m_s.subpolygonStart) {
        line(m_s.pen, m_s.subpolygonStart, m_s.penSelected);
        m_s.pen = m_s.subpolygonStart;
    }
    m_s.subpolygonStart = m_s.pen;
}

void PltPlotter::replayPolygon(const State &atStart, PltMeasure *measure)
{
    m_s = atStart;
    m_s.inPolygon = true;
    m_s.replaying = true;
    m_s.subpolygonStart = m_s.pen;
    m_measure = measure;
}

void PltPlotter::travelFrom(const State &other)
{
    PltPlotter from(*this);
    from.m_s = other;
    const QPointF a = from.toMm(other.pen), b = toMm(m_s.pen);
    m_measure->reach.add(b);
    if (m_moves)
        (*m_moves)(QLineF(a, b), false);
}

void PltPlotter::addMeasure(const PltMeasure &measure)
{
    m_measure->cut.unite(measure.cut);
    m_measure->reach.unite(measure.reach);
    m_measure->lengthMm += measure.lengthMm;
}
