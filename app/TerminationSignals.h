// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>

#include <csignal>
#include <functional>
#include <thread>

class QSocketNotifier;

// SIGTERM (a log-out, kill, systemctl), SIGHUP (the terminal that started zol went away),
// SIGINT (Ctrl+C there) and SIGQUIT (Ctrl+\) end zol the way Exit does, not at once.
//
// The handler writes the signal's number into one end of a socket pair; the other end wakes
// the event loop, which calls the close function there, where any code may run. Once the first
// signal has come, the close is under way: further ones are held until it has ended (the
// instance is destroyed), and they ask for nothing more then. A session manager sends SIGTERM
// and SIGHUP back to back at log-out; the second must not cut the close short.
//
// The handler also calls the release function at every signal, for what a system call alone
// can undo and what would outlive the process if it were killed before the close ends
// (SIGKILL, which nothing can hold). That function must be async-signal-safe.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    using CloseFunction = std::function<void()>;
    using ReleaseFunction = void (*)();

    // Installs the handlers; close runs from the event loop at the first signal, release (if
    // any) inside the handler at every one. One instance at a time.
    explicit TerminationSignals(CloseFunction close, ReleaseFunction release = nullptr,
                                QObject* parent = nullptr);
    // Gives the four signals their default action back, or ignores them from then on (see
    // ignoreAfterwards).
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // For the end of the program: once this instance is gone, the signals are ignored rather
    // than given their default action, so that one that comes while the toolkit and the
    // process wind down does not turn a finished close into a death by signal.
    void ignoreAfterwards() { m_afterwards = SIG_IGN; }

    // Starts a thread that the four signals are never delivered to (the calling thread's own
    // mask stays as it was), so that their handler does not run on it: a thread of zol's own
    // that writes to a disk is not interrupted, and the handler runs on fewer threads.
    static std::thread startThreadWithoutThem(std::function<void()> body);

private:
    static void onSignal(int signalNumber);
    void onSignalArrived();
    void restore();

    CloseFunction m_close;
    QSocketNotifier* m_notifier = nullptr;
    void (*m_afterwards)(int) = SIG_DFL;
};
