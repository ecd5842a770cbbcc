// SPDX-License-Identifier: LGPL-3.0-or-later
#include "pathrecorder.h"

#include <QtCore/QtMath>
#include <QtGui/QPainterPath>

#include <charconv>
#include <cmath>

namespace {

// Farther than this from the origin no cutter reaches; such a point is a broken drawing.
constexpr double RangeMm = 1.0e6;
// A page as large as any machine's, for the painter's clip and metrics.
constexpr int DeviceExtent = 1 << 24;
// The fewest bytes a point adds to the text ("0,0,"), to bound a curve before drawing it.
constexpr qint64 MinBytesPerPoint = 4;
// What follows an outline's last point, and the job's last outline.
constexpr char OutlineEnd[] = ";\n";
constexpr char JobEnd[] = "PU0,0;\n";
// Kept free while an outline grows, so the finished job stays within its limit.
constexpr qint64 ClosingBytes = sizeof(OutlineEnd) - 1 + sizeof(JobEnd) - 1;

// "x,y" in decimal, appended in one piece: every step of every curve adds a point, and
// building each number as a text of its own would cost an allocation per number.
void appendPoint(QByteArray &text, qint64 x, qint64 y)
{
    constexpr int NumberBytes = 20; // "-9223372036854775808"
    char point[2 * NumberBytes + 1];
    char *const comma = std::to_chars(point, point + NumberBytes, x).ptr;
    *comma = ',';
    char *const end = std::to_chars(comma + 1, comma + 1 + NumberBytes, y).ptr;
    text.append(point, int(end - point));
}

} // namespace

class PathRecorderEngine : public QPaintEngine
{
public:
    PathRecorderEngine(const QTransform &toMm, qint64 limitBytes)
        : QPaintEngine(AllFeatures), m_toMm(toMm), m_limit(limitBytes)
    {
        m_out = QByteArrayLiteral("IN;\nSP1;\n");
        // Reserved storage is kept when the text is emptied for the next outline.
        m_pending.reserve(256);
    }

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }

    void updateState(const QPaintEngineState &state) override
    {
        if (state.state() & DirtyTransform)
            m_matrix = state.transform() * m_toMm;
        if (state.state() & DirtyPen)
            m_penShown = state.pen().style() != Qt::NoPen;
        if (state.state() & DirtyBrush)
            m_brushShown = state.brush().style() != Qt::NoBrush;
    }

    void drawPath(const QPainterPath &path) override
    {
        const Call call(this);
        QPointF last;
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            const QPointF p = m_matrix.map(QPointF(e.x, e.y));
            switch (e.type) {
            case QPainterPath::MoveToElement:
                finishOutline();
                moveTo(p);
                break;
            case QPainterPath::LineToElement:
                lineTo(p);
                break;
            case QPainterPath::CurveToElement:
                if (i + 2 < path.elementCount()) {
                    const QPointF c2 = m_matrix.map(QPointF(path.elementAt(i + 1)));
                    const QPointF end = m_matrix.map(QPointF(path.elementAt(i + 2)));
                    cubicTo(last, p, c2, end);
                    i += 2;
                    last = end;
                    continue;
                }
                break;
            case QPainterPath::CurveToDataElement:
                break;
            }
            last = p;
        }
        finishOutline();
    }

    void drawPolygon(const QPointF *points, int count, PolygonDrawMode mode) override
    {
        if (count < 1)
            return;
        // Qt's SVG module fills a polyline as a closed polygon, then strokes it open: the
        // knife follows the open line only.
        const QVector<QPointF> shape(points, points + count);
        if (mode == PolylineMode && m_lastFill.start >= 0 && m_lastFill.points == shape
            && m_lastFill.matrix == m_matrix && m_lastFill.end == m_out.size()) {
            m_out.truncate(m_lastFill.start);
            m_outlines = m_lastFill.outlinesBefore;
        }
        const Call call(this);
        if (mode != PolylineMode) {
            m_lastFill.points = shape;
            m_lastFill.matrix = m_matrix;
            call.keepAsFill(&m_lastFill);
        }
        moveTo(m_matrix.map(points[0]));
        for (int i = 1; i < count; ++i)
            lineTo(m_matrix.map(points[i]));
        if (mode != PolylineMode)
            lineTo(m_matrix.map(points[0]));
        finishOutline();
    }

    void drawLines(const QLineF *lines, int count) override
    {
        const Call call(this);
        for (int i = 0; i < count; ++i) {
            moveTo(m_matrix.map(lines[i].p1()));
            lineTo(m_matrix.map(lines[i].p2()));
            finishOutline();
        }
    }

    void drawRects(const QRectF *rects, int count) override
    {
        const Call call(this);
        for (int i = 0; i < count; ++i) {
            const QRectF &r = rects[i];
            const QPointF corners[4] = {r.topLeft(), r.topRight(), r.bottomRight(),
                                        r.bottomLeft()};
            drawPolygon(corners, 4, OddEvenMode);
        }
    }

    // An ellipse stays an ellipse under the painter's affine matrix: stepping its angle so
    // that a circle of the largest radius the matrix gives stays within the tolerance keeps
    // every chord within it.
    void drawEllipse(const QRectF &r) override
    {
        const Call call(this);
        const QPointF c = r.center();
        const double rx = r.width() / 2, ry = r.height() / 2;
        const double a = m_matrix.m11() * rx, b = m_matrix.m21() * ry;
        const double cc = m_matrix.m12() * rx, d = m_matrix.m22() * ry;
        // Largest singular value of [[a, b], [cc, d]].
        const double s1 = a * a + b * b + cc * cc + d * d;
        const double s2 = std::sqrt(std::pow(a * a + b * b - cc * cc - d * d, 2)
                                    + 4 * std::pow(a * cc + b * d, 2));
        const double radius = std::sqrt((s1 + s2) / 2);
        if (!std::isfinite(radius)) {
            m_outOfRange = true;
            return;
        }
        const double step = radius > PathRecorder::ToleranceMm
            ? 2 * std::acos(1 - PathRecorder::ToleranceMm / radius)
            : M_PI / 2;
        const double segments = std::ceil(2 * M_PI / step);
        if (!roomFor(segments))
            return;
        const int n = qMax(8, int(segments));
        for (int i = 0; i <= n && !m_overflow; ++i) {
            const double t = 2 * M_PI * (i % n) / n;
            const QPointF p = m_matrix.map(
                QPointF(c.x() + rx * std::cos(t), c.y() + ry * std::sin(t)));
            if (i == 0)
                moveTo(p);
            else
                lineTo(p);
        }
        finishOutline();
    }

    // Text reaches the painter only as outlines from a drawing; a stray text item is no cut.
    void drawTextItem(const QPointF &, const QTextItem &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { ++m_images; }
    void drawImage(const QRectF &, const QImage &, const QRectF &,
                   Qt::ImageConversionFlags) override
    {
        ++m_images;
    }
    void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override
    {
        ++m_images;
    }
    // A point has no outline to cut.
    void drawPoints(const QPointF *, int) override {}

    QByteArray hpgl() const { return m_out + JobEnd; }

    int m_outlines = 0;
    int m_images = 0;
    bool m_overflow = false;
    bool m_outOfRange = false;

private:
    // Where in the text one call's outlines are; a fill's also what it drew.
    struct Span
    {
        qint64 start = -1;
        qint64 end = -1;
    };
    // A fill that moved nothing at plotter resolution holds no outline to take back.
    struct FillSpan : Span
    {
        int outlinesBefore = 0;
        QVector<QPointF> points;
        QTransform matrix;
    };

    // One drawing call of the painter. Qt's SVG module paints a shape twice, filled without a
    // pen and then stroked without a brush; the stroke repeats the outline just recorded and
    // is left out. Two shapes that merely look alike are both cut: each has its own fill.
    class Call
    {
    public:
        explicit Call(PathRecorderEngine *engine)
            : m_engine(engine), m_start(engine->m_out.size()), m_outlines(engine->m_outlines)
        {
        }
        ~Call()
        {
            PathRecorderEngine &e = *m_engine;
            const qint64 length = e.m_out.size() - m_start;
            const bool strokeOnly = e.m_penShown && !e.m_brushShown;
            if (strokeOnly && length > 0 && e.m_lastCall.end == m_start
                && e.m_lastCall.end - e.m_lastCall.start == length
                && std::equal(e.m_out.constData() + m_start, e.m_out.constData() + e.m_out.size(),
                              e.m_out.constData() + e.m_lastCall.start)) {
                e.m_out.truncate(m_start);
                e.m_outlines = m_outlines;
                return;
            }
            e.m_lastCall = {m_start, e.m_out.size()};
            if (m_fill) {
                m_fill->start = m_start;
                m_fill->end = e.m_out.size();
                m_fill->outlinesBefore = m_outlines;
            } else {
                e.m_lastFill.start = -1;
            }
        }
        void keepAsFill(FillSpan *fill) const { m_fill = fill; }

    private:
        PathRecorderEngine *m_engine;
        const qint64 m_start;
        const int m_outlines;
        mutable FillSpan *m_fill = nullptr;
    };

    // Wang's bound: n straight pieces at even steps of t stay within
    // (3/4) max|P0 - 2 P1 + P2|, |P1 - 2 P2 + P3| / n^2 of a cubic.
    void cubicTo(const QPointF &p0, const QPointF &p1, const QPointF &p2, const QPointF &p3)
    {
        const QPointF d1 = p0 - 2 * p1 + p2;
        const QPointF d2 = p1 - 2 * p2 + p3;
        const double m = qMax(std::hypot(d1.x(), d1.y()), std::hypot(d2.x(), d2.y()));
        const double pieces = std::ceil(std::sqrt(0.75 * m / PathRecorder::ToleranceMm));
        if (!std::isfinite(pieces)) {
            m_outOfRange = true;
            return;
        }
        if (!roomFor(pieces))
            return;
        const int n = qMax(1, int(pieces));
        for (int i = 1; i <= n && !m_overflow; ++i) {
            const double t = double(i) / n, u = 1 - t;
            lineTo(u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3);
        }
    }

    bool roomFor(double points)
    {
        if (m_overflow || m_out.size() + points * MinBytesPerPoint > m_limit) {
            m_overflow = true;
            return false;
        }
        return true;
    }

    // Plotter units; false for a point no machine can reach.
    bool toUnits(const QPointF &mm, qint64 *x, qint64 *y)
    {
        if (!std::isfinite(mm.x()) || !std::isfinite(mm.y()) || std::abs(mm.x()) > RangeMm
            || std::abs(mm.y()) > RangeMm) {
            m_outOfRange = true;
            return false;
        }
        *x = qRound64(mm.x() * PathRecorder::UnitsPerMm);
        *y = qRound64(mm.y() * PathRecorder::UnitsPerMm);
        return true;
    }

    void moveTo(const QPointF &mm)
    {
        finishOutline();
        qint64 x, y;
        if (!toUnits(mm, &x, &y))
            return;
        m_pending.resize(0);
        m_pending += "PU";
        appendPoint(m_pending, x, y);
        m_pending += ";PD";
        m_pendingPoints = 0;
        m_lastX = x;
        m_lastY = y;
        m_open = true;
    }

    void lineTo(const QPointF &mm)
    {
        qint64 x, y;
        if (!m_open || m_overflow || !toUnits(mm, &x, &y))
            return;
        // A piece shorter than the plotter's unit moves nothing.
        if (x == m_lastX && y == m_lastY)
            return;
        if (m_pendingPoints > 0)
            m_pending += ',';
        appendPoint(m_pending, x, y);
        ++m_pendingPoints;
        m_lastX = x;
        m_lastY = y;
        if (m_out.size() + m_pending.size() + ClosingBytes > m_limit)
            m_overflow = true;
    }

    // An outline that moved the knife goes into the job; a dot does not.
    void finishOutline()
    {
        if (m_open && m_pendingPoints > 0 && !m_overflow) {
            m_out += m_pending;
            m_out += OutlineEnd;
            ++m_outlines;
        }
        m_open = false;
        m_pending.resize(0);
        m_pendingPoints = 0;
    }

    const QTransform m_toMm;
    const qint64 m_limit;
    bool m_penShown = true;
    bool m_brushShown = false;
    Span m_lastCall;
    FillSpan m_lastFill;
    QTransform m_matrix = m_toMm;
    QByteArray m_out;
    QByteArray m_pending;
    int m_pendingPoints = 0;
    qint64 m_lastX = 0, m_lastY = 0;
    bool m_open = false;
};

PathRecorder::PathRecorder(const QTransform &toMm, qint64 limitBytes)
    : m_engine(new PathRecorderEngine(toMm, limitBytes))
{
}

PathRecorder::~PathRecorder() = default;

QPaintEngine *PathRecorder::paintEngine() const
{
    return m_engine.get();
}

QByteArray PathRecorder::hpgl() const
{
    return m_engine->hpgl();
}

int PathRecorder::outlines() const
{
    return m_engine->m_outlines;
}

int PathRecorder::images() const
{
    return m_engine->m_images;
}

bool PathRecorder::overflowed() const
{
    return m_engine->m_overflow;
}

bool PathRecorder::outOfRange() const
{
    return m_engine->m_outOfRange;
}

int PathRecorder::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth:
    case PdmHeight:
        return DeviceExtent;
    case PdmWidthMM:
    case PdmHeightMM:
        return int(DeviceExtent * 25.4 / 96);
    case PdmNumColors:
        return INT_MAX;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return 96;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return int(devicePixelRatioFScale());
    default:
        return QPaintDevice::metric(metric);
    }
}
