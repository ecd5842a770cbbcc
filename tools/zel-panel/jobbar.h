// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtWidgets/QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

// The panel's job controls: copies to cut, Cut file… and Stop, and the progress of the job.
// It shows what it is told; the window decides when a job runs.
class JobBar : public QWidget
{
    Q_OBJECT
public:
    explicit JobBar(QWidget *parent = nullptr);

    int copies() const;
    // Progress of the running copy (clamped to 0..100) and the copies finished.
    void showProgress(int percent, int finished, int copies);
    void setActions(bool canCut, bool canStop, bool canChangeCopies);

signals:
    void cutClicked();
    void stopClicked();

private:
    QSpinBox *m_copies = nullptr;
    QPushButton *m_cut = nullptr;
    QPushButton *m_stop = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_copiesDone = nullptr;
};
