// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/PosixComPlatform.h"

#include "serial/TermiosSettings.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int fdOf(HANDLE h)
{
    return static_cast<int>(h);
}

// The n of "COM<n>", or 0 when name is not of that form.
long portNumber(const std::string& name)
{
    const std::string prefix = "COM";
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 9 ||
        name.compare(0, prefix.size(), prefix) != 0 || name[prefix.size()] == '0') {
        return 0;
    }
    long number = 0;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

// The descriptors of the ports open now, for clearExclusiveModes; -1 in a free entry. Atomic
// and lock-free, so that a signal handler may read them while the program opens or closes a
// port.
std::atomic<int> g_openDevices[4] = {-1, -1, -1, -1};
static_assert(std::atomic<int>::is_always_lock_free);
// How many clears have begun: an open that sees it change while it set the exclusive mode
// clears the mode again, since the clear may have come just before the mode was set.
std::atomic<unsigned> g_clearsBegun{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

void rememberOpen(int fd)
{
    for (std::atomic<int>& entry : g_openDevices) {
        int expected = -1;
        if (entry.compare_exchange_strong(expected, fd))
            return;
    }
}

void forgetOpen(int fd)
{
    for (std::atomic<int>& entry : g_openDevices) {
        int expected = fd;
        entry.compare_exchange_strong(expected, -1);
    }
}

bool isModemLineQuirk(int code)
{
    // A pseudo-terminal has no modem lines: the TIOCM* requests fail there.
    return code == ENOTTY || code == EINVAL;
}

// The devices named for this run, by port name.
std::map<std::string, std::string>& namedDevices()
{
    static std::map<std::string, std::string> devices;
    return devices;
}

bool processIsInGroup(gid_t gid)
{
    if (::getegid() == gid)
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int listed = ::getgroups(count, groups.data());
    for (int i = 0; i < listed; ++i) {
        if (groups[static_cast<std::size_t>(i)] == gid)
            return true;
    }
    return false;
}

std::string groupName(gid_t gid)
{
    std::vector<char> buffer(16384);
    group entry;
    group* found = nullptr;
    int error;
    while ((error = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    return error == 0 && found && found->gr_name ? std::string(found->gr_name) : std::string();
}

// How to get the right to a node that refused this process: membership of its group, when that
// group may read and write it and the process is not in it already (the membership counts from
// the next login). Empty when joining the group would not help or it has no name.
std::string joinGroupStep(const std::string& path)
{
    struct stat node;
    if (::stat(path.c_str(), &node) != 0)
        return std::string();
    const mode_t groupReadWrite = S_IRGRP | S_IWGRP;
    if ((node.st_mode & groupReadWrite) != groupReadWrite || processIsInGroup(node.st_gid))
        return std::string();
    const std::string group = groupName(node.st_gid);
    if (group.empty())
        return std::string();
    return "join the device's group " + group + ": sudo adduser $USER " + group +
           ", then log in again";
}

// What the user can do about a port that failed to open with code; empty when nothing is known.
std::string nextStepAfterFailedOpen(const std::string& name, const std::string& path, int code)
{
    switch (code) {
    case ENOENT:
    case ENOTDIR:
        return "plug it in, or name another device with " +
               std::string(name == "COM1" ? "--port or " : "") + "ZOL_" + name;
    case EACCES:
        return joinGroupStep(path);
    case EBUSY:
        return "close that program, and zol takes the port when it is free";
    default:
        return std::string();
    }
}

} // namespace

const char* PosixComPlatform::inUseText()
{
    return "Port is in use by another program";
}

void PosixComPlatform::setPortDevice(const std::string& name, const std::string& path)
{
    if (path.empty())
        namedDevices().erase(name);
    else
        namedDevices()[name] = path;
}

void PosixComPlatform::clearExclusiveModes()
{
    const int savedErrno = errno;
    // Counted before the table is read: an open that finds the count unchanged after setting
    // the mode had its descriptor in the table before this read it.
    g_clearsBegun.fetch_add(1);
    for (const std::atomic<int>& entry : g_openDevices) {
        const int fd = entry.load();
        if (fd >= 0)
            ::ioctl(fd, TIOCNXCL);
    }
    errno = savedErrno;
}

std::string PosixComPlatform::devicePath(const std::string& name) const
{
    const long number = portNumber(name);
    if (number == 0)
        return std::string();
    const auto named = namedDevices().find(name);
    if (named != namedDevices().end())
        return named->second;
    const char* mapped = std::getenv(("ZOL_" + name).c_str());
    if (mapped && *mapped)
        return mapped;
    return "/dev/ttyS" + std::to_string(number - 1);
}

HANDLE PosixComPlatform::CreateFile(const std::string& name)
{
    const std::string path = devicePath(name);
    if (path.empty()) {
        fail(ENOENT);
        return INVALID_HANDLE_VALUE;
    }
    const int fd = openDevice(name, path);
    return fd < 0 ? INVALID_HANDLE_VALUE : HANDLE(fd);
}

// O_NONBLOCK keeps open() from waiting for a carrier, and later writes from waiting for room.
int PosixComPlatform::openDevice(const std::string& name, const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // TIOCEXCL set by another program makes open() fail with EBUSY.
        if (errno == EBUSY)
            fail(EBUSY, inUseText());
        else if (errno == EISDIR)
            fail(EISDIR, "a folder is not a serial port");
        else
            fail();
        addNextStep(name, path);
        return -1;
    }
    if (!refuseNonSerial(fd) || !lockDevice(fd) || !takeExclusiveMode(fd)) {
        ::close(fd);
        addNextStep(name, path);
        return -1;
    }
    if (!ignoreCarrier(fd)) {
        // The exclusive mode is ours now; a pseudo-terminal would keep it after the close.
        forgetOpen(fd);
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return -1;
    }
    return fd;
}

// What the user can do about the open that failed, after its reason.
void PosixComPlatform::addNextStep(const std::string& name, const std::string& path)
{
    const std::string step = nextStepAfterFailedOpen(name, path, m_errorCode);
    if (!step.empty())
        m_errorText += "; " + step;
}

// Only a pseudo-terminal's master side answers TIOCGPTN: opened through the multiplexer, it is
// a new terminal whose other side nobody holds, and what zol sent would only echo back.
bool PosixComPlatform::refuseNonSerial(int fd)
{
    unsigned int number = 0;
    if (::ioctl(fd, TIOCGPTN, &number) == 0)
        return fail(ENOTTY, "the pseudo-terminal multiplexer is not a serial port");
    return true;
}

bool PosixComPlatform::ignoreCarrier(int fd)
{
    termios tio;
    if (!readSettings(fd, tio))
        return false;
    tio.c_cflag |= CLOCAL;
    return writeSettings(fd, tio);
}

// TIOCEXCL keeps out everyone but root: a program that holds the port so (many do) would share
// its data with zol run as root. A port in exclusive mode is in use, whoever may open it.
bool PosixComPlatform::lockDevice(int fd)
{
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) != 0)
        return fail();
    if (exclusive)
        return fail(EBUSY, inUseText());
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? fail(EBUSY, inUseText()) : fail();
    return true;
}

// The descriptor goes into the table before the mode is set, so that a clear from a signal
// handler finds it from then on: a SIGKILL after that signal must not leave the port in
// exclusive mode. A clear that came while the mode was being set may have found nothing to
// clear yet; the count tells of it, and the mode goes again.
bool PosixComPlatform::takeExclusiveMode(int fd)
{
    const unsigned clearsBefore = g_clearsBegun.load();
    rememberOpen(fd);
    if (::ioctl(fd, TIOCEXCL) != 0) {
        fail();
        forgetOpen(fd);
        return false;
    }
    if (g_clearsBegun.load() != clearsBefore)
        ::ioctl(fd, TIOCNXCL);
    return true;
}

bool PosixComPlatform::readSettings(int fd, termios& tio)
{
    return ::tcgetattr(fd, &tio) == 0 || fail();
}

bool PosixComPlatform::writeSettings(int fd, const termios& tio)
{
    return ::tcsetattr(fd, TCSANOW, &tio) == 0 || fail();
}

bool PosixComPlatform::changeModemBits(int fd, unsigned long request, int bits)
{
    return ::ioctl(fd, request, &bits) == 0 || fail();
}

bool PosixComPlatform::SetupComm(HANDLE h, std::uint32_t, std::uint32_t)
{
    // The tty's queues belong to the kernel and have a fixed size; only the handle is checked.
    return ::fcntl(fdOf(h), F_GETFD) >= 0 || fail();
}

bool PosixComPlatform::PurgeComm(HANDLE h, unsigned flags)
{
    const bool input = flags & (PURGE_RXABORT | PURGE_RXCLEAR);
    const bool output = flags & (PURGE_TXABORT | PURGE_TXCLEAR);
    if (!input && !output)
        return true;
    const int queue = input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH);
    return ::tcflush(fdOf(h), queue) == 0 || fail();
}

bool PosixComPlatform::GetCommState(HANDLE h, DCB& dcb)
{
    termios tio;
    if (!readSettings(fdOf(h), tio))
        return false;
    m_settings[fdOf(h)] = tio;
    termiosToDcb(tio, dcb);
    return true;
}

bool PosixComPlatform::SetCommState(HANDLE h, const DCB& dcb)
{
    const int fd = fdOf(h);
    auto known = m_settings.find(fd);
    termios tio;
    if (known != m_settings.end())
        tio = known->second;
    else if (!readSettings(fd, tio))
        return false;
    if (!dcbToTermios(dcb, tio))
        return fail(EINVAL);
    termios applied;
    if (!writeSettings(fd, tio) || !readSettings(fd, applied))
        return false;
    if (!termiosLineSettingsMatch(tio, applied))
        return fail(EINVAL);
    m_settings[fd] = applied;
    return raiseLines(fd, dcb);
}

bool PosixComPlatform::raiseLines(int fd, const DCB& dcb)
{
    int bits = 0;
    if (dcb.fDtrControl == DTR_CONTROL_ENABLE)
        bits |= TIOCM_DTR;
    if (dcb.fRtsControl == RTS_CONTROL_ENABLE)
        bits |= TIOCM_RTS;
    if (bits == 0 || changeModemBits(fd, TIOCMBIS, bits))
        return true;
    return isModemLineQuirk(m_errorCode);
}

bool PosixComPlatform::EscapeCommFunction(HANDLE h, unsigned function)
{
    switch (function) {
    case SETDTR:
        return changeModemBits(fdOf(h), TIOCMBIS, TIOCM_DTR);
    case CLRDTR:
        return changeModemBits(fdOf(h), TIOCMBIC, TIOCM_DTR);
    case SETRTS:
        return changeModemBits(fdOf(h), TIOCMBIS, TIOCM_RTS);
    case CLRRTS:
        return changeModemBits(fdOf(h), TIOCMBIC, TIOCM_RTS);
    default:
        return fail(EINVAL);
    }
}

bool PosixComPlatform::GetCommModemStatus(HANDLE h, std::uint32_t& status)
{
    int bits = 0;
    if (::ioctl(fdOf(h), TIOCMGET, &bits) != 0)
        return fail();
    status = (bits & TIOCM_CTS) ? MS_CTS_ON : 0;
    return true;
}

// A hung-up tty reports POLLHUP (and reads return 0 or EIO for ever): say EIO so the driver
// knows the device is gone.
bool PosixComPlatform::ClearCommError(HANDLE h, std::uint32_t& errors, COMSTAT& stat)
{
    const int fd = fdOf(h);
    pollfd entry = {fd, POLLIN, 0};
    if (::poll(&entry, 1, 0) < 0)
        return fail();
    if (entry.revents & (POLLHUP | POLLERR | POLLNVAL))
        return fail(EIO);
    int waiting = 0;
    int pending = 0;
    if (::ioctl(fd, FIONREAD, &waiting) != 0 || ::ioctl(fd, TIOCOUTQ, &pending) != 0)
        return fail();
    errors = 0;
    stat.cbInQue = static_cast<std::uint32_t>(waiting);
    stat.cbOutQue = static_cast<std::uint32_t>(pending);
    return true;
}

bool PosixComPlatform::ReadFile(HANDLE h, void* buffer, std::uint32_t length, std::uint32_t& read)
{
    read = 0;
    ssize_t count;
    do {
        count = ::read(fdOf(h), buffer, length);
    } while (count < 0 && errno == EINTR);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return true; // taken by now after all: nothing to read
    if (count < 0)
        return fail();
    read = static_cast<std::uint32_t>(count);
    return true;
}

bool PosixComPlatform::WriteFile(HANDLE h, const void* data, std::uint32_t length,
                                 std::uint32_t& written)
{
    const char* bytes = static_cast<const char*>(data);
    written = 0;
    // One write() even for no bytes, so that a dead descriptor is still reported.
    for (;;) {
        const ssize_t count = ::write(fdOf(h), bytes + written, length - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true; // the output queue is full: the rest waits for the caller's next try
        if (count < 0)
            return fail();
        if (count == 0 && length > written)
            return fail(EIO);
        written += static_cast<std::uint32_t>(count);
        if (written >= length)
            return true;
    }
}

bool PosixComPlatform::queuedOutput(HANDLE h, std::uint32_t& bytes)
{
    int pending = 0;
    if (::ioctl(fdOf(h), TIOCOUTQ, &pending) != 0)
        return fail();
    bytes = static_cast<std::uint32_t>(pending < 0 ? 0 : pending);
    return true;
}

bool PosixComPlatform::CloseHandle(HANDLE h)
{
    m_settings.erase(fdOf(h));
    forgetOpen(fdOf(h));
    // A pseudo-terminal keeps its exclusive mode after the last close of its device side, until
    // the other side closes: without this, no one but root could open it again.
    ::ioctl(fdOf(h), TIOCNXCL);
    // After close() fails with EINTR the descriptor is gone all the same on Linux.
    return ::close(fdOf(h)) == 0 || errno == EINTR || fail();
}

bool PosixComPlatform::fail()
{
    return fail(errno);
}

bool PosixComPlatform::fail(int code)
{
    return fail(code, nullptr);
}

bool PosixComPlatform::fail(int code, const char* text)
{
    m_errorCode = code;
    m_errorText = text ? text : std::strerror(code);
    return false;
}
