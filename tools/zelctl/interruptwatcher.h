// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QObject>

class QSocketNotifier;

// Turns SIGINT (Ctrl-C) into a Qt signal on the event loop. The handler only writes one byte
// to a pipe, the one thing that is safe inside a signal handler; a socket notifier reads it.
class InterruptWatcher : public QObject
{
    Q_OBJECT
public:
    explicit InterruptWatcher(QObject *parent = nullptr);
    ~InterruptWatcher() override;

    bool isInterrupted() const { return m_interrupted; }

signals:
    void interrupted();

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
    bool m_interrupted = false;
};
