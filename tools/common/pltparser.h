// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QLineF>
#include <QtCore/QStringList>

#include <functional>

// The corner points of everything a set of moves reaches, in millimetres.
struct PltExtent
{
    bool empty = true;
    double left = 0, bottom = 0, right = 0, top = 0;

    void add(const QPointF &p);
    double width() const { return empty ? 0 : right - left; }
    double height() const { return empty ? 0 : top - bottom; }
};

// Reads a cut job in HP-GL, the language PLT files are written in, and makes it fit for a
// device frame, which carries the text unescaped between STX and ETX.
//
// Geometry: IN, PU, PD, PA, PR, SP with their numbers (sign, digits, optional decimal point;
// separated by commas or blanks; ended by ";" or the next command), and IP/SC scaling (types 0,
// 1 and 2). Everything else that is well-formed HP-GL is passed on unchanged and does not count
// for the size. Bytes that are not HP-GL refuse the whole job, with their offset.
//
// Changes made so the frame can carry the job:
// - serial-plotter line settings (ESC "." ...) are removed: they configure an RS-232 link the
//   cutter does not have;
// - a label (LB, BL) ended by ETX, HP-GL's default terminator, gets a printable terminator it
//   does not hold, announced by a DT command in front of it; a label that cannot be carried
//   (no free terminator, a byte the frame forbids, no end) is dropped.
class PltParser
{
public:
    // HP-GL plotter units per millimetre.
    static constexpr double UnitsPerMm = 40.0;

    // One straight move of the head in millimetres; cut: with the tool down.
    using MoveSink = std::function<void(const QLineF &move, bool cut)>;

    struct Result
    {
        bool ok = false;
        QString error; // what is wrong, ending in "at offset N"
        qint64 errorOffset = -1;
        QByteArray job; // the text for the machine
        PltExtent cut; // the moves with the tool down: the job's size
        PltExtent reach; // every point the head is sent to
        double pathLengthMm = 0; // length cut
        QStringList notes; // one line per kind of change made to the job
    };

    static Result parse(const QByteArray &bytes, const MoveSink &sink = {});
};
