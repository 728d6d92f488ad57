// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>

class QWidget;

// Where the panel's owner really is on the screen, and a place for the panel that the screen
// holds. The X server knows where a window is before Qt hears of it, and whether the window
// manager has taken the window on (WM_STATE is NormalState once it shows it). Taken on is not
// yet placed everywhere: mutter shows a new window where it was created first and moves it to
// its place some milliseconds later (see OwnerPlacementWatch).
namespace OwnerPlacement {

// Whether the window manager has taken topLevel on: true without an X display (nothing better
// is known) or without a window manager, and once the window is in NormalState.
bool isManaged(const QWidget* topLevel);
// Whether there is a window manager that may still move topLevel.
bool mayBeMoved(const QWidget* topLevel);

// The screen position of widget's top-left corner, asked of the X server where there is one
// (Qt's copy of the position follows the window manager only later), in Qt's coordinates.
QPoint screenPosition(const QWidget* widget);

// The frame the window manager draws around topLevel (the panel's is much the same, and not
// known before the panel is shown).
QMargins frameMargins(const QWidget* topLevel);

// frame moved only as far as needed to lie within screen; where it is larger than the screen,
// its top-left corner stays on it, so that the title bar can still be reached.
QRect keptOnScreen(const QRect& frame, const QRect& screen);

} // namespace OwnerPlacement
