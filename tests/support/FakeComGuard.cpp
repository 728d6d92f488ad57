// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/FakeComGuard.h"

#include "serial/ComDriver.h"

#include <cstring>

namespace {

// Swaps the platform layer under the serial driver for the life of a guard. resetDriver runs
// before each swap, while the layer that opened the ports is still in place to close them.
void resetDriver()
{
    ComClose(0);
    ComClose(1);
    g_lineStatus = 0;
    std::memset(g_rxBuffer, 0, sizeof g_rxBuffer);
}

} // namespace

FakeComGuard::FakeComGuard() : m_previous(&getComPlatform())
{
    resetDriver();
    setComPlatform(&m_fake);
    m_fake.clearCalls();
}

FakeComGuard::~FakeComGuard()
{
    resetDriver();
    setComPlatform(m_previous);
}
