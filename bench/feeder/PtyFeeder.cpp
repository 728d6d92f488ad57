// SPDX-License-Identifier: GPL-3.0-or-later

#include "PtyFeeder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {
// Plays a serial device on a pseudo-terminal: the program under test opens the slave through a
// symbolic link while the pattern is written to the master at a set rate, with timed events on
// standard output. open must succeed first, since the waits, feed, drain and hold use its
// descriptors. feed records when the last byte was accepted, and drain measures its lag and
// timeout from there. Their loops end early once stopped() is true, and they keep reading away
// what the program sends back.
constexpr long SLOT_NS = 2000000; // a write every 2 ms: about 23 bytes a time at line rate
constexpr double QUIET_SECONDS = 0.001;

void emitLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

void emitLine(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::putchar('\n');
    // Flushed line by line, so that a script reading through a pipe sees an event when it happens.
    std::fflush(stdout);
}

std::string Failure(const std::string& what)
{
    // Taken before the strings are joined, as an allocation may change errno.
    const std::string reason = std::strerror(errno);
    return what + ": " + reason;
}

// Raw 8N1 without flow control, but at 9600 baud: the program under test sets 115200, which
// tells the feeder that its open (and the purge that comes before the settings) is done.
bool makeRaw(int fd)
{
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0)
        return false;
    ::cfmakeraw(&settings);
    // CLOCAL ignores the modem lines, so an open does not wait for a carrier; CREAD enables
    // receiving.
    settings.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&settings, B9600);
    ::cfsetospeed(&settings, B9600);
    return ::tcsetattr(fd, TCSANOW, &settings) == 0;
}

void sleepSeconds(double seconds)
{
    timespec pause{};
    pause.tv_sec = time_t(seconds);
    pause.tv_nsec = long((seconds - double(pause.tv_sec)) * 1e9);
    ::nanosleep(&pause, nullptr);
}

// Moves wake on by one slot. It is an absolute time, so the work done within a slot does not add
// to the period.
void advanceTo(timespec& wake, double now)
{
    wake.tv_nsec += SLOT_NS;
    if (wake.tv_nsec >= 1000000000L) {
        wake.tv_nsec -= 1000000000L;
        ++wake.tv_sec;
    }
    // Overslept: catch up from now rather than firing a burst of short slots.
    if (double(wake.tv_sec) + double(wake.tv_nsec) * 1e-9 < now) {
        wake.tv_sec = time_t(now);
        wake.tv_nsec = long((now - double(wake.tv_sec)) * 1e9);
    }
}
} // namespace

PtyFeeder::PtyFeeder(const FeederOptions& options, const volatile std::sig_atomic_t* stop)
    : m_options(options), m_stop(stop), m_pattern(options.kind)
{
}

PtyFeeder::~PtyFeeder()
{
    // The link goes only if it still names this slave; another feeder may have replaced it since.
    // readlink adds no terminator, hence the explicit length.
    char target[4096];
    const ssize_t n = ::readlink(m_options.linkPath.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, size_t(n)) == m_slavePath)
        ::unlink(m_options.linkPath.c_str());
    if (m_copy)
        std::fclose(m_copy);
    for (int fd : {m_slave, m_master})
        if (fd >= 0)
            ::close(fd);
}

double PtyFeeder::secondsNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

bool PtyFeeder::open(std::string& error)
{
    if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0) {
        error = Failure("cannot create a pseudo-terminal");
        return false;
    }
    m_slavePath = ::ttyname(m_slave);
    // The slave stays open here until destruction: its settings and queue can be read, and the
    // master sees no hangup when the program closes its own descriptor.
    if (!makeRaw(m_slave)) {
        error = Failure("cannot set up " + m_slavePath);
        return false;
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    if (!m_options.copyPath.empty() && !(m_copy = std::fopen(m_options.copyPath.c_str(), "wb"))) {
        error = Failure("cannot write " + m_options.copyPath);
        return false;
    }
    // The link comes after the setup, so a program that follows it finds the device already raw.
    if (!makeLink(error))
        return false;
    emitLine("device %s", m_slavePath.c_str());
    return true;
}

bool PtyFeeder::makeLink(std::string& error)
{
    const char* link = m_options.linkPath.c_str();
    struct stat info
    {
    };
    // lstat looks at the link itself, so a dangling one from an earlier run is found and removed
    // too; symlink fails on a name that exists.
    if (::lstat(link, &info) == 0) {
        if (!S_ISLNK(info.st_mode)) {
            error = m_options.linkPath + " exists and is not a symbolic link";
            return false;
        }
        ::unlink(link);
    }
    if (::symlink(m_slavePath.c_str(), link) != 0) {
        error = Failure("cannot link " + m_options.linkPath);
        return false;
    }
    return true;
}

bool PtyFeeder::waitForOpen(double timeoutSeconds)
{
    const double deadline = secondsNow() + timeoutSeconds;
    while (!stopped() && secondsNow() < deadline) {
        termios settings{};
        // Terminal settings belong to the device, not the descriptor, so the program's change
        // shows here. The 9600 from makeRaw keeps this from matching at once.
        if (::tcgetattr(m_slave, &settings) == 0 && ::cfgetospeed(&settings) == B115200) {
            emitLine("open %.6f", secondsNow());
            return true;
        }
        discardInput();
        sleepSeconds(0.001);
    }
    return false;
}

bool PtyFeeder::waitForStdinLine()
{
    while (!stopped()) {
        // The 50 ms timeout lets the loop notice a stop and discard input while no line comes.
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, 50) > 0) {
            // One byte at a time, so that nothing after the line break is taken from hold, which
            // reads the same input later.
            char c = 0;
            const ssize_t n = ::read(STDIN_FILENO, &c, 1);
            if (n <= 0)
                return false;
            if (c == '\n')
                return true;
        }
        discardInput();
    }
    return false;
}

void PtyFeeder::feed()
{
    const long long total = m_options.totalBytes();
    const double start = secondsNow();
    emitLine("start %.6f", start);
    double nextSample = start + m_options.sampleEvery;
    timespec wake{};
    ::clock_gettime(CLOCK_MONOTONIC, &wake);
    m_lastByteTime = start;
    while (m_sent < total && !stopped()) {
        // What is due comes from the whole elapsed time, so fractions are not lost: at 11520 bytes
        // per second 2 ms give 23 bytes, and 54 ms give 622, not 27 times 23 = 621. Bytes held up
        // by a stall fall due again the same way.
        const double now = secondsNow();
        const long long due =
            std::min(total, static_cast<long long>(m_options.rate * (now - start)));
        if (due > m_sent && writeSome(due - m_sent) > 0)
            m_lastByteTime = secondsNow();
        noteQueue();
        discardInput();
        // An interval of 0 turns the samples off. Adding the interval, rather than starting from
        // now, keeps them on a fixed grid.
        if (m_options.sampleEvery > 0 && now >= nextSample) {
            emitLine("sample %.6f %lld %d", now, m_sent, inputQueue());
            nextSample += m_options.sampleEvery;
        }
        if (m_sent < total) {
            advanceTo(wake, secondsNow());
            ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
        }
    }
    // Flushed before the "last" line, so that whoever waits for that line finds the copied bytes
    // in the file.
    if (m_copy)
        std::fflush(m_copy);
    emitLine("last %.6f %lld %lld %d", m_lastByteTime, m_sent, m_stalls, m_maxQueue);
}

long long PtyFeeder::writeSome(long long count)
{
    // m_unsent holds bytes already generated but not yet accepted. With 23 left over and 46 due,
    // only 23 more are taken, so a short write neither skips nor repeats any of the pattern.
    if (m_unsent.size() < size_t(count))
        m_pattern.take(m_unsent, size_t(count) - m_unsent.size());
    const ssize_t n = ::write(m_master, m_unsent.data(), size_t(count));
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            ++m_stalls; // the device's buffers are full: the program is far behind
        return 0;
    }
    // Only the n accepted bytes are copied; the rest follow when a later write takes them.
    if (m_copy)
        std::fwrite(m_unsent.data(), 1, size_t(n), m_copy);
    m_unsent.erase(0, size_t(n));
    m_sent += n;
    return n;
}

int PtyFeeder::inputQueue() const
{
    int waiting = 0;
    // -1 cannot pass for an empty queue: drain treats it as not yet drained.
    if (::ioctl(m_slave, FIONREAD, &waiting) != 0)
        return -1;
    return waiting;
}

void PtyFeeder::noteQueue()
{
    m_maxQueue = std::max(m_maxQueue, inputQueue());
}

void PtyFeeder::discardInput()
{
    // Whatever the program sends would otherwise fill the master's queue.
    char buffer[4096];
    // Ends because the master is non-blocking: read fails once nothing is left, where a blocking
    // one would wait.
    while (::read(m_master, buffer, sizeof buffer) > 0) {
    }
}

bool PtyFeeder::drain()
{
    // Counted from the last byte sent, not from this call.
    const double deadline = m_lastByteTime + m_options.drainTimeout;
    double quietSince = -1;
    while (!stopped()) {
        const int waiting = inputQueue();
        const double now = secondsNow();
        m_maxQueue = std::max(m_maxQueue, waiting);
        // One empty reading proves little, as the kernel may still be passing bytes to the slave.
        // Anything but 0 restarts the quiet period.
        if (waiting != 0) {
            quietSince = -1;
        } else if (quietSince < 0) {
            quietSince = now;
        } else if (now - quietSince >= QUIET_SECONDS) {
            // The time reported is when the queue was first seen empty, so the quiet period is not
            // part of the lag: last byte at 5.000, empty at 5.010, confirmed at 5.011 gives 0.010.
            emitLine("drained %.6f %.6f", quietSince, std::max(0.0, quietSince - m_lastByteTime));
            return true;
        }
        if (now > deadline) {
            emitLine("drain-timeout %.6f %d", now, waiting);
            return false;
        }
        discardInput();
        sleepSeconds(0.0002);
    }
    return false;
}

void PtyFeeder::hold()
{
    while (!stopped()) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, 100) > 0) {
            char buffer[256];
            // What is typed is thrown away; only the end of input or a read error ends the hold.
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                return;
        }
        discardInput();
    }
}
