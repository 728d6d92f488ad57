// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/PtyPair.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Opens a pseudo-terminal pair, carries bytes through its master side and keeps the slave open for
// looking at its input queue and settings. The constructor ends with two valid descriptors or with
// both at -1, so isOpen() is to be checked before the pair is used. The read and queue waits run
// against a deadline, while a write goes on until all bytes are taken or an error comes.
termios startSettings()
{
    termios tio = {};
    cfmakeraw(&tio);
    tio.c_cflag |= CRTSCTS | CREAD;
    tio.c_cflag &= ~CLOCAL;
    tio.c_iflag |= IXON | IXOFF | ICRNL;
    tio.c_oflag |= OPOST | ONLCR;
    // With line editing off, a read on the slave returns as soon as a byte is there, or empty
    // after 5 tenths of a second.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 5;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    return tio;
}

} // namespace

PtyPair::PtyPair(Start start)
{
    const termios unlike = startSettings();
    char name[256] = {};
    // A null pointer leaves the new terminal with the system's default settings, which Raw then
    // changes below.
    const termios* settings = start == Start::UnlikeZol ? &unlike : nullptr;
    if (::openpty(&m_master, &m_slave, name, settings, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    if (start == Start::Raw) {
        termios raw = {};
        ::tcgetattr(m_slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_slave, TCSANOW, &raw);
    }
    m_slavePath = name;
    // A program that a test starts gets neither side.
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
}

PtyPair::~PtyPair()
{
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
}

// A write may take only part of the bytes, so each round goes on from done. After false, some
// bytes may already have been sent.
bool PtyPair::writeToMaster(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(m_master, bytes.constData() + done, bytes.size() - done);
        if (count < 0 && errno != EINTR)
            return false;
        if (count > 0)
            done += count;
    }
    return true;
}

// Can return more than count bytes, since one read takes up to 4096, and fewer when the time runs
// out.
QByteArray PtyPair::readFromMaster(int count, int timeoutMs)
{
    QByteArray received;
    QDeadlineTimer deadline(timeoutMs);
    while (received.size() < count && !deadline.hasExpired()) {
        pollfd entry = {m_master, POLLIN, 0};
        if (::poll(&entry, 1, int(deadline.remainingTime())) <= 0 || !(entry.revents & POLLIN))
            continue;
        char buffer[4096];
        const ssize_t got = ::read(m_master, buffer, sizeof buffer);
        if (got > 0)
            received.append(buffer, got);
    }
    return received;
}

bool PtyPair::waitForSlaveInput(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // A failed count is -1, which is below any normal count, so the wait then runs to its
    // deadline.
    while (slaveInputWaiting() < count) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}

int PtyPair::slaveInputWaiting() const
{
    int waiting = 0;
    if (::ioctl(m_slave, FIONREAD, &waiting) != 0)
        return -1;
    return waiting;
}

void PtyPair::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    // The destructor calls this again after a test has: -1 keeps a reused descriptor number from
    // being closed.
    m_master = -1;
}

termios PtyPair::slaveSettings() const
{
    termios tio = {};
    ::tcgetattr(m_slave, &tio);
    return tio;
}
