// SPDX-License-Identifier: GPL-3.0-or-later

#include "panel/WindowManagerHints.h"

#include "panel/QtX11Display.h"

#include <QGuiApplication>
#include <QWidget>

#include <initializer_list>
#include <vector>

#ifdef ZOL_HAVE_X11
// After the Qt headers: Xlib defines macros (None, Bool, Status...) that clash with Qt names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace {

#ifdef ZOL_HAVE_X11
// The Motif window manager hints record: flags, functions, decorations, input mode, status.
constexpr long MWM_HINTS_FUNCTIONS = 1L << 0;
constexpr long MWM_HINTS_DECORATIONS = 1L << 1;
constexpr long MWM_FUNC_MOVE = 1L << 2;
constexpr long MWM_DECOR_BORDER = 1L << 1;
constexpr long MWM_DECOR_TITLE = 1L << 3;

void setAtoms(Display* display, Window window, const char* property,
              std::initializer_list<const char*> names)
{
    std::vector<Atom> atoms;
    for (const char* name : names)
        atoms.push_back(XInternAtom(display, name, False));
    XChangeProperty(display, window, XInternAtom(display, property, False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(atoms.data()),
                    int(atoms.size()));
}
#endif

} // namespace

void WindowManagerHints::setCaptionOnly(QWidget* window)
{
#ifdef ZOL_HAVE_X11
    Display* display = qtX11Display();
    if (!window || !display)
        return;
    const Window id = Window(window->winId());
    const long motif[5] = {MWM_HINTS_FUNCTIONS | MWM_HINTS_DECORATIONS, MWM_FUNC_MOVE,
                           MWM_DECOR_BORDER | MWM_DECOR_TITLE, 0, 0};
    const Atom motifHints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display, id, motifHints, motifHints, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(motif), 5);
    // The first type a manager knows counts; the dialog type is there for one that knows no
    // menus.
    setAtoms(display, id, "_NET_WM_WINDOW_TYPE",
             {"_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_DIALOG"});
    // Xlib keeps requests in a buffer of its own: hand them over before Qt maps the window.
    XFlush(display);
#else
    Q_UNUSED(window);
#endif
}
