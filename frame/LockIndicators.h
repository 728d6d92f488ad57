// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The toggle state of the keyboard's lock keys, as the X server's keyboard indicators show it.
// Without an X display (the offscreen platform, or a build without libX11) every lock reads off.
class LockIndicators
{
public:
    enum Lock : unsigned
    {
        CapsLock = 0x1,
        NumLock = 0x2,
        ScrollLock = 0x4,
    };

    // The indicator bits that are on now, a combination of Lock values.
    static unsigned state();

    // Asks the X server, on Qt's own connection, to report every change of the indicators.
    // Returns the XKB extension's event number, which isChangeEvent needs, or -1 when there is
    // no X display or no keyboard extension.
    static int selectChangeEvents();
    // True when an xcb event that Qt received is such a report.
    static bool isChangeEvent(const void* xcbEvent, int xkbEventBase);
};
