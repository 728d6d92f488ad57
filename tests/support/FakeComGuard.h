// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/FakeComPlatform.h"

// Puts a fresh FakeComPlatform beneath the serial driver for one test and starts it clean: any
// port left open is closed on the layer that opened it, g_lineStatus and g_rxBuffer are zeroed and
// the fake's call list is empty. On destruction the driver's slots are closed on the fake and the
// layer that was there before comes back.
class FakeComGuard
{
public:
    FakeComGuard();
    ~FakeComGuard();
    FakeComGuard(const FakeComGuard&) = delete;
    FakeComGuard& operator=(const FakeComGuard&) = delete;

    FakeComPlatform& fake() { return m_fake; }
    FakeComPlatform* operator->() { return &m_fake; }

private:
    ComPlatform* m_previous;
    FakeComPlatform m_fake;
};
