// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QTest>
#include <QWidget>

// Shows window and waits until the window manager has made it the active window. On a loaded
// machine openbox may take longer than one wait with the first window, so ask again a few times.
inline bool showAndActivate(QWidget* window)
{
    window->show();
    for (int attempt = 0; attempt < 4 && !window->isActiveWindow(); ++attempt) {
        window->raise();
        window->activateWindow();
        if (QTest::qWaitForWindowActive(window, 5000))
            break;
    }
    return window->isActiveWindow();
}
