// SPDX-License-Identifier: GPL-3.0-or-later

#include "ViewFixture.h"

#include "serial/ComDriver.h"
#include "terminal/ZolSteps.h"

#include <QCoreApplication>

#include <chrono>

// Runs the view's timer handler by direct call and works off Qt's pending events after each step,
// so that what one step leaves behind is not charged to the next. The port opened on construction
// stays open until destruction.
double ViewFixture::secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

ViewFixture::ViewFixture()
{
    m_view.resize(640, 400);
    m_view.show();
    ComOpen(g_portIndex);
    settle();
}

ViewFixture::~ViewFixture()
{
    ComClose(g_portIndex);
}

void ViewFixture::load(const QByteArray& bytes)
{
    m_view.loadBytes(bytes);
    // The program's log always shows its newest end.
    m_view.moveCursor(QTextCursor::End);
    m_view.ensureCursorVisible();
    port().clearCalls();
    settle();
}

ViewFixture::TickCost ViewFixture::tick(int step)
{
    TickCost cost;
    // OnTimer gets only the timer id, so the step goes into this global before the call and before
    // the clock starts.
    g_step = step;
    const Clock::time_point start = Clock::now();
    m_view.OnTimer(ID_TICK_TIMER);
    cost.tickSeconds = secondsSince(start);
    const Clock::time_point events = Clock::now();
    settle();
    cost.eventSeconds = secondsSince(events);
    return cost;
}

void ViewFixture::settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
