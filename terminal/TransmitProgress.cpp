// SPDX-License-Identifier: GPL-3.0-or-later
#include "terminal/TransmitProgress.h"

#include <chrono>

namespace {
std::int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TransmitProgress::Clock g_clock = steadyMs;
} // namespace

void TransmitProgress::setClock(Clock clock)
{
    g_clock = clock ? clock : steadyMs;
}

std::int64_t TransmitProgress::now()
{
    return g_clock();
}

void TransmitProgress::start()
{
    m_lastProgress = now();
    m_started = true;
    // Forgets the previous line's queue length, so that the first note() cannot take a drop from
    // it for progress.
    m_queued = -1;
}

void TransmitProgress::note(long taken, long queued)
{
    // A queue going from 300 to 200 restarts the time; one that holds or grows does not, unless
    // bytes were taken.
    if (taken > 0 || (m_queued >= 0 && queued < m_queued)) {
        m_lastProgress = now();
        m_started = true;
    }
    m_queued = queued;
}

bool TransmitProgress::hasStalled() const
{
    // Exactly 2000 ms without progress is still false; 2001 is a stall.
    return m_started && now() - m_lastProgress > TX_STALL_TIMEOUT_MS;
}

std::string TransmitProgress::stallReason()
{
    return "the device took no data for " + std::to_string(TX_STALL_TIMEOUT_MS / 1000) + " s";
}
