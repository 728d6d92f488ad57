// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/OwnerPlacement.h"

#include "panel/QtX11Display.h"

#include <QGuiApplication>
#include <QWidget>

#include <vector>

#ifdef ZOL_HAVE_X11
// After the Qt headers: Xlib defines macros (None, Bool, Status...) that clash with Qt names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace {

#ifdef ZOL_HAVE_X11
// Answers where a top-level window and its frame are, asking the X server directly and falling
// back to Qt's own geometry. Property reads go through values(), which yields an empty vector on
// failure, so callers test sizes or the -1 of firstValue() instead of X status codes. mayBeMoved()
// gates isManaged(): only with a display, a created native window and a running window manager is
// WM_STATE read at all. keptOnScreen() is plain rectangle arithmetic and needs no display.
constexpr long NORMAL_STATE = 1; // WM_STATE's state for a window that is shown

// The first count 32-bit values of a property; fewer when the window lacks them.
std::vector<long> values(Display* display, Window window, const char* property, Atom type,
                         long count)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long got = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const Atom atom = XInternAtom(display, property, False);
    const int status = XGetWindowProperty(display, window, atom, 0, count, False, type, &actualType,
                                          &format, &got, &remaining, &data);
    std::vector<long> result;
    // A missing property comes back as Success with format 0, and one of another type with no
    // items, so both end as an empty result.
    if (status == Success && data && format == 32) {
        // Xlib hands 32-bit values over as longs.
        const auto* longs = reinterpret_cast<const long*>(data);
        // Copied out before XFree releases Xlib's buffer.
        result.assign(longs, longs + got);
    }
    if (data)
        XFree(data);
    return result;
}

// The first 32-bit value of a property, or -1 when the window lacks it.
long firstValue(Display* display, Window window, const char* property, Atom type)
{
    const std::vector<long> first = values(display, window, property, type, 1);
    return first.empty() ? -1 : first.front();
}

// The greater-than-zero test rejects both a missing property (-1) and a window id of 0.
bool hasWindowManager(Display* display)
{
    return firstValue(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) >
           0;
}
#endif

} // namespace

bool OwnerPlacement::mayBeMoved(const QWidget* topLevel)
{
#ifdef ZOL_HAVE_X11
    Display* display = qtX11Display();
    // WA_WState_Created is tested because winId() would otherwise create the native window as a
    // side effect.
    return display && topLevel && topLevel->testAttribute(Qt::WA_WState_Created) &&
           hasWindowManager(display);
#else
    Q_UNUSED(topLevel);
    return false;
#endif
}

bool OwnerPlacement::isManaged(const QWidget* topLevel)
{
#ifdef ZOL_HAVE_X11
    // Also covers a null topLevel, so winId() below is reached only for an existing native window.
    if (!mayBeMoved(topLevel))
        return true;
    Display* display = qtX11Display();
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    return firstValue(display, Window(topLevel->winId()), "WM_STATE", wmState) == NORMAL_STATE;
#else
    Q_UNUSED(topLevel);
    return true;
#endif
}

QPoint OwnerPlacement::screenPosition(const QWidget* widget)
{
    if (!widget)
        return QPoint();
#ifdef ZOL_HAVE_X11
    Display* display = qtX11Display();
    const QWidget* topLevel = widget->window();
    if (display && topLevel->testAttribute(Qt::WA_WState_Created)) {
        int x = 0;
        int y = 0;
        Window child = 0;
        if (XTranslateCoordinates(display, Window(topLevel->winId()), DefaultRootWindow(display), 0,
                                  0, &x, &y, &child)) {
            // X answers in device pixels, Qt counts in logical ones; the widget's offset is
            // logical already and is not divided. At ratio 2, x = 300 and an offset of 10 give 150
            // + 10 = 160.
            const qreal ratio = topLevel->devicePixelRatioF();
            return QPoint(qRound(x / ratio), qRound(y / ratio)) + widget->mapTo(topLevel, QPoint());
        }
    }
#endif
    return widget->mapToGlobal(QPoint(0, 0));
}

QMargins OwnerPlacement::frameMargins(const QWidget* topLevel)
{
    if (!topLevel)
        return QMargins();
#ifdef ZOL_HAVE_X11
    Display* display = qtX11Display();
    if (display && topLevel->testAttribute(Qt::WA_WState_Created)) {
        // Left, right, top, bottom, as the window manager drew them.
        const std::vector<long> extents =
            values(display, Window(topLevel->winId()), "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
        if (extents.size() == 4) {
            const qreal ratio = topLevel->devicePixelRatioF();
            // QMargins takes left, top, right, bottom, hence the index order 0, 2, 1, 3. Extents
            // 2, 2, 48, 2 at ratio 2 become margins 1, 24, 1, 1.
            return QMargins(qRound(extents[0] / ratio), qRound(extents[2] / ratio),
                            qRound(extents[1] / ratio), qRound(extents[3] / ratio));
        }
    }
#endif
    const QRect client = topLevel->geometry();
    const QRect frame = topLevel->frameGeometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                    frame.right() - client.right(), frame.bottom() - client.bottom());
}

QRect OwnerPlacement::keptOnScreen(const QRect& frame, const QRect& screen)
{
    QRect kept = frame;
    if (kept.right() > screen.right())
        kept.moveRight(screen.right());
    if (kept.bottom() > screen.bottom())
        kept.moveBottom(screen.bottom());
    // Left and top come last so that they win for an oversized frame: 120 wide on a screen from 0
    // to 99, the right edge first pulls left to -20, then this moves it back to 0.
    if (kept.left() < screen.left())
        kept.moveLeft(screen.left());
    if (kept.top() < screen.top())
        kept.moveTop(screen.top());
    return kept;
}
