/* SPDX-License-Identifier: GPL-3.0-or-later */
/* Preloaded into a peer terminal by run-side-by-side: a pseudo-terminal has no modem lines,
 * and gtkterm and CuteCom close a port whose modem lines cannot be read. On a pseudo-terminal
 * only, reading them gives "all lines low" and setting them does nothing, as on a serial port
 * with nothing on its control lines. Every other ioctl, and these on any other device, go
 * through unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

enum { PTY_SLAVE_FIRST_MAJOR = 136, PTY_SLAVE_LAST_MAJOR = 143 };

static int is_pseudo_terminal(int fd)
{
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) &&
           major(status.st_rdev) >= PTY_SLAVE_FIRST_MAJOR &&
           major(status.st_rdev) <= PTY_SLAVE_LAST_MAJOR;
}

int ioctl(int fd, unsigned long request, ...)
{
    static int (*real_ioctl)(int, unsigned long, ...);
    if (!real_ioctl)
        real_ioctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    int result = real_ioctl(fd, request, argument);
    if (result != -1 || errno != ENOTTY || !is_pseudo_terminal(fd))
        return result;
    if (request == TIOCMGET) {
        *(int *)argument = 0;
        return 0;
    }
    if (request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC)
        return 0;
    errno = ENOTTY;
    return result;
}
