// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// SIGTERM (a log-out, kill, systemctl), SIGHUP (the terminal that started zol went away) and
// SIGINT (Ctrl+C there) end zol the way Exit does, not at once.
//
// The handler only writes the signal's number into one end of a socket pair; the other end
// wakes the event loop, which calls the close function there, where any code may run. A second
// signal that comes before the program has ended takes the signal's default action: the
// program ends at once.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    using CloseFunction = std::function<void()>;

    // Installs the handlers; close runs from the event loop at the first signal. One instance
    // at a time.
    explicit TerminationSignals(CloseFunction close, QObject* parent = nullptr);
    // Gives the three signals their default action back.
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    static void onSignal(int signalNumber);
    void onSignalArrived();
    void restore();

    CloseFunction m_close;
    QSocketNotifier* m_notifier = nullptr;
};
