// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "terminal/LogCursor.h"
#include "terminal/LogDocument.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QPointer>
#include <QTextCursor>
#include <QTextLayout>

#include <memory>

class LogLayout;
class QMenu;
class QMimeData;

// The text area that shows the log: an editable text over a LogDocument, drawn by ourselves.
//
// A busy log only grows at its end, and what was on screen moves up. So the view keeps what it
// painted and the text's changes since, and at each showing (flush) moves the painted rows by a
// blit (QWidget::scroll) and repaints only the rows that changed or came into view, and the
// caret. The document's rows come from LogLayout, every row of the same height; the scroll bar
// counts rows. Showings can be held back (setRepaintsHeld), so that a stream of appends shows a
// few times a second: the text, the caret and the scroll position change at once all the same.
//
// The editing is the document's own (LogCursor, its undo stack); the view gives it the keys,
// the mouse, the clipboard, input methods and the accessibility bus (LogViewAccessible), with
// the names and signals that an edit control has.
class LogView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit LogView(QWidget* parent = nullptr);
    ~LogView() override;

    LogDocument* document() const { return m_document; }
    LogCursor textCursor() const { return m_cursor; }
    // The caret and selection; scrolls the caret into view.
    void setTextCursor(const LogCursor& cursor);
    void moveCursor(QTextCursor::MoveOperation operation,
                    QTextCursor::MoveMode mode = QTextCursor::MoveAnchor);
    // The caret nearest to a point of the viewport.
    LogCursor cursorForPosition(const QPoint& point) const;
    // The caret's rectangle in the viewport.
    QRect cursorRect(const LogCursor& cursor) const;
    QRect cursorRect() const { return cursorRect(m_cursor); }
    void ensureCursorVisible();
    QString toPlainText() const;

    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);
    qreal tabStopDistance() const;
    void setTabStopDistance(qreal distance);

    // While held, changes are not shown; releasing shows them all at once.
    void setRepaintsHeld(bool held);
    // True while a change waits to be shown (held, or not yet flushed).
    bool hasUnshownChanges() const { return m_flushPending; }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    // The menu of the Edit commands that a right click opens, as an edit control has it; the
    // caller owns it.
    QMenu* createStandardContextMenu();

    // The keys that type their text: printable characters, a tab, and also format characters
    // (ZWNJ is Shift+Space on a Persian layout), private-use characters and characters outside
    // the BMP, which a key map or compose sequence may give.
    static bool typesText(const QKeyEvent* event);

public slots:
    void undo();
    void redo();
    void cut();
    void copy();
    void paste();
    void selectAll();

signals:
    void undoAvailable(bool available);
    void redoAvailable(bool available);
    void copyAvailable(bool available);
    void selectionChanged();
    void cursorPositionChanged();

protected:
    virtual QMimeData* createMimeDataFromSelection() const;
    virtual bool canInsertFromMimeData(const QMimeData* source) const;
    virtual void insertFromMimeData(const QMimeData* source);
    // Replaces the characters from position from to position to by text, as an assistive
    // tool asks.
    virtual void replaceRange(int from, int to, const QString& text);

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    friend class LogViewAccessible;

    // Geometry
    int rowHeight() const;
    int margin() const;
    int pageRows() const;
    int visibleRows() const;
    int topInset() const;
    int topRow() const;
    void setTopRow(int row);
    int maximumTopRow() const;
    void layOutRows(int fromRow, int rows) const;
    void layOutRowsBefore(const LogBlock& block, int rows) const;
    void updateGeometryFromFont();
    void keepTopOnTheText();
    void syncScrollBar();
    // The top as the screen shows it, while the caret waits for the next showing: hit tests
    // and rectangles are of what the user sees.
    int positionAt(const QPoint& point) const;
    void settleCaret();
    void scrollToCaret();

    // What changed since the last showing
    void onContentsChange(int position, int removed, int added);
    void markChangedFrom(int position);
    void markRowsChanged(int from, int to);
    void requestFlush();
    void flush();
    QRect caretRect() const;
    bool caretShown() const;

    // Caret and selection
    void noteCursorChange();
    void restartBlink();
    void setPrimarySelection();
    bool handleEditKey(QKeyEvent* event);
    bool handleMoveKey(QKeyEvent* event);
    void movePage(bool down, QTextCursor::MoveMode mode);
    void extendSelectionTo(const QPoint& point);
    int placePreedit() const;
    void restorePreedit() const;

    // The context menu
    QString menuKeyText(QKeySequence::StandardKey standard) const;
    bool windowHasShortcut(const QKeySequence& key) const;
    void autoScroll();

    // The document is a child of the view; the layout, which it asks, goes after it.
    LogDocument* m_document;
    std::unique_ptr<LogLayout> m_layout;
    LogCursor m_cursor;
    bool m_readOnly = false;

    // The top of the view: the block's start and the row inside it.
    int m_topPosition = 0;
    int m_topRowInBlock = 0;
    // The top as last shown; invalid when what is on screen cannot be moved.
    int m_shownTopPosition = 0;
    int m_shownTopRowInBlock = 0;
    bool m_shownValid = false;
    // Changes since the last showing: rows from m_changedFrom down (the text moved), and the
    // rows from m_touchedFrom to m_touchedTo (selection).
    int m_changedFrom = -1;
    int m_touchedFrom = -1;
    int m_touchedTo = -1;
    // Where the text ended in the viewport when last shown.
    int m_shownTextBottom = 0;
    int m_shownInset = 0; // the margin above the first row, when it showed
    QRect m_shownCaret;
    bool m_flushPending = false;
    bool m_held = false;
    bool m_caretPending = false;  // ensureCursorVisible waits for the next showing
    bool m_releasingHold = false; // the showing of appends that were held back
    QBasicTimer m_flushTimer;

    // Caret and selection as last noted, for signals and repaints.
    LogCursor m_noted;
    bool m_caretOn = true;
    QBasicTimer m_blink;

    // The mouse
    bool m_selecting = false;
    bool m_selectingWords = false;
    int m_wordStart = 0;
    int m_wordEnd = 0;
    QPoint m_lastPoint;
    QBasicTimer m_autoScroll;
    QElapsedTimer m_sinceDoubleClick;
    QPoint m_doubleClickPoint;

    // The input method's pre-edit: its text, shown in the layout of the block at m_preeditAt
    // (moved with the text), the caret's place in it, and its formats from its start. The
    // formats last put in a layout are known, to be taken off again.
    QString m_preeditText;
    LogCursor m_preeditAt;
    int m_preeditCursor = 0;
    bool m_preeditHidesCaret = false;
    QList<QTextLayout::FormatRange> m_preeditFormats;
    mutable QList<QTextLayout::FormatRange> m_placedPreeditFormats;
};
