#include "frame/LockIndicators.h"

#include <QGuiApplication>

#ifdef ZOL_HAVE_X11
// After the Qt headers: Xlib defines macros (None, Bool, Status...) that clash with Qt names.
#include <X11/XKBlib.h>
#endif

unsigned LockIndicators::State()
{
#ifdef ZOL_HAVE_X11
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Under the offscreen platform the interface may exist with no display behind it.
    Display* display = x11 ? x11->display() : nullptr;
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
