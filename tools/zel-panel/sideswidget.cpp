// SPDX-License-Identifier: LGPL-3.0-or-later
#include "sideswidget.h"

#include <QtGui/QResizeEvent>
#include <QtWidgets/QBoxLayout>

// Keeps two widgets in one box layout and flips its direction as the width changes. That direction
// is the sole record of the arrangement: resizeEvent sets it, and isSideBySide and minimumSizeHint
// read it back.
SidesWidget::SidesWidget(QWidget *first, QWidget *second, QWidget *parent)
    : QWidget(parent)
    , m_first(first)
    , m_second(second)
    , m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The layout would hold the widget at the side-by-side width; minimumSizeHint says more.
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
    m_layout->addWidget(first, 1);
    m_layout->addWidget(second, 1);
}

bool SidesWidget::isSideBySide() const
{
    return m_layout->direction() == QBoxLayout::LeftToRight;
}

QSize SidesWidget::minimumSizeHint() const
{
    const QSize first = m_first->minimumSizeHint();
    const QSize second = m_second->minimumSizeHint();
    const int height = isSideBySide() ? qMax(first.height(), second.height())
                                      : first.height() + m_layout->spacing() + second.height();
    return QSize(qMax(first.width(), second.width()), height);
}

void SidesWidget::resizeEvent(QResizeEvent *event)
{
    const int sideBySideWidth = m_first->minimumSizeHint().width() + m_layout->spacing()
        + m_second->minimumSizeHint().width();
    // With minimum widths 300 and 400 and a spacing of 6, a width of 706 sets the panes side by
    // side and 705 stacks them.
    const auto direction = event->size().width() >= sideBySideWidth ? QBoxLayout::LeftToRight
                                                                    : QBoxLayout::TopToBottom;
    // The height hint depends on the direction, so the parent is told after the switch.
    if (m_layout->direction() != direction) {
        m_layout->setDirection(direction);
        updateGeometry();
    }
    QWidget::resizeEvent(event);
}
