// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cerrno>
#include <sys/stat.h>

// True when fd is the character device numbered device. Leaves errno as it was, since the
// shim asks this inside calls whose own errno the caller reads.
inline bool isShimDevice(int fd, dev_t device)
{
    const int saved = errno;
    struct stat st;
    const bool same = fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device;
    errno = saved;
    return same;
}
