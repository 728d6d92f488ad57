// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/LogView.h"

#include "terminal/LogLayout.h"
#include "terminal/LogScrollBar.h"
#include "terminal/LogViewAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QStyleHints>
#include <QTextLayout>
#include <QTimerEvent>

#include <cmath>
#include <memory>

namespace {
// Shows an editable log and takes its keyboard, mouse and input method edits. Handlers change
// m_cursor, then noteCursorChange reports the move and ensureCursorVisible brings the caret into
// view; the document reports text changes to onContentsChange. These only record what differs and
// call requestFlush; flush later lays out the rows in view, corrects the top and the scroll bar,
// and repaints the strips that changed since the last showing. The view's place is a text position
// (m_topPosition) plus a row in that block, so it stays on the same text when lines above come or
// go.
constexpr int AUTO_SCROLL_MS = 50;

// One entry of KEY_MOVES. isEditingShortcut reads just the key, to claim it from the window's
// shortcuts, and handleMoveKey also applies the operation and mode, so a new entry in the table is
// enough to have a key both claimed and acted on.
struct KeyMove
{
    QKeySequence::StandardKey key;
    QTextCursor::MoveOperation operation;
    QTextCursor::MoveMode mode;
};

// The keys that move the caret, as an edit control has them.
const KeyMove KEY_MOVES[] = {
    {QKeySequence::MoveToNextChar, QTextCursor::Right, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToPreviousChar, QTextCursor::Left, QTextCursor::MoveAnchor},
    {QKeySequence::SelectNextChar, QTextCursor::Right, QTextCursor::KeepAnchor},
    {QKeySequence::SelectPreviousChar, QTextCursor::Left, QTextCursor::KeepAnchor},
    {QKeySequence::MoveToNextWord, QTextCursor::WordRight, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToPreviousWord, QTextCursor::WordLeft, QTextCursor::MoveAnchor},
    {QKeySequence::SelectNextWord, QTextCursor::WordRight, QTextCursor::KeepAnchor},
    {QKeySequence::SelectPreviousWord, QTextCursor::WordLeft, QTextCursor::KeepAnchor},
    {QKeySequence::MoveToNextLine, QTextCursor::Down, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToPreviousLine, QTextCursor::Up, QTextCursor::MoveAnchor},
    {QKeySequence::SelectNextLine, QTextCursor::Down, QTextCursor::KeepAnchor},
    {QKeySequence::SelectPreviousLine, QTextCursor::Up, QTextCursor::KeepAnchor},
    {QKeySequence::MoveToStartOfLine, QTextCursor::StartOfLine, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToEndOfLine, QTextCursor::EndOfLine, QTextCursor::MoveAnchor},
    {QKeySequence::SelectStartOfLine, QTextCursor::StartOfLine, QTextCursor::KeepAnchor},
    {QKeySequence::SelectEndOfLine, QTextCursor::EndOfLine, QTextCursor::KeepAnchor},
    {QKeySequence::MoveToStartOfBlock, QTextCursor::StartOfBlock, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToEndOfBlock, QTextCursor::EndOfBlock, QTextCursor::MoveAnchor},
    {QKeySequence::SelectStartOfBlock, QTextCursor::StartOfBlock, QTextCursor::KeepAnchor},
    {QKeySequence::SelectEndOfBlock, QTextCursor::EndOfBlock, QTextCursor::KeepAnchor},
    {QKeySequence::MoveToStartOfDocument, QTextCursor::Start, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToEndOfDocument, QTextCursor::End, QTextCursor::MoveAnchor},
    {QKeySequence::SelectStartOfDocument, QTextCursor::Start, QTextCursor::KeepAnchor},
    {QKeySequence::SelectEndOfDocument, QTextCursor::End, QTextCursor::KeepAnchor},
};

// Keys claimed from the window besides those in KEY_MOVES. The page keys stand here because their
// move depends on the view's height: handleMoveKey gives them to movePage instead of finding them
// in the table. The rest are the commands that handleEditKey tests.
const QKeySequence::StandardKey OVERRIDDEN_SHORTCUTS[] = {
    QKeySequence::Copy,
    QKeySequence::Paste,
    QKeySequence::Cut,
    QKeySequence::Redo,
    QKeySequence::Undo,
    QKeySequence::SelectAll,
    QKeySequence::Delete,
    QKeySequence::Backspace,
    QKeySequence::DeleteEndOfWord,
    QKeySequence::DeleteStartOfWord,
    QKeySequence::DeleteCompleteLine,
    QKeySequence::InsertParagraphSeparator,
    QKeySequence::InsertLineSeparator,
    QKeySequence::MoveToNextPage,
    QKeySequence::MoveToPreviousPage,
    QKeySequence::SelectNextPage,
    QKeySequence::SelectPreviousPage,
};

// The keys that the log takes before any shortcut of the window, as an edit control does: the
// editing and moving keys, and plain keys that type.
bool isEditingShortcut(const QKeyEvent* event)
{
    for (const KeyMove& move : KEY_MOVES)
        if (event->matches(move.key))
            return true;
    for (const QKeySequence::StandardKey key : OVERRIDDEN_SHORTCUTS)
        if (event->matches(key))
            return true;
    // A digit typed on the keypad carries the keypad modifier; without masking it off, the test
    // below would take the digit for a modified key and leave it to a shortcut.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // With Ctrl, Alt or Meta held, a key belongs to the window unless one of the two tables above
    // has already matched it.
    if (modifiers != Qt::NoModifier && modifiers != Qt::ShiftModifier)
        return false;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Delete:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Backspace:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Tab:
        return true;
    default:
        // Qt gives printable keys their character code and starts its special keys at Key_Escape,
        // so this claims letters, digits and signs, while a function key stays free for the
        // window's shortcuts.
        return event->key() < Qt::Key_Escape;
    }
}

} // namespace

// Judges a key press by the first character of its text. Escape, for instance, has a text, but it
// is a control character, so it is refused and the event goes on to the parent; Tab is let through
// by name. A character outside the basic plane arrives as two halves, and the first half counts
// only with its partner behind it.
bool LogView::typesText(const QKeyEvent* event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar first = text.at(0);
    return first.isPrint() || first == QLatin1Char('\t') ||
           first.category() == QChar::Other_Format || first.category() == QChar::Other_PrivateUse ||
           (first.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

// The layout is installed before the font, option and width are set, since those calls reach it
// through the document. The signals are connected last, when the members that onContentsChange
// works on have been set up.
LogView::LogView(QWidget* parent)
    : QAbstractScrollArea(parent), m_document(new LogDocument(this)),
      m_layout(std::make_unique<LogLayout>(m_document)), m_cursor(m_document), m_noted(m_document),
      m_preeditAt(m_document)
{
    LogViewAccessible::install();
    m_document->setDocumentLayout(m_layout.get());
    m_document->setUndoRedoEnabled(true);
    // syncScrollBar casts the vertical bar to LogScrollBar without a check, so no other kind of
    // bar may be set in its place.
    setVerticalScrollBar(new LogScrollBar);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that came and went with the length of the text would change the viewport's width, and
    // with it the wrapping of every row.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Qt may merge quick key presses into one event, whose text then holds several characters;
    // handleEditKey inserts the whole text, so none is lost.
    setAttribute(Qt::WA_KeyCompression);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // Rows break between words where they can and inside a word where they must, so a long run
    // without spaces still stays within the width. There is no horizontal bar to reach text beyond
    // it.
    QTextOption option = m_document->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_document->setDefaultTextOption(option);
    updateGeometryFromFont();
    connect(m_document, &LogDocument::contentsChange, this, &LogView::onContentsChange);
    connect(m_document, &LogDocument::undoAvailable, this, &LogView::undoAvailable);
    connect(m_document, &LogDocument::redoAvailable, this, &LogView::redoAvailable);
}

LogView::~LogView()
{
    // From here on, no signal of the document may reach slots that work on members about to go.
    disconnect(m_document, nullptr, this, nullptr);
    // The cursors are on the document, which asks its layout: they go in that order.
    m_cursor = LogCursor();
    m_noted = LogCursor();
    m_preeditAt = LogCursor();
    // Deleted by hand although the view is its parent: QObject would delete its children only
    // after the members, the layout among them, were gone.
    delete m_document;
    m_layout.reset();
}

// --------------------------------------------------------------------------------------------
// Geometry

int LogView::rowHeight() const
{
    return int(m_layout->rowHeight());
}

int LogView::margin() const
{
    return int(m_layout->margin());
}

// As many rows as fit between the document's margin above the first row and the one under the
// last, as the edit control counted a page for its scroll range.
int LogView::pageRows() const
{
    // With a height of 408, a margin of 4 and rows of 16 this is (408 - 8 - 1) / 16 = 24: rows
    // that would fill the space to the last pixel count one fewer. It is never below 1, so paging
    // moves and the caret has a row to be on, however low the viewport is.
    return qMax(1, (viewport()->height() - 2 * margin() - 1) / rowHeight());
}

// Unlike pageRows, this includes a row cut off at the bottom edge: a height of 408 with rows of 16
// gives 25 + 1 = 26. It tells how much to lay out, not how far to scroll.
int LogView::visibleRows() const
{
    return viewport()->height() / rowHeight() + 1;
}

// The margin shows above the first row of the log; scrolled down, the top row is at the top.
int LogView::topInset() const
{
    return m_topPosition == 0 && m_topRowInBlock == 0 ? margin() : 0;
}

// Worked out anew at each call, because the number is not fixed: a block above that gets laid out
// may turn from one counted row into several. Do not keep a result across a call that lays blocks
// out.
int LogView::topRow() const
{
    const LogBlock block = m_document->findBlock(m_topPosition);
    return block.firstLineNumber() + m_topRowInBlock;
}

// The last top row that still fills a page: 100 rows with a page of 24 give 76, and a log shorter
// than a page gives 0. Blocks not yet laid out count as one row, so the result can grow when they
// are.
int LogView::maximumTopRow() const
{
    return qMax(0, m_document->lineCount() - pageRows());
}

// Takes any row number and brings it into the range that can be scrolled to, so callers may pass
// topRow() - 1 at the top of the log. It moves the top but asks for no repaint: the caller flushes
// or requests it.
void LogView::setTopRow(int row)
{
    row = qBound(0, row, maximumTopRow());
    LogBlock block = m_document->findBlockByLineNumber(row);
    if (!block.isValid())
        block = m_document->lastBlock();
    // Before this the block may count as one row, and the bound on m_topRowInBlock below would
    // then cut any row further down in it to 0.
    m_layout->ensureLaidOut(block);
    m_topPosition = block.position();
    m_topRowInBlock = qBound(0, row - block.firstLineNumber(), block.lineCount() - 1);
}

// Lays out the blocks that show rows from fromRow on, so that their counts are exact.
void LogView::layOutRows(int fromRow, int rows) const
{
    LogBlock block = m_document->findBlockByLineNumber(qMax(0, fromRow));
    int covered = 0;
    for (; block.isValid() && covered < rows + 1; block = block.next()) {
        m_layout->ensureLaidOut(block);
        // Counted after the layout, so a wrapped block adds its real number of rows and not the
        // single row it stood for until then.
        covered += block.lineCount();
    }
}

// Walks back from last, itself included, until the blocks laid out hold the given number of rows
// or the log begins. Blocks further up keep their estimated counts; that does no harm to a
// comparison of two rows below them, since both numbers include the same estimate.
void LogView::layOutRowsBefore(const LogBlock& last, int rows) const
{
    int covered = 0;
    for (LogBlock block = last; block.isValid() && covered < rows; block = block.previous()) {
        m_layout->ensureLaidOut(block);
        covered += block.lineCount();
    }
}

void LogView::updateGeometryFromFont()
{
    settleCaret(); // at the width that it was asked at
    m_document->setDefaultFont(font());
    // Rounded up to a whole pixel, for instance 15.2 to 16, so that rowHeight() loses nothing in
    // its conversion to int and the rows begin at whole pixels, as scrolling the viewport needs.
    m_layout->setRowHeight(std::ceil(QFontMetricsF(font()).lineSpacing()));
    // Going through 0 makes the next call a change of width even when the viewport is as wide as
    // before, which is the usual case when just the font or the tab stops changed.
    m_layout->setWidth(0);
    m_layout->setWidth(viewport()->width());
    m_shownValid = false;
    requestFlush();
}

// An edit that removes the text from above the top to the end leaves the top below the last
// page, or past the text: the view shows the last page instead, as the scroll bar's shrunk range
// has it.
void LogView::keepTopOnTheText()
{
    if (topRow() <= maximumTopRow())
        return;
    // The last page is laid out first, so that the maximum is taken from real row counts; from
    // estimates the view could stop short of the end.
    layOutRowsBefore(m_document->lastBlock(), pageRows());
    setTopRow(maximumTopRow());
}

void LogView::syncScrollBar()
{
    auto* bar = static_cast<LogScrollBar*>(verticalScrollBar());
    // QAbstractScrollArea answers the bar's valueChanged with scrollContentsBy, which calls flush,
    // which calls this: without the blocker the view would enter its own showing again.
    const QSignalBlocker blocker(bar);
    // m_releasingHold is true just while setRepaintsHeld(false) flushes, that is when appends were
    // gathered behind a hold; to the bar this means streaming, and it may put off its repaint.
    bar->setRows(maximumTopRow(), pageRows(), topRow(), m_releasingHold);
}

// Finds the text position nearest a point of the viewport, which may also lie outside it, as in a
// drag. Below the last row the answer is the end of the text, above the first row of the log it is
// a position in that row.
int LogView::positionAt(const QPoint& point) const
{
    // Floor, not a plain conversion: with rows of 16 and no inset, y = -5 gives row -1, the row
    // above the top, where truncation would give 0. A drag above the viewport relies on this to
    // reach further up.
    const int row =
        qMax(0, topRow() + int(std::floor(qreal(point.y() - topInset()) / rowHeight())));
    if (row >= m_document->lineCount())
        return m_document->characterCount() - 1;
    LogBlock block = m_document->findBlockByLineNumber(row);
    if (!block.isValid())
        return m_document->characterCount() - 1;
    m_layout->ensureLaidOut(block);
    const QTextLayout* layout = block.layout();
    // The row was looked up while the block may still have counted as one row; the index is
    // brought into the lines that the layout really has.
    const int index = qBound(0, row - block.firstLineNumber(), layout->lineCount() - 1);
    const QTextLine line = layout->lineAt(index);
    return block.position() + (line.isValid() ? line.xToCursor(point.x()) : 0);
}

LogCursor LogView::cursorForPosition(const QPoint& point) const
{
    LogCursor cursor(m_document);
    cursor.setPosition(positionAt(point));
    return cursor;
}

// The caret's place in viewport coordinates, one pixel wide. For a position above the top, y is
// negative, and nothing is clipped here. The result is null when the cursor has no valid block or
// line.
QRect LogView::cursorRect(const LogCursor& cursor) const
{
    // The pre-edit must be back in the layout before anything is measured, as it pushes the text
    // after it along and can add rows.
    restorePreedit();
    const LogBlock block = cursor.block();
    if (!block.isValid())
        return {};
    m_layout->ensureLaidOut(block);
    const QTextLayout* layout = block.layout();
    int inBlock = cursor.position() - block.position();
    // The layout's text contains the pre-edit, the document's does not. With the caret at 10 in
    // its block and the input method's caret after 3 pre-edit characters, the place to ask the
    // layout for is 13.
    if (cursor.position() == m_cursor.position() && !layout->preeditAreaText().isEmpty())
        inBlock += m_preeditCursor;
    const QTextLine line = layout->lineForTextPosition(inBlock);
    if (!line.isValid())
        return {};
    const int row = block.firstLineNumber() + line.lineNumber() - topRow();
    const int x = int(line.cursorToX(inBlock));
    return {x, row * rowHeight() + topInset(), 1, rowHeight()};
}

// While showings are held, the caret is brought into view at the next one: a stream of appends
// changes the last block every tick, and laying it out to find the caret's row each time would
// lay out at every append what shows only a few times a second.
void LogView::ensureCursorVisible()
{
    // Without a hold this also clears a request left from an earlier hold, because the scroll
    // below does its work.
    m_caretPending = m_held;
    if (!m_held)
        scrollToCaret();
    requestFlush();
}

// Does what ensureCursorVisible left for the next showing; whatever moves the top, or reads it
// to change it, comes after this.
void LogView::settleCaret()
{
    if (!m_caretPending)
        return;
    m_caretPending = false;
    scrollToCaret();
}

void LogView::scrollToCaret()
{
    const LogBlock block = m_cursor.block();
    // The rows above the caret's count exactly before the caret's row is known.
    layOutRowsBefore(block, pageRows());
    const int row = m_layout->rowOfPosition(m_cursor.position());
    // Read after rowOfPosition, which may have laid blocks out and so changed the row numbers. The
    // view moves no further than it must: with a page of 24 and the top at 10, a caret on row 40
    // gives 40 - 24 + 1 = 17, which puts it on the last row of the page.
    const int top = topRow();
    if (row < top)
        setTopRow(row);
    else if (row >= top + pageRows())
        setTopRow(row - pageRows() + 1);
}

void LogView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    settleCaret();
    // Asked before the width changes, since a new wrapping changes both numbers. A view that was
    // at the end then stays at the end, as a log being followed should.
    const bool atEnd = topRow() >= maximumTopRow();
    m_layout->setWidth(viewport()->width());
    const LogBlock top = m_document->findBlock(m_topPosition);
    m_topPosition = top.position();
    // Which row of the block was on top means nothing at another width, so the view falls back to
    // the start of the same block.
    m_topRowInBlock = 0;
    if (atEnd) {
        layOutRowsBefore(m_document->lastBlock(), pageRows());
        setTopRow(maximumTopRow());
    }
    m_shownValid = false;
    requestFlush();
}

void LogView::scrollContentsBy(int, int)
{
    settleCaret(); // the user's scroll comes after the caret's
    // The bar's value is a row number, not a pixel, so the distances passed in are not needed.
    setTopRow(verticalScrollBar()->value());
    flush();
}

void LogView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    m_shownValid = false;
    requestFlush();
}

// --------------------------------------------------------------------------------------------
// Showing what changed

void LogView::onContentsChange(int position, int removed, int added)
{
    // The end of the replaced text in positions from before the change. The stored positions are
    // still old ones too, so they can be compared with it, whereas findBlock already works on the
    // new text.
    const int end = position + removed;
    // A change wholly above the top just moves the top's position along: when 100 characters go at
    // the front, a top at 250 becomes 150 and the same row stays in view. Text inserted exactly at
    // the top is not such a change, because it becomes part of what is shown there.
    const bool beforeTop = end < m_topPosition || (added == 0 && end <= m_topPosition);
    if (beforeTop) {
        m_topPosition += added - removed;
    } else if (position < m_topPosition) {
        // The change reaches into the top block: the top is the changed block's start.
        m_topPosition = m_document->findBlock(position).position();
        m_topRowInBlock = 0;
    } else if (position == m_topPosition ||
               m_document->findBlock(position).position() == m_topPosition) {
        m_topRowInBlock = 0; // the top block's rows change
    }
    // The same test against the top at the last showing, which may differ from the present top.
    // Moving it along lets flush find that text again and tell how many rows it has shifted.
    const bool beforeShown = end < m_shownTopPosition || (added == 0 && end <= m_shownTopPosition);
    if (beforeShown) {
        m_shownTopPosition += added - removed;
        if (m_changedFrom >= 0)
            m_changedFrom += added - removed;
    } else {
        // A change in or above the block that was on top leaves no fixed row to measure a scroll
        // from, so the next showing repaints everything.
        if (m_document->findBlock(position).position() <= m_shownTopPosition)
            m_shownValid = false;
        // Only the earliest change since the last showing is kept, as everything from its row down
        // is repainted anyway; -1 stands for no change.
        m_changedFrom = m_changedFrom < 0 ? position : qMin(m_changedFrom, position);
    }
    if (m_touchedFrom >= 0 && end <= m_touchedFrom) {
        m_touchedFrom += added - removed;
        m_touchedTo += added - removed;
    }
    // Making these events copies the text of the change, a cost that is spared while no assistive
    // tool is listening.
    if (QAccessible::isActive()) {
        const QString text = m_document->text(position, position + added);
        // The removed text is gone: its length is what counts.
        const QString old(removed, QLatin1Char(' '));
        if (removed == 0) {
            QAccessibleTextInsertEvent insert(this, position, text);
            QAccessible::updateAccessibility(&insert);
        } else if (added == 0) {
            QAccessibleTextRemoveEvent remove(this, position, old);
            QAccessible::updateAccessibility(&remove);
        } else {
            QAccessibleTextUpdateEvent update(this, position, old, text);
            QAccessible::updateAccessibility(&update);
        }
    }
    requestFlush();
}

// The rows from position's down moved or changed.
void LogView::markChangedFrom(int position)
{
    m_changedFrom = m_changedFrom < 0 ? position : qMin(m_changedFrom, position);
    requestFlush();
}

// For rows that look different but stay where they are, as when a selection changes. Calls before
// the next showing are joined into one range, in which rows between two touched places are
// repainted too. The ends may come in either order.
void LogView::markRowsChanged(int from, int to)
{
    if (from > to)
        std::swap(from, to);
    m_touchedFrom = m_touchedFrom < 0 ? from : qMin(m_touchedFrom, from);
    m_touchedTo = qMax(m_touchedTo, to);
    requestFlush();
}

// While held, changes are just noted. Letting go shows them at once, in this call, and does
// nothing when no change was waiting; so a caller that holds and releases in turn sets the pace of
// the showings.
void LogView::setRepaintsHeld(bool held)
{
    m_held = held;
    if (!held && m_flushPending) {
        m_releasingHold = true;
        flush();
        m_releasingHold = false;
    }
}

// The timer of 0 ms fires when the event loop is next free, so any number of changes made in one
// go lead to one showing. During a hold no timer is started, and the flag is what setRepaintsHeld
// finds on release.
void LogView::requestFlush()
{
    m_flushPending = true;
    if (!m_held && !m_flushTimer.isActive())
        m_flushTimer.start(0, this);
}

// Brings the screen up to date. The order of the first steps matters: the caret and the pre-edit
// can move the top or change row counts, the layout makes the counts exact, and just then can the
// top be checked and the scroll bar be set. The rest compares the result with the m_shown members,
// the record of the last showing, and repaints the difference.
void LogView::flush()
{
    m_flushTimer.stop();
    m_flushPending = false;
    settleCaret();
    restorePreedit();
    const int page = pageRows();
    layOutRows(topRow(), visibleRows());
    keepTopOnTheText();
    syncScrollBar();
    const int top = topRow();
    const int inset = topInset();
    const int height = rowHeight();
    QWidget* area = viewport();
    const int textBottom = (m_document->lineCount() - top) * height + inset;
    bool whole = !m_shownValid || !area->isVisible();
    int shift = 0;
    if (!whole) {
        // The old top is looked up in the present text, so both rows are numbered alike. If the
        // text shown at the top is now row 40 and the top is row 43, shift is 3, and with rows of
        // 16 the picture moves by -48 pixels.
        const LogBlock shown = m_document->findBlock(m_shownTopPosition);
        shift = top - (shown.firstLineNumber() + m_shownTopRowInBlock);
        // The whole viewport is repainted when the old top is no longer the start of a block, or
        // when the view moved by a page or more, which leaves next to nothing on screen to reuse.
        whole = !shown.isValid() || shown.position() != m_shownTopPosition || qAbs(shift) >= page;
    }
    // What is on screen moves by the rows scrolled, and by the top margin coming or going.
    const int moved = -shift * height + inset - m_shownInset;
    if (whole) {
        area->update();
    } else {
        // Moves the pixels already painted; Qt then asks for a paint of just the strip that this
        // uncovers.
        if (moved != 0)
            area->scroll(0, moved);
        // The old caret was moved along with the picture, so it has to be wiped at its moved
        // place.
        if (!m_shownCaret.isNull())
            area->update(m_shownCaret.translated(0, moved));
        if (m_changedFrom >= 0) {
            // The rows below a change moved, down to the end of the text (or of what the text
            // covered when shown, if it got shorter).
            const int y = qMax(0, (m_layout->rowOfPosition(m_changedFrom) - top) * height + inset);
            const int bottom = qMin(area->height(), qMax(textBottom, m_shownTextBottom + moved));
            if (y < bottom)
                area->update(QRect(0, y, area->width(), bottom - y));
        }
        if (m_touchedFrom >= 0) {
            const int from = m_layout->rowOfPosition(m_touchedFrom) - top;
            const int to = m_layout->rowOfPosition(m_touchedTo) - top;
            area->update(QRect(0, from * height + inset, area->width(), (to - from + 1) * height));
        }
    }
    // Taken after all layout is done, and kept so that the next showing knows where a caret has to
    // be wiped. A null rectangle means that none is on screen.
    m_shownCaret = caretShown() ? caretRect() : QRect();
    if (!m_shownCaret.isNull())
        area->update(m_shownCaret);
    // From here the m_shown members describe this showing. Until the next one, onContentsChange
    // keeps m_shownTopPosition on the same text.
    m_shownTopPosition = m_topPosition;
    m_shownTopRowInBlock = m_topRowInBlock;
    m_shownTextBottom = textBottom;
    m_shownInset = inset;
    // Nothing is painted in a hidden viewport, so there is no picture to scroll or patch the next
    // time.
    m_shownValid = area->isVisible();
    m_changedFrom = m_touchedFrom = m_touchedTo = -1;
    // Last, as the steps above still use the layouts. The page in view and one page on either side
    // are spared, so a short scroll finds its rows laid out.
    m_layout->forgetLayoutsOutside(top - page, top + 2 * page);
}

QRect LogView::caretRect() const
{
    // A little wider than the caret, for the antialiased edge.
    return cursorRect().adjusted(-1, 0, 1, 0);
}

bool LogView::caretShown() const
{
    return hasFocus() && m_caretOn && !m_readOnly && !m_preeditHidesCaret;
}

void LogView::paintEvent(QPaintEvent* event)
{
    // Something changed that is not yet shown: this paint shows the new state here and the
    // old one around it, so the next showing repaints all.
    if (m_flushPending)
        m_shownValid = false;
    restorePreedit();
    QPainter painter(viewport());
    const QRect clip = event->rect();
    const int height = rowHeight();
    const int selectionStart = m_cursor.selectionStart();
    const int selectionEnd = m_cursor.selectionEnd();
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    LogBlock block = m_document->findBlock(m_topPosition);
    // Drawing starts at the top block's first row, even if that is above the viewport: with two of
    // its rows scrolled out and rows of 16, y is -32.
    int y = -m_topRowInBlock * height + topInset();
    for (; block.isValid() && y < clip.bottom() + 1; block = block.next()) {
        // A paint can come before the flush that would lay these blocks out.
        m_layout->ensureLaidOut(block);
        const int rows = block.lineCount();
        const QRect rect(0, y, viewport()->width(), rows * height);
        if (rect.intersects(clip)) {
            QList<QTextLayout::FormatRange> selections;
            const int start = block.position();
            const int end = start + block.length();
            // The block's end includes its break, so a selection running past it covers the break
            // as well. A block at 100 of length 21 with a selection from 110 to 130 gets the range
            // from 10 to 21, 11 characters long.
            if (selectionStart < selectionEnd && selectionStart < end && selectionEnd > start) {
                const int from = qMax(selectionStart, start) - start;
                const int to = qMin(selectionEnd, end) - start;
                selections.append({from, to - from, selected});
            }
            QTextLayout* layout = block.layout();
            // The caret's block is drawn again at each blink, so it keeps its shaped glyphs; the
            // other blocks let theirs go once drawn.
            const bool caretHere = caretShown() && m_cursor.block() == block;
            if (!caretHere)
                LogLayout::releaseAfterDrawing(layout);
            layout->draw(&painter, QPointF(0, y), selections, clip);
            if (caretHere) {
                int inBlock = m_cursor.position() - start;
                if (!layout->preeditAreaText().isEmpty())
                    inBlock += m_preeditCursor;
                layout->drawCursor(&painter, QPointF(0, y), inBlock, 1);
            }
        }
        y += rows * height;
    }
}

// --------------------------------------------------------------------------------------------
// Caret and selection

void LogView::setTextCursor(const LogCursor& cursor)
{
    m_cursor = cursor;
    noteCursorChange();
    ensureCursorVisible();
}

void LogView::moveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode)
{
    m_cursor.movePosition(operation, mode);
    noteCursorChange();
    ensureCursorVisible();
}

// Has to follow whatever may move m_cursor: it compares the caret with m_noted, its state at the
// last call, and from the difference marks rows, restarts the blinking and sends the signals.
// Calling it twice is harmless, as the second call finds no difference and returns.
void LogView::noteCursorChange()
{
    const bool had = m_noted.hasSelection();
    const bool has = m_cursor.hasSelection();
    const bool moved = m_noted.position() != m_cursor.position();
    if (!moved && m_noted.anchor() == m_cursor.anchor())
        return;
    // The rows of the old and the new selection are repainted together. A move without any
    // selection needs no rows marked, since flush wipes and draws the caret by itself.
    if (had || has) {
        markRowsChanged(qMin(m_noted.selectionStart(), m_cursor.selectionStart()),
                        qMax(m_noted.selectionEnd(), m_cursor.selectionEnd()));
    }
    // Updated before the signals, so that a slot which moves the caret and so comes back here
    // compares with the new state and does not report this move again.
    m_noted = m_cursor;
    restartBlink();
    requestFlush();
    if (moved)
        emit cursorPositionChanged();
    if (had || has)
        emit selectionChanged();
    if (had != has)
        emit copyAvailable(has);
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent caret(this, m_cursor.position());
        QAccessible::updateAccessibility(&caret);
        if (had || has) {
            QAccessibleTextSelectionEvent selection(this, m_cursor.selectionStart(),
                                                    m_cursor.selectionEnd());
            QAccessible::updateAccessibility(&selection);
        }
    }
}

// Begins with the caret on, so it stays visible while it moves. The flash time covers on and off
// together: 1000 ms makes it change every 500 ms. Below 2 ms, which includes the 0 that a style
// uses for no blinking, it stays on.
void LogView::restartBlink()
{
    m_caretOn = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash >= 2)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
}

// Puts the selection where a middle click pastes from, on platforms that have such a clipboard. An
// empty selection leaves the earlier contents there.
void LogView::setPrimarySelection()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection() && m_cursor.hasSelection())
        clipboard->setMimeData(createMimeDataFromSelection(), QClipboard::Selection);
}

void LogView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
    requestFlush();
}

void LogView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_blink.stop();
    requestFlush();
}

void LogView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_flushTimer.timerId()) {
        flush();
    } else if (event->timerId() == m_blink.timerId()) {
        m_caretOn = !m_caretOn;
        // While a showing waits, the caret stays on and waits with it.
        if (m_flushPending)
            m_caretOn = true;
        else if (!m_shownCaret.isNull() || m_caretOn)
            viewport()->update(caretRect());
        m_shownCaret = caretShown() ? caretRect() : QRect();
    } else if (event->timerId() == m_autoScroll.timerId()) {
        autoScroll();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void LogView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometryFromFont();
    } else if (event->type() == QEvent::PaletteChange ||
               event->type() == QEvent::ActivationChange) {
        // Colours do not affect the layout, so a repaint is enough. Activation is included because
        // a palette can have other selection colours for an inactive window.
        m_shownValid = false;
        requestFlush();
    }
}

// --------------------------------------------------------------------------------------------
// Settings

void LogView::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    requestFlush();
}

qreal LogView::tabStopDistance() const
{
    return m_document->defaultTextOption().tabStopDistance();
}

void LogView::setTabStopDistance(qreal distance)
{
    QTextOption option = m_document->defaultTextOption();
    // Setting the option makes the document forget all its layouts, which an unchanged distance
    // should not cost.
    if (qFuzzyCompare(option.tabStopDistance(), distance))
        return;
    option.setTabStopDistance(distance);
    m_document->setDefaultTextOption(option);
    updateGeometryFromFont();
}

QString LogView::toPlainText() const
{
    return m_document->toPlainText();
}

// --------------------------------------------------------------------------------------------
// The Edit commands

void LogView::undo()
{
    m_document->undo(&m_cursor);
    noteCursorChange();
    ensureCursorVisible();
}

void LogView::redo()
{
    m_document->redo(&m_cursor);
    noteCursorChange();
    ensureCursorVisible();
}

void LogView::copy()
{
    if (m_cursor.hasSelection())
        QGuiApplication::clipboard()->setMimeData(createMimeDataFromSelection());
}

void LogView::cut()
{
    if (m_readOnly || !m_cursor.hasSelection())
        return;
    copy();
    m_cursor.removeSelectedText();
    noteCursorChange();
    ensureCursorVisible();
}

void LogView::paste()
{
    if (m_readOnly)
        return;
    insertFromMimeData(QGuiApplication::clipboard()->mimeData());
    // Needed when paste is called from the menu. After a key press, keyPressEvent makes the same
    // two calls again, and this one then finds nothing new.
    noteCursorChange();
    ensureCursorVisible();
}

void LogView::selectAll()
{
    m_cursor.select(QTextCursor::Document);
    noteCursorChange();
    setPrimarySelection();
}

// The caller owns the result; the callers here hand it to the clipboard, which takes it over.
// Breaks between blocks come as paragraph separators and go out as line feeds, which other
// programs understand.
QMimeData* LogView::createMimeDataFromSelection() const
{
    auto* mime = new QMimeData;
    mime->setText(m_cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')));
    return mime;
}

// A null source counts as nothing to insert, so the clipboard's data can be passed on unchecked.
bool LogView::canInsertFromMimeData(const QMimeData* source) const
{
    return source && source->hasText();
}

void LogView::insertFromMimeData(const QMimeData* source)
{
    if (canInsertFromMimeData(source))
        m_cursor.insertText(source->text());
}

// Edits through a cursor of its own, so the user's caret and selection are not used for it. The
// edit may still move them, hence the note at the end. Equal ends make it a plain insertion.
// Read-only mode is not asked about, and the view does not scroll to the edit.
void LogView::replaceRange(int from, int to, const QString& text)
{
    LogCursor cursor(m_document);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.insertText(text);
    noteCursorChange();
}

// --------------------------------------------------------------------------------------------
// Keys

bool LogView::event(QEvent* event)
{
    // Qt sends this event before it looks for a shortcut; accepting it makes the key arrive as an
    // ordinary key press instead.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isEditingShortcut(key)) {
            key->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

bool LogView::focusNextPrevChild(bool next)
{
    // Tab is a character of the log, as in an edit control.
    if (!m_readOnly)
        return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

// The caret's follow-up is done here once for all keys, so the branches of handleEditKey that just
// change m_cursor need no calls of their own. A key that neither handler takes is ignored, which
// passes it to the parent widget.
void LogView::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    if (handleMoveKey(event) || handleEditKey(event)) {
        noteCursorChange();
        ensureCursorVisible();
        return;
    }
    event->ignore();
}

// Returns true for a moving key even if the caret had nowhere to go; otherwise an arrow key at the
// end of the text would pass on to the parent.
bool LogView::handleMoveKey(QKeyEvent* event)
{
    if (event == QKeySequence::MoveToNextPage || event == QKeySequence::SelectNextPage) {
        movePage(true, event == QKeySequence::SelectNextPage ? QTextCursor::KeepAnchor
                                                             : QTextCursor::MoveAnchor);
        return true;
    }
    if (event == QKeySequence::MoveToPreviousPage || event == QKeySequence::SelectPreviousPage) {
        movePage(false, event == QKeySequence::SelectPreviousPage ? QTextCursor::KeepAnchor
                                                                  : QTextCursor::MoveAnchor);
        return true;
    }
    for (const KeyMove& move : KEY_MOVES) {
        if (event->matches(move.key)) {
            m_cursor.movePosition(move.operation, move.mode);
            if (move.mode == QTextCursor::KeepAnchor)
                setPrimarySelection();
            return true;
        }
    }
    return false;
}

bool LogView::handleEditKey(QKeyEvent* event)
{
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return true;
    }
    if (event == QKeySequence::Copy) {
        copy();
        return true;
    }
    // Selecting all and copying are tested above this, so they work in a read-only log; keys that
    // would edit are left to the parent.
    if (m_readOnly)
        return false;
    if (event == QKeySequence::Undo) {
        undo();
    } else if (event == QKeySequence::Redo) {
        redo();
    } else if (event == QKeySequence::Cut) {
        cut();
    } else if (event == QKeySequence::Paste) {
        paste();
    } else if (event == QKeySequence::Delete) {
        m_cursor.deleteChar();
    } else if (event == QKeySequence::Backspace ||
               (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier))) {
        m_cursor.deletePreviousChar();
    } else if (event == QKeySequence::DeleteEndOfWord) {
        // With a selection, just the selection goes; the word is taken only when there is none.
        if (!m_cursor.hasSelection())
            m_cursor.movePosition(QTextCursor::NextWord, QTextCursor::KeepAnchor);
        m_cursor.removeSelectedText();
    } else if (event == QKeySequence::DeleteStartOfWord) {
        if (!m_cursor.hasSelection())
            m_cursor.movePosition(QTextCursor::PreviousWord, QTextCursor::KeepAnchor);
        m_cursor.removeSelectedText();
    } else if (event == QKeySequence::DeleteCompleteLine) {
        // Selects the text of the caret's block without its break, so the block is emptied but
        // remains.
        m_cursor.movePosition(QTextCursor::StartOfBlock);
        m_cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        m_cursor.removeSelectedText();
    } else if (event == QKeySequence::InsertParagraphSeparator) {
        m_cursor.insertBlock();
    } else if (event == QKeySequence::InsertLineSeparator) {
        m_cursor.insertText(QString(QChar::LineSeparator));
    } else if (typesText(event)) {
        // Tried last, so that a key bound to one of the commands above is never typed as text.
        m_cursor.insertText(event->text());
    } else {
        return false;
    }
    return true;
}

// Scrolls by a page and puts the caret at the same spot of the viewport. With a page of 24, the
// top at 10 and the caret on row 15, paging down gives a top of 34 and a caret on row 39, provided
// that the log is long enough.
void LogView::movePage(bool down, QTextCursor::MoveMode mode)
{
    settleCaret();
    const int rows = pageRows();
    // Taken before the top moves, as the rectangle is relative to the top.
    const QRect caret = cursorRect();
    setTopRow(topRow() + (down ? rows : -rows));
    // Half a row down is the middle of the caret's row, clear of the borders to its neighbours.
    const int target = positionAt(QPoint(caret.x(), caret.y() + rowHeight() / 2));
    m_cursor.setPosition(target, mode);
    if (down && target == m_document->characterCount() - 1)
        m_cursor.movePosition(QTextCursor::End, mode);
    requestFlush();
}

// --------------------------------------------------------------------------------------------
// The mouse

void LogView::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        // Qt has no event for a third click: it comes as a plain press, known by being soon after
        // the double click and close to it.
        const bool tripleClick =
            m_sinceDoubleClick.isValid() &&
            m_sinceDoubleClick.elapsed() <
                QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
            (point - m_doubleClickPoint).manhattanLength() < QApplication::startDragDistance();
        // Cleared at each left press, so that a fourth quick click counts as a single one and not
        // as another triple click.
        m_sinceDoubleClick.invalidate();
        m_selecting = true;
        m_selectingWords = false;
        if (tripleClick) {
            m_cursor.movePosition(QTextCursor::StartOfBlock);
            m_cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        } else if (event->modifiers() & Qt::ShiftModifier) {
            m_cursor.setPosition(positionAt(point), QTextCursor::KeepAnchor);
        } else {
            m_cursor.setPosition(positionAt(point));
        }
        noteCursorChange();
        ensureCursorVisible();
        event->accept();
        return;
    }
    if (event->button() == Qt::MiddleButton && !m_readOnly &&
        QGuiApplication::clipboard()->supportsSelection()) {
        // The paste goes to the place clicked, not to the caret's old place. Setting the position
        // also drops any selection, so the paste replaces nothing.
        m_cursor.setPosition(positionAt(point));
        insertFromMimeData(QGuiApplication::clipboard()->mimeData(QClipboard::Selection));
        noteCursorChange();
        ensureCursorVisible();
        event->accept();
        return;
    }
    event->ignore();
}

void LogView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A second click of another button is a click like the first (two middle clicks paste
    // twice).
    if (event->button() != Qt::LeftButton) {
        mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    m_cursor = cursorForPosition(point);
    m_cursor.select(QTextCursor::WordUnderCursor);
    // The word first selected is remembered, so that a drag from here grows by whole words around
    // it.
    m_wordStart = m_cursor.selectionStart();
    m_wordEnd = m_cursor.selectionEnd();
    m_selecting = true;
    m_selectingWords = true;
    m_sinceDoubleClick.start();
    m_doubleClickPoint = point;
    noteCursorChange();
    event->accept();
}

void LogView::extendSelectionTo(const QPoint& point)
{
    const int position = positionAt(point);
    if (!m_selectingWords) {
        m_cursor.setPosition(position, QTextCursor::KeepAnchor);
    } else {
        LogCursor word(m_document);
        word.setPosition(position);
        word.select(QTextCursor::WordUnderCursor);
        // The anchor sits at the far end of the first word, which therefore stays selected
        // whichever way the drag goes. With that word at 20 to 25, a pointer in the word from 10
        // to 14 selects 25 back to 10, and one in the word from 30 to 36 selects 20 to 36. Inside
        // the first word, qMax holds the end at 25.
        if (position < m_wordStart) {
            m_cursor.setPosition(m_wordEnd);
            m_cursor.setPosition(qMin(word.selectionStart(), position), QTextCursor::KeepAnchor);
        } else {
            m_cursor.setPosition(m_wordStart);
            m_cursor.setPosition(qMax(word.selectionEnd(), qMax(position, m_wordEnd)),
                                 QTextCursor::KeepAnchor);
        }
    }
    noteCursorChange();
}

void LogView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_selecting || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    m_lastPoint = event->position().toPoint();
    extendSelectionTo(m_lastPoint);
    // A pointer resting outside the viewport sends no more move events, so a timer goes on
    // scrolling until it comes back or the button is released.
    if (m_lastPoint.y() < 0 || m_lastPoint.y() >= viewport()->height())
        m_autoScroll.start(AUTO_SCROLL_MS, this);
    else
        m_autoScroll.stop();
    event->accept();
}

void LogView::autoScroll()
{
    if (!m_selecting) {
        m_autoScroll.stop();
        return;
    }
    settleCaret();
    // One row per tick, in the direction of the pointer. The selection is extended after the
    // scroll, because positionAt counts rows from the top, and the flush shows both together.
    setTopRow(topRow() + (m_lastPoint.y() < 0 ? -1 : 1));
    extendSelectionTo(m_lastPoint);
    flush();
}

void LogView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_selecting) {
        event->ignore();
        return;
    }
    m_selecting = false;
    m_autoScroll.stop();
    // Done once at the end of the drag, and not at each move, as it copies the selected text.
    setPrimarySelection();
    event->accept();
}

// The entries are enabled by the state at this moment and do not follow it later, so a new menu is
// made for each showing. The caller deletes it.
QMenu* LogView::createStandardContextMenu()
{
    auto* menu = new QMenu(this);
    const bool editable = !m_readOnly;
    const bool selection = m_cursor.hasSelection();
    const auto add = [&](const QString& text, QKeySequence::StandardKey key, bool enabled,
                         auto slot) {
        QAction* action = menu->addAction(text + menuKeyText(key), this, slot);
        action->setEnabled(enabled);
    };
    add(tr("&Undo"), QKeySequence::Undo, editable && m_document->isUndoAvailable(), &LogView::undo);
    add(tr("&Redo"), QKeySequence::Redo, editable && m_document->isRedoAvailable(), &LogView::redo);
    menu->addSeparator();
    add(tr("Cu&t"), QKeySequence::Cut, editable && selection, &LogView::cut);
    add(tr("&Copy"), QKeySequence::Copy, selection, &LogView::copy);
    add(tr("&Paste"), QKeySequence::Paste,
        editable && canInsertFromMimeData(QGuiApplication::clipboard()->mimeData()),
        &LogView::paste);
    QAction* remove = menu->addAction(tr("Delete"), this, [this] {
        m_cursor.removeSelectedText();
        noteCursorChange();
        ensureCursorVisible();
    });
    remove->setEnabled(editable && selection);
    menu->addSeparator();
    add(tr("Select All"), QKeySequence::SelectAll, !m_document->isEmpty(), &LogView::selectAll);
    return menu;
}

// An entry's key, after a tab, as the edit control's menu shows it: only when no other shortcut
// of the window has that key (the frame's accelerators have Ctrl+Z, Ctrl+X, Ctrl+C and Ctrl+V).
// The entries take no key of their own: the keys reach the log, or the shortcut that has them.
QString LogView::menuKeyText(QKeySequence::StandardKey standard) const
{
    if (QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus) ||
        !QGuiApplication::styleHints()->showShortcutsInContextMenus()) {
        return {};
    }
    const QKeySequence key(standard);
    if (key.isEmpty() || windowHasShortcut(key))
        return {};
    return QLatin1Char('\t') + key.toString(QKeySequence::NativeText);
}

// Whether an enabled shortcut or action of the window, which holds the log, has the key.
bool LogView::windowHasShortcut(const QKeySequence& key) const
{
    const QWidget* frame = window();
    // A shortcut with widget context acts just while its own widget has the focus, so it does not
    // take the key away from the log.
    const auto inWindow = [](Qt::ShortcutContext context) {
        return context == Qt::WindowShortcut || context == Qt::ApplicationShortcut;
    };
    const QList<QShortcut*> shortcuts = frame->findChildren<QShortcut*>();
    for (const QShortcut* shortcut : shortcuts) {
        if (shortcut->isEnabled() && inWindow(shortcut->context()) &&
            shortcut->keys().contains(key)) {
            return true;
        }
    }
    QList<QAction*> actions = frame->findChildren<QAction*>();
    // An action can be added to the window without being its child, and findChildren would miss
    // it.
    actions += frame->actions();
    for (const QAction* action : std::as_const(actions)) {
        if (action->isEnabled() && inWindow(action->shortcutContext()) &&
            action->shortcuts().contains(key)) {
            return true;
        }
    }
    return false;
}

void LogView::contextMenuEvent(QContextMenuEvent* event)
{
    const std::unique_ptr<QMenu> menu(createStandardContextMenu());
    menu->exec(event->globalPos());
}

// --------------------------------------------------------------------------------------------
// Input methods

QVariant LogView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Positions are told relative to the caret's block, because that block's text is what goes out
    // as the surrounding text; just the absolute position counts from the start of the log.
    const LogBlock block = m_cursor.block();
    switch (query) {
    case Qt::ImEnabled:
        return !m_readOnly;
    case Qt::ImCursorRectangle:
        return cursorRect();
    case Qt::ImAnchorRectangle: {
        LogCursor anchor(m_document);
        anchor.setPosition(m_cursor.anchor());
        return cursorRect(anchor);
    }
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return m_cursor.position() - block.position();
    case Qt::ImAnchorPosition:
        // The anchor may be in another block. It is then reported at the nearer end of this one: 0
        // if it lies before, the end of the text if it lies after.
        return qBound(0, m_cursor.anchor() - block.position(), block.length() - 1);
    case Qt::ImSurroundingText:
        return block.text();
    case Qt::ImCurrentSelection:
        return m_cursor.selectedText();
    case Qt::ImAbsolutePosition:
        return m_cursor.position();
    case Qt::ImHints:
        return int(inputMethodHints());
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void LogView::inputMethodEvent(QInputMethodEvent* event)
{
    if (m_readOnly) {
        event->ignore();
        return;
    }
    // A pre-edit standing in another block than the caret counts as none here, so the same string
    // sent again is taken as new input and moves to the caret.
    const bool preeditHere = !m_preeditText.isEmpty() &&
                             m_document->findBlock(m_preeditAt.position()) == m_cursor.block();
    const QString shownPreedit = preeditHere ? m_preeditText : QString();
    // An event that brings nothing but attributes, such as a move of the caret within the
    // pre-edit, must not delete the selection or touch the document.
    const bool input = !event->commitString().isEmpty() || event->replacementLength() > 0 ||
                       event->preeditString() != shownPreedit;
    if (input) {
        // Removing the selection and inserting the committed text become one step for undo.
        m_cursor.beginEditBlock();
        if (m_cursor.hasSelection())
            m_cursor.removeSelectedText();
        if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
            LogCursor replaced = m_cursor;
            // The start is relative to the caret and may be negative: with the caret at 50, a
            // start of -3 and a length of 3 replace the characters from 47 to 50. A copy of the
            // cursor does this.
            replaced.setPosition(m_cursor.position() + event->replacementStart());
            replaced.setPosition(replaced.position() + event->replacementLength(),
                                 QTextCursor::KeepAnchor);
            replaced.insertText(event->commitString());
        }
        m_cursor.endEditBlock();
        // The pre-edit leaves the block it showed in, and shows at the caret.
        if (!m_preeditText.isEmpty()) {
            // The emptied text is placed while m_preeditAt still points to the old block, which
            // takes the pre-edit out of that layout; further down it is placed anew at the caret.
            m_preeditText.clear();
            markChangedFrom(placePreedit());
        }
    }
    // Kept before a selection attribute moves m_cursor: the attributes count from this block's
    // start, and the pre-edit belongs where the caret was.
    const LogBlock block = m_cursor.block();
    const int inBlock = m_cursor.position() - block.position();
    for (const QInputMethodEvent::Attribute& a : event->attributes()) {
        if (a.type == QInputMethodEvent::Selection) {
            m_cursor.setPosition(block.position() + a.start);
            m_cursor.setPosition(block.position() + a.start + a.length, QTextCursor::KeepAnchor);
        }
    }
    if (input) {
        m_preeditText = event->preeditString();
        m_preeditAt.setPosition(block.position() + inBlock);
    }
    // Without a cursor attribute the caret stands after the pre-edit. An attribute of length 0
    // asks for it to be hidden.
    m_preeditCursor = int(event->preeditString().size());
    m_preeditHidesCaret = false;
    m_preeditFormats.clear();
    for (const QInputMethodEvent::Attribute& a : event->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            m_preeditCursor = a.start;
            m_preeditHidesCaret = a.length == 0;
        } else if (a.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = qvariant_cast<QTextFormat>(a.value).toCharFormat();
            if (format.isValid())
                m_preeditFormats.append({a.start, a.length, format});
        }
    }
    markChangedFrom(placePreedit());
    noteCursorChange();
    ensureCursorVisible();
    event->accept();
}

// Shows the pre-edit (none, when its text is empty) in the layout of the block that it is in.
// The layout has formats of its own (the shaped look of a block that holds control characters):
// the pre-edit's go on top of them, and only the pre-edit's own come off again. Returns the
// block's position.
int LogView::placePreedit() const
{
    const LogBlock block = m_document->findBlock(m_preeditAt.position());
    QTextLayout* layout = block.layout();
    const int inBlock = m_preeditAt.position() - block.position();
    QList<QTextLayout::FormatRange> formats = layout->formats();
    formats.removeIf([this](const QTextLayout::FormatRange& range) {
        return m_placedPreeditFormats.contains(range);
    });
    m_placedPreeditFormats.clear();
    if (!m_preeditText.isEmpty()) {
        // The input method counts its formats from the start of the pre-edit, the layout from the
        // start of the block: at 10 in the block, a range that starts at 0 is placed at 10.
        for (const QTextLayout::FormatRange& range : m_preeditFormats)
            m_placedPreeditFormats.append({inBlock + range.start, range.length, range.format});
    }
    layout->setPreeditArea(inBlock, m_preeditText);
    layout->setFormats(formats + m_placedPreeditFormats);
    // The pre-edit takes up width, so the block may wrap differently and have another number of
    // rows.
    m_layout->relayout(block);
    return block.position();
}

// A change of the text forgets the layouts of the blocks that it touched, and with them the
// pre-edit shown in one, and a new width forgets them all: the pre-edit shows again where it is
// (its place moves with the text, as the caret does). The change repaints the block's rows.
void LogView::restorePreedit() const
{
    if (m_preeditText.isEmpty())
        return;
    const LogBlock block = m_document->findBlock(m_preeditAt.position());
    const QTextLayout* layout = block.layout();
    // A layout made anew has no pre-edit text and so fails the first test. The second catches an
    // edit earlier in the same block that moved the place while the text stayed the same.
    if (layout->preeditAreaText() != m_preeditText ||
        layout->preeditAreaPosition() != m_preeditAt.position() - block.position()) {
        placePreedit();
    }
}
