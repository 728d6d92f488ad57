// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "CString.h"
#include "terminal/PortConnection.h"
#include "terminal/ReceiveTranslator.h"
#include "terminal/TickTimer.h"
#include "terminal/TransmitProgress.h"

#include <QByteArray>
#include <QPlainTextEdit>

#include <cstdint>
#include <utility>

class LogText;
class RepaintHold;

// The terminal: the text area that shows the log, and the step sequencer.
//
// The view owns the sequencer's tick (ID_TICK_TIMER, 20 ms). Each tick performs one step of
// g_step: the start-up steps (panel shown, port opened, caption written), the alternation of idle
// and poll ticks, the five-tick transmit sequence and the one-tick clear. In the idle rhythm, once
// a poll has found nothing, the tick sleeps until the port has bytes or hangs up, or the panel
// asks for a step (stepRequested); it then takes that tick at once and goes on every 20 ms.
//
// A received byte: a STEP_POLL tick reads what waits (ComRead), ReceiveTranslator turns each run
// of CR and LF into one CR LF, and appendText hands the bytes to LogText, the log itself, which
// holds them as characters through ZolCodec. A send: the panel sets g_pendingCommand and
// STEP_RTS_OFF; the following ticks drop RTS (opening the port first if it is closed), write the
// line (ComWrite), append its echo and raise RTS again. Nothing waits for the line: what the
// port does not take at once goes out on the following ticks (comWriteMore), which read the port
// as well, and the waits before RTS rises begin once the port's output queue is empty. A device
// that takes nothing for TX_STALL_TIMEOUT_MS fails the send. Whatever replaces a send after RTS
// was dropped raises it again, unless it is a new send, which raises it at its own end.
//
// What the log allows (its limit, edits across long lines) is LogText's; the view applies it to
// typing, pasting and input methods. RepaintHold spaces out the repaints of a busy log, and
// frame/LogPrinter prints it.
class CZolView : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit CZolView(QWidget* parent = nullptr);
    ~CZolView() override; // OnDestroy: closes the port

    // Starts the 20 ms tick and sets STEP_STARTUP. Called once, after the frame exists.
    void OnInitialUpdate();
    // One tick. An identifier other than ID_TICK_TIMER takes no step.
    void OnTimer(int nIDEvent);
    // The number Qt gave the tick timer (0 before OnInitialUpdate and while the tick sleeps).
    int tickTimerId() const { return m_tick.timerId(); }
    // True while the tick sleeps at idle.
    bool isTickAsleep() const { return m_tick.isAsleep(); }

    // Appends 8-bit text at the end of the log: caret to the end, selection dropped, scrolled
    // into view, not undoable. The oldest whole lines go first when the log would pass its limit.
    void appendText(const CString& text);
    // The log's number of characters in its saved form (a line break counts two). O(1).
    qsizetype textLength() const;
    // The log's limit in saved characters, LogText::TEXT_LIMIT; tests may ask for a smaller one.
    void setTextLimit(qsizetype limit);

    // The log's bytes, as saved: the whole text, line breaks as CR LF.
    QByteArray saveBytes() const;
    // Replaces the whole text by the bytes of a file; clears the modified flag and undo.
    void loadBytes(const QByteArray& bytes);

    // The port's state, for tests.
    const PortConnection& portConnection() const { return m_connection; }

signals:
    // What keeps the port closed, for the message pane; empty once it is open.
    void portStateChanged(const QString& state);

protected:
    void timerEvent(QTimerEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void onTick();
    bool maySleepAfter(std::int32_t step) const;
    void applySettings();
    void updateTabStops();
    void moveCaretToEnd();
    void stepOverSoftBreak(const QKeyEvent* event);
    void takeStep();
    void onStepReplaced();
    void pollPort();
    // A line for each change of the port since the last call (lost, opened).
    void logPortChange();
    void dropRts();
    void raiseRts();
    void transmit();
    void continueTransmit();
    void waitForDrain();
    void failStalledSend();
    void appendEcho(const CString& prefix);
    void openPanelAndPort();
    void writeCaption();
    void clearLog();
    // Typed or pasted text at the caret.
    void insertAtCaret(const QString& text);
    // The positions that an input method's commit replaces.
    std::pair<int, int> inputMethodRange(const QInputMethodEvent* event) const;

    TickTimer m_tick{this};
    // The step of the tick before, and whether the last poll found nothing to append.
    std::int32_t m_stepBefore = -1;
    bool m_pollFoundNothing = false;
    // g_step as the last tick left it: a different value at the next tick is a request.
    std::int32_t m_stepLeft = -1;
    // RTS dropped by a send and not raised since. Whether a line is still on its way out is the
    // driver's to say (comWriteRemaining).
    bool m_rtsLow = false;
    TransmitProgress m_progress;
    PortConnection m_connection;
    // Whether the last append ended a line: the port's lines start on a line of their own.
    bool m_lastAppendEndedLine = true;
    LogText* m_log;
    RepaintHold* m_repaintHold;
    ReceiveTranslator m_translator;
};
