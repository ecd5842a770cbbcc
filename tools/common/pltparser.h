// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QLineF>
#include <QtCore/QStringList>
#include <array>
#include <functional>

// The corner points of everything a set of moves reaches, in millimetres.
struct PltExtent
{
    bool empty = true;
    double left = 0, bottom = 0, right = 0, top = 0;

    void add(const QPointF &p);
    void unite(const PltExtent &other);
    double width() const { return empty ? 0 : right - left; }
    double height() const { return empty ? 0 : top - bottom; }
};

// Reads a cut job in HP-GL, the language PLT files are written in, measures what the machine
// cuts, and makes the job fit for a device frame, which carries the text unescaped between STX
// and ETX.
//
// Measured as a plotter draws it: PU, PD, PA, PR; arcs and circles (AA, AR, AT, RT, CI) from
// their chords; rectangles and wedges (EA, ER, EW, RA, RR, WG; a fill is cut along its
// outline); Bezier curves (BZ, BR); encoded polylines (PE); polygons (PM, cut when EP or FP
// draws them); ticks (XT, YT);
// labels (LB, BL/PB, SM symbols, CP) as the cells of their characters, from SI, SR, DI, DR, SL,
// ES, LO and DT; scaling (IP, SC of types 0, 1 and 2), rotation (RO) and the input window (IW),
// which clips what is cut. Without IP, P1 and P2 are the corners of a desktop plotter's sheet,
// 10000 x 7500 plotter units (250 x 187.5 mm) from the origin: programs that scale with SC alone
// (gnuplot) are then drawn 1:1. RO turns that sheet, so a rotated job stays beside the origin.
// Everything else that is well-formed HP-GL is passed on unchanged and does not count for the
// size; a command that draws and is not measured (UC) is said in a note. Bytes that are
// not HP-GL refuse the whole job, with their offset.
//
// Changes made so the frame can carry the job:
// - serial-plotter line settings (ESC "." ...) and printer-language mode switches (ESC E,
//   ESC "%" ...) are removed: they configure a link or a printer the cutter does not have;
// - a label (LB, BL) ended by ETX, HP-GL's default terminator, gets a printable terminator it
//   does not hold, announced by a DT command in front of it; a label that never meets its
//   terminator ends at its first ";", as pstoedit writes them; a label that cannot be carried
//   (no free terminator, a byte the frame forbids, no end) is dropped.
class PltParser
{
public:
    // HP-GL plotter units per millimetre.
    static constexpr double UnitsPerMm = 40.0;

    // One straight move of the head in millimetres; cut: with the tool down.
    using MoveSink = std::function<void(const QLineF &move, bool cut)>;
    // The cell of one character of a label (its width and cap height, slanted and turned as
    // drawn): four corners in millimetres, from the lower left counter-clockwise.
    using GlyphSink = std::function<void(const std::array<QPointF, 4> &cell, char character)>;

    struct Result
    {
        bool ok = false;
        QString error; // what is wrong, ending in "at offset N"
        qint64 errorOffset = -1;
        QByteArray job; // the text for the machine
        PltExtent cut; // what is cut, labels included: the job's size
        PltExtent reach; // every point the head is sent to
        double pathLengthMm = 0; // length cut, arcs included, labels left out
        QStringList notes; // one line per kind of change made or of what is not measured
    };

    static Result parse(const QByteArray &bytes, const MoveSink &moves = {},
                        const GlyphSink &glyphs = {});
};
