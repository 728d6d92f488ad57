// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "CString.h"
#include "terminal/PortConnection.h"
#include "terminal/ReceiveTranslator.h"
#include "terminal/TickTimer.h"
#include "terminal/TransmitProgress.h"

#include <QObject>

#include <cstdint>

class SequencerView;

// The step sequencer: the only code that drives the serial port, one step of g_step a tick.
//
// It owns the tick (ID_TICK_TIMER, 20 ms). Each tick performs one step: the start-up steps
// (panel wanted, port opened, caption written), the alternation of idle and poll ticks, the
// transmit sequence (RTS dropped; the line written over one tick or more; two waits, which begin
// once the port's output queue is empty; RTS raised) and the one-tick clear. In the idle rhythm,
// once a poll has found nothing, the tick sleeps until the port has bytes or hangs up, or wake()
// is called; it then takes that tick at once and goes on every 20 ms.
//
// A received byte: a STEP_POLL tick reads what waits (ComRead), ReceiveTranslator turns each run
// of CR and LF into one CR LF, and appendToLog hands the text to the view. A send: the panel sets
// g_pendingCommand and STEP_RTS_OFF, then wakes the tick; the following ticks drop RTS (opening
// the port first if it is closed, unless PortConnection says it must not be), write the line
// (ComWrite), append its echo and raise RTS again. Nothing waits for the line: what the port does
// not take at once goes out on the following ticks (comWriteMore), which read the port as well.
// A device that takes nothing for TX_STALL_TIMEOUT_MS fails the send. A new Send or a Clear
// replaces a line on its way: the rest of it is dropped, and a line cut in the middle is logged
// as failed ("cut short after N of M bytes") before whatever replaces it. Whatever replaces a
// send after RTS was dropped raises it again, unless it is a new send, which raises it at its own
// end.
//
// The port is followed by a PortConnection: a port that is closed after start-up (missing,
// hung up, held by another program) is opened again by itself at a poll once its device may
// open, the log gets a line at each change ("COM1 /dev/ttyUSB0 disconnected (...)", "...
// connected"), and portStateChanged tells the message pane what keeps it closed. While it
// waits, the tick sleeps as at idle, woken by the watch.
//
// It knows nothing of the widgets: the text goes to a SequencerView, and the panel and the
// caption are asked for by signals, which the frame and the view connect.
class StepSequencer : public QObject
{
    Q_OBJECT
public:
    explicit StepSequencer(SequencerView& view, QObject* parent = nullptr);
    ~StepSequencer() override; // closes the port

    // Starts the 20 ms tick and sets STEP_STARTUP (the view's OnInitialUpdate).
    void start();
    // One tick (the view's OnTimer). An identifier other than ID_TICK_TIMER takes no step.
    void onTimer(int nIDEvent);
    // The number Qt gave the tick timer (0 before start() and while the tick sleeps).
    int tickTimerId() const { return m_tick.timerId(); }
    // True while the tick sleeps at idle.
    bool isTickAsleep() const { return m_tick.isAsleep(); }
    // The port's state as the sequencer follows it.
    const PortConnection& portConnection() const { return m_connection; }
    // Appends a line of zol's own (line without its CR LF) on a line of its own: after a line
    // break when the log does not end in one (the port's last line unfinished, a loaded file or
    // the user's typing).
    void appendLine(const CString& line);

public slots:
    // g_step was written outside the tick: a tick asleep at idle takes the step at once.
    void wake() { m_tick.wake(); }

signals:
    // STEP_OPEN: the panel is to be created and shown now, before the port opens.
    void panelWanted();
    // STEP_TITLE: the main window's caption names the port.
    void captionChanged(const QString& caption);
    // What keeps the port closed, for the message pane; empty once it is open.
    void portStateChanged(const QString& state);
    // text went into the log (after the view took it): what the port brought, an echo, or any
    // other line of zol's. Not the user's typing, a loaded file or a Clear.
    void appended(const CString& text);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void onTick();
    bool maySleepAfter(std::int32_t step) const;
    void takeStep();
    void onStepReplaced();
    // Drops the rest of a line that the port has not taken all of, and logs it as failed.
    void cutLineShort();
    void pollPort();
    // A line in the log for each change of the port since the last call (lost, opened).
    void logPortChange();
    void dropRts();
    void raiseRts();
    void transmit();
    void continueTransmit();
    // The end of a line's write, whether it went (written) or not: the echo, then the waits.
    void endTransmit(bool written);
    void waitForDrain();
    void failStalledSend();
    void appendEcho(const CString& prefix);
    // Every byte that the sequencer puts into the log goes through here.
    void appendToLog(const CString& text);
    void openPanelAndPort();

    SequencerView& m_view;
    TickTimer m_tick{this};
    // The step that the tick before this one started from, and whether the last poll found
    // nothing to append.
    std::int32_t m_stepAtLastTick = -1;
    bool m_pollFoundNothing = false;
    // g_step as the last tick left it: a different value at the next tick is a request.
    std::int32_t m_stepLeftByLastTick = -1;
    // RTS dropped by a send and not raised since. Whether a line is still on its way out is the
    // driver's to say (comWriteRemaining).
    bool m_rtsLow = false;
    // Why the last send did not try the closed port (PortConnection::openForSend), if it did not.
    std::string m_sendRefusal;
    // The line of the last transmit, as written.
    CString m_lineOnItsWay;
    TransmitProgress m_progress;
    ReceiveTranslator m_translator;
    PortConnection m_connection;
};
