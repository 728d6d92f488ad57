// SPDX-License-Identifier: GPL-3.0-or-later
#include "LineRatePeer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {
// Paces both directions of a pseudo-terminal from one clock. The thread wakes every STEP, works
// out how many bytes the rate has allowed since the start, and lets readDue() and sendDue() catch
// up to that total. The master does not block, so neither direction can hold up the other. The
// owner ends the thread through m_stop, and m_done tells whether all expected bytes came.
constexpr auto STEP = std::chrono::milliseconds(2);
constexpr std::size_t CHUNK = 4096;
} // namespace

LineRatePeer::LineRatePeer(double bytesPerSecond, std::size_t expected)
    : m_rate(bytesPerSecond), m_expected(expected)
{
    char name[128] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    m_slavePath = name;
    // Raw until the program applies its own settings: no echo of the peer's bytes.
    termios tio;
    if (::tcgetattr(m_slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slave, TCSANOW, &tio);
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

LineRatePeer::~LineRatePeer()
{
    // The thread must end before the descriptors it uses are closed, and a std::thread that is
    // still joinable when destroyed ends the process.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
}

void LineRatePeer::start()
{
    m_thread = std::thread([this] { run(); });
}

bool LineRatePeer::join(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(STEP);
    // Also ends a thread that ran out of time. m_done is read after the join, so a last byte that
    // arrives at the deadline still counts.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    return m_done;
}

int LineRatePeer::waitingForProgram() const
{
    int waiting = 0;
    return ::ioctl(m_slave, FIONREAD, &waiting) == 0 ? waiting : -1;
}

void LineRatePeer::run()
{
    const auto begin = std::chrono::steady_clock::now();
    auto next = begin;
    while (!m_stop && m_received.size() < m_expected) {
        next += STEP;
        std::this_thread::sleep_until(next);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
        // Taken from the total time, not added up per step, so rounding and late wake-ups do not
        // pile up. At 11520 bytes a second, 2 ms allow 23 bytes and 10 ms allow 115.
        const auto due = std::size_t(elapsed.count() * m_rate);
        readDue(due);
        sendDue(due);
    }
    m_done = m_received.size() >= m_expected;
}

// Reads what has come, but no more than the line rate has let through so far.
void LineRatePeer::readDue(std::size_t due)
{
    char buffer[CHUNK];
    while (m_received.size() < std::min(due, m_expected)) {
        const std::size_t want = std::min(due, m_expected) - m_received.size();
        const ssize_t got = ::read(m_master, buffer, std::min(want, CHUNK));
        // Nothing is waiting at the moment; the next step asks again, for the larger amount then
        // due.
        if (got <= 0)
            return;
        m_received.append(buffer, std::size_t(got));
    }
}

void LineRatePeer::sendDue(std::size_t due)
{
    // Sent and unsent together are all that was taken from the pattern, so no byte is generated
    // twice. With 115 due, 80 sent and 12 unsent, 23 more are taken.
    if (m_sent.size() + m_unsent.size() < due)
        m_pattern.take(m_unsent, due - m_sent.size() - m_unsent.size());
    while (!m_unsent.empty()) {
        const ssize_t count = ::write(m_master, m_unsent.data(), m_unsent.size());
        if (count <= 0)
            return; // the program's input queue is full: the rest waits for the next step
        m_sent.append(m_unsent, 0, std::size_t(count));
        m_unsent.erase(0, std::size_t(count));
    }
}
