// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/QtX11Display.h"

#include <QGuiApplication>

#ifdef ZOL_HAVE_X11
// Asks the running QGuiApplication for its X11 connection; gives nullptr without an application or
// X11 interface.
Display* qtX11Display()
{
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}
#endif
