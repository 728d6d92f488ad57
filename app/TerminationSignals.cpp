// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/TerminationSignals.h"

#include <QScopeGuard>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// [0] is written by the handler, [1] read by the event loop. Non-blocking both: a handler must
// never wait, and the pair holds far more than the signals that can come.
int g_signalPair[2] = {-1, -1};
// The end that the handler writes to, -1 once restore has begun.
std::atomic<int> g_writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);
// Handlers running now, on any thread: restore closes the pair only once none is.
std::atomic<int> g_handlersRunning{0};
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
    g_writeEnd = g_signalPair[0];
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
    g_writeEnd = -1;
    // A handler that began before the dispositions changed may still run on another thread,
    // and write to the number it read: closed now, the number may be a file's by then.
    while (g_handlersRunning.load() != 0)
        sched_yield();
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
    // Counted before the write end is read: restore, which clears the end and then waits for
    // the count to drop, never closes a number that a handler still holds.
    g_handlersRunning.fetch_add(1);
    if (const ReleaseFunction release = g_release.load())
        release();
    // A signal after the first is held: the close it asks for is already under way.
    const int writeEnd = g_writeEnd.load();
    if (writeEnd >= 0 && !g_closing.exchange(true)) {
        const char number = char(signalNumber);
        const ssize_t written = ::write(writeEnd, &number, 1);
        static_cast<void>(written); // nothing a handler could do about a failure
    }
    g_handlersRunning.fetch_sub(1);
    errno = savedErrno;
}

std::thread TerminationSignals::startThreadWithoutThem(std::function<void()> body)
{
    sigset_t held;
    sigemptyset(&held);
    for (const int number : SIGNALS)
        sigaddset(&held, number);
    // A new thread takes the mask of the thread that starts it.
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &held, &previous);
    const auto unblock =
        qScopeGuard([&previous] { pthread_sigmask(SIG_SETMASK, &previous, nullptr); });
    return std::thread(std::move(body));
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
