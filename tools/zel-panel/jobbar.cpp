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

constexpr int MaxCopies = 9999;
const QSize PreviewSize(96, 72);

} // namespace

JobBar::JobBar(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(tr("Copies")));
    m_copies = new QSpinBox;
    m_copies->setObjectName(QStringLiteral("copies"));
    m_copies->setRange(1, MaxCopies);
    m_copies->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_copies);
    m_cut = new QPushButton(tr("Cut file…"));
    m_cut->setObjectName(QStringLiteral("cutFile"));
    connect(m_cut, &QPushButton::clicked, this, &JobBar::cutClicked);
    layout->addWidget(m_cut);
    m_stop = new QPushButton(tr("Stop"));
    m_stop->setObjectName(QStringLiteral("stop"));
    connect(m_stop, &QPushButton::clicked, this, &JobBar::stopClicked);
    layout->addWidget(m_stop);
    m_preview = new QLabel;
    m_preview->setObjectName(QStringLiteral("jobPreview"));
    m_preview->setFixedSize(PreviewSize);
    layout->addWidget(m_preview);
    // The job's size and fit under its progress.
    auto *jobColumn = new QVBoxLayout;
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    jobColumn->addWidget(m_progress);
    m_jobSize = new QLabel;
    m_jobSize->setObjectName(QStringLiteral("jobSize"));
    // As wide as the progress bar, never widening the window; a second line when narrow.
    m_jobSize->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_jobSize->setWordWrap(true);
    jobColumn->addWidget(m_jobSize);
    layout->addLayout(jobColumn, 1);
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
    m_copies->setValue(copies);
}

void JobBar::showProgress(int percent, int finished, int copies)
{
    m_progress->setValue(qBound(0, percent, 100));
    m_copiesDone->setText(tr("%1 of %2 copies").arg(finished).arg(copies));
}

void JobBar::setActions(bool canCut, bool canStop, bool canChangeCopies)
{
    m_cut->setEnabled(canCut);
    m_stop->setEnabled(canStop);
    m_copies->setEnabled(canChangeCopies);
}

void JobBar::showJob(const PltFile &job, const QSizeF &workArea)
{
    PltPreview preview(job);
    preview.setWorkArea(workArea);
    const qreal ratio = devicePixelRatioF();
    QImage image(PreviewSize * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    preview.paint(painter, QRectF(QPointF(0, 0), QSizeF(PreviewSize)));
    painter.end();
    m_preview->setPixmap(QPixmap::fromImage(image));
    m_preview->setToolTip(tr("%1: %2 x %3 mm")
                              .arg(job.name)
                              .arg(job.cut.width(), 0, 'f', 1)
                              .arg(job.cut.height(), 0, 'f', 1));
    // Size and fit; the misfit's detail on hover.
    const QString size = tr("%1 x %2 mm").arg(job.cut.width(), 0, 'f', 1).arg(job.cut.height(), 0, 'f', 1);
    const QString misfit = workArea.isEmpty() ? QString() : job.workAreaMisfit(workArea);
    const QString fit = workArea.isEmpty() ? tr("work area not known")
        : misfit.isEmpty()                 ? tr("fits the work area")
                                           : tr("does not fit the work area");
    m_jobSize->setText(tr("%1, %2").arg(size, fit));
    m_jobSize->setToolTip(misfit);
}
