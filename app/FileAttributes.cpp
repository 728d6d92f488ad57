// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/FileAttributes.h"

#include "app/FdGuard.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <sys/acl.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens the old file for its attributes alone.
int openOldFile(const QByteArray& path)
{
    const int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    const int fd = ::open(path.constData(), O_RDONLY | flags);
    // A file that the user may write but not read: its access list and the names of its
    // attributes need no read permission (the values of user.* ones do).
    if (fd < 0 && errno == EACCES)
        return ::open(path.constData(), O_WRONLY | flags);
    return fd;
}

bool isSameFile(int fd, const struct stat& old)
{
    struct stat now
    {
    };
    if (::fstat(fd, &now) != 0)
        return false;
    if (now.st_dev == old.st_dev && now.st_ino == old.st_ino)
        return true;
    errno = ESTALE; // replaced since the save looked at it
    return false;
}

bool copyAccessList(int from, int to)
{
    acl_t list = acl_get_fd(from);
    if (!list)
        return errno == ENOTSUP; // a file system without access lists: there is none to copy
    // Set even where it only repeats the mode: the new file may have inherited the folder's
    // default access list, which the old one did not have.
    const int set = acl_set_fd(to, list);
    const int error = errno;
    acl_free(list);
    errno = error;
    return set == 0;
}

} // namespace

bool FileAttributes::copy(const QByteArray& path, const struct stat& old, int to)
{
    const FdGuard from(openOldFile(path));
    if (from.get() < 0 || !isSameFile(from.get(), old))
        return false;
    // attr_copy_fd leaves out what /etc/xattr.conf names: the access list, copied here, and
    // those that only the kernel writes.
    return copyAccessList(from.get(), to) &&
           attr_copy_fd(path.constData(), from.get(), nullptr, to, nullptr, nullptr) == 0;
}
