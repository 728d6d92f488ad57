// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

// Which of Qt's window systems zol runs on, and whether there is one at all.
//
// On a Wayland desktop Qt 6 picks its native Wayland platform. There a client cannot place its
// own windows, so the AT-Commands panel loses its place beside the log, and XKB's lock
// indicators cannot be read, so the CAP, NUM and SCRL panes stay blank. Where an X server is
// reachable as well (the desktop's Xwayland, named by DISPLAY), zol asks Qt for X11 instead.
// A platform that the user names in QT_QPA_PLATFORM always wins, and with no X server to reach
// zol runs on Wayland. Qt reads the choice once, when QApplication is constructed.
//
// When no window system that Qt would try answers, Qt aborts in QApplication's constructor.
// zol asks first, so that it can say what it tried and end, or print on the offscreen
// platform, which needs no display.
class DisplayPlatform
{
public:
    // Sets QT_QPA_PLATFORM for this process to X11 when the rule above asks for it; leaves the
    // environment alone otherwise. Call before QApplication exists.
    static void preferX11();
    // Empty when a window system that Qt would try answers. Otherwise one line that names what
    // was tried: "cannot connect to the X display :99", or "no display: DISPLAY and
    // WAYLAND_DISPLAY are not set".
    static QString unreachable();
    // Qt's offscreen platform for this process: no window shows and no display is needed.
    static void useOffscreen();
    // Closes the connection with which unreachable() found an X server answering. It stays
    // open until then: an X server that has no other client resets when its last one goes,
    // and refuses connections while it does, so closing it at once made Qt's own connection
    // fail now and then on a bare X server (about 1 start in 12, measured on Xvfb). Call
    // once QApplication exists.
    static void releaseProbe();

private:
    // True when Qt would otherwise choose Wayland.
    static bool waylandSession();
    // The Wayland display that Qt's Wayland platform connects to.
    static QByteArray waylandDisplay();
    // True when a compositor accepts a connection on the socket of display.
    static bool waylandAnswers(const QByteArray& display);
    // True when an X server accepts a connection on display. Without Xlib to ask, a display
    // that is named counts as answering.
    static bool xServerAnswers(const QByteArray& display);
    // What the unreachable line says for the displays tried (empty: not tried).
    static QString cannotConnect(const QByteArray& xDisplay, const QByteArray& waylandDisplay);
};
