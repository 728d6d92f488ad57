// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <X11/Xlib.h>

#include <string>

// Reports, with CLOCK_MONOTONIC times, when top-level windows of the display are mapped and
// renamed, so that a benchmark can time a program's window and caption without polling.
//
// It listens to the root window's structure before the program starts, so no window is missed;
// a window that changed before its events were selected is read once at selection.
class XWindowWatcher
{
public:
    XWindowWatcher() = default;
    ~XWindowWatcher();
    XWindowWatcher(const XWindowWatcher&) = delete;
    XWindowWatcher& operator=(const XWindowWatcher&) = delete;

    bool open(std::string& error);
    // Runs until standard input ends.
    void Run();

private:
    void handle(const XEvent& event);
    void watch(Window window);
    std::string nameOf(Window window);
    void report(const char* what, Window window, bool withName);

    Display* m_display = nullptr;
    Atom m_netWmName = None;
    Atom m_utf8 = None;
};
