// SPDX-License-Identifier: GPL-3.0-or-later

#include "PseudoTerminal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Reads errno before building any string, which could change it.
std::string failure(const char* what, const std::string& subject = {})
{
    const std::string reason = std::strerror(errno);
    return std::string(what) + (subject.empty() ? "" : " ") + subject + ": " + reason;
}

// Raw 8N1 at 115200 without flow control, so that zol sees the bytes exactly as sent, and
// what zol sends reaches the master unchanged (no echo, no CR to LF, no signals on ^C).
void makeRaw(termios& settings)
{
    settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
    settings.c_iflag &= ~(IXON | IXOFF);
    settings.c_oflag &= ~OPOST;
    settings.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
#ifdef CRTSCTS
    settings.c_cflag &= ~CRTSCTS;
#endif
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, B115200);
    cfsetospeed(&settings, B115200);
}

bool setRaw(int fd)
{
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        return false;
    makeRaw(settings);
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

bool setFlag(int fd, int getCommand, int setCommand, int flag)
{
    const int flags = fcntl(fd, getCommand);
    return flags >= 0 && fcntl(fd, setCommand, flags | flag) == 0;
}

} // namespace

PseudoTerminal::~PseudoTerminal()
{
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

bool PseudoTerminal::open(std::string& error)
{
    return openMaster(error) && openSlave(error);
}

bool PseudoTerminal::openMaster(std::string& error)
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0) {
        error = failure("cannot create a pseudo-terminal");
        return false;
    }
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        error = failure("cannot unlock the pseudo-terminal");
        return false;
    }
    // Non-blocking: a full slave input queue (nobody reading) must not stall the module.
    if (!setFlag(m_master, F_GETFL, F_SETFL, O_NONBLOCK) ||
        !setFlag(m_master, F_GETFD, F_SETFD, FD_CLOEXEC)) {
        error = failure("cannot configure the pseudo-terminal");
        return false;
    }
    const char* name = ptsname(m_master);
    if (!name) {
        error = failure("cannot name the pseudo-terminal");
        return false;
    }
    m_slavePath = name;
    return true;
}

bool PseudoTerminal::openSlave(std::string& error)
{
    m_slave = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) {
        error = failure("cannot open", m_slavePath);
        return false;
    }
    if (!setRaw(m_slave)) {
        error = failure("cannot set raw mode on", m_slavePath);
        return false;
    }
    return true;
}
