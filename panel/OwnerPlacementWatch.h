// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

class QWidget;

// Tells once the window manager has placed a newly shown window, so that a window placed
// relative to it opens in the right place at once. Window managers differ: openbox and xfwm4
// place a window before they show it, mutter shows it where it was created and moves it some
// milliseconds later, more on a busy machine. So the window counts as placed when, after the
// manager has taken it on, it has moved, or it has stood still for a while.
class OwnerPlacementWatch : public QObject
{
    Q_OBJECT
public:
    // Longer than mutter takes to move a new window on a busy machine (about 20 ms measured with
    // a spinning loop on the same CPU), short enough to go unnoticed.
    static constexpr qint64 STILL_MS = 150;
    // A window manager that never takes the window on must not keep the panel away for good.
    static constexpr qint64 LONGEST_WAIT_MS = 2000;

    // Watches window (a top-level widget) from now on; parent owns the watch.
    OwnerPlacementWatch(QWidget* window, QObject* parent);

signals:
    // Once: the window is placed, or there is nothing to wait for, or the wait is over.
    void placed();

private:
    void check();
    void finish();

    QPointer<QWidget> m_window;
    QTimer m_poll;
    QElapsedTimer m_waited;
    QElapsedTimer m_still; // since the window was taken on, or last moved
    QPoint m_managedAt;
    bool m_managed = false;
    bool m_done = false;
};
