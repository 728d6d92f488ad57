// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "terminal/LogDocument.h"

#include <QString>
#include <QTextCursor>

// A caret and selection in a LogDocument, as QTextCursor is in a QTextDocument: the same moves
// (QTextCursor::MoveOperation), the same edits, and kept in place when the text changes around
// it (a change before it moves it by what was added and removed; a removal around it puts it at
// the removal's start). Moves by rows and words ask the document's LogLayout.
class LogCursor
{
public:
    LogCursor() = default;
    explicit LogCursor(LogDocument* document);
    LogCursor(const LogCursor& other);
    LogCursor& operator=(const LogCursor& other);
    ~LogCursor();

    bool isNull() const { return m_document == nullptr; }
    LogDocument* document() const { return m_document; }

    int position() const { return m_position; }
    int anchor() const { return m_anchor; }
    void setPosition(int position, QTextCursor::MoveMode mode = QTextCursor::MoveAnchor);
    // False when it could not move (as QTextCursor::movePosition).
    bool movePosition(QTextCursor::MoveOperation operation,
                      QTextCursor::MoveMode mode = QTextCursor::MoveAnchor, int n = 1);

    bool hasSelection() const { return m_position != m_anchor; }
    int selectionStart() const { return qMin(m_position, m_anchor); }
    int selectionEnd() const { return qMax(m_position, m_anchor); }
    void clearSelection() { m_anchor = m_position; }
    // WordUnderCursor, LineUnderCursor, BlockUnderCursor and Document, as QTextCursor selects.
    void select(QTextCursor::SelectionType selection);
    // A break as QChar::ParagraphSeparator.
    QString selectedText() const;

    // Replaces the selection by text ("\n" a hard break), as QTextCursor::insertText.
    void insertText(const QString& text);
    // A hard break in place of the selection, as QTextCursor::insertBlock.
    void insertBlock();
    void removeSelectedText();
    void deleteChar();
    void deletePreviousChar();
    void beginEditBlock();
    void joinPreviousEditBlock();
    void endEditBlock();

    LogBlock block() const;
    bool atStart() const;
    bool atEnd() const;
    bool atBlockStart() const;
    bool atBlockEnd() const;

    bool operator==(const LogCursor& other) const
    {
        return m_document == other.m_document && m_position == other.m_position &&
               m_anchor == other.m_anchor;
    }
    bool operator!=(const LogCursor& other) const { return !(*this == other); }

private:
    friend class LogDocument;
    // Called by the document for every change, so that the cursor stays on its text: characters
    // added (or removed, when negative) at position. keepCursor keeps a cursor that is exactly
    // at position there on an insert, as QTextCursor's KeepCursor operation does.
    void adjust(int position, int addedOrRemoved, bool keepCursor);
    bool moveOnce(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode);
    bool moveVertically(bool down, LogBlock block, const QTextLayout* layout, int lineNumber,
                        int* target);
    int endOfLine(const LogBlock& block, const QTextLayout* layout, int relative) const;
    // The removal of the selection that every edit begins with (QTextCursorPrivate::remove).
    void removeSelection();
    // The x that moves by rows aim at, from where the caret is now.
    void setX();
    const QTextLayout* blockLayout(const LogBlock& block) const;

    LogDocument* m_document = nullptr;
    int m_position = 0;
    int m_anchor = 0;
    // The x that moves by rows keep, as QTextCursor's vertical movement x does (-1: to be
    // taken from the caret at the next move by rows). A new cursor aims at 0, as QTextCursor's.
    int m_x = 0;
};
