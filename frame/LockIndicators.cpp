// SPDX-License-Identifier: GPL-3.0-or-later

#include "frame/LockIndicators.h"

#include "panel/QtX11Display.h"

#include <QGuiApplication>

#ifdef ZOL_HAVE_X11
// After the Qt headers: Xlib defines macros (None, Bool, Status...) that clash with Qt names.
#include <X11/XKBlib.h>
#include <xcb/xcb.h>
#endif

unsigned LockIndicators::state()
{
#ifdef ZOL_HAVE_X11
    Display* display = qtX11Display();
    if (!display)
        return 0;
    unsigned state = 0;
    if (XkbGetIndicatorState(display, XkbUseCoreKbd, &state) != Success)
        return 0;
    return state & (CapsLock | NumLock | ScrollLock);
#else
    return 0;
#endif
}

int LockIndicators::selectChangeEvents()
{
#ifdef ZOL_HAVE_X11
    Display* display = qtX11Display();
    int opcode = 0;
    int eventBase = 0;
    int errorBase = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    if (!display || !XkbQueryExtension(display, &opcode, &eventBase, &errorBase, &major, &minor))
        return -1;
    // Only the indicator reports are added; what Qt itself selected from XKB stays as it was.
    if (!XkbSelectEventDetails(display, XkbUseCoreKbd, XkbIndicatorStateNotify,
                               XkbAllIndicatorsMask, XkbAllIndicatorsMask)) {
        return -1;
    }
    XFlush(display);
    return eventBase;
#else
    return -1;
#endif
}

bool LockIndicators::isChangeEvent(const void* xcbEvent, int xkbEventBase)
{
#ifdef ZOL_HAVE_X11
    // Every XKB event has the extension's one event number; its own kind is in the second byte.
    const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
    return xkbEventBase >= 0 && (event->response_type & 0x7f) == xkbEventBase &&
           event->pad0 == XkbIndicatorStateNotify;
#else
    Q_UNUSED(xcbEvent);
    Q_UNUSED(xkbEventBase);
    return false;
#endif
}
