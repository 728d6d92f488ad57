// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};

// [0] is written by the handler, [1] read by the event loop. Non-blocking both: a handler must
// never wait, and the pair holds far more than the signals that can come.
int g_signalPair[2] = {-1, -1};
volatile std::sig_atomic_t g_signalSeen = 0;
} // namespace

TerminationSignals::TerminationSignals(CloseFunction close, QObject* parent)
    : QObject(parent), m_close(std::move(close))
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_signalPair) != 0) {
        g_signalPair[0] = g_signalPair[1] = -1;
        return;
    }
    g_signalSeen = 0;
    m_notifier = new QSocketNotifier(g_signalPair[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::onSignalArrived);
    struct sigaction action
    {
    };
    action.sa_handler = &TerminationSignals::onSignal;
    sigemptyset(&action.sa_mask);
    for (const int number : SIGNALS) {
        sigaddset(&action.sa_mask, number); // one handler at a time, whichever signal
    }
    action.sa_flags = SA_RESTART;
    for (const int number : SIGNALS)
        ::sigaction(number, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    restore();
}

void TerminationSignals::restore()
{
    if (!m_notifier)
        return;
    for (const int number : SIGNALS)
        std::signal(number, SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_signalPair[0]);
    ::close(g_signalPair[1]);
    g_signalPair[0] = g_signalPair[1] = -1;
}

void TerminationSignals::onSignal(int signalNumber)
{
    // Only async-signal-safe calls here.
    if (g_signalSeen) {
        // Still closing: this one ends the program, as it would have without a handler. It is
        // blocked while the handler runs and arrives as soon as the handler returns.
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        return;
    }
    g_signalSeen = 1;
    const int savedErrno = errno;
    const char number = char(signalNumber);
    const ssize_t written = ::write(g_signalPair[0], &number, 1);
    static_cast<void>(written); // nothing a handler could do about a failure
    errno = savedErrno;
}

void TerminationSignals::onSignalArrived()
{
    char number = 0;
    bool arrived = false;
    while (::read(g_signalPair[1], &number, 1) == 1)
        arrived = true;
    if (arrived && m_close)
        m_close();
}
