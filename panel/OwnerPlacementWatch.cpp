// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/OwnerPlacementWatch.h"

#include "panel/OwnerPlacement.h"

#include <QWidget>

namespace {
// Polls a window until it is managed, then compares its position with the one noted at that
// moment. A move, enough stillness, the overall timeout or the window's destruction leads to
// finish(), which emits placed() once.
constexpr int POLL_MS = 10;
} // namespace

OwnerPlacementWatch::OwnerPlacementWatch(QWidget* window, QObject* parent)
    : QObject(parent), m_window(window)
{
    m_waited.start();
    m_poll.setInterval(POLL_MS);
    connect(&m_poll, &QTimer::timeout, this, &OwnerPlacementWatch::check);
    if (!OwnerPlacement::mayBeMoved(window)) {
        // Nothing can move it any more: placed already, but reported from the event loop, as
        // a later check would be.
        QTimer::singleShot(0, this, &OwnerPlacementWatch::finish);
        return;
    }
    m_poll.start();
    // Cannot emit placed() yet, as this first check at most notes the starting position; the
    // caller still has time to connect.
    check();
}

void OwnerPlacementWatch::check()
{
    // The QPointer turns null when the window is destroyed, which ends the wait too.
    if (!m_window || m_waited.elapsed() >= LONGEST_WAIT_MS) {
        finish();
        return;
    }
    if (!m_managed) {
        if (!OwnerPlacement::isManaged(m_window))
            return;
        m_managed = true;
        m_managedAt = OwnerPlacement::screenPosition(m_window);
        m_still.start();
        return;
    }
    if (OwnerPlacement::screenPosition(m_window) != m_managedAt || m_still.elapsed() >= STILL_MS)
        finish();
}

void OwnerPlacementWatch::finish()
{
    if (m_done)
        return;
    m_done = true;
    m_poll.stop();
    emit placed();
}
