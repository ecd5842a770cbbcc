// SPDX-License-Identifier: LGPL-3.0-or-later
#include "pltpreview.h"

#include "pltfile.h"

#include <QtGui/QPainter>

#include <cmath>

namespace {

// A picture less high than this, in pixels, is a thumbnail.
constexpr qreal ThumbnailHeight = 200;

// Consecutive moves of one kind become one polyline, drawn when it breaks or grows long.
class PolylineBatch
{
public:
    explicit PolylineBatch(QPainter &painter) : m_painter(painter) { m_points.reserve(Limit); }
    // The last run is drawn here, with whatever pen the painter has then, so the batch must go out
    // of scope while its own pen and transform are still set.
    ~PolylineBatch() { flush(); }

    // A move that starts where the last one ended adds just its end point. (0,0)-(5,0) followed by
    // (5,0)-(5,5) gives three points in one polyline; a start elsewhere draws what was gathered
    // and begins anew.
    void add(const QLineF &move)
    {
        if (m_points.isEmpty() || m_points.last() != move.p1()) {
            flush();
            m_points.append(move.p1());
        } else if (m_points.size() >= Limit) {
            flush();
            // The new run begins at the point the full one ended on, so the line shows no gap.
            m_points.append(move.p1());
        }
        m_points.append(move.p2());
    }

    void flush()
    {
        if (m_points.size() > 1)
            m_painter.drawPolyline(m_points.constData(), int(m_points.size()));
        m_points.clear();
    }

private:
    static constexpr int Limit = 4096;
    QPainter &m_painter;
    QVector<QPointF> m_points;
};

// The painter works in millimetres here; a cosmetic pen keeps its width in pixels whatever the
// scale.
QPen cosmeticPen(const QColor &color, qreal width, Qt::PenStyle style = Qt::SolidLine)
{
    QPen pen(color, width, style);
    pen.setCosmetic(true);
    return pen;
}

} // namespace

PltPreview::PltPreview(const PltFile &job) : m_text(job.text), m_cut(job.cut), m_reach(job.reach)
{ }

// Millimetres with y upwards, so the rectangle's top() holds the lowest y. A reach of 100 x 0 gets
// a margin of 6 on each side and becomes 112 x 12; neither side is ever zero, which paint() relies
// on when it divides by them.
QRectF PltPreview::scene() const
{
    QRectF box;
    if (!m_reach.empty)
        box = QRectF(QPointF(m_reach.left, m_reach.bottom), QPointF(m_reach.right, m_reach.top));
    if (!m_workArea.isEmpty())
        box = box.united(QRectF(QPointF(0, 0), m_workArea));
    if (box.width() <= 0 && box.height() <= 0)
        box = QRectF(-1, -1, 2, 2);
    // Room around the drawing for the labels.
    const qreal margin = qMax(box.width(), box.height()) * 0.06;
    return box.adjusted(-margin, -margin, margin, margin);
}

// The longer side gets exactly longest pixels and the other follows the scene's proportions, at
// least 1. A scene of 112 x 62 with longest 200 gives 200 x 111.
QSize PltPreview::fittingSize(int longest) const
{
    const QRectF s = scene();
    const qreal ratio = s.height() / qMax<qreal>(s.width(), 1e-9);
    if (ratio >= 1)
        return QSize(qMax(1, int(std::lround(longest / ratio))), longest);
    return QSize(longest, qMax(1, int(std::lround(longest * ratio))));
}

// Parses the job twice so that cuts lie over all travel moves. It leaves pen, font and render
// hints changed; the caller saves and restores the painter. toTarget only serves to measure how
// large a character cell comes out.
void PltPreview::paintJob(QPainter &painter, const QTransform &toTarget, bool thumbnail) const
{
    // The job text reads as the file did.
    const QByteArray job = PltFile::bytesOf(m_text);
    {
        painter.setPen(cosmeticPen(QColor(160, 160, 160, 110), 1));
        PolylineBatch travels(painter);
        PltParser::parse(job, [&travels](const QLineF &move, bool cut) {
            if (!cut)
                travels.add(move);
        });
    }
    // One pixel wide: Qt draws such cosmetic lines directly (a wider pen goes through its
    // general stroker, ten times slower on a large job). In a thumbnail they are not blended,
    // so that every pixel of a cut keeps the cut's colour.
    const QPen cutPen = cosmeticPen(QColor(20, 40, 160), 1);
    painter.setRenderHint(QPainter::Antialiasing, !thumbnail);
    const QPen cellPen = cosmeticPen(QColor(20, 40, 160, 90), 1);
    QFont font = painter.font();
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(120);
    painter.setFont(font);
    painter.setPen(cutPen);
    PolylineBatch cuts(painter);
    const QPolygonF textBox(QVector<QPointF>{QPointF(0, 0), QPointF(100, 0), QPointF(100, 100),
                                              QPointF(0, 100)});
    auto glyph = [&](const std::array<QPointF, 4> &cell, char c) {
        // Cuts gathered so far must be drawn before the pen changes, since a batch uses the pen
        // current at its flush.
        cuts.flush();
        const QPolygonF quad(QVector<QPointF>{cell[0], cell[1], cell[2], cell[3]});
        painter.setPen(cellPen);
        painter.drawPolygon(quad);
        // The character itself where its cell is large enough to read.
        const QRectF onTarget = toTarget.mapRect(quad.boundingRect());
        QTransform toCell;
        // A cell of 3 x 8 is lettered, one of 5 x 7 only outlined. A cell that no transform can
        // map to, such as a collapsed one, also keeps just its outline.
        if (qMax(onTarget.width(), onTarget.height()) >= 8
            && QTransform::quadToQuad(textBox, QPolygonF(QVector<QPointF>{cell[3], cell[2], cell[1], cell[0]}),
                                      toCell)) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            // Points pass through toCell first, then the job's transform. Text has y downwards, so
            // its top left goes to corner 3 and its bottom left to corner 0, which cancels the
            // flip of the y axis.
            painter.setWorldTransform(toCell * painter.worldTransform());
            painter.setPen(QColor(20, 40, 160));
            painter.drawText(textBox.boundingRect(), Qt::AlignCenter, QString(QLatin1Char(c)));
            painter.restore();
        }
        // Later cuts are flushed with this pen; restore() above only brought back the cell's.
        painter.setPen(cutPen);
    };
    PltParser::parse(
        job,
        [&cuts](const QLineF &move, bool cut) {
            if (cut)
                cuts.add(move);
        },
        glyph);
}

void PltPreview::paint(QPainter &painter, const QRectF &target) const
{
    const QRectF s = scene();
    // The smaller ratio fits the whole scene: 112 x 62 in a target of 400 x 300 gives min(3.57,
    // 4.84) = 3.57.
    const qreal scale = qMin(target.width() / s.width(), target.height() / s.height());
    const QPointF centre = target.center();
    QTransform toTarget;
    // Read from the last call up: the scene's centre moves to the origin, y is flipped while
    // scaling, and the result is centred in the target.
    toTarget.translate(centre.x(), centre.y());
    toTarget.scale(scale, -scale);
    toTarget.translate(-s.center().x(), -s.center().y());

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(target, Qt::white);
    // Combined with the caller's own transform, not put in its place, as target is in the caller's
    // coordinates.
    painter.setTransform(toTarget, true);
    if (!m_workArea.isEmpty()) {
        painter.setPen(cosmeticPen(QColor(0, 128, 0), 1.5, Qt::DashLine));
        painter.drawRect(QRectF(QPointF(0, 0), m_workArea));
    }
    paintJob(painter, painter.transform(), target.height() < ThumbnailHeight);
    QRectF box;
    if (!m_cut.empty) {
        box = QRectF(QPointF(m_cut.left, m_cut.bottom), QPointF(m_cut.right, m_cut.top));
        painter.setPen(cosmeticPen(QColor(200, 0, 0), 1, Qt::DashLine));
        painter.drawRect(box);
    }
    // Also undoes what paintJob() left set.
    painter.restore();

    // Labels upright, in the target's own coordinates; a thumbnail has no room for them.
    if (target.height() < ThumbnailHeight)
        return;
    painter.save();
    QFont font = painter.font();
    font.setPixelSize(qMax(10, int(target.height() / 40)));
    painter.setFont(font);
    if (!m_cut.empty) {
        // Mapping evens out the flip, so bottomLeft() is the lower edge as seen and the label goes
        // beneath it.
        const QRectF onTarget = toTarget.mapRect(box);
        painter.setPen(QColor(200, 0, 0));
        painter.drawText(onTarget.bottomLeft() + QPointF(0, font.pixelSize() * 1.2),
                         QStringLiteral("%1 x %2 mm")
                             .arg(m_cut.width(), 0, 'f', 1)
                             .arg(m_cut.height(), 0, 'f', 1));
    }
    if (!m_workArea.isEmpty()) {
        const QRectF onTarget = toTarget.mapRect(QRectF(QPointF(0, 0), m_workArea));
        painter.setPen(QColor(0, 128, 0));
        painter.drawText(onTarget.topLeft() - QPointF(0, font.pixelSize() * 0.4),
                         QStringLiteral("work area %1 x %2 mm")
                             .arg(m_workArea.width(), 0, 'f', 0)
                             .arg(m_workArea.height(), 0, 'f', 0));
    }
    painter.restore();
}
