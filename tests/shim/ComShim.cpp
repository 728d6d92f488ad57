// SPDX-License-Identifier: GPL-3.0-or-later

#include "ComShim.h"
#include "ShimDevice.h"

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
    // RTLD_NEXT skips the object this code is in; a plain lookup could find the wrapper itself,
    // which would then call itself without end.
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Atomic, because isWatched() reads both without g_mutex, on every wrapped call of the process.
std::atomic<bool> g_watching{false};
std::atomic<dev_t> g_device{0};

// Guards all the state below. It is not recursive, so nothing that holds it may call a wrapped
// function on the watched device.
std::mutex g_mutex;
int g_lines = 0;
int g_maxChunk = 0;
int g_eintrEvery = 0;
long g_writeCount = 0;
// Bytes that writes may still take: -1 for no limit, 0 for a full device.
long g_writeRoom = -1;
// The answer to TIOCOUTQ; while negative, the system answers.
int g_outputQueue = -1;
unsigned long g_hookRequest = 0;
bool g_hookAfter = false;
void (*g_hook)(void) = nullptr;
std::vector<ZolShimEvent> g_events;

bool isWatched(int fd)
{
    return g_watching.load() && isShimDevice(fd, g_device.load());
}

// Called with g_mutex held.
void record(ZolShimKind kind, int fd, unsigned long request, long value)
{
    g_events.push_back(ZolShimEvent{kind, fd, request, value, g_lines});
}

// These four are answered from g_lines alone and never reach the device, which therefore need not
// have modem lines.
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
    // Recorded after the change, so the event's lines are the new ones. Its value is the mask
    // passed in, or for TIOCMGET the lines read.
    record(ZOL_SHIM_IOCTL, fd, request, *bits);
    return 0;
}

// Negative, since 0 is a valid allowance: that of an empty write.
constexpr long REFUSE_EINTR = -1;
constexpr long REFUSE_EAGAIN = -2;

// How many of count bytes this write may take, or why it is to fail (REFUSE_EINTR, REFUSE_EAGAIN).
// Called with g_mutex held.
long allowedWrite(size_t count)
{
    // Refused writes count too. With g_eintrEvery at 3, writes 1, 4 and 7 fail; at 1 every write
    // fails, however often it is retried.
    ++g_writeCount;
    if (g_eintrEvery > 0 && (g_writeCount - 1) % g_eintrEvery == 0)
        return REFUSE_EINTR;
    if (g_writeRoom == 0 && count > 0)
        return REFUSE_EAGAIN;
    long allowed = long(count);
    // The smaller limit wins: of 10 bytes, with chunks of 4 and room for 3, 3 are allowed.
    if (g_maxChunk > 0 && allowed > g_maxChunk)
        allowed = g_maxChunk;
    if (g_writeRoom > 0 && allowed > g_writeRoom)
        allowed = g_writeRoom;
    return allowed;
}

// The hook to run at request, before or after the system carries it out; nullptr when none.
// Called without g_mutex, which the hook's own requests take.
void (*hookAt(unsigned long request, bool after))(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_hook && g_hookRequest == request && g_hookAfter == after ? g_hook : nullptr;
}

void runHook(void (*hook)(void))
{
    if (!hook)
        return;
    // The hook's own system calls may set errno, which the caller of ioctl must not see.
    const int saved = errno;
    hook();
    errno = saved;
}

void takeRoom(ssize_t written)
{
    // Only what was really written uses up room. As allowedWrite() caps the write at the room,
    // this stops at 0 and never reaches the -1 that means no limit.
    if (g_writeRoom > 0 && written > 0)
        g_writeRoom -= written;
}

} // namespace

extern "C" {

int zolShimWatch(const char* path)
{
    struct stat st;
    // On failure an earlier watch stays as it was.
    if (stat(path, &st) != 0 || !S_ISCHR(st.st_mode))
        return -1;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_device = st.st_rdev;
    g_lines = 0;
    g_maxChunk = 0;
    g_eintrEvery = 0;
    g_writeCount = 0;
    g_writeRoom = -1;
    g_outputQueue = -1;
    g_hook = nullptr;
    g_events.clear();
    // Set last, so that no call is taken as watched before the state is reset.
    g_watching = true;
    return 0;
}

void zolShimUnwatch(void)
{
    // The events and lines stay readable until the next watch.
    g_watching = false;
}

void zolShimSetWriteFaults(int maxChunk, int eintrEvery)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_maxChunk = maxChunk;
    g_eintrEvery = eintrEvery;
    // The next write counts as the first again, so it is interrupted if eintrEvery is above 0.
    g_writeCount = 0;
}

void zolShimSetWriteRoom(long room)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_writeRoom = room;
}

void zolShimAddWriteRoom(long bytes)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // No limit stays no limit: adding 5 to -1 would leave room for 4.
    if (g_writeRoom >= 0)
        g_writeRoom += bytes;
}

void zolShimSetOutputQueue(int bytes)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_outputQueue = bytes;
}

// One hook at a time; nullptr removes it. It does not run for the modem requests, nor for TIOCOUTQ
// while a queue length is set, as ioctl answers those before it looks for a hook.
void zolShimSetIoctlHook(unsigned long request, int after, void (*hook)(void))
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_hookRequest = request;
    g_hookAfter = after != 0;
    g_hook = hook;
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
    if (request == TIOCOUTQ) {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_outputQueue >= 0) {
            *static_cast<int*>(arg) = g_outputQueue;
            record(ZOL_SHIM_IOCTL, fd, request, g_outputQueue);
            return 0;
        }
    }
    // No lock is held here, so the hook may use the device and the zolShim functions.
    runHook(hookAt(request, false));
    const int result = real(fd, request, arg);
    // Recording and the second hook may change errno, so the system's value is kept for the
    // caller.
    const int saved = errno;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        record(ZOL_SHIM_IOCTL, fd, request, result);
    }
    runHook(hookAt(request, true));
    errno = saved;
    return result;
}

int tcflush(int fd, int queue)
{
    static const TcflushFn real = next<TcflushFn>("tcflush");
    if (isWatched(fd)) {
        std::lock_guard<std::mutex> lock(g_mutex);
        record(ZOL_SHIM_TCFLUSH, fd, static_cast<unsigned long>(queue), 0);
        // A flush of input alone leaves the output queue, and a negative length still means that
        // the system answers.
        if ((queue == TCOFLUSH || queue == TCIOFLUSH) && g_outputQueue > 0)
            g_outputQueue = 0;
    }
    return real(fd, queue);
}

ssize_t write(int fd, const void* data, size_t count)
{
    static const WriteFn real = next<WriteFn>("write");
    if (!isWatched(fd))
        return real(fd, data, count);
    // Held across the write, so that the room taken is the room that was there.
    std::lock_guard<std::mutex> lock(g_mutex);
    const long allowed = allowedWrite(count);
    ssize_t result = -1;
    // Stands only for a refused write; otherwise the system's errno replaces it.
    int saved = allowed == REFUSE_EINTR ? EINTR : EAGAIN;
    if (allowed >= 0) {
        result = real(fd, data, size_t(allowed));
        saved = errno;
        takeRoom(result);
    }
    // Holds the bytes asked for and the result, so a write of 10 cut to 4 shows as 10 and 4, a
    // refused one as 10 and -1.
    record(ZOL_SHIM_WRITE, fd, count, long(result));
    errno = saved;
    return result;
}

int close(int fd)
{
    static const CloseFn real = next<CloseFn>("close");
    if (isWatched(fd)) {
        // Recorded before the real close, after which another thread could be given the same
        // descriptor number and record its events first.
        std::lock_guard<std::mutex> lock(g_mutex);
        record(ZOL_SHIM_CLOSE, fd, 0, 0);
    }
    return real(fd);
}

} // extern "C"
