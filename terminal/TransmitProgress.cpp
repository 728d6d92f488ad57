// SPDX-License-Identifier: GPL-3.0-or-later
#include "terminal/TransmitProgress.h"

// Each sign of progress restarts one timer, which is invalid before start(), so no stall is
// reported until then.
void TransmitProgress::start()
{
    m_sinceProgress.start();
    m_queued = -1;
}

void TransmitProgress::note(long taken, long queued)
{
    // With -1 there is no earlier queue to compare; 50 after 80 counts as progress.
    if (taken > 0 || (m_queued >= 0 && queued < m_queued))
        m_sinceProgress.start();
    m_queued = queued;
}

bool TransmitProgress::hasStalled() const
{
    return m_sinceProgress.isValid() && m_sinceProgress.hasExpired(TX_STALL_TIMEOUT_MS);
}

std::string TransmitProgress::stallReason()
{
    return "the device took no data for " + std::to_string(TX_STALL_TIMEOUT_MS / 1000) + " s";
}
