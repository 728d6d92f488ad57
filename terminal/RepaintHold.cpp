// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/RepaintHold.h"

#include <QTimerEvent>
#include <QWidget>

// The interval timer marks a busy spell: the append that starts it paints normally, later ones
// switch both widgets' updates off, and the next tick switches them on again.
RepaintHold::RepaintHold(QWidget* content, QWidget* scrollBar, QObject* parent)
    : QObject(parent), m_content(content), m_scrollBar(scrollBar)
{
}

void RepaintHold::beforeAppend()
{
    if (!m_interval.isActive()) {
        m_interval.start(INTERVAL_MS, this);
        return;
    }
    if (!m_held) {
        m_held = true;
        setUpdatesEnabled(false);
    }
}

void RepaintHold::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_interval.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    // Nothing was held since the last tick, so the spell ends and the next append paints at once.
    if (!m_held) {
        m_interval.stop();
        return;
    }
    m_held = false;
    setUpdatesEnabled(true); // repaints what was held; appends keep coming: hold again
}

void RepaintHold::setUpdatesEnabled(bool enabled)
{
    m_content->setUpdatesEnabled(enabled);
    m_scrollBar->setUpdatesEnabled(enabled);
}
