// SPDX-License-Identifier: LGPL-3.0-or-later
#include "interruptwatcher.h"

#include "signalsource.h"

// Passes signals from the SignalSource to the event loop's listeners: notify() and watch() forward
// to it, and its caught signal comes back to caught(), which records the number and emits
// interrupted() at most once.
InterruptWatcher::InterruptWatcher(QObject *parent)
    : QObject(parent), m_source(new ToolPlatform::SignalSource(this))
{
    connect(m_source, &ToolPlatform::SignalSource::caught, this, &InterruptWatcher::caught);
}

InterruptWatcher::~InterruptWatcher() = default;

void InterruptWatcher::notify(int number)
{
    ToolPlatform::SignalSource::notify(number);
}

void InterruptWatcher::watch()
{
    m_source->watch();
}

QString InterruptWatcher::signalName() const
{
    switch (m_signal) {
    case ToolSignal::Terminate:
        return QStringLiteral("SIGTERM");
    case ToolSignal::Hangup:
        return QStringLiteral("SIGHUP");
    case ToolSignal::BrokenPipe:
        return QStringLiteral("SIGPIPE");
    default:
        return QStringLiteral("Ctrl-C");
    }
}

void InterruptWatcher::caught(int number)
{
    // Later signals don't replace the first, so signalName() and exitCode() stay consistent.
    if (m_signal == 0)
        m_signal = number;
    if (m_interrupted)
        return;
    m_interrupted = true;
    emit interrupted();
}
