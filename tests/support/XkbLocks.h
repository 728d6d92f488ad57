// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Sets a keyboard lock on an X connection of its own, as another program would: the X server
// changes its indicator, and no key event is sent to anyone.
namespace XkbLocks {

enum Lock
{
    Caps,
    Num,
};

// False when there is no X display or the build has no libX11.
bool set(Lock lock, bool on);

} // namespace XkbLocks
