// SPDX-License-Identifier: GPL-3.0-or-later
// A slow disk for the capture benchmark, preloaded into zol (LD_PRELOAD): every write() and
// fdatasync() on a file inside ZOL_SLOW_DISK_FOLDER waits ZOL_SLOW_DISK_WRITE_MS or
// ZOL_SLOW_DISK_SYNC_MS before it goes to the C library, as on a disk that a network file
// system, a dying USB stick or a saturated array stands behind. Every other call goes through
// at once.
#undef _FORTIFY_SOURCE

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace {

template <typename Fn> Fn next(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

long milliseconds(const char* variable)
{
    const char* value = std::getenv(variable);
    return value ? std::strtol(value, nullptr, 10) : 0;
}

const std::string& folder()
{
    static const std::string path = [] {
        const char* value = std::getenv("ZOL_SLOW_DISK_FOLDER");
        return std::string(value ? value : "");
    }();
    return path;
}

bool isSlow(int fd)
{
    if (folder().empty())
        return false;
    const int saved = errno;
    char link[64];
    char target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target);
    errno = saved;
    return n > ssize_t(folder().size()) &&
           std::strncmp(target, folder().c_str(), folder().size()) == 0 &&
           target[folder().size()] == '/';
}

void wait(long ms)
{
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0) {
    }
}

} // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t count)
{
    using Fn = ssize_t (*)(int, const void*, size_t);
    static const Fn real = next<Fn>("write");
    if (isSlow(fd))
        wait(milliseconds("ZOL_SLOW_DISK_WRITE_MS"));
    return real(fd, data, count);
}

int fdatasync(int fd)
{
    using Fn = int (*)(int);
    static const Fn real = next<Fn>("fdatasync");
    if (isSlow(fd))
        wait(milliseconds("ZOL_SLOW_DISK_SYNC_MS"));
    return real(fd);
}
}
