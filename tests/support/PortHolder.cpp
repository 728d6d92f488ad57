// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/PortHolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Forks a child that holds the device, with two pipes between them. The child sends y or n through
// held, and the constructor waits for that byte, so holds() is settled when it returns. The child
// then blocks on the other pipe until release() closes its write end and reaps the child.
PortHolder::PortHolder(const QByteArray& path, Hold hold)
{
    // Close-on-exec, so that no program the test starts keeps the holder waiting.
    int held[2];
    int release[2];
    if (::pipe2(held, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0)
        return;
    m_child = ::fork();
    if (m_child == 0) {
        // Only async-signal-safe calls in the child of a Qt process.
        ::close(release[1]);
        const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        const bool ok = fd >= 0 && (hold == Hold::Flock ? ::flock(fd, LOCK_EX | LOCK_NB)
                                                        : ::ioctl(fd, TIOCEXCL)) == 0;
        const char result = ok ? 'y' : 'n';
        (void)!::write(held[1], &result, 1);
        // Ends at end of file, which comes only because the child closed its own copy of the write
        // end above.
        char done;
        (void)!::read(release[0], &done, 1);
        if (hold == Hold::ExclusiveMode)
            ::ioctl(fd, TIOCNXCL);
        ::_exit(0);
    }
    ::close(held[1]);
    ::close(release[0]);
    m_release = release[1];
    char result = 0;
    m_holds = m_child > 0 && ::read(held[0], &result, 1) == 1 && result == 'y';
    ::close(held[0]);
}

void PortHolder::release()
{
    if (m_release >= 0)
        ::close(m_release);
    m_release = -1;
    if (m_child > 0)
        ::waitpid(m_child, nullptr, 0);
    // Reset like m_release, so that the destructor can call release() again after a test did.
    m_child = -1;
}
