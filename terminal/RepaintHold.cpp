// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/RepaintHold.h"

#include "terminal/LogView.h"

#include <QTimerEvent>

RepaintHold::RepaintHold(LogView* view, QObject* parent) : QObject(parent), m_view(view) {}

void RepaintHold::beforeAppend()
{
    if (!m_interval.isActive()) {
        startInterval();
        return;
    }
    if (!m_held)
        setHeld(true);
}

void RepaintHold::afterAppend()
{
    if (!m_held || m_sinceShown.elapsed() < INTERVAL_MS - SLACK_MS)
        return;
    startInterval();
    setHeld(false); // shows what was held, this append with it
}

void RepaintHold::startInterval()
{
    m_sinceShown.start();
    // Past the interval's end by the slack, so that an append at its end comes first.
    m_interval.start(INTERVAL_MS + SLACK_MS, Qt::PreciseTimer, this);
}

void RepaintHold::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_interval.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    if (!m_held) {
        m_interval.stop();
        return;
    }
    startInterval();
    setHeld(false); // shows what was held; appends may keep coming: hold again
}

void RepaintHold::setHeld(bool held)
{
    m_held = held;
    m_view->setRepaintsHeld(held);
}
