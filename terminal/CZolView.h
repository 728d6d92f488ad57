#pragma once

#include "common/CString.h"
#include "terminal/ReceiveTranslator.h"
#include "terminal/TickTimer.h"

#include <QBasicTimer>
#include <QByteArray>
#include <QPlainTextEdit>

#include <cstdint>

class LogText;
class QPrinter;

// The terminal log and the step sequencer.
//
// The log is a plain text area whose text is the document's content. It holds 8-bit characters:
// every append, load, save, copy and length goes through ZolCodec, so bytes survive the trip
// through Qt's Unicode blocks. Long lines are held as several blocks marked as continuations.
//
// The view owns the program's only timer (ID_TICK_TIMER, 20 ms). Each tick performs one step of
// g_step: the start-up steps (panel shown, port opened, caption written), the alternation of idle
// and poll ticks, the five-tick transmit sequence and the one-tick clear. In the idle rhythm, once
// a poll has found nothing, the tick sleeps until the port has bytes or hangs up, or the panel
// asks for a step (WakeTick); it then takes that tick at once and goes on every 20 ms.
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
    int TickTimerId() const { return m_tick.TimerId(); }
    // True while the tick sleeps at idle.
    bool IsTickAsleep() const { return m_tick.IsAsleep(); }

    // Appends 8-bit text at the end of the log: caret to the end, selection dropped, scrolled
    // into view, not undoable. The oldest whole lines go first when the log would pass its limit.
    void AppendText(const CString& text);
    // The log's number of characters in its saved form (a line break counts two). O(1).
    qsizetype TextLength() const;

    // The log's bytes, as saved: the whole text, line breaks as CR LF.
    QByteArray SaveBytes() const;
    // Replaces the whole text by the bytes of a file; clears the modified flag and undo.
    void LoadBytes(const QByteArray& bytes);

    // Prints the whole log, wrapped and paginated, on printer.
    void PrintLog(QPrinter* printer) const;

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
    void OnTick();
    bool MaySleepAfter(std::int32_t step) const;
    void HoldRepaints();
    void OnRepaintHoldEnded();
    void SetContentUpdates(bool enabled);
    void ApplySettings();
    void UpdateTabStops();
    void MoveCaretToEnd();
    void StepOverSoftBreak(const QKeyEvent* event);
    void Poll();
    void Transmit();
    void OpenPanelAndPort();
    void WriteCaption();
    void ClearLog();
    QString FitToRoom(const QString& text) const;
    // Typed or pasted text at the caret.
    void InsertAtCaret(const QString& text);
    bool IsFull(qsizetype adding) const;

    TickTimer m_tick{this};
    // The step of the tick before, and whether the last poll found nothing to append.
    std::int32_t m_stepBefore = -1;
    bool m_pollFoundNothing = false;
    // Paints of the log held back while appends come faster than REPAINT_INTERVAL_MS.
    QBasicTimer m_repaintHold;
    bool m_repaintHeld = false;
    LogText* m_log;
    ReceiveTranslator m_translator;
};
