// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "feeder/Pattern.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

// A serial device at line rate on a pseudo-terminal: from start() on, a thread of its own reads
// what the program sends no faster than the rate, and sends the program a stream of its own at
// the same rate (full duplex, as a module that talks while it is sent to), until it has read
// expected bytes. The program opens slavePath(); the peer keeps a slave descriptor of its own to
// see how many of its bytes still wait in the program's input queue.
class LineRatePeer
{
public:
    LineRatePeer(double bytesPerSecond, std::size_t expected);
    ~LineRatePeer();
    LineRatePeer(const LineRatePeer&) = delete;
    LineRatePeer& operator=(const LineRatePeer&) = delete;

    bool isOpen() const { return m_master >= 0 && m_slave >= 0; }
    const std::string& slavePath() const { return m_slavePath; }
    void start();
    // True once the peer has read expected bytes (it then stops sending as well).
    bool isDone() const { return m_done; }
    // Waits for the thread to end (at most timeoutMs); the results below are then stable.
    bool join(int timeoutMs);
    // Bytes that wait in the program's input queue.
    int waitingForProgram() const;
    const std::string& received() const { return m_received; }
    const std::string& sent() const { return m_sent; }

private:
    void run();
    void readDue(std::size_t due);
    void sendDue(std::size_t due);

    double m_rate;
    std::size_t m_expected;
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
    Pattern m_pattern{Pattern::Kind::NoBreak};
    std::string m_received;
    std::string m_sent;
    std::string m_unsent;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
