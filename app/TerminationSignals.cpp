// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// [0] is written by the handler, [1] read by the event loop. Non-blocking both: a handler must
// never wait, and the pair holds far more than the signals that can come.
int g_signalPair[2] = {-1, -1};
// Set by the first signal. Atomic, since the handler may run on any of the program's threads,
// two at once on two of them.
std::atomic<bool> g_closing{false};
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<TerminationSignals::ReleaseFunction> g_release{nullptr};
} // namespace

TerminationSignals::TerminationSignals(CloseFunction close, ReleaseFunction release,
                                       QObject* parent)
    : QObject(parent), m_close(std::move(close))
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_signalPair) != 0) {
        g_signalPair[0] = g_signalPair[1] = -1;
        return;
    }
    g_closing = false;
    g_release = release;
    m_notifier = new QSocketNotifier(g_signalPair[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::onSignalArrived);
    struct sigaction action
    {
    };
    action.sa_handler = &TerminationSignals::onSignal;
    sigemptyset(&action.sa_mask);
    for (const int number : SIGNALS) {
        sigaddset(&action.sa_mask, number); // one handler at a time on a thread, whichever signal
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
        std::signal(number, m_afterwards);
    g_release = nullptr;
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_signalPair[0]);
    ::close(g_signalPair[1]);
    g_signalPair[0] = g_signalPair[1] = -1;
}

void TerminationSignals::onSignal(int signalNumber)
{
    // Only async-signal-safe calls here.
    const int savedErrno = errno;
    if (const ReleaseFunction release = g_release.load())
        release();
    // A signal after the first is held: the close it asks for is already under way.
    if (!g_closing.exchange(true)) {
        const char number = char(signalNumber);
        const ssize_t written = ::write(g_signalPair[0], &number, 1);
        static_cast<void>(written); // nothing a handler could do about a failure
    }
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
