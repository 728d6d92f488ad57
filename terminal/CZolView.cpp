// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/CZolView.h"

#include "panel/CAtCommandsDlg.h"
#include "serial/ComDriver.h"
#include "terminal/LogText.h"
#include "terminal/RepaintHold.h"
#include "terminal/ZolCodec.h"
#include "terminal/ZolSteps.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimerEvent>

#include <cstdint>

namespace {
constexpr int TAB_STOP_CHARS = 8;
constexpr char CAPTION_FORMAT[] = "COM%d 115,2KBaud -- TALVERIN Quellmar";

// The start of the echo of a line that could not be sent, and why.
CString failedPrefix(const std::string& reason)
{
    return "TX failed (" + reason + "): ";
}

bool insertsLineBreak(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// The keys that QPlainTextEdit inserts as text: printable characters, a tab, and also format
// characters (ZWNJ is Shift+Space on a Persian layout), private-use characters and characters
// outside the BMP, which a key map or compose sequence may give.
bool insertsText(const QKeyEvent* event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar first = text.at(0);
    return first.isPrint() || first == QLatin1Char('\t') ||
           first.category() == QChar::Other_Format || first.category() == QChar::Other_PrivateUse ||
           (first.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

bool isBackspace(const QKeyEvent* event)
{
    return event->matches(QKeySequence::Backspace) ||
           (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier));
}
} // namespace

CZolView::CZolView(QWidget* parent)
    : QPlainTextEdit(parent), m_connection(g_portIndex), m_log(new LogText(document())),
      m_repaintHold(new RepaintHold(viewport(), verticalScrollBar(), this))
{
    m_log->setParent(this);
    applySettings();
    connect(&m_connection, &PortConnection::reopenDue, this, [this] { m_tick.wake(); });
    connect(&m_connection, &PortConnection::stateChanged, this, &CZolView::portStateChanged);
}

CZolView::~CZolView()
{
    // The log model goes before the document that it listens to.
    delete m_log;
    // The panel, a child, outlives this body and the tick.
    disconnect(&g_atCommandsDlg, nullptr, this, nullptr);
    m_tick.stop();
    ComClose(g_portIndex);
}

void CZolView::applySettings()
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setReadOnly(false);
    // Shaping is what laying out and painting a busy log cost most, and Latin-1 text looks the
    // same without it. Unshaped, control characters have no width: LogText shapes the text
    // that holds one.
    QFont unshaped;
    unshaped.setStyleStrategy(QFont::PreferNoShaping);
    setFont(unshaped);
    updateTabStops();
    // The selection stays visible while the panel has the focus.
    QPalette colors = palette();
    colors.setColor(QPalette::Inactive, QPalette::Highlight,
                    colors.color(QPalette::Active, QPalette::Highlight));
    colors.setColor(QPalette::Inactive, QPalette::HighlightedText,
                    colors.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(colors);
    // Nothing is dropped on the log, text or files: it takes the port's bytes, typing and Paste
    // (the middle button's paste of the primary selection included).
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    // Every change marks the document modified, appends and clears included.
    connect(document(), &QTextDocument::contentsChanged, this,
            [this] { document()->setModified(true); });
}

void CZolView::updateTabStops()
{
    setTabStopDistance(TAB_STOP_CHARS * QFontMetricsF(font()).averageCharWidth());
}

void CZolView::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateTabStops();
}

void CZolView::OnInitialUpdate()
{
    viewport()->update();
    m_tick.start();
    // The panel's requests wake the tick of the view started last.
    disconnect(&g_atCommandsDlg, &CAtCommandsDlg::stepRequested, nullptr, nullptr);
    connect(&g_atCommandsDlg, &CAtCommandsDlg::stepRequested, this, [this] { m_tick.wake(); });
    g_step = STEP_STARTUP;
}

void CZolView::timerEvent(QTimerEvent* event)
{
    // Qt numbers its timers itself: a foreign timer that happens to have number 1 must not pass
    // for the tick (0 is never a timer's number).
    const int id = event->timerId();
    if (id == tickTimerId())
        onTick();
    else
        OnTimer(id == ID_TICK_TIMER ? 0 : id);
    QPlainTextEdit::timerEvent(event);
}

void CZolView::onTick()
{
    m_tick.onTick();
    const std::int32_t step = g_step;
    OnTimer(ID_TICK_TIMER);
    if (maySleepAfter(step))
        m_tick.sleep(comEventDescriptor(g_portIndex));
    m_stepBefore = step;
}

// Only in the idle rhythm: after the idle tick that follows a poll which found nothing, so that
// waking runs the poll at once. A request from the panel replaces STEP_POLL, so none is pending
// here. Not while a repaint is held, so that the last text shows before zol sleeps.
bool CZolView::maySleepAfter(std::int32_t step) const
{
    return step == STEP_IDLE && g_step == STEP_POLL && m_stepBefore == STEP_POLL &&
           m_pollFoundNothing && !m_repaintHold->isHeld() && !m_connection.isReopenDue();
}

void CZolView::OnTimer(int nIDEvent)
{
    if (nIDEvent != ID_TICK_TIMER)
        return;
    if (g_step != m_stepLeft)
        onStepReplaced();
    if (std::uint32_t(g_step) <= std::uint32_t(STEP_CLEAR))
        takeStep();
    logPortChange();
    m_stepLeft = g_step;
}

void CZolView::takeStep()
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
        writeCaption();
        g_step = STEP_IDLE;
        break;
    case STEP_CLEAR:
        clearLog();
        g_step = STEP_IDLE;
        break;
    default:
        break; // a value without a step stalls until the panel writes a new one
    }
}

// A request from the panel replaced the step that the last tick left. A line that the port has
// not taken all of is cut short; RTS, if a send dropped it, rises now, unless the request is a
// new send, which keeps it low and raises it at its own end.
void CZolView::onStepReplaced()
{
    if (comWriteRemaining(g_portIndex) > 0)
        comAbortWrite(g_portIndex);
    if (m_rtsLow && g_step != STEP_RTS_OFF)
        raiseRts();
}

void CZolView::logPortChange()
{
    const std::string change = m_connection.takeChange();
    if (!change.empty())
        appendText((m_lastAppendEndedLine ? "" : "\r\n") + change + "\r\n");
}

void CZolView::pollPort()
{
    char* data = nullptr;
    const int count = ComRead(&data, g_portIndex);
    m_pollFoundNothing = count <= 0 || !data;
    if (!m_pollFoundNothing)
        appendText(m_translator.translate(data, count));
}

// A closed port (missing at start-up, or hung up since) is opened first, so that its RTS drops
// before the line as on a port that stayed open. If it does not open, the line fails with that
// reason: a second try at the write could send it with RTS high.
void CZolView::dropRts()
{
    ComOpen(g_portIndex);
    ComSetLine(LINE_RTS_OFF, g_portIndex);
    m_rtsLow = true;
}

void CZolView::raiseRts()
{
    ComSetLine(LINE_RTS_ON, g_portIndex);
    m_rtsLow = false;
}

void CZolView::transmit()
{
    // Closed since the RTS drop (it did not open, or hung up): opened by the write, the port
    // would take the line with RTS high.
    if (!comIsOpen(g_portIndex)) {
        appendEcho(failedPrefix(comLastFailure(g_portIndex)));
        g_step = STEP_WAIT1;
        return;
    }
    const int written = ComWrite(g_pendingCommand, g_portIndex);
    m_progress.start();
    if (written && comWriteRemaining(g_portIndex) > 0)
        return; // the rest goes on the following ticks
    appendEcho(written ? CString("TX: ") : failedPrefix(comLastFailure(g_portIndex)));
    g_step = STEP_WAIT1;
}

// A tick of a line that the port did not take at once: the port is read as on a poll, then
// handed more of the line.
void CZolView::continueTransmit()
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
    appendEcho(taken >= 0 ? CString("TX: ") : failedPrefix(comLastFailure(g_portIndex)));
    g_step = STEP_WAIT1;
}

// The two waits before RTS rises begin once the port has sent all it took; until then the tick
// reads the port and watches the output queue shrink.
void CZolView::waitForDrain()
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

void CZolView::failStalledSend()
{
    comAbortWrite(g_portIndex);
    raiseRts();
    appendEcho(failedPrefix(comFailure(g_portIndex, TransmitProgress::stallReason())));
    g_step = STEP_IDLE;
}

void CZolView::appendEcho(const CString& prefix)
{
    appendText(prefix + g_pendingCommand + '\n');
}

void CZolView::openPanelAndPort()
{
    g_atCommandsDlg.Create(this);
    g_atCommandsDlg.ShowWindow();
    m_connection.openAtStartup();
}

void CZolView::writeCaption()
{
    window()->setWindowTitle(QString::asprintf(CAPTION_FORMAT, g_portIndex + 1));
    viewport()->update();
}

void CZolView::clearLog()
{
    // One undoable step, like the edit control's clear.
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    setTextCursor(cursor);
    ensureCursorVisible();
    cursor.removeSelectedText();
    setTextCursor(cursor);
    m_lastAppendEndedLine = true;
}

void CZolView::moveCaretToEnd()
{
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection() || !cursor.atEnd()) {
        cursor.movePosition(QTextCursor::End);
        setTextCursor(cursor);
    }
    ensureCursorVisible();
}

void CZolView::appendText(const CString& text)
{
    m_repaintHold->beforeAppend();
    m_log->append(QByteArrayView(text.data(), qsizetype(text.size())));
    if (!text.empty())
        m_lastAppendEndedLine = text.back() == '\n';
    moveCaretToEnd();
}

qsizetype CZolView::textLength() const
{
    return m_log->length();
}

void CZolView::setTextLimit(qsizetype limit)
{
    m_log->setLimit(limit);
}

QByteArray CZolView::saveBytes() const
{
    return m_log->save();
}

void CZolView::loadBytes(const QByteArray& bytes)
{
    m_log->load(bytes);
    m_lastAppendEndedLine = bytes.isEmpty() || bytes.endsWith('\n');
    document()->setModified(false);
    moveCursor(QTextCursor::Start);
}

QMimeData* CZolView::createMimeDataFromSelection() const
{
    // The clipboard gets the selection's saved bytes as Latin-1: line breaks as "\r\n", lone CR
    // and LF as themselves, continuation blocks joined.
    const QTextCursor cursor = textCursor();
    auto* mime = new QMimeData;
    mime->setText(QString::fromLatin1(m_log->save(cursor.selectionStart(), cursor.selectionEnd())));
    return mime;
}

bool CZolView::canInsertFromMimeData(const QMimeData* source) const
{
    return source && source->hasText();
}

void CZolView::insertFromMimeData(const QMimeData* source)
{
    if (!canInsertFromMimeData(source))
        return;
    const QString foreign = ZolCodec::fromForeignText(source->text());
    const QString text = m_log->fitToRoom(textCursor(), foreign);
    if (text.size() < foreign.size())
        QApplication::beep();
    if (text.isEmpty())
        return;
    insertAtCaret(text);
}

void CZolView::insertAtCaret(const QString& text)
{
    // One insert, which undo merges with the typing next to it, as it does for typed text.
    QTextCursor cursor = textCursor();
    LogText::insertText(cursor, text);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void CZolView::keyPressEvent(QKeyEvent* event)
{
    const bool lineBreak = insertsLineBreak(event);
    const bool inserts = lineBreak || insertsText(event);
    // A key replaces the selection, if there is one, by what it types: a selection that saves
    // shorter than that (one character under a line break, or the break between the blocks of
    // one long line, which saves as nothing) leaves no more room than the caret alone.
    const QString typed =
        lineBreak ? QStringLiteral("\n") : ZolCodec::fromForeignText(event->text());
    if (inserts && !isReadOnly() && !m_log->fits(textCursor(), typed)) {
        QApplication::beep();
        event->accept();
        return;
    }
    stepOverSoftBreak(event);
    if (lineBreak && (event->modifiers() & Qt::ShiftModifier)) {
        // Shift+Return would insert a line separator, which has no byte: make it a line break.
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                        event->text(), event->isAutoRepeat(), ushort(event->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    if (inserts && !lineBreak && !ZolCodec::isLatin1(event->text())) {
        insertAtCaret(typed); // shown as it will be saved
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void CZolView::mousePressEvent(QMouseEvent* event)
{
    // A press inside the selection would start dragging it away. The selection goes first (the
    // caret to the pointer, which is in view), so that the press places the caret and starts a
    // new selection, as it does anywhere else. Shift still extends the selection.
    if (event->button() == Qt::LeftButton && !(event->modifiers() & Qt::ShiftModifier) &&
        textCursor().hasSelection()) {
        setTextCursor(cursorForPosition(event->position().toPoint()));
    }
    QPlainTextEdit::mousePressEvent(event);
}

void CZolView::stepOverSoftBreak(const QKeyEvent* event)
{
    // Backspace and Delete reach over the break between the blocks of one long line.
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection())
        return;
    const bool backward = isBackspace(event);
    if ((backward || event->matches(QKeySequence::Delete)) &&
        LogText::stepOverSoftBreak(cursor, backward)) {
        setTextCursor(cursor);
    }
}

void CZolView::inputMethodEvent(QInputMethodEvent* event)
{
    if (isReadOnly() || (event->commitString().isEmpty() && event->replacementLength() == 0)) {
        QPlainTextEdit::inputMethodEvent(event); // no change of the text: the preedit alone
        return;
    }
    // Qt reports a commit as a change of the whole block, which LogText would take for new
    // text and strip of its continuation marks. The commit goes in here, as typing does, within
    // the limit; Qt gets the preedit and the attributes alone.
    const auto [from, to] = inputMethodRange(event);
    const QString commit = ZolCodec::fromForeignText(event->commitString());
    const QString fitted = m_log->fitToRoom(from, to, commit);
    if (fitted.size() < commit.size())
        QApplication::beep();
    if (!fitted.isEmpty() || commit.isEmpty()) {
        QTextCursor cursor = textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        if (fitted.isEmpty())
            cursor.removeSelectedText();
        else
            LogText::insertText(cursor, fitted);
        setTextCursor(cursor);
        ensureCursorVisible();
    }
    QInputMethodEvent rest(event->preeditString(), event->attributes());
    QPlainTextEdit::inputMethodEvent(&rest);
    event->accept();
}

std::pair<int, int> CZolView::inputMethodRange(const QInputMethodEvent* event) const
{
    // The commit replaces the selection, or else the replacement range around the caret.
    const QTextCursor cursor = textCursor();
    if (cursor.hasSelection())
        return {cursor.selectionStart(), cursor.selectionEnd()};
    const int last = document()->characterCount() - 1;
    const int from = qBound(0, cursor.position() + event->replacementStart(), last);
    return {from, qBound(from, from + event->replacementLength(), last)};
}
