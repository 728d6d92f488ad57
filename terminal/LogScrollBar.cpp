// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/LogScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

LogScrollBar::LogScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

LogScrollBar::Look LogScrollBar::look() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        value() == minimum(), value() == maximum()};
}

void LogScrollBar::sliderChange(SliderChange change)
{
    // A drag repaints as it always does; a change from the log only when it shows.
    if (isSliderDown() || change == SliderOrientationChange || !(look() == m_painted))
        QScrollBar::sliderChange(change);
}

void LogScrollBar::paintEvent(QPaintEvent* event)
{
    m_painted = look();
    QScrollBar::paintEvent(event);
}
