// SPDX-License-Identifier: LGPL-3.0-or-later
// The plotter behind the PLT parser: what each HP-GL drawing command does to the pen and what
// it cuts, measured in millimetres on the machine. Private to the parser.
#pragma once

#include "pltparser.h"

#include <QtCore/QVector>

struct PltMeasure
{
    PltExtent cut;
    PltExtent reach;
    double lengthMm = 0;
};

class PltPlotter
{
public:
    // Coordinates are plotter units in the current (rotated) frame unless said otherwise.
    struct State
    {
        QPointF pen;
        bool down = false;
        bool relative = false;
        bool penSelected = true;
        int rotation = 0;
        QPointF p1, p2;
        bool p1p2Default = true;
        bool scaled = false;
        QVector<double> sc;
        double ax = 1, bx = 0, ay = 1, by = 0;
        bool windowed = false;
        double windowLeft = 0, windowBottom = 0, windowRight = 0, windowTop = 0;
        double tickUp = 0.5, tickDown = 0.5; // % of P2 - P1
        bool sizeRelative = true;
        double sizeWidth = 0.75, sizeHeight = 1.5; // % of P2 - P1, or cm
        bool directionRelative = false;
        double run = 1, rise = 0;
        double slant = 0;
        double extraSpaces = 0, extraLines = 0;
        int labelOrigin = 1;
        QPointF carriage; // where a carriage return goes back to
        char symbol = 0;
        bool inPolygon = false;
        bool replaying = false; // drawing the polygon buffer
        QPointF subpolygonStart;
    };
    struct Tally
    {
        int labelCharacters = 0;
    };

    PltPlotter(PltMeasure *measure, const PltParser::MoveSink *moves,
               const PltParser::GlyphSink *glyphs);

    const State &state() const { return m_s; }
    const Tally &tally() const { return m_tally; }

    void initialize();
    void defaults();
    void selectPen(bool selected) { m_s.penSelected = selected; }
    void setPenDown(bool down) { m_s.down = down; }
    void setRelative(bool relative) { m_s.relative = relative; }

    void defaultP1P2();
    void moveP1P2(const QPointF &p1);
    void setP1P2(const QPointF &p1, const QPointF &p2);
    void setScaling(const QVector<double> &sc);
    void endScaling();
    void rotate(int degrees);
    void setWindow(double x1, double y1, double x2, double y2);
    void endWindow() { m_s.windowed = false; }

    void moveTo(double x, double y);
    // A point of PE, which says itself whether it is absolute and the pen down.
    void encodedMove(bool down, bool absolute, double x, double y);
    void bezier(bool relative, double x1, double y1, double x2, double y2, double x3, double y3);
    void circle(double radius, double chord);
    void arc(bool relative, double x, double y, double sweep, double chord);
    void threePointArc(bool relative, double xi, double yi, double xe, double ye, double chord);
    void rectangle(bool relative, double x, double y);
    void wedge(double radius, double start, double sweep, double chord);
    void tick(bool vertical);
    void setTickLengths(double up, double down);

    void defaultCharacterSize(bool relative);
    void setCharacterSize(bool relative, double width, double height);
    void setDirection(bool relative, double run, double rise);
    void setSlant(double slant) { m_s.slant = slant; }
    void setExtraSpace(double spaces, double lines);
    void setLabelOrigin(int origin) { m_s.labelOrigin = origin; }
    void setSymbol(char symbol) { m_s.symbol = symbol; }
    void label(const char *text, int length);
    void characterPlot(double spaces, double lines);
    void carriageReturn();

    bool inPolygon() const { return m_s.inPolygon; }
    void beginPolygon();
    void closeSubpolygon();
    void endPolygon() { m_s.inPolygon = false; }
    // Makes this copy draw the polygon buffer from its start into measure.
    void replayPolygon(const State &atStart, PltMeasure *measure);
    // The head's move from where other left it to the start of this one.
    void travelFrom(const State &other);
    void addMeasure(const PltMeasure &measure);

private:
    QPointF sheet() const;
    void updateScale();
    QPointF toPlotter(double x, double y) const;
    QPointF toPlotterRelative(double x, double y) const;
    QPointF toUser(const QPointF &p) const;
    QPointF toMm(const QPointF &p) const;
    QPointF toPhysical(const QPointF &p) const;
    QPointF fromPhysical(const QPointF &p) const;
    double charWidth() const;
    double charHeight() const;
    QPointF direction() const;

    void line(const QPointF &from, const QPointF &to, bool cut);
    void travel(const QPointF &from, const QPointF &to);
    void cutLine(const QPointF &from, const QPointF &to);
    bool clip(QPointF *from, QPointF *to) const;
    QPointF arcPoints(const QPointF &from, const QPointF &centre, double radius, double start,
                      double sweep, double chord, bool cut);
    void glyph(const QPointF (&corners)[4], char c);

    State m_s;
    Tally m_tally;
    PltMeasure *m_measure;
    const PltParser::MoveSink *m_moves;
    const PltParser::GlyphSink *m_glyphs;
};
