// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <unistd.h>

// Owns a file descriptor, closed on every way out of the scope that holds it; a negative one
// (a failed open) is none.
class FdGuard
{
public:
    explicit FdGuard(int fd) : m_fd(fd) {}
    ~FdGuard()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};
