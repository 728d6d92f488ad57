// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Room for file descriptors under the process's limit (ulimit -n). Qt's X code, short of
// descriptors, waits for good on the X connection (measured with ulimit -n 12): the window
// is never painted and a SIGTERM never taken up. zol uses 16 once it runs, more while it
// saves or prints, and does not start with fewer than NEEDED free.
class DescriptorRoom
{
public:
    static constexpr int NEEDED = 32;

    // The descriptor numbers below the soft limit that are not in use, counted up to at most
    // enough: the process could open that many more files.
    static int freeDescriptors(int enough = NEEDED);
};
