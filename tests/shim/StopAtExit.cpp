// SPDX-License-Identifier: GPL-3.0-or-later

#include <csignal>
#include <cstdlib>

// Preloaded into the real program by end-to-end tests (LD_PRELOAD): the program stops itself
// with SIGSTOP as it exits, after its own clean-up and before the kernel closes whatever it
// left open. The test looks at what the program released by itself, then sends SIGCONT.
// Only a process that has ZOL_STOP_AT_EXIT set stops, so children it may start do not.
__attribute__((destructor)) static void stopAtExit()
{
    if (std::getenv("ZOL_STOP_AT_EXIT"))
        std::raise(SIGSTOP);
}
