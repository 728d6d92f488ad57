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

void LogScrollBar::setRows(int maximum, int page, int value)
{
    // Quiet in between too: the range changes before the value follows it.
    m_quiet = true;
    setRange(0, maximum);
    setPageStep(page);
    setSingleStep(1);
    setValue(value);
    m_quiet = false;
    if (!(look() == m_painted))
        update();
}

void LogScrollBar::sliderChange(SliderChange change)
{
    if (!m_quiet)
        QScrollBar::sliderChange(change);
}

void LogScrollBar::paintEvent(QPaintEvent* event)
{
    m_painted = look();
    QScrollBar::paintEvent(event);
}
