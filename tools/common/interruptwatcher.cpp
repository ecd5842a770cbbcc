// SPDX-License-Identifier: LGPL-3.0-or-later
#include "interruptwatcher.h"

#include <QtCore/QSocketNotifier>
#include <QtCore/QtGlobal>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

int pipeFds[2] = {-1, -1};

// A closed terminal (SIGHUP), timeout(1) or a service manager (SIGTERM) and a reader that went
// away (SIGPIPE) end a tool as Ctrl-C does, so that no machine is left cutting (a CUPS job is
// cancelled with SIGTERM).
const int watchedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void onSignal(int number)
{
    InterruptWatcher::notify(number);
}

} // namespace

InterruptWatcher::InterruptWatcher(QObject *parent) : QObject(parent)
{
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("InterruptWatcher: cannot create the signal pipe: %s", strerror(errno));
        return;
    }
    m_notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InterruptWatcher::readPipe);
    watch();
    // A blocked signal stays blocked across exec: a parent that blocks one must not keep it
    // from stopping the job.
    sigset_t set;
    sigemptyset(&set);
    for (const int number : watchedSignals)
        sigaddset(&set, number);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void InterruptWatcher::notify(int number)
{
    if (pipeFds[1] < 0)
        return;
    const int saved = errno;
    const char byte = char(number);
    // A full pipe already holds a pending interrupt; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

void InterruptWatcher::watch()
{
    if (!m_notifier)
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

InterruptWatcher::~InterruptWatcher()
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

QString InterruptWatcher::signalName() const
{
    switch (m_signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    case SIGPIPE:
        return QStringLiteral("SIGPIPE");
    default:
        return QStringLiteral("Ctrl-C");
    }
}

void InterruptWatcher::readPipe()
{
    char buffer[64];
    ssize_t n = 0;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        if (m_signal == 0)
            m_signal = buffer[0];
    }
    if (m_interrupted || m_signal == 0)
        return;
    m_interrupted = true;
    emit interrupted();
}
