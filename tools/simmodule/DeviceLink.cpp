// SPDX-License-Identifier: GPL-3.0-or-later

#include "DeviceLink.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Publishes a device under a fixed symbolic link and takes it back later. create() checks what
// occupies the name, stores both paths and lets replaceLink() swap the link in; remove(), also run
// by the destructor, deletes it only if it still holds the stored target. An empty m_linkPath
// means there is nothing to remove.
std::string failure(const std::string& what)
{
    const std::string reason = std::strerror(errno);
    return what + ": " + reason;
}

} // namespace

DeviceLink::~DeviceLink()
{
    remove();
}

bool DeviceLink::create(const std::string& linkPath, const std::string& target, std::string& error)
{
    struct stat info
    {
    };
    // lstat looks at the link itself, so a dangling link still counts as replaceable.
    if (lstat(linkPath.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        error = "refusing to replace " + linkPath + ": it is not a symbolic link";
        return false;
    }
    m_linkPath = linkPath;
    m_target = target;
    if (replaceLink(error))
        return true;
    // Keeps a later remove() from touching a link this object did not make.
    m_linkPath.clear();
    return false;
}

// Made under a temporary name and renamed over the old link, so that a zol starting meanwhile
// never finds the name missing.
bool DeviceLink::replaceLink(std::string& error)
{
    const std::string temporary = m_linkPath + ".zol-simmodule-" + std::to_string(getpid());
    ::unlink(temporary.c_str());
    if (symlink(m_target.c_str(), temporary.c_str()) != 0) {
        error = failure("cannot create " + temporary);
        return false;
    }
    if (rename(temporary.c_str(), m_linkPath.c_str()) != 0) {
        // Build the message before the unlink, which may change errno.
        error = failure("cannot create " + m_linkPath);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool DeviceLink::pointsAtTarget() const
{
    char buffer[4096];
    const ssize_t length = readlink(m_linkPath.c_str(), buffer, sizeof buffer);
    // readlink adds no terminating null, so the length bounds the string.
    return length >= 0 && std::string(buffer, size_t(length)) == m_target;
}

void DeviceLink::remove()
{
    if (!m_linkPath.empty() && pointsAtTarget())
        ::unlink(m_linkPath.c_str());
    m_linkPath.clear();
}
