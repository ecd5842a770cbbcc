// SPDX-License-Identifier: LGPL-3.0-or-later
#include "signalsource.h"

#include <QtCore/QTimer>

#include <atomic>
#include <csignal>

// Standard C++ alone: the handler stores the number in a lock-free atomic, the one thing
// such a handler may touch, and a timer on the event loop collects it. The standard signals
// are Ctrl-C and SIGTERM; a console's Ctrl-C arrives as SIGINT on Windows too.
namespace ToolPlatform {

namespace {

std::atomic<int> pending{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch this");

const int watchedSignals[] = {SIGINT, SIGTERM};

// A person waits this long at most for Ctrl-C to take effect.
constexpr int collectMs = 100;

extern "C" void onSignal(int number)
{
    // Some systems give a signal its default action back before they call its handler.
    std::signal(number, onSignal);
    SignalSource::notify(number);
}

} // namespace

SignalSource::SignalSource(QObject *parent) : QObject(parent)
{
    auto *collect = new QTimer(this);
    connect(collect, &QTimer::timeout, this, [this] {
        if (const int number = pending.exchange(0))
            Q_EMIT caught(number);
    });
    collect->start(collectMs);
    watch();
}

SignalSource::~SignalSource()
{
    for (const int number : watchedSignals)
        std::signal(number, SIG_DFL);
    pending = 0;
}

void SignalSource::notify(int number)
{
    // Only the first one counts until the event loop has taken it.
    int none = 0;
    pending.compare_exchange_strong(none, number);
}

void SignalSource::watch()
{
    for (const int number : watchedSignals)
        std::signal(number, onSignal);
}

} // namespace ToolPlatform
