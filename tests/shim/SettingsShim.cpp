// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsShim.h"
#include "ShimDevice.h"

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <sys/stat.h>
#include <termios.h>

namespace {

using TcgetattrFn = int (*)(int, struct termios*);
using TcsetattrFn = int (*)(int, int, const struct termios*);

// Looks name up after this library in the search order, so the tcsetattr defined below reaches the
// system's own instead of calling itself.
template <typename Fn> Fn next(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

std::atomic<bool> g_keeping{false};
std::atomic<dev_t> g_device{0};

bool keepsSpeed(int fd)
{
    return g_keeping.load() && isShimDevice(fd, g_device.load());
}

} // namespace

extern "C" {

int zolShimKeepSpeed(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISCHR(st.st_mode))
        return -1;
    // The number goes in before the switch, so turning the seam on never pairs it with an older
    // device number.
    g_device = st.st_rdev;
    g_keeping = true;
    return 0;
}

void zolShimAllowSpeedChange(void)
{
    g_keeping = false;
}

int tcsetattr(int fd, int action, const struct termios* wanted)
{
    static const TcsetattrFn real = next<TcsetattrFn>("tcsetattr");
    static const TcgetattrFn realGet = next<TcgetattrFn>("tcgetattr");
    struct termios current;
    // A null request, another device or a failed read of the current settings goes through as
    // asked, and the real call gives the result.
    if (!wanted || !keepsSpeed(fd) || realGet(fd, &current) != 0)
        return real(fd, action, wanted);
    struct termios applied = *wanted;
    // The request is const, so the speeds are replaced in a copy. With the device at 9600 and a
    // request for 115200 and 7 data bits, the 7 bits are applied and 9600 stays.
    cfsetospeed(&applied, cfgetospeed(&current));
    cfsetispeed(&applied, cfgetispeed(&current));
    return real(fd, action, &applied);
}

} // extern "C"
