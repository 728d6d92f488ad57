// SPDX-License-Identifier: GPL-3.0-or-later

#include "ComShim.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using IoctlFn = int (*)(int, unsigned long, ...);
using TcflushFn = int (*)(int, int);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using CloseFn = int (*)(int);

// The next definition in the search order: the C library's, or a sanitizer's interceptor.
template <typename Fn> Fn next(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

std::atomic<bool> g_watching{false};
std::atomic<dev_t> g_device{0};

std::mutex g_mutex;
int g_lines = 0;
int g_maxChunk = 0;
int g_eintrEvery = 0;
long g_writeCount = 0;
std::vector<ZolShimEvent> g_events;

bool isWatched(int fd)
{
    if (!g_watching.load())
        return false;
    const int saved = errno;
    struct stat st;
    const bool same = fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == g_device.load();
    errno = saved;
    return same;
}

// Called with g_mutex held.
void record(ZolShimKind kind, int fd, unsigned long request, long value)
{
    g_events.push_back(ZolShimEvent{kind, fd, request, value, g_lines});
}

bool isModemRequest(unsigned long request)
{
    return request == TIOCMGET || request == TIOCMBIS || request == TIOCMBIC || request == TIOCMSET;
}

int modemRequest(int fd, unsigned long request, int* bits)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (request == TIOCMGET)
        *bits = g_lines;
    else if (request == TIOCMBIS)
        g_lines |= *bits;
    else if (request == TIOCMBIC)
        g_lines &= ~*bits;
    else
        g_lines = *bits;
    record(ZOL_SHIM_IOCTL, fd, request, *bits);
    return 0;
}

// How many of count bytes this write may take, or -1 when it is to fail with EINTR.
long allowedWrite(size_t count)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_writeCount;
    if (g_eintrEvery > 0 && (g_writeCount - 1) % g_eintrEvery == 0)
        return -1;
    if (g_maxChunk > 0 && count > size_t(g_maxChunk))
        return g_maxChunk;
    return long(count);
}

} // namespace

extern "C" {

int zolShimWatch(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISCHR(st.st_mode))
        return -1;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_device = st.st_rdev;
    g_lines = 0;
    g_maxChunk = 0;
    g_eintrEvery = 0;
    g_writeCount = 0;
    g_events.clear();
    g_watching = true;
    return 0;
}

void zolShimUnwatch(void)
{
    g_watching = false;
}

void zolShimSetWriteFaults(int maxChunk, int eintrEvery)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_maxChunk = maxChunk;
    g_eintrEvery = eintrEvery;
    g_writeCount = 0;
}

int zolShimLines(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lines;
}

void zolShimSetLines(int lines)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines = lines;
}

int zolShimEventCount(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return int(g_events.size());
}

int zolShimEvent(int i, struct ZolShimEvent* event)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (i < 0 || size_t(i) >= g_events.size())
        return -1;
    *event = g_events[size_t(i)];
    return 0;
}

void zolShimClearEvents(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_events.clear();
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    static const IoctlFn real = next<IoctlFn>("ioctl");
    if (!isWatched(fd))
        return real(fd, request, arg);
    if (isModemRequest(request))
        return modemRequest(fd, request, static_cast<int*>(arg));
    const int result = real(fd, request, arg);
    const int saved = errno;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        record(ZOL_SHIM_IOCTL, fd, request, result);
    }
    errno = saved;
    return result;
}

int tcflush(int fd, int queue)
{
    static const TcflushFn real = next<TcflushFn>("tcflush");
    if (isWatched(fd)) {
        std::lock_guard<std::mutex> lock(g_mutex);
        record(ZOL_SHIM_TCFLUSH, fd, static_cast<unsigned long>(queue), 0);
    }
    return real(fd, queue);
}

ssize_t write(int fd, const void* data, size_t count)
{
    static const WriteFn real = next<WriteFn>("write");
    if (!isWatched(fd))
        return real(fd, data, count);
    const long allowed = allowedWrite(count);
    ssize_t result;
    if (allowed < 0)
        result = -1;
    else
        result = real(fd, data, size_t(allowed));
    const int saved = allowed < 0 ? EINTR : errno;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        record(ZOL_SHIM_WRITE, fd, count, long(result));
    }
    errno = saved;
    return result;
}

int close(int fd)
{
    static const CloseFn real = next<CloseFn>("close");
    if (isWatched(fd)) {
        std::lock_guard<std::mutex> lock(g_mutex);
        record(ZOL_SHIM_CLOSE, fd, 0, 0);
    }
    return real(fd);
}

} // extern "C"
