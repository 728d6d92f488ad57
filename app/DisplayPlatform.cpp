// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/DisplayPlatform.h"

#include <QByteArray>
#include <QtGlobal>

#ifdef ZOL_HAVE_X11
#include <X11/Xlib.h>
#endif

void DisplayPlatform::preferX11()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("DISPLAY") ||
        !waylandSession()) {
        return;
    }
#ifdef ZOL_HAVE_X11
    if (xServerAnswers())
        qputenv("QT_QPA_PLATFORM", "xcb");
#else
    // Without Xlib to ask, X11 first and Wayland when the X server does not answer; Qt then
    // warns that it could not connect before it goes on.
    qputenv("QT_QPA_PLATFORM", "xcb;wayland");
#endif
}

bool DisplayPlatform::waylandSession()
{
    // The two signs by which Qt prefers its Wayland platform.
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qgetenv("XDG_SESSION_TYPE") == "wayland";
}

#ifdef ZOL_HAVE_X11
bool DisplayPlatform::xServerAnswers()
{
    // A stale DISPLAY, or an Xwayland that has gone, must not keep zol off Wayland.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}
#endif
