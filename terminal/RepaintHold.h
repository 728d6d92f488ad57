// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QBasicTimer>
#include <QObject>

class QWidget;

// Holds back the log's paints while appends come faster than INTERVAL_MS.
//
// Each poll that brings text would repaint the whole visible log: a wrapped text area repaints
// its viewport when it scrolls, and that, not the append, is what a busy line costs. So the first
// append after a quiet spell shows at once, and later ones are shown together at most every
// INTERVAL_MS. The text, caret and scroll position change at once all the same.
class RepaintHold : public QObject
{
public:
    static constexpr int INTERVAL_MS = 200;

    // Holds the paints of content and scrollBar, which change with an append; the frame around
    // them does not.
    RepaintHold(QWidget* content, QWidget* scrollBar, QObject* parent);

    // An append is about to change the text.
    void beforeAppend();
    // True while paints are held back.
    bool isHeld() const { return m_held; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void setUpdatesEnabled(bool enabled);

    QWidget* m_content;
    QWidget* m_scrollBar;
    QBasicTimer m_interval;
    bool m_held = false;
};
