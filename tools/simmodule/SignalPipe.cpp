// SPDX-License-Identifier: GPL-3.0-or-later

#include "SignalPipe.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Passes stop signals to the poll() loop as bytes in a pipe. install() creates the pipe and
// publishes its write end before it sets the handlers; the destructor puts the default actions
// back before it closes the pipe, so no handler writes to a closed descriptor.
const int STOP_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// A signal handler can reach no object, only a file-scope value.
volatile sig_atomic_t g_signalWriteFd = -1;

void onStopSignal(int signal)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const char byte = char(signal);
    if (g_signalWriteFd >= 0 && write(g_signalWriteFd, &byte, 1) < 0) {
        // Pipe full: a stop request is already waiting.
    }
    errno = savedErrno;
}

bool setHandler(int signal, void (*handler)(int))
{
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    return sigaction(signal, &action, nullptr) == 0;
}

} // namespace

SignalPipe::~SignalPipe()
{
    if (m_fds[0] < 0)
        return;
    for (int signal : STOP_SIGNALS)
        setHandler(signal, SIG_DFL);
    g_signalWriteFd = -1;
    ::close(m_fds[0]);
    ::close(m_fds[1]);
}

bool SignalPipe::install()
{
    if (pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    g_signalWriteFd = m_fds[1];
    bool ok = setHandler(SIGPIPE, SIG_IGN);
    // setHandler() stands left of && so that it still runs after an earlier failure.
    for (int signal : STOP_SIGNALS)
        ok = setHandler(signal, onStopSignal) && ok;
    return ok;
}
