// SPDX-License-Identifier: GPL-3.0-or-later

#include "ReplyQueue.h"

#include <climits>

// Keeps replies sorted by due time, so the first entry alone decides how long poll() may sleep,
// and the replies due at a given moment are a run at the front of the map.
void ReplyQueue::add(Clock::time_point due, std::string text)
{
    // multimap inserts an equal key after the ones already there, which keeps the order.
    m_replies.emplace(due, std::move(text));
}

int ReplyQueue::timeoutMs(Clock::time_point now) const
{
    if (m_replies.empty())
        return -1;
    // With 2.3 ms left this gives 3.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_replies.begin()->first - now);
    if (wait.count() <= 0)
        return 0;
    return wait.count() > INT_MAX ? INT_MAX : int(wait.count());
}

std::vector<std::string> ReplyQueue::takeDue(Clock::time_point now)
{
    std::vector<std::string> due;
    // The first entry later than now, so a reply due exactly now is taken too.
    auto end = m_replies.upper_bound(now);
    for (auto it = m_replies.begin(); it != end; ++it)
        due.push_back(std::move(it->second));
    m_replies.erase(m_replies.begin(), end);
    return due;
}
