// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/TickTimer.h"

#include "terminal/ZolSteps.h"

#include <QObject>

// The receiver's timer ticks while awake; asleep, the socket notifier or a caller leads to wake(),
// whose 0 ms timer gives one immediate tick before onTick() restores the period.
TickTimer::TickTimer(QObject* receiver) : m_receiver(receiver)
{
    m_portReady.setEnabled(false);
    QObject::connect(&m_portReady, &QSocketNotifier::activated, receiver, [this] { wake(); });
}

void TickTimer::start()
{
    m_asleep = false;
    m_portReady.setEnabled(false);
    startTicking(TICK_PERIOD_MS);
}

void TickTimer::startTicking(int periodMs)
{
    m_woken = periodMs != TICK_PERIOD_MS;
    m_timer.start(periodMs, Qt::PreciseTimer, m_receiver);
}

void TickTimer::onTick()
{
    if (m_woken)
        startTicking(TICK_PERIOD_MS);
}

void TickTimer::sleep(int descriptor)
{
    m_timer.stop();
    m_asleep = true;
    if (descriptor < 0)
        return;
    // setSocket() leaves the notifier disabled, so enabling must follow it.
    m_portReady.setSocket(descriptor);
    m_portReady.setEnabled(true);
}

void TickTimer::wake()
{
    if (!m_asleep)
        return;
    m_asleep = false;
    // Unread bytes would keep activating the notifier on each event loop pass.
    m_portReady.setEnabled(false);
    startTicking(0);
}

void TickTimer::stop()
{
    m_timer.stop();
    m_portReady.setEnabled(false);
    m_asleep = false;
}
