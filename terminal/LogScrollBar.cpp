// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/LogScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimerEvent>

LogScrollBar::LogScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

LogScrollBar::Look LogScrollBar::look() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        value() == minimum(), value() == maximum()};
}

void LogScrollBar::setRows(int maximum, int page, int value, bool streaming)
{
    // Quiet in between too: the range changes before the value follows it.
    m_quiet = true;
    setRange(0, maximum);
    setPageStep(page);
    setSingleStep(1);
    setValue(value);
    m_quiet = false;
    if (look() == m_painted)
        return;
    const qint64 since = m_sincePaint.isValid() ? m_sincePaint.elapsed() : STREAM_REPAINT_MS;
    if (!streaming || since >= STREAM_REPAINT_MS) {
        repaintLook();
        return;
    }
    // Put off again at every showing, so that it comes only once the showings stop: while they
    // come, one of them repaints the bar, without a wake-up of its own.
    m_later.start(STREAM_REPAINT_MS, this);
}

// What was last asked to show is what the screen shows, whatever else paints the bar (a grab).
void LogScrollBar::repaintLook()
{
    m_painted = look();
    m_sincePaint.start();
    m_later.stop();
    update();
}

void LogScrollBar::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_later.timerId()) {
        QScrollBar::timerEvent(event);
        return;
    }
    m_later.stop();
    if (!(look() == m_painted))
        repaintLook();
}

void LogScrollBar::sliderChange(SliderChange change)
{
    if (!m_quiet)
        QScrollBar::sliderChange(change);
}
