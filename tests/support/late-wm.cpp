// SPDX-License-Identifier: GPL-3.0-or-later
// A window manager of the tests' own whose lateness the test sets, for the panel's placement
// watch. It maps every window where the window asked to be, without a frame, and gives it the
// focus. The first window mapped, the main window, it takes on (WM_STATE NormalState) or, with
// --no-take-on, never does; with --move-after MS it moves that window by --move-by DX,DY
// (default 150,100) MS milliseconds after mapping it, as mutter does on a busy machine.
//
// On standard output, one line per event, in milliseconds since the manager started:
//     ready
//     <ms> map <window> <x> <y>     (a window mapped, and where)
//     <ms> move <window> <x> <y>    (the main window moved, and where to)
// The time is taken before the event has any effect, so a client's answer comes later.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/select.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point STARTED = Clock::now();

long sinceStart()
{
    return long(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - STARTED).count());
}

void report(const char* event, Window window, int x, int y)
{
    std::printf("%ld %s %lu %d %d\n", sinceStart(), event, window, x, y);
    std::fflush(stdout);
}

bool g_otherManager = false;

int onError(Display*, XErrorEvent* error)
{
    // BadAccess on the root's redirection: another window manager runs. Any other error is a
    // window gone before its request was handled.
    if (error->error_code == BadAccess)
        g_otherManager = true;
    return 0;
}

struct Options
{
    bool takeOn = true;
    long moveAfterMs = -1;
    int dx = 150;
    int dy = 100;
};

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-take-on") == 0)
            options.takeOn = false;
        else if (std::strcmp(argv[i], "--move-after") == 0 && i + 1 < argc)
            options.moveAfterMs = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--move-by") == 0 && i + 1 < argc)
            std::sscanf(argv[++i], "%d,%d", &options.dx, &options.dy);
        else
            return false;
    }
    return true;
}

class LateWindowManager
{
public:
    LateWindowManager(Display* display, const Options& options)
        : m_display(display), m_root(DefaultRootWindow(display)), m_options(options)
    {
    }

    void announce()
    {
        // What tells clients (zol, xdotool) that a window manager runs, and that it keeps
        // _NET_ACTIVE_WINDOW.
        const Window check = XCreateSimpleWindow(m_display, m_root, -1, -1, 1, 1, 0, 0, 0);
        for (const Window window : {m_root, check}) {
            XChangeProperty(m_display, window, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&check), 1);
        }
        const Atom supported[] = {atom("_NET_SUPPORTING_WM_CHECK"), atom("_NET_ACTIVE_WINDOW")};
        XChangeProperty(m_display, m_root, atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(supported), 2);
        XSync(m_display, False);
        std::printf("ready\n");
        std::fflush(stdout);
    }

    void run()
    {
        const int fd = ConnectionNumber(m_display);
        for (;;) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                handle(event);
            }
            if (m_moveAt >= 0 && sinceStart() >= m_moveAt) {
                moveMainWindow();
                continue;
            }
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(fd, &readable);
            timeval wait{1, 0};
            if (m_moveAt >= 0) {
                const long left = m_moveAt - sinceStart();
                wait = {left / 1000, (left % 1000) * 1000};
            }
            select(fd + 1, &readable, nullptr, nullptr, &wait);
        }
    }

private:
    Atom atom(const char* name) { return XInternAtom(m_display, name, False); }

    void handle(const XEvent& event)
    {
        if (event.type == MapRequest) {
            map(event.xmaprequest.window);
        } else if (event.type == ConfigureRequest) {
            const XConfigureRequestEvent& request = event.xconfigurerequest;
            XWindowChanges changes{
                request.x,     request.y,     request.width, request.height, request.border_width,
                request.above, request.detail};
            XConfigureWindow(m_display, request.window, unsigned(request.value_mask), &changes);
        } else if (event.type == ClientMessage &&
                   event.xclient.message_type == atom("_NET_ACTIVE_WINDOW")) {
            activate(event.xclient.window);
        }
    }

    void map(Window window)
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, window, &attributes))
            return;
        report("map", window, attributes.x, attributes.y);
        const bool main = m_main == 0;
        if (main) {
            m_main = window;
            if (m_options.moveAfterMs >= 0)
                m_moveAt = sinceStart() + m_options.moveAfterMs;
        }
        XMapWindow(m_display, window);
        if (!main || m_options.takeOn) {
            const long state[] = {NormalState, 0};
            XChangeProperty(m_display, window, atom("WM_STATE"), atom("WM_STATE"), 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(state), 2);
        }
        activate(window);
    }

    void activate(Window window)
    {
        XSetInputFocus(m_display, window, RevertToPointerRoot, CurrentTime);
        XChangeProperty(m_display, m_root, atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&window), 1);
        XFlush(m_display);
    }

    void moveMainWindow()
    {
        m_moveAt = -1;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, m_main, &attributes))
            return;
        const int x = attributes.x + m_options.dx;
        const int y = attributes.y + m_options.dy;
        report("move", m_main, x, y);
        XMoveWindow(m_display, m_main, x, y);
        XFlush(m_display);
    }

    Display* m_display;
    Window m_root;
    Options m_options;
    Window m_main = 0;
    long m_moveAt = -1;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: late-wm [--no-take-on] [--move-after MS] [--move-by DX,DY]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "late-wm: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(onError);
    XSelectInput(display, DefaultRootWindow(display),
                 SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(display, False);
    if (g_otherManager) {
        std::fprintf(stderr, "late-wm: another window manager runs\n");
        return 1;
    }
    LateWindowManager manager(display, options);
    manager.announce();
    manager.run();
}
