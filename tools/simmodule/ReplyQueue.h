// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

// Replies waiting for their time, so that a slow answer (discovery, bonding) never holds up
// reading and answering the next command.
class ReplyQueue
{
public:
    using Clock = std::chrono::steady_clock;

    void add(Clock::time_point due, std::string text);

    // Milliseconds until the first reply is due, rounded up so that poll() does not wake just
    // before it; 0 if one is due already, -1 (poll's "no timeout") if none is waiting.
    int timeoutMs(Clock::time_point now) const;

    // Removes and returns the replies due by now, in due order; equal times keep their order.
    std::vector<std::string> takeDue(Clock::time_point now);

private:
    std::multimap<Clock::time_point, std::string> m_replies;
};
