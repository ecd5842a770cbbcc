// SPDX-License-Identifier: LGPL-3.0-or-later
#include "signalsource.h"

#include <QtCore/QSocketNotifier>
#include <QtCore/QVector>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <utility>

// The handler only writes one byte to a pipe, the one thing that is safe inside a signal
// handler; a socket notifier reads it on the event loop.
namespace ToolPlatform {

namespace {

int pipeFds[2] = {-1, -1};

// A closed terminal (SIGHUP), timeout(1) or a service manager (SIGTERM) and a reader that went
// away (SIGPIPE) end a tool as Ctrl-C does, so that no machine is left cutting (a CUPS job is
// cancelled with SIGTERM).
const int watchedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void onSignal(int number)
{
    SignalSource::notify(number);
}

void readPipe(SignalSource *source)
{
    QVector<int> numbers;
    char buffer[64];
    ssize_t n = 0;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < n; ++i)
            numbers.append(buffer[i]);
    }
    for (const int number : std::as_const(numbers))
        Q_EMIT source->caught(number);
}

} // namespace

SignalSource::SignalSource(QObject *parent) : QObject(parent)
{
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("InterruptWatcher: cannot create the signal pipe: %s", strerror(errno));
        pipeFds[0] = pipeFds[1] = -1;
        return;
    }
    auto *notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { readPipe(this); });
    watch();
    // A blocked signal stays blocked across exec: a parent that blocks one must not keep it
    // from stopping the job.
    sigset_t set;
    sigemptyset(&set);
    for (const int number : watchedSignals)
        sigaddset(&set, number);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

SignalSource::~SignalSource()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : watchedSignals)
        ::sigaction(number, &action, nullptr);
    if (pipeFds[0] >= 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        pipeFds[0] = pipeFds[1] = -1;
    }
}

void SignalSource::notify(int number)
{
    if (pipeFds[1] < 0)
        return;
    const int saved = errno;
    const char byte = char(number);
    // A full pipe already holds a pending interrupt; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

void SignalSource::watch()
{
    if (pipeFds[0] < 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : watchedSignals) {
        struct sigaction current = {};
        if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler != onSignal)
            ::sigaction(number, &action, nullptr);
    }
}

} // namespace ToolPlatform
