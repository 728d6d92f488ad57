// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QBasicTimer>
#include <QObject>

class LogView;

// Holds back the showing of the log's appends while they come faster than INTERVAL_MS.
//
// Each poll that brings text scrolls the log and paints its new rows; at line rate that is some
// twenty-five showings a second, each with its blit, its rows and the X server's work. So the
// first append after a quiet spell shows at once, and later ones are shown together at most
// every INTERVAL_MS. The text, caret and scroll position change at once all the same.
class RepaintHold : public QObject
{
public:
    static constexpr int INTERVAL_MS = 200;

    RepaintHold(LogView* view, QObject* parent);

    // An append is about to change the text.
    void beforeAppend();
    // True while showings are held back.
    bool isHeld() const { return m_held; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void setHeld(bool held);

    LogView* m_view;
    QBasicTimer m_interval;
    bool m_held = false;
};
