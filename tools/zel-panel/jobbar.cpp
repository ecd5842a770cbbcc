// SPDX-License-Identifier: LGPL-3.0-or-later
#include "jobbar.h"

#include <pltfile.h>
#include <pltpreview.h>

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

namespace {

// Lays out the job controls in two rows and passes button clicks on as signals. The setters only
// change what is shown, so the owner must call setActions() and showProgress() whenever the state
// of its job changes. showJob() draws the picture once into a pixmap, which then stays until the
// next job.
constexpr int MaxCopies = 9999;
const QSize PreviewSize(96, 72);

} // namespace

// The layout must already belong to this widget's layout tree, as it does in the constructor: that
// makes the new button a child of this widget, which deletes it.
QPushButton *JobBar::addButton(QLayout *layout, const QString &text, const char *name,
                              void (JobBar::*clicked)())
{
    auto *button = new QPushButton(text);
    button->setObjectName(QLatin1String(name));
    connect(button, &QPushButton::clicked, this, clicked);
    layout->addWidget(button);
    return button;
}

JobBar::JobBar(QWidget *parent) : QWidget(parent)
{
    // The controls above the job, so that the window stays narrow enough for a small screen.
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    auto *layout = new QHBoxLayout;
    rows->addLayout(layout);
    layout->addWidget(new QLabel(tr("Copies")));
    m_copies = new QSpinBox;
    m_copies->setObjectName(QStringLiteral("copies"));
    m_copies->setRange(1, MaxCopies);
    m_copies->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_copies);
    m_cut = addButton(layout, tr("Cut file…"), "cutFile", &JobBar::cutClicked);
    m_pause = addButton(layout, tr("Pause"), "pause", &JobBar::pauseClicked);
    m_resume = addButton(layout, tr("Resume"), "resume", &JobBar::resumeClicked);
    m_stop = addButton(layout, tr("Stop"), "stop", &JobBar::stopClicked);
    layout->addStretch(1);
    // The same variable now stands for the second row; the first one already belongs to rows.
    layout = new QHBoxLayout;
    rows->addLayout(layout);
    m_preview = new QLabel;
    m_preview->setObjectName(QStringLiteral("jobPreview"));
    m_preview->setFixedSize(PreviewSize);
    layout->addWidget(m_preview);
    m_size = new QLabel;
    m_size->setObjectName(QStringLiteral("jobSize"));
    layout->addWidget(m_size);
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    layout->addWidget(m_progress, 1);
    m_copiesDone = new QLabel;
    m_copiesDone->setObjectName(QStringLiteral("copiesDone"));
    m_copiesDone->setMinimumWidth(160);
    layout->addWidget(m_copiesDone);
}

int JobBar::copies() const
{
    return m_copies->value();
}

void JobBar::setCopies(int copies)
{
    // The spin box pulls the number into its range: setCopies(0) leaves 1.
    m_copies->setValue(copies);
}

void JobBar::showProgress(int percent, int finished, int copies)
{
    // QProgressBar ignores a value outside its range, so an unbounded 120 would leave the bar
    // where it was instead of filling it.
    m_progress->setValue(qBound(0, percent, 100));
    // tr() puts copies in place of %n and picks the plural form by it; arg() then fills %1.
    m_copiesDone->setText(tr("%1 of %n copies", nullptr, copies).arg(finished));
}

void JobBar::setActions(const Actions &actions)
{
    m_cut->setEnabled(actions.cut);
    m_pause->setEnabled(actions.pause);
    m_resume->setEnabled(actions.resume);
    m_stop->setEnabled(actions.stop);
    m_copies->setEnabled(actions.changeCopies);
}

QString JobBar::sizeText(const PltFile &job)
{
    return tr("%1 × %2 mm").arg(job.cut.width(), 0, 'f', 1).arg(job.cut.height(), 0, 'f', 1);
}

void JobBar::showJob(const PltFile &job, const QSizeF &workArea)
{
    PltPreview preview(job);
    preview.setWorkArea(workArea);
    const qreal ratio = devicePixelRatioF();
    // The image is sized in device pixels: at a ratio of 2 it is 192 by 144. With the ratio set on
    // it, the painter still works in the 96 by 72 of PreviewSize.
    QImage image(PreviewSize * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    preview.paint(painter, QRectF(QPointF(0, 0), QSizeF(PreviewSize)));
    // The painter has to let go of the image before it is converted.
    painter.end();
    m_preview->setPixmap(QPixmap::fromImage(image));
    m_size->setText(sizeText(job));
    // Both texts go in with one arg(), so a "%2" in the job's name stays as it is.
    m_preview->setToolTip(tr("%1: %2").arg(job.name, sizeText(job)));
}
