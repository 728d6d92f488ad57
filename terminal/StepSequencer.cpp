// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/StepSequencer.h"

#include "serial/ComDriver.h"
#include "terminal/SequencerView.h"
#include "terminal/ZolSteps.h"

#include <QTimerEvent>

#include <algorithm>
#include <string>

namespace {
constexpr char CAPTION_FORMAT[] = "COM%d 115,2KBaud -- TALVERIN Quellmar";

// The start of the echo of a line that could not be sent, and why.
CString failedPrefix(const std::string& reason)
{
    return "TX failed (" + reason + "): ";
}
} // namespace

StepSequencer::StepSequencer(SequencerView& view, QObject* parent)
    : QObject(parent), m_view(view), m_connection(g_portIndex)
{
    connect(&m_connection, &PortConnection::reopenDue, this, &StepSequencer::wake);
    connect(&m_connection, &PortConnection::stateChanged, this, &StepSequencer::portStateChanged);
}

StepSequencer::~StepSequencer()
{
    m_tick.stop();
    ComClose(g_portIndex);
}

void StepSequencer::start()
{
    m_tick.start();
    g_step = STEP_STARTUP;
}

void StepSequencer::timerEvent(QTimerEvent* event)
{
    // Qt numbers its timers itself: a foreign timer that happens to have number 1 must not pass
    // for the tick (0 is never a timer's number).
    if (event->timerId() == tickTimerId())
        onTick();
    else
        QObject::timerEvent(event);
}

void StepSequencer::onTick()
{
    m_tick.onTick();
    const std::int32_t step = g_step;
    onTimer(ID_TICK_TIMER);
    if (maySleepAfter(step))
        m_tick.sleep(comEventDescriptor(g_portIndex));
    m_stepAtLastTick = step;
}

// Only in the idle rhythm: after the idle tick that follows a poll which found nothing, so that
// waking runs the poll at once. A request from the panel replaces STEP_POLL, so none is pending
// here. Not while a repaint is held, so that the last text shows before zol sleeps, nor while a
// closed port is due for another try at the next poll.
bool StepSequencer::maySleepAfter(std::int32_t step) const
{
    return step == STEP_IDLE && g_step == STEP_POLL && m_stepAtLastTick == STEP_POLL &&
           m_pollFoundNothing && !m_view.isRepaintHeld() && !m_connection.isReopenDue();
}

void StepSequencer::onTimer(int nIDEvent)
{
    if (nIDEvent != ID_TICK_TIMER)
        return;
    if (g_step != m_stepLeftByLastTick)
        onStepReplaced();
    takeStep();
    logPortChange();
    m_stepLeftByLastTick = g_step;
}

void StepSequencer::takeStep()
{
    switch (g_step) {
    case STEP_IDLE:
        g_step = STEP_POLL;
        break;
    case STEP_POLL:
        // A port that opens again here is read by this same poll, after its line.
        m_connection.reopenIfDue();
        logPortChange();
        pollPort();
        g_step = STEP_IDLE;
        break;
    case STEP_RTS_OFF:
        dropRts();
        g_step = STEP_TRANSMIT;
        break;
    case STEP_TRANSMIT:
        if (comWriteRemaining(g_portIndex) > 0)
            continueTransmit();
        else
            transmit();
        break;
    case STEP_WAIT1:
        waitForDrain();
        break;
    case STEP_WAIT2:
        g_step = STEP_RTS_ON;
        break;
    case STEP_RTS_ON:
        raiseRts();
        g_step = STEP_IDLE;
        break;
    case STEP_STARTUP:
        g_step = STEP_OPEN;
        break;
    case STEP_OPEN:
        openPanelAndPort();
        g_step = STEP_TITLE;
        break;
    case STEP_TITLE:
        emit captionChanged(QString::asprintf(CAPTION_FORMAT, g_portIndex + 1));
        g_step = STEP_IDLE;
        break;
    case STEP_CLEAR:
        m_view.clearText();
        g_step = STEP_IDLE;
        break;
    default:
        break; // a value without a step stalls until the panel writes a new one
    }
}

// A request from the panel replaced the step that the last tick left. A line that the port has
// not taken all of is cut short; RTS, if a send dropped it, rises now, unless the request is a
// new send, which keeps it low and raises it at its own end.
void StepSequencer::onStepReplaced()
{
    if (comWriteRemaining(g_portIndex) > 0)
        cutLineShort();
    if (m_rtsLow && g_step != STEP_RTS_OFF)
        raiseRts();
}

void StepSequencer::logPortChange()
{
    const std::string change = m_connection.takeChange();
    if (!change.empty())
        appendLine(change);
}

void StepSequencer::appendLine(const CString& line)
{
    appendToLog((m_view.atLineStart() ? "" : "\r\n") + line + "\r\n");
}

// The device has a part of the line, and no line end: a failure, logged before whatever
// replaces it. What the port holds unsent is purged with the rest, so it does not count. A
// pseudo-terminal says of nothing that it is unsent, and its purge drops what its other side
// has not read yet: there the device may have fewer bytes than the count.
void StepSequencer::cutLineShort()
{
    const std::size_t total = m_lineOnItsWay.size();
    const std::size_t taken = total - comWriteRemaining(g_portIndex);
    const long queued = comQueuedOutput(g_portIndex);
    comAbortWrite(g_portIndex);
    const std::size_t unsent = queued > 0 ? std::min(std::size_t(queued), taken) : 0;
    const std::string reason = "cut short after " + std::to_string(taken - unsent) + " of " +
                               std::to_string(total) + " bytes";
    appendToLog(failedPrefix(comFailure(g_portIndex, reason)) + m_lineOnItsWay + '\n');
}

void StepSequencer::pollPort()
{
    char* data = nullptr;
    const int count = ComRead(&data, g_portIndex);
    m_pollFoundNothing = count <= 0 || !data;
    if (!m_pollFoundNothing)
        appendToLog(m_translator.translate(data, count));
}

// A closed port (missing at start-up, or hung up since) is opened first, so that its RTS drops
// before the line as on a port that stayed open. If it does not open, or is not tried, the line
// fails with that reason: a second try at the write could send it with RTS high.
void StepSequencer::dropRts()
{
    m_sendRefusal = m_connection.openForSend();
    ComSetLine(LINE_RTS_OFF, g_portIndex);
    m_rtsLow = true;
}

void StepSequencer::raiseRts()
{
    ComSetLine(LINE_RTS_ON, g_portIndex);
    m_rtsLow = false;
}

void StepSequencer::transmit()
{
    // Closed since the RTS drop (it did not open, or hung up): opened by the write, the port
    // would take the line with RTS high.
    if (!comIsOpen(g_portIndex)) {
        endTransmit(false);
        return;
    }
    // The panel may put the next line into g_pendingCommand before this one has gone.
    m_lineOnItsWay = g_pendingCommand;
    const int written = ComWrite(m_lineOnItsWay, g_portIndex);
    m_progress.start();
    if (written && comWriteRemaining(g_portIndex) > 0)
        return; // the rest goes on the following ticks
    endTransmit(written != 0);
}

// A tick of a line that the port did not take at once: the port is read as on a poll, then
// handed more of the line.
void StepSequencer::continueTransmit()
{
    pollPort();
    const long taken = comWriteMore(g_portIndex);
    // Noted on the tick that takes the last bytes too: the drain that follows is timed from it.
    if (taken >= 0)
        m_progress.note(taken, comQueuedOutput(g_portIndex));
    if (taken >= 0 && comWriteRemaining(g_portIndex) > 0) {
        if (m_progress.hasStalled())
            failStalledSend();
        return;
    }
    endTransmit(taken >= 0);
}

void StepSequencer::endTransmit(bool written)
{
    if (written)
        appendEcho("TX: ");
    else if (m_sendRefusal.empty())
        appendEcho(failedPrefix(comLastFailure(g_portIndex)));
    else
        appendEcho(failedPrefix(comFailure(g_portIndex, m_sendRefusal)));
    g_step = STEP_WAIT1;
}

// The two waits before RTS rises begin once the port has sent all it took; until then the tick
// reads the port and watches the output queue shrink.
void StepSequencer::waitForDrain()
{
    const long queued = comQueuedOutput(g_portIndex);
    if (queued <= 0) {
        g_step = STEP_WAIT2;
        return;
    }
    pollPort();
    m_progress.note(0, queued);
    if (m_progress.hasStalled())
        failStalledSend();
}

void StepSequencer::failStalledSend()
{
    comAbortWrite(g_portIndex);
    raiseRts();
    appendEcho(failedPrefix(comFailure(g_portIndex, TransmitProgress::stallReason())));
    g_step = STEP_IDLE;
}

void StepSequencer::appendEcho(const CString& prefix)
{
    appendToLog(prefix + g_pendingCommand + '\n');
}

void StepSequencer::appendToLog(const CString& text)
{
    m_view.appendText(text);
    emit appended(text);
}

void StepSequencer::openPanelAndPort()
{
    emit panelWanted();
    m_connection.openAtStartup();
}
