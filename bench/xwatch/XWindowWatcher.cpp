// SPDX-License-Identifier: GPL-3.0-or-later

#include "XWindowWatcher.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace {
// Seconds and nanoseconds become one number: 12 s and 500000000 ns give 12.5. Setting the system's
// date does not shift this clock.
double secondsNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// A window may be gone by the time it is asked about: such errors are expected, not fatal.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

XWindowWatcher::~XWindowWatcher()
{
    if (m_display)
        XCloseDisplay(m_display);
}

bool XWindowWatcher::open(std::string& error)
{
    m_display = XOpenDisplay(nullptr);
    if (!m_display) {
        error = "cannot open the display";
        return false;
    }
    // Xlib's default handler would end the process on the first request for a vanished window. The
    // handler applies to the whole process.
    XSetErrorHandler(ignoreErrors);
    m_netWmName = XInternAtom(m_display, "_NET_WM_NAME", False);
    m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
    // The server has taken the selection once this returns, so a program started after the "ready"
    // line cannot create a window unnoticed.
    XSync(m_display, False);
    std::printf("ready %.6f\n", secondsNow());
    std::fflush(stdout);
    return true;
}

void XWindowWatcher::Run()
{
    pollfd fds[2] = {{ConnectionNumber(m_display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        // Empty Xlib's own queue before sleeping: events it has already read no longer make the
        // socket readable, and poll would wait despite them.
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            handle(event);
        }
        if (::poll(fds, 2, -1) < 0)
            return;
        // Any flag counts, since a closed pipe may raise POLLHUP without POLLIN. Bytes that arrive
        // are discarded; only end of input or an error stops the loop.
        if (fds[1].revents) {
            char buffer[64];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                return;
        }
    }
}

void XWindowWatcher::handle(const XEvent& event)
{
    switch (event.type) {
    case CreateNotify:
        if (event.xcreatewindow.parent == DefaultRootWindow(m_display) &&
            !event.xcreatewindow.override_redirect) {
            watch(event.xcreatewindow.window);
        }
        break;
    case MapNotify:
        // The root's selection delivers a second copy of this event, with the root in its event
        // field. Only the window's own copy is reported.
        if (event.xmap.event == event.xmap.window)
            report("map", event.xmap.window, true);
        break;
    case UnmapNotify:
        if (event.xunmap.event == event.xunmap.window)
            report("unmap", event.xunmap.window, false);
        break;
    case PropertyNotify:
        if (event.xproperty.atom == XA_WM_NAME || event.xproperty.atom == m_netWmName)
            report("name", event.xproperty.window, true);
        break;
    default:
        break;
    }
}

// Selects first and reads afterwards, so no change falls in between. A change made after the
// selection but before the read can be reported twice: here and from its event.
void XWindowWatcher::watch(Window window)
{
    XSelectInput(m_display, window, StructureNotifyMask | PropertyChangeMask);
    XSync(m_display, False);
    // Whatever happened before the selection took effect.
    if (!nameOf(window).empty())
        report("name", window, true);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state != IsUnmapped)
        report("map", window, true);
}

std::string XWindowWatcher::nameOf(Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string name;
    // The length counts 32-bit units, so at most 4096 bytes of the name are read. A missing or
    // differently typed property leaves the name empty, and the older WM_NAME is tried.
    if (XGetWindowProperty(m_display, window, m_netWmName, 0, 1024, False, m_utf8, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 8) {
        name.assign(reinterpret_cast<char*>(data), count);
    }
    if (data)
        XFree(data);
    if (name.empty()) {
        char* legacy = nullptr;
        if (XFetchName(m_display, window, &legacy) && legacy) {
            name = legacy;
            XFree(legacy);
        }
    }
    return name;
}

void XWindowWatcher::report(const char* what, Window window, bool withName)
{
    // Taken before the name is fetched, so the round trips to the server do not delay the reported
    // time.
    const double now = secondsNow();
    const std::string name = withName ? nameOf(window) : std::string();
    std::printf("%s %.6f 0x%lx %s\n", what, now, static_cast<unsigned long>(window), name.c_str());
    std::fflush(stdout);
}
