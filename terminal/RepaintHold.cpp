// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/RepaintHold.h"

#include "terminal/LogView.h"

#include <QTimerEvent>

RepaintHold::RepaintHold(LogView* view, QObject* parent) : QObject(parent), m_view(view) {}

void RepaintHold::beforeAppend()
{
    if (!m_interval.isActive()) {
        m_interval.start(INTERVAL_MS, this);
        return;
    }
    if (!m_held)
        setHeld(true);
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
    setHeld(false); // shows what was held; appends keep coming: hold again
}

void RepaintHold::setHeld(bool held)
{
    m_held = held;
    m_view->setRepaintsHeld(held);
}
