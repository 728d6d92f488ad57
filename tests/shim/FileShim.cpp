// SPDX-License-Identifier: GPL-3.0-or-later
// The fortified inline open() of the C library's headers would clash with the definitions here.
#undef _FORTIFY_SOURCE

#include "FileShim.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The next definition in the search order: the C library's, or a sanitizer's interceptor.
template <typename Fn> Fn next(const char* name)
{
    // RTLD_NEXT starts the search after this library. A plain lookup by name could find the
    // definition below again, and the call would recurse without end.
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Read without the mutex, so that while nothing is watched an intercepted call costs neither a
// lock nor a path lookup.
std::atomic<bool> g_watching{false};
// Guards the folder, the counts and the fault settings below. It is not recursive, so a function
// that holds it must not call another that takes it.
std::mutex g_mutex;
std::string g_folder;
// Indexed by ZolFileCall, whose last enumerator serves as the number of kinds.
std::array<int, ZOL_FILE_CALL_KINDS> g_calls{};
// No enumerator has the value -1, so it means that no fault is set.
int g_failKind = -1;
int g_failNth = 0;
int g_failError = 0;

// readlink does not terminate its result, so the string is built from the returned length. A
// failure gives an empty string.
std::string linkTarget(const std::string& link)
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

// A pipe or socket has a link such as "pipe:[123]", which cannot start with an absolute folder. An
// unlinked file keeps its path with " (deleted)" after it, so it still matches.
std::string descriptorPath(int fd)
{
    return linkTarget("/proc/self/fd/" + std::to_string(fd));
}

// The absolute form of path as a call relative to the folder of dirfd sees it.
std::string absolutePath(int dirfd, const char* path)
{
    // A null path becomes an empty one, which lies in no watched folder, so the caller's pointer
    // goes on to the real function.
    if (!path)
        return std::string();
    if (path[0] == '/')
        return path;
    std::string folder;
    // AT_FDCWD is a marker and no open descriptor, so /proc/self/fd has no entry for it and the
    // current folder is asked for instead.
    if (dirfd == AT_FDCWD) {
        char buffer[PATH_MAX];
        if (getcwd(buffer, sizeof buffer))
            folder = buffer;
    } else {
        folder = descriptorPath(dirfd);
    }
    // The parts are joined as text: ".." and symbolic links stay as the caller wrote them. A path
    // matches only when it begins with the same spelling as the watched folder.
    return folder + "/" + path;
}

// Takes g_mutex itself, so the path must be worked out before the call and the caller must not
// hold the lock.
bool isInsideFolder(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // The character after the prefix must be a slash: with "/tmp/a" watched, "/tmp/a" and
    // "/tmp/a/x" match and "/tmp/ab" does not. A path shorter than the folder fails the comparison
    // first, so the index stays in range.
    return path.compare(0, g_folder.size(), g_folder) == 0 &&
           (path.size() == g_folder.size() || path[g_folder.size()] == '/');
}

bool isWatchedPath(int dirfd, const char* path)
{
    if (!g_watching.load())
        return false;
    // getcwd and readlink may change errno. The caller must see only what the real call or the
    // chosen fault leaves there.
    const int saved = errno;
    const bool watched = isInsideFolder(absolutePath(dirfd, path));
    errno = saved;
    return watched;
}

// The descriptor counterpart of isWatchedPath, with the same early return and the same care for
// errno. The path is asked for afresh at each call, so a reused descriptor number or a renamed
// file is judged by what it is now.
bool isWatchedFd(int fd)
{
    if (!g_watching.load())
        return false;
    const int saved = errno;
    const bool watched = isInsideFolder(descriptorPath(fd));
    errno = saved;
    return watched;
}

// Counts one call of kind on a watched file; true, with errno set, when it is the one to fail.
bool countAndFail(ZolFileCall kind)
{
    // Counting and comparing under one lock gives each call its own number, even with several
    // threads, so at most one call meets the fault.
    std::lock_guard<std::mutex> lock(g_mutex);
    const int call = ++g_calls[kind];
    // With nth 2 the first call gets number 1 and passes, the second fails and the third gets 3
    // and passes. The fault needs no clearing afterwards, since the count has moved beyond it.
    if (g_failKind != kind || call != g_failNth)
        return false;
    errno = g_failError;
    return true;
}

// The order matters: countAndFail runs only for a watched path, so other files neither raise the
// count nor use up the fault.
bool failsOnPath(ZolFileCall kind, int dirfd, const char* path)
{
    return isWatchedPath(dirfd, path) && countAndFail(kind);
}

bool failsOnFd(ZolFileCall kind, int fd)
{
    return isWatchedFd(fd) && countAndFail(kind);
}

// The mode argument of an open call, which it has only when it may create a file.
mode_t modeArgument(int flags, va_list args)
{
    // O_TMPFILE contains the bit of O_DIRECTORY, so all its bits are compared; a plain test for
    // any bit would take the opening of a folder for a creation. Reading an argument that the
    // caller did not pass would be undefined behaviour.
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return creates ? mode_t(va_arg(args, int)) : 0;
}

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);

} // namespace

extern "C" {

void zolFileShimWatch(const char* folder)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_folder = folder;
    // isInsideFolder expects the slash after the folder's name, not in it: "/tmp/a/" is kept as
    // "/tmp/a".
    while (g_folder.size() > 1 && g_folder.back() == '/')
        g_folder.pop_back();
    g_calls.fill(0);
    g_failKind = -1;
    // Set last, when the folder and the counts are ready. A call that sees it at once still waits
    // for the mutex before it reads them.
    g_watching = true;
}

void zolFileShimUnwatch(void)
{
    // The counts stay, so a test can still read them with zolFileShimCalls after the watch has
    // ended.
    g_watching = false;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_failKind = -1;
}

// Does not restart the count. After three writes, nth 4 hits the next write, while nth 3 or less
// hits none until a new watch begins.
void zolFileShimFail(enum ZolFileCall kind, int nth, int error)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_failKind = kind;
    g_failNth = nth;
    g_failError = error;
}

int zolFileShimCalls(enum ZolFileCall kind)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls[kind];
}

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    // Looked up once, and before the fault is decided, so dlsym cannot disturb the errno that
    // countAndFail sets. The other wrappers keep the same order.
    static const OpenFn real = next<OpenFn>("open");
    // The mode is passed on in every case; it is 0 and without effect when the flags create
    // nothing.
    return failsOnPath(ZOL_FILE_OPEN, AT_FDCWD, path) ? -1 : real(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    static const OpenFn real = next<OpenFn>("open64");
    return failsOnPath(ZOL_FILE_OPEN, AT_FDCWD, path) ? -1 : real(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    static const OpenAtFn real = next<OpenAtFn>("openat");
    // dirfd counts only for a relative path, as in the system call: absolutePath returns an
    // absolute one before it looks at dirfd.
    return failsOnPath(ZOL_FILE_OPEN, dirfd, path) ? -1 : real(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    static const OpenAtFn real = next<OpenAtFn>("openat64");
    return failsOnPath(ZOL_FILE_OPEN, dirfd, path) ? -1 : real(dirfd, path, flags, mode);
}

ssize_t write(int fd, const void* data, size_t count)
{
    using Fn = ssize_t (*)(int, const void*, size_t);
    static const Fn real = next<Fn>("write");
    // A failed call never reaches the system, so not one byte of data lands in the file.
    return failsOnFd(ZOL_FILE_WRITE, fd) ? -1 : real(fd, data, count);
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset)
{
    using Fn = ssize_t (*)(int, const void*, size_t, off_t);
    static const Fn real = next<Fn>("pwrite");
    return failsOnFd(ZOL_FILE_WRITE, fd) ? -1 : real(fd, data, count, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t count, off64_t offset)
{
    using Fn = ssize_t (*)(int, const void*, size_t, off64_t);
    static const Fn real = next<Fn>("pwrite64");
    return failsOnFd(ZOL_FILE_WRITE, fd) ? -1 : real(fd, data, count, offset);
}

int fsync(int fd)
{
    using Fn = int (*)(int);
    static const Fn real = next<Fn>("fsync");
    return failsOnFd(ZOL_FILE_FSYNC, fd) ? -1 : real(fd);
}

int fdatasync(int fd)
{
    using Fn = int (*)(int);
    static const Fn real = next<Fn>("fdatasync");
    return failsOnFd(ZOL_FILE_FDATASYNC, fd) ? -1 : real(fd);
}

int link(const char* from, const char* to)
{
    using Fn = int (*)(const char*, const char*);
    static const Fn real = next<Fn>("link");
    // Only the new name decides. The old one may lie elsewhere, for example under /proc/self/fd
    // when an unnamed file is given its name.
    return failsOnPath(ZOL_FILE_LINK, AT_FDCWD, to) ? -1 : real(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    using Fn = int (*)(int, const char*, int, const char*, int);
    static const Fn real = next<Fn>("linkat");
    return failsOnPath(ZOL_FILE_LINK, toDir, to) ? -1 : real(fromDir, from, toDir, to, flags);
}

int rename(const char* from, const char* to)
{
    using Fn = int (*)(const char*, const char*);
    static const Fn real = next<Fn>("rename");
    // Either end in the folder is enough. The two tests are joined before the counting, so a
    // rename within the folder counts once, not twice.
    const bool watched = isWatchedPath(AT_FDCWD, from) || isWatchedPath(AT_FDCWD, to);
    return watched && countAndFail(ZOL_FILE_RENAME) ? -1 : real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    using Fn = int (*)(int, const char*, int, const char*);
    static const Fn real = next<Fn>("renameat");
    const bool watched = isWatchedPath(fromDir, from) || isWatchedPath(toDir, to);
    return watched && countAndFail(ZOL_FILE_RENAME) ? -1 : real(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    using Fn = int (*)(int, const char*, int, const char*, unsigned int);
    static const Fn real = next<Fn>("renameat2");
    const bool watched = isWatchedPath(fromDir, from) || isWatchedPath(toDir, to);
    return watched && countAndFail(ZOL_FILE_RENAME) ? -1 : real(fromDir, from, toDir, to, flags);
}

// posix_fallocate reports its error as its result, not in errno.
int posix_fallocate(int fd, off_t offset, off_t length)
{
    using Fn = int (*)(int, off_t, off_t);
    static const Fn real = next<Fn>("posix_fallocate");
    // countAndFail has just put the chosen error in errno, and the conditional operator reads it
    // only after that call.
    return failsOnFd(ZOL_FILE_FALLOCATE, fd) ? errno : real(fd, offset, length);
}

int posix_fallocate64(int fd, off64_t offset, off64_t length)
{
    using Fn = int (*)(int, off64_t, off64_t);
    static const Fn real = next<Fn>("posix_fallocate64");
    return failsOnFd(ZOL_FILE_FALLOCATE, fd) ? errno : real(fd, offset, length);
}

int fallocate(int fd, int mode, off_t offset, off_t length)
{
    using Fn = int (*)(int, int, off_t, off_t);
    static const Fn real = next<Fn>("fallocate");
    // Unlike posix_fallocate, this one reports through -1 and errno. Both families share one
    // count, so nth runs across them.
    return failsOnFd(ZOL_FILE_FALLOCATE, fd) ? -1 : real(fd, mode, offset, length);
}

int fallocate64(int fd, int mode, off64_t offset, off64_t length)
{
    using Fn = int (*)(int, int, off64_t, off64_t);
    static const Fn real = next<Fn>("fallocate64");
    return failsOnFd(ZOL_FILE_FALLOCATE, fd) ? -1 : real(fd, mode, offset, length);
}

int ftruncate(int fd, off_t length)
{
    using Fn = int (*)(int, off_t);
    static const Fn real = next<Fn>("ftruncate");
    return failsOnFd(ZOL_FILE_FTRUNCATE, fd) ? -1 : real(fd, length);
}

int ftruncate64(int fd, off64_t length)
{
    using Fn = int (*)(int, off64_t);
    static const Fn real = next<Fn>("ftruncate64");
    return failsOnFd(ZOL_FILE_FTRUNCATE, fd) ? -1 : real(fd, length);
}

int fchown(int fd, uid_t owner, gid_t group)
{
    using Fn = int (*)(int, uid_t, gid_t);
    static const Fn real = next<Fn>("fchown");
    return failsOnFd(ZOL_FILE_FCHOWN, fd) ? -1 : real(fd, owner, group);
}

int fchmod(int fd, mode_t mode)
{
    using Fn = int (*)(int, mode_t);
    static const Fn real = next<Fn>("fchmod");
    return failsOnFd(ZOL_FILE_FCHMOD, fd) ? -1 : real(fd, mode);
}

// libacl and libattr set an access list and an attribute on a descriptor with it.
int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags)
{
    using Fn = int (*)(int, const char*, const void*, size_t, int);
    static const Fn real = next<Fn>("fsetxattr");
    return failsOnFd(ZOL_FILE_FSETXATTR, fd) ? -1 : real(fd, name, value, size, flags);
}

} // extern "C"
