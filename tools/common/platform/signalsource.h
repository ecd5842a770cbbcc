// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QObject>

namespace ToolPlatform {

// Delivers the signals that end a tool (Ctrl-C, and where the system has them SIGTERM,
// SIGHUP and SIGPIPE) on the event loop. One source at a time: signal handlers are
// process-wide.
class SignalSource : public QObject
{
    Q_OBJECT
public:
    explicit SignalSource(QObject *parent = nullptr);
    // Gives every watched signal its default action back.
    ~SignalSource() override;

    // What a caught signal does, for signals seen another way (a write failing with EPIPE);
    // safe inside a signal handler.
    static void notify(int number);
    // Installs the handlers again where something replaced them.
    void watch();

Q_SIGNALS:
    void caught(int number);
};

} // namespace ToolPlatform
