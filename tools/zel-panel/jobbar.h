// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtWidgets/QWidget>

struct PltFile;
class QLabel;
class QLayout;
class QSizeF;
class QProgressBar;
class QPushButton;
class QSpinBox;

// The panel's job controls: copies to cut, Cut file…, Pause, Resume and Stop, and the job:
// its picture, its size and its progress.
// It shows what it is told; the window decides when a job runs.
class JobBar : public QWidget
{
    Q_OBJECT
public:
    explicit JobBar(QWidget *parent = nullptr);

    // The job's size as the operator reads it ("120.0 × 80.5 mm").
    static QString sizeText(const PltFile &job);

    int copies() const;
    void setCopies(int copies);
    // Progress of the running copy (clamped to 0..100) and the copies finished.
    void showProgress(int percent, int finished, int copies);
    // What the operator can do now.
    struct Actions
    {
        bool cut = false;
        bool pause = false;
        bool resume = false;
        bool stop = false;
        bool changeCopies = false;
    };
    void setActions(const Actions &actions);
    // A picture of the job and its size beside the progress, with the work area (mm) when it
    // is known.
    void showJob(const PltFile &job, const QSizeF &workArea);

signals:
    void cutClicked();
    void pauseClicked();
    void resumeClicked();
    void stopClicked();

private:
    QPushButton *addButton(QLayout *layout, const QString &text, const char *name,
                           void (JobBar::*clicked)());

    QSpinBox *m_copies = nullptr;
    QPushButton *m_cut = nullptr;
    QPushButton *m_pause = nullptr;
    QPushButton *m_resume = nullptr;
    QPushButton *m_stop = nullptr;
    QLabel *m_preview = nullptr;
    QLabel *m_size = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_copiesDone = nullptr;
};
