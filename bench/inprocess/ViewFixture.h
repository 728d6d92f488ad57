// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/FakeComGuard.h"
#include "terminal/CZolView.h"

#include <QByteArray>

#include <chrono>

// A shown log view whose port is the recording fake, already open: the benchmarks put bytes in
// the port's queue and drive the view's tick directly. The view is a top-level window of the
// size zol opens with, so that layout and painting cost what they cost in the program.
class ViewFixture
{
public:
    struct TickCost
    {
        double tickSeconds = 0;  // OnTimer: read, translate, append
        double eventSeconds = 0; // the events the tick left behind: layout, scrolling, painting
    };

    ViewFixture();
    ~ViewFixture();

    CZolView& view() { return m_view; }
    FakeComPlatform& port() { return m_port.fake(); }
    // Replaces the log by bytes and lets the view settle.
    void load(const QByteArray& bytes);
    // One tick at step, then the events it posted, each timed.
    TickCost tick(int step);
    static void settle();

    using Clock = std::chrono::steady_clock;
    static double secondsSince(Clock::time_point start);

private:
    FakeComGuard m_port;
    CZolView m_view;
};
