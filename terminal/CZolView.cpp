// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/CZolView.h"

#include "terminal/LogText.h"
#include "terminal/RepaintHold.h"
#include "terminal/ZolCodec.h"
#include "terminal/ZolSteps.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>

namespace {
constexpr int TAB_STOP_CHARS = 8;
bool insertsLineBreak(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

bool isBackspace(const QKeyEvent* event)
{
    return event->matches(QKeySequence::Backspace) ||
           (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier));
}
} // namespace

CZolView::CZolView(QWidget* parent)
    : LogView(parent), m_log(new LogText(document())), m_repaintHold(new RepaintHold(this, this))
{
    m_log->setParent(this);
    // The log shows no label of its own; a screen reader says this name for it.
    setAccessibleName(QStringLiteral("Traffic log"));
    setUpLook();
    connect(&m_sequencer, &StepSequencer::captionChanged, this, &CZolView::showCaption);
}

CZolView::~CZolView()
{
    // The log model goes before the document that it listens to.
    delete m_log;
}

void CZolView::setUpLook()
{
    // LogView wraps long lines at its width, and has no horizontal scroll bar.
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setReadOnly(false);
    // Shaping is what laying out and painting a busy log cost most, and Latin-1 text looks the
    // same without it. Unshaped, control characters have no width: LogLayout shapes the blocks
    // that hold one.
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
    connect(document(), &LogDocument::contentsChanged, this,
            [this] { document()->setModified(true); });
}

void CZolView::updateTabStops()
{
    setTabStopDistance(TAB_STOP_CHARS * QFontMetricsF(font()).averageCharWidth());
}

void CZolView::changeEvent(QEvent* event)
{
    LogView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateTabStops();
}

void CZolView::OnInitialUpdate()
{
    viewport()->update();
    m_sequencer.start();
}

void CZolView::OnTimer(int nIDEvent)
{
    m_sequencer.onTimer(nIDEvent);
}

void CZolView::showCaption(const QString& caption)
{
    window()->setWindowTitle(caption);
    viewport()->update();
}

void CZolView::clearText()
{
    // One undoable step, like the edit control's clear.
    LogCursor cursor(document());
    cursor.select(QTextCursor::Document);
    setTextCursor(cursor);
    ensureCursorVisible();
    cursor.removeSelectedText();
    setTextCursor(cursor);
}

bool CZolView::isRepaintHeld() const
{
    return m_repaintHold->isHeld();
}

bool CZolView::atLineStart() const
{
    return m_log->atLineStart();
}

void CZolView::moveCaretToEnd()
{
    LogCursor cursor = textCursor();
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
    moveCaretToEnd();
    m_repaintHold->afterAppend();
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
    return m_log->savedBytes();
}

void CZolView::loadBytes(const QByteArray& bytes)
{
    m_log->load(bytes);
    document()->setModified(false);
    moveCursor(QTextCursor::Start);
}

QMimeData* CZolView::createMimeDataFromSelection() const
{
    // The clipboard gets the selection's saved bytes as Latin-1: line breaks as "\r\n", lone CR
    // and LF as themselves, the blocks of a long line joined.
    const LogCursor cursor = textCursor();
    auto* mime = new QMimeData;
    mime->setText(
        QString::fromLatin1(m_log->savedBytes(cursor.selectionStart(), cursor.selectionEnd())));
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
    LogCursor cursor = textCursor();
    cursor.insertText(text);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void CZolView::keyPressEvent(QKeyEvent* event)
{
    const bool lineBreak = insertsLineBreak(event);
    const bool inserts = lineBreak || LogView::typesText(event);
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
        LogView::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    if (inserts && !lineBreak && !ZolCodec::isLatin1(event->text())) {
        insertAtCaret(typed); // shown as it will be saved
        event->accept();
        return;
    }
    LogView::keyPressEvent(event);
}

void CZolView::stepOverSoftBreak(const QKeyEvent* event)
{
    // Backspace and Delete reach over the break between the blocks of one long line.
    LogCursor cursor = textCursor();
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
        LogView::inputMethodEvent(event); // no change of the text: the preedit alone
        return;
    }
    // The commit goes in here, as typing does, within the limit, as one insert. LogView gets the
    // preedit and the attributes alone.
    const auto [from, to] = inputMethodRange(event);
    if (replaceFitted(from, to, ZolCodec::fromForeignText(event->commitString())))
        ensureCursorVisible();
    QInputMethodEvent rest(event->preeditString(), event->attributes());
    LogView::inputMethodEvent(&rest);
    event->accept();
}

// An assistive tool's edit follows the rules of a paste: the log's bytes, within the limit.
void CZolView::replaceRange(int from, int to, const QString& text)
{
    replaceFitted(from, to, ZolCodec::fromForeignText(text));
}

// Replaces [from, to) by as much of the text as the limit leaves room for, beeping when some is
// cut. A text with no room at all changes nothing; an empty one removes the range.
bool CZolView::replaceFitted(int from, int to, const QString& text)
{
    const QString fitted = m_log->fitToRoom(from, to, text);
    if (fitted.size() < text.size())
        QApplication::beep();
    if (fitted.isEmpty() && !text.isEmpty())
        return false;
    LogCursor cursor(document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    if (fitted.isEmpty())
        cursor.removeSelectedText();
    else
        cursor.insertText(fitted);
    setTextCursor(cursor);
    return true;
}

std::pair<int, int> CZolView::inputMethodRange(const QInputMethodEvent* event) const
{
    // The commit replaces the selection, or else the replacement range around the caret.
    const LogCursor cursor = textCursor();
    if (cursor.hasSelection())
        return {cursor.selectionStart(), cursor.selectionEnd()};
    const int last = document()->characterCount() - 1;
    const int from = qBound(0, cursor.position() + event->replacementStart(), last);
    return {from, qBound(from, from + event->replacementLength(), last)};
}
