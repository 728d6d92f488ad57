// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Which of Qt's window systems zol runs on.
//
// On a Wayland desktop Qt 6 picks its native Wayland platform. There a client cannot place its
// own windows, so the AT-Commands panel loses its place beside the log, and XKB's lock
// indicators cannot be read, so the CAP, NUM and SCRL panes stay blank. Where an X server is
// reachable as well (the desktop's Xwayland, named by DISPLAY), zol asks Qt for X11 instead.
// A platform that the user names in QT_QPA_PLATFORM always wins, and with no X server to reach
// zol runs on Wayland. Qt reads the choice once, when QApplication is constructed.
class DisplayPlatform
{
public:
    // Sets QT_QPA_PLATFORM for this process to X11 when the rule above asks for it; leaves the
    // environment alone otherwise. Call before QApplication exists.
    static void preferX11();

private:
    // True when Qt would otherwise choose Wayland.
    static bool waylandSession();
#ifdef ZOL_HAVE_X11
    // True when an X server accepts a connection on DISPLAY.
    static bool xServerAnswers();
#endif
};
