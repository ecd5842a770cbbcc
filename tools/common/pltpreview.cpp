// SPDX-License-Identifier: LGPL-3.0-or-later
#include "pltpreview.h"

#include "pltfile.h"

#include <QtGui/QPainter>

#include <cmath>

namespace {

void addMove(QPainterPath &path, const QLineF &move)
{
    if (path.elementCount() == 0 || path.currentPosition() != move.p1())
        path.moveTo(move.p1());
    path.lineTo(move.p2());
}

QPen cosmeticPen(const QColor &color, qreal width, Qt::PenStyle style = Qt::SolidLine)
{
    QPen pen(color, width, style);
    pen.setCosmetic(true);
    return pen;
}

} // namespace

PltPreview::PltPreview(const PltFile &job) : m_cut(job.cut), m_reach(job.reach)
{
    // The job text reads as the file did; it is parsed again rather than kept as moves, so a
    // file that only is cut holds no picture in memory.
    PltParser::parse(job.text.toLocal8Bit(), [this](const QLineF &move, bool cut) {
        addMove(cut ? m_cuts : m_travels, move);
    });
}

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

QSize PltPreview::fittingSize(int longest) const
{
    const QRectF s = scene();
    const qreal ratio = s.height() / qMax<qreal>(s.width(), 1e-9);
    if (ratio >= 1)
        return QSize(qMax(1, int(std::lround(longest / ratio))), longest);
    return QSize(longest, qMax(1, int(std::lround(longest * ratio))));
}

void PltPreview::paint(QPainter &painter, const QRectF &target) const
{
    const QRectF s = scene();
    const qreal scale = qMin(target.width() / s.width(), target.height() / s.height());
    const QPointF centre = target.center();
    QTransform toTarget;
    toTarget.translate(centre.x(), centre.y());
    toTarget.scale(scale, -scale);
    toTarget.translate(-s.center().x(), -s.center().y());

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(target, Qt::white);
    painter.setTransform(toTarget, true);
    if (!m_workArea.isEmpty()) {
        painter.setPen(cosmeticPen(QColor(0, 128, 0), 1.5, Qt::DashLine));
        painter.drawRect(QRectF(QPointF(0, 0), m_workArea));
    }
    painter.setPen(cosmeticPen(QColor(160, 160, 160, 110), 1));
    painter.drawPath(m_travels);
    painter.setPen(cosmeticPen(QColor(20, 40, 160), 1.5));
    painter.drawPath(m_cuts);
    QRectF box;
    if (!m_cut.empty) {
        box = QRectF(QPointF(m_cut.left, m_cut.bottom), QPointF(m_cut.right, m_cut.top));
        painter.setPen(cosmeticPen(QColor(200, 0, 0), 1, Qt::DashLine));
        painter.drawRect(box);
    }
    painter.restore();

    // Labels upright, in the target's own coordinates; a thumbnail has no room for them.
    if (target.height() < 200)
        return;
    painter.save();
    QFont font = painter.font();
    font.setPixelSize(qMax(10, int(target.height() / 40)));
    painter.setFont(font);
    if (!m_cut.empty) {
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
