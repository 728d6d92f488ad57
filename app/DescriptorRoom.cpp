// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/DescriptorRoom.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>

int DescriptorRoom::freeDescriptors(int enough)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return enough; // nothing known to stand in the way
    // Every number below the soft limit can be opened unless it is in use, and open() takes
    // the lowest free one: the free numbers are the room.
    int free = 0;
    for (rlim_t fd = 0; fd < limit.rlim_cur && free < enough; ++fd) {
        if (::fcntl(int(fd), F_GETFD) == -1 && errno == EBADF)
            ++free;
    }
    return free;
}
