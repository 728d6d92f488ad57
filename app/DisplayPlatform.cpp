// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/DisplayPlatform.h"

#include <QByteArrayList>
#include <QStringList>
#include <QtGlobal>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#ifdef ZOL_HAVE_X11
#include <X11/Xlib.h>

namespace {
// The connection that found the X server answering, kept until Qt has its own (releaseProbe).
Display* g_probe = nullptr;
} // namespace
#endif

void DisplayPlatform::preferX11()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("DISPLAY") ||
        !waylandSession()) {
        return;
    }
#ifdef ZOL_HAVE_X11
    if (xServerAnswers(qgetenv("DISPLAY")))
        qputenv("QT_QPA_PLATFORM", "xcb");
#else
    // Without Xlib to ask, X11 first and Wayland when the X server does not answer; Qt then
    // warns that it could not connect before it goes on.
    qputenv("QT_QPA_PLATFORM", "xcb;wayland");
#endif
}

QString DisplayPlatform::unreachable()
{
    const QByteArray x = qgetenv("DISPLAY");
    const QByteArray named = qgetenv("QT_QPA_PLATFORM");
    QByteArray xTried;
    QByteArray waylandTried;
    if (!named.isEmpty()) {
        // The user's list, tried in order. Of its platforms only X11 and Wayland need a server
        // (offscreen, vnc, eglfs and the others have none to ask).
        for (const QByteArray& entry : named.split(';')) {
            const QByteArray platform = entry.split(':').first().trimmed();
            if (platform == "xcb") {
                if (xServerAnswers(x))
                    return {};
                xTried = x;
            } else if (platform.startsWith("wayland")) {
                if (waylandAnswers(waylandDisplay()))
                    return {};
                waylandTried = waylandDisplay();
            } else if (!platform.isEmpty()) {
                return {};
            }
        }
        return cannotConnect(xTried, waylandTried);
    }
    // Qt's own choice: Wayland first on a Wayland desktop, X11 in any case.
    if (waylandSession()) {
        if (waylandAnswers(waylandDisplay()))
            return {};
        waylandTried = waylandDisplay();
    }
    if (!x.isEmpty()) {
        if (xServerAnswers(x))
            return {};
        xTried = x;
    }
    return cannotConnect(xTried, waylandTried);
}

void DisplayPlatform::useOffscreen()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

bool DisplayPlatform::waylandSession()
{
    // The two signs by which Qt prefers its Wayland platform.
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qgetenv("XDG_SESSION_TYPE") == "wayland";
}

QByteArray DisplayPlatform::waylandDisplay()
{
    // libwayland's default when WAYLAND_DISPLAY is not set.
    const QByteArray display = qgetenv("WAYLAND_DISPLAY");
    return display.isEmpty() ? QByteArray("wayland-0") : display;
}

bool DisplayPlatform::waylandAnswers(const QByteArray& display)
{
    // As libwayland finds it: an absolute path, or a name in XDG_RUNTIME_DIR.
    const QByteArray path =
        display.startsWith('/') ? display : qgetenv("XDG_RUNTIME_DIR") + '/' + display;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (!path.startsWith('/') || size_t(path.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    const bool connected =
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(socket);
    return connected;
}

bool DisplayPlatform::xServerAnswers(const QByteArray& display)
{
    if (display.isEmpty())
        return false;
#ifdef ZOL_HAVE_X11
    // A stale DISPLAY, or an Xwayland that has gone, must not keep zol off Wayland.
    Display* connection = XOpenDisplay(display.constData());
    if (!connection)
        return false;
    releaseProbe();
    g_probe = connection;
#endif
    return true;
}

void DisplayPlatform::releaseProbe()
{
#ifdef ZOL_HAVE_X11
    if (g_probe)
        XCloseDisplay(g_probe);
    g_probe = nullptr;
#endif
}

QString DisplayPlatform::cannotConnect(const QByteArray& xDisplay, const QByteArray& waylandDisplay)
{
    if (xDisplay.isEmpty() && waylandDisplay.isEmpty()) {
        return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                   ? QStringLiteral("no display: DISPLAY and WAYLAND_DISPLAY are not set")
                   : QStringLiteral("no display: DISPLAY is not set");
    }
    QStringList tried;
    if (!xDisplay.isEmpty())
        tried << QStringLiteral("the X display ") + QString::fromLocal8Bit(xDisplay);
    if (!waylandDisplay.isEmpty())
        tried << QStringLiteral("the Wayland display ") + QString::fromLocal8Bit(waylandDisplay);
    return QStringLiteral("cannot connect to ") + tried.join(QStringLiteral(" or "));
}
