// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/ZolSteps.h"

#include <utility>

std::int32_t g_step = 0;
CString g_pendingCommand;

namespace {
std::function<void()> g_tickWaker;
} // namespace

void wakeTick()
{
    if (g_tickWaker)
        g_tickWaker();
}

void setTickWaker(std::function<void()> waker)
{
    g_tickWaker = std::move(waker);
}
