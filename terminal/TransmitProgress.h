// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

// A device that takes no byte of a line for this long fails the send.
constexpr int TX_STALL_TIMEOUT_MS = 2000;

// Whether a line on its way out still moves: the port takes more of it, or its output queue
// shrinks. Timed on the monotonic clock, so that a late tick does not stretch or shorten it.
class TransmitProgress
{
public:
    // Milliseconds from any fixed point, never going back.
    using Clock = std::int64_t (*)();

    // A line was handed to the port: the time runs from now.
    void start();
    // What the port did since the last look: the bytes it took, and its output queue now.
    void note(long taken, long queued);
    // True once nothing moved for more than TX_STALL_TIMEOUT_MS.
    bool hasStalled() const;
    // The reason that the log's failure line gives for a stalled send.
    static std::string stallReason();

    // Replaces the monotonic clock, so that a test lets the stall time pass at once; nullptr
    // puts the system's clock back.
    static void setClock(Clock clock);

private:
    static std::int64_t now();

    std::int64_t m_lastProgress = 0;
    bool m_started = false;
    long m_queued = -1;
};
