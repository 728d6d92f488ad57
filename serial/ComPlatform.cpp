// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/ComPlatform.h"

#include "serial/PosixComPlatform.h"

#include <cerrno>

namespace {

ComPlatform* g_platform = nullptr;

// Never destroyed: the port is released at exit, after static objects may have gone.
ComPlatform& defaultPlatform()
{
    static PosixComPlatform* const platform = new PosixComPlatform;
    return *platform;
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
