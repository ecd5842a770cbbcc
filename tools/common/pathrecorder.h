// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QByteArray>
#include <QtGui/QPaintDevice>
#include <QtGui/QPaintEngine>
#include <QtGui/QTransform>

#include <memory>

class PathRecorderEngine;

// A paint device that keeps the outlines of what is painted on it as HP-GL moves, whatever
// the pen and brush: a cutter follows every outline. Curves become straight moves that stay
// within ToleranceMm of the true curve; pictures are counted, not cut: they say nothing about
// where a knife should go.
class PathRecorder : public QPaintDevice
{
public:
    // Flattening tolerance; the plotter unit's rounding adds at most 0.018 mm to it.
    static constexpr double ToleranceMm = 0.025;
    static constexpr double UnitsPerMm = 40.0;

    // toMm maps the painter's coordinates to millimetres on the machine, y growing upwards;
    // limitBytes bounds the HP-GL text.
    PathRecorder(const QTransform &toMm, qint64 limitBytes);
    ~PathRecorder() override;

    QPaintEngine *paintEngine() const override;

    // IN, SP1, one PU with its PD per outline, then the head back to the origin.
    QByteArray hpgl() const;
    int outlines() const;
    int images() const;
    // Set when the text outgrew its limit or a point lay where no machine can go.
    bool overflowed() const;
    bool outOfRange() const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    std::unique_ptr<PathRecorderEngine> m_engine;
};
