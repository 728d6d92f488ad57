// SPDX-License-Identifier: GPL-3.0-or-later

#include "XWindowWatcher.h"

#include <cstdio>

// zol-xwatch: prints "map T ID NAME", "unmap T ID" and "name T ID NAME" for the top-level windows
// of $DISPLAY, times in seconds of CLOCK_MONOTONIC, until standard input ends.
int main()
{
    XWindowWatcher watcher;
    std::string error;
    if (!watcher.open(error)) {
        std::fprintf(stderr, "zol-xwatch: %s\n", error.c_str());
        return 1;
    }
    watcher.Run();
    return 0;
}
