// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "toolsignal.h"

#include <QtCore/QObject>
#include <QtCore/QString>

namespace ToolPlatform {
class SignalSource;
}

// Turns SIGINT (Ctrl-C), SIGTERM, SIGHUP and SIGPIPE (those the system has) into a Qt signal
// on the event loop.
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
    void caught(int number);

    ToolPlatform::SignalSource *m_source;
    bool m_interrupted = false;
    int m_signal = 0;
};
