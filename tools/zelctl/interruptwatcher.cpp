// SPDX-License-Identifier: LGPL-3.0-or-later
#include "interruptwatcher.h"

#include <QtCore/QSocketNotifier>
#include <QtCore/QtGlobal>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// SIGINT becomes a byte in a non-blocking pipe, which the event loop drains and turns into the
// interrupted flag and signal. A signal handler is given no object, so the descriptors are global
// and serve one watcher at a time; -1 means closed.
int pipeFds[2] = {-1, -1};

extern "C" void onSigint(int)
{
    // The write may change errno while the code it interrupted has yet to read its own.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a pending interrupt; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);
    errno = saved;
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
    struct sigaction action = {};
    action.sa_handler = onSigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
}

InterruptWatcher::~InterruptWatcher()
{
    // The default action returns before the pipe closes, so the handler cannot write to a closed
    // descriptor.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    if (pipeFds[0] >= 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        pipeFds[0] = pipeFds[1] = -1;
    }
}

void InterruptWatcher::readPipe()
{
    char buffer[64];
    // Presses that piled up give one signal; the empty pipe's failing read ends the loop.
    while (::read(pipeFds[0], buffer, sizeof buffer) > 0) { }
    m_interrupted = true;
    emit interrupted();
}
