// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

class QSocketNotifier;

// Turns SIGINT (Ctrl-C), SIGTERM, SIGHUP and SIGPIPE into a Qt signal on the event loop. The
// handler only writes one byte to a pipe, the one thing that is safe inside a signal handler; a
// socket notifier reads it.
class InterruptWatcher : public QObject
{
    Q_OBJECT
public:
    explicit InterruptWatcher(QObject *parent = nullptr);
    ~InterruptWatcher() override;

    // What the signal handler does, for signals seen another way (a write failing with
    // EPIPE); safe inside a signal handler.
    static void notify(int number);
    // Installs the handlers again where they were replaced: Qt's sockets set SIGPIPE to be
    // ignored before they write.
    void watch();

    bool isInterrupted() const { return m_interrupted; }
    // The first signal caught: its number, its name ("Ctrl-C" for SIGINT) and the exit code
    // it asks for (128 + its number).
    int signalNumber() const { return m_signal; }
    QString signalName() const;
    int exitCode() const { return 128 + m_signal; }

signals:
    void interrupted();

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
    bool m_interrupted = false;
    int m_signal = 0;
};
