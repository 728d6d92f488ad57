// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/XkbLocks.h"

#ifdef ZOL_HAVE_X11
#include <X11/XKBlib.h>
#endif

bool XkbLocks::set(Lock lock, bool on)
{
#ifdef ZOL_HAVE_X11
    // Num Lock is the second modifier in every keymap X ships.
    const unsigned mask = lock == Caps ? LockMask : Mod2Mask;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const bool done = XkbLockModifiers(display, XkbUseCoreKbd, mask, on ? mask : 0);
    XSync(display, False);
    XCloseDisplay(display);
    return done;
#else
    (void)lock;
    (void)on;
    return false;
#endif
}
