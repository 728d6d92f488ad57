// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QBasicTimer>
#include <QSocketNotifier>

class QObject;

// The sequencer's 20 ms tick, which can sleep while nothing happens.
//
// The ticks are timer events of the receiver, the view. While asleep no timer runs: the tick
// waits for the port's descriptor to poll readable (bytes waiting, or a hang-up) or for wake(),
// then takes its next tick at once and goes on every 20 ms from there.
class TickTimer
{
public:
    explicit TickTimer(QObject* receiver);

    // Ticks every 20 ms from now on.
    void start();
    // The number of the timer behind the ticks; 0 while asleep or before start().
    int timerId() const { return m_timer.timerId(); }
    // Called at each tick: a tick taken at once on waking puts the 20 ms period back.
    void onTick();

    // Stops ticking until descriptor polls readable (-1: watch nothing) or wake() is called.
    void sleep(int descriptor);
    // The next tick comes at once, from the event loop. Nothing happens while awake.
    void wake();
    bool isAsleep() const { return m_asleep; }
    // No more ticks, and the descriptor is no longer watched (before the port closes).
    void stop();

private:
    void startTicking(int periodMs);

    QObject* m_receiver;
    QBasicTimer m_timer;
    QSocketNotifier m_portReady{QSocketNotifier::Read};
    bool m_asleep = false;
    bool m_woken = false;
};
