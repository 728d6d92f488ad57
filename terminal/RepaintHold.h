// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>

class LogView;

// Holds back the showing of the log's appends while they come faster than INTERVAL_MS.
//
// Each poll that brings text scrolls the log and paints its new rows; at line rate that is some
// twenty-five showings a second, each with its blit, its rows and the X server's work. So the
// first append after a quiet spell shows at once, and later ones are shown together about every
// INTERVAL_MS. The text, caret and scroll position change at once all the same.
//
// The held appends show with the first append that comes when INTERVAL_MS is (within half a
// tick) over: in the sequencer's tick that brings it, so that a showing takes no wake-up of its
// own. When no append comes by then, a timer shows what is held a little later, so that the last
// text of a stream always shows.
class RepaintHold : public QObject
{
public:
    static constexpr int INTERVAL_MS = 200;
    // How far from the interval's end an append may be and still end it: half the tick.
    static constexpr int SLACK_MS = 10;

    RepaintHold(LogView* view, QObject* parent);

    // An append is about to change the text.
    void beforeAppend();
    // The append changed the text.
    void afterAppend();
    // True while showings are held back.
    bool isHeld() const { return m_held; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void startInterval();
    void setHeld(bool held);

    LogView* m_view;
    QBasicTimer m_interval;
    QElapsedTimer m_sinceShown;
    bool m_held = false;
};
