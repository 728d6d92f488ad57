// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QWidget;

// Hints for the X window manager about the panel's frame. Qt describes a window with a title
// and no buttons in _MOTIF_WM_HINTS by its functions alone (move, resize) and leaves the
// decorations out, so a manager that picks its buttons from the decorations draws them all.
// Openbox reads neither the close nor the minimise bit there: it takes those from the window's
// type, and only a torn-off menu (or toolbar) loses minimise and maximise while keeping its
// title bar.
namespace WindowManagerHints {

// Gives window's native window a title bar and border, no system menu, no minimise, maximise
// or close function, and moving only. Call once the native window exists and before it is
// shown: window managers read these when they take a window on. Does nothing without an X
// display (the offscreen platform, or a build without libX11).
void setCaptionOnly(QWidget* window);

} // namespace WindowManagerHints
