// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QRect>
#include <QScrollBar>

// The log's vertical scroll bar, repainted only when it looks different.
//
// Every append changes the range, and a scroll bar repaints at every change of range or value;
// in a long log the handle moves by a pixel only every many lines, and a repaint of the bar costs
// as much as the rows that the append painted. So the view's changes (setRows) repaint the bar
// only when the handle, or the state of its arrows, differs from what was painted. While appends
// stream, the handle of a growing log still moves at nearly every showing: then the bar is
// repainted by the first showing at least STREAM_REPAINT_MS after its last repaint, and once
// more with the last state, STREAM_REPAINT_MS after the showings stop. The user's own moves of
// the bar repaint it as any scroll bar does.
class LogScrollBar : public QScrollBar
{
public:
    explicit LogScrollBar(QWidget* parent = nullptr);

    static constexpr int STREAM_REPAINT_MS = 1000;

    // The range of top rows, the rows of a page and the top row; streaming when appends come
    // faster than they are shown.
    void setRows(int maximum, int page, int value, bool streaming);

protected:
    void sliderChange(SliderChange change) override;
    void timerEvent(QTimerEvent* event) override;

private:
    struct Look
    {
        QRect handle;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look& other) const
        {
            return handle == other.handle && atMinimum == other.atMinimum &&
                   atMaximum == other.atMaximum;
        }
    };
    Look look() const;
    void repaintLook();

    Look m_painted;
    bool m_quiet = false;
    QElapsedTimer m_sincePaint;
    QBasicTimer m_later;
};
