#include "ViewFixture.h"

#include "serial/ComDriver.h"
#include "terminal/ZolSteps.h"

#include <QCoreApplication>

#include <chrono>

double ViewFixture::SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

ViewFixture::ViewFixture()
{
    m_view.resize(640, 400);
    m_view.show();
    ComOpen(g_portIndex);
    Settle();
}

ViewFixture::~ViewFixture()
{
    ComClose(g_portIndex);
}

void ViewFixture::Load(const QByteArray& bytes)
{
    m_view.LoadBytes(bytes);
    // The program's log always shows its newest end.
    m_view.moveCursor(QTextCursor::End);
    m_view.ensureCursorVisible();
    Port().clearCalls();
    Settle();
}

ViewFixture::TickCost ViewFixture::Tick(int step)
{
    TickCost cost;
    g_step = step;
    const Clock::time_point start = Clock::now();
    m_view.OnTimer(ID_TICK_TIMER);
    cost.tickSeconds = SecondsSince(start);
    const Clock::time_point events = Clock::now();
    Settle();
    cost.eventSeconds = SecondsSince(events);
    return cost;
}

void ViewFixture::Settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
