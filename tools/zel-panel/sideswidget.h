// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtWidgets/QWidget>

class QBoxLayout;

// Two panes side by side while both fit at their full width, one above the other when they
// do not, so a narrow window squeezes no editor: it scrolls instead. Meant to sit in a
// resizable scroll area, which gives it the width of the view.
class SidesWidget : public QWidget
{
    Q_OBJECT
public:
    SidesWidget(QWidget *first, QWidget *second, QWidget *parent = nullptr);

    bool isSideBySide() const;
    // Never wider than the wider pane needs, so the view's width decides the arrangement.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_first;
    QWidget *m_second;
    QBoxLayout *m_layout;
};
