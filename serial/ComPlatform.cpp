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

bool ComErrorIsHangUp(int code)
{
    return code == EIO || code == ENXIO || code == ENODEV;
}

ComPlatform& GetComPlatform()
{
    return g_platform ? *g_platform : defaultPlatform();
}

void SetComPlatform(ComPlatform* platform)
{
    g_platform = platform;
}
