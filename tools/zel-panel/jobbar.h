// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtWidgets/QWidget>

struct PltFile;
class QLabel;
class QSizeF;
class QProgressBar;
class QPushButton;
class QSpinBox;

// The panel's job controls: copies to cut, Cut file… and Stop, and the job: its picture and
// its progress.
// It shows what it is told; the window decides when a job runs.
class JobBar : public QWidget
{
    Q_OBJECT
public:
    explicit JobBar(QWidget *parent = nullptr);

    int copies() const;
    void setCopies(int copies);
    // Progress of the running copy (clamped to 0..100) and the copies finished.
    void showProgress(int percent, int finished, int copies);
    void setActions(bool canCut, bool canStop, bool canChangeCopies);
    // A picture of the job beside the progress, with the work area (mm) when it is known,
    // and its size and whether it fits.
    void showJob(const PltFile &job, const QSizeF &workArea);

signals:
    void cutClicked();
    void stopClicked();

private:
    QSpinBox *m_copies = nullptr;
    QPushButton *m_cut = nullptr;
    QPushButton *m_stop = nullptr;
    QLabel *m_preview = nullptr;
    QLabel *m_jobSize = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_copiesDone = nullptr;
};
