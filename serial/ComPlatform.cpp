// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/ComPlatform.h"

#include "serial/PosixComPlatform.h"

#include <cerrno>

namespace {

ComPlatform* g_platform = nullptr;

ComPlatform& defaultPlatform()
{
    static PosixComPlatform platform;
    return platform;
}

} // namespace

bool comErrorIsHangUp(int code)
{
    return code == EIO || code == ENXIO || code == ENODEV;
}

ComPlatform& getComPlatform()
{
    return g_platform ? *g_platform : defaultPlatform();
}

void setComPlatform(ComPlatform* platform)
{
    g_platform = platform;
}
