// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/LogCursor.h"

#include "terminal/LogLayout.h"
#include "terminal/ZolCodec.h"

#include <QTextLayout>
#include <QtDebug>

// The moves and edits follow QTextCursor's (Qt 6.4) step by step, so that the log's caret does
// what the edit control's did: where a move needs the rows of a block, the block is laid out
// first, as QTextCursor has its document layout do. Without a layout each block counts as one
// row and a column is one character.

namespace {
// The characters that QTextLayout's word moves stop at by themselves.
bool isWordSeparator(QChar c)
{
    switch (c.unicode()) {
    case '.':
    case ',':
    case '?':
    case '!':
    case '@':
    case '#':
    case '$':
    case ':':
    case ';':
    case '-':
    case '<':
    case '>':
    case '[':
    case ']':
    case '(':
    case ')':
    case '{':
    case '}':
    case '=':
    case '/':
    case '+':
    case '%':
    case '&':
    case '^':
    case '*':
    case '\'':
    case '"':
    case '`':
    case '~':
    case '|':
        return true;
    default:
        return false;
    }
}

// The characters of one block, as QTextLayout's word moves see them.
class BlockChars
{
public:
    explicit BlockChars(const LogBlock& block) : m_text(block.text()) {}
    int size() const { return int(m_text.size()); }
    bool space(int i) const { return m_text.at(i).isSpace(); }
    bool separator(int i) const { return isWordSeparator(m_text.at(i)); }
    const QString& text() const { return m_text; }

    // QTextLayout::nextCursorPosition with SkipWords.
    int nextWord(int i) const
    {
        const int length = size();
        if (i < 0 || i >= length)
            return i;
        if (separator(i)) {
            ++i;
            while (i < length && separator(i))
                ++i;
        } else {
            while (i < length && !space(i) && !separator(i))
                ++i;
        }
        while (i < length && space(i))
            ++i;
        return i;
    }

    // QTextLayout::previousCursorPosition with SkipWords.
    int previousWord(int i) const
    {
        if (i <= 0 || i > size())
            return i;
        while (i > 0 && space(i - 1))
            --i;
        if (i > 0 && separator(i - 1)) {
            --i;
            while (i > 0 && separator(i - 1))
                --i;
        } else {
            while (i > 0 && !space(i - 1) && !separator(i - 1))
                --i;
        }
        return i;
    }

private:
    QString m_text;
};

// The position after position for the characters (every character of the log is a cursor
// position of its own) or words, over the break after a block as QTextDocument steps over it.
int nextPosition(const LogDocument* document, int position, bool words)
{
    if (position >= document->characterCount() - 1)
        return position;
    const LogBlock block = document->findBlock(position);
    const int start = block.position();
    const int end = start + block.length() - 1;
    if (position == end)
        return end + 1;
    if (!words)
        return position + 1;
    return start + BlockChars(block).nextWord(position - start);
}

int previousPosition(const LogDocument* document, int position, bool words)
{
    if (position <= 0)
        return 0;
    const LogBlock block = document->findBlock(position);
    const int start = block.position();
    if (position == start)
        return start - 1;
    if (!words)
        return position - 1;
    return start + BlockChars(block).previousWord(position - start);
}
} // namespace

LogCursor::LogCursor(LogDocument* document) : m_document(document)
{
    if (m_document)
        m_document->registerCursor(this);
}

LogCursor::LogCursor(const LogCursor& other)
    : m_document(other.m_document), m_position(other.m_position), m_anchor(other.m_anchor),
      m_x(other.m_x)
{
    if (m_document)
        m_document->registerCursor(this);
}

LogCursor& LogCursor::operator=(const LogCursor& other)
{
    if (this == &other)
        return *this;
    if (m_document != other.m_document) {
        if (m_document)
            m_document->unregisterCursor(this);
        m_document = other.m_document;
        if (m_document)
            m_document->registerCursor(this);
    }
    m_position = other.m_position;
    m_anchor = other.m_anchor;
    m_x = other.m_x;
    return *this;
}

LogCursor::~LogCursor()
{
    if (m_document)
        m_document->unregisterCursor(this);
}

// QTextCursorPrivate::adjustPosition.
void LogCursor::adjust(int position, int addedOrRemoved, bool keepCursor)
{
    const bool stays = m_position < position || (m_position == position && keepCursor);
    if (!stays) {
        if (addedOrRemoved < 0 && m_position < position - addedOrRemoved)
            m_position = position;
        else
            m_position += addedOrRemoved;
    }
    if (m_anchor >= position && (m_anchor != position || !keepCursor)) {
        if (addedOrRemoved < 0 && m_anchor < position - addedOrRemoved)
            m_anchor = position;
        else
            m_anchor += addedOrRemoved;
    }
}

void LogCursor::setPosition(int position, QTextCursor::MoveMode mode)
{
    if (!m_document)
        return;
    if (position < 0 || position >= m_document->characterCount()) {
        qWarning("LogCursor::setPosition: Position '%d' out of range", position);
        return;
    }
    m_position = position;
    if (mode == QTextCursor::MoveAnchor)
        m_anchor = position;
    setX();
}

const QTextLayout* LogCursor::blockLayout(const LogBlock& block) const
{
    QTextLayout* layout = block.layout();
    if (layout && layout->lineCount() == 0)
        m_document->documentLayout()->ensureLaidOut(block);
    return layout;
}

void LogCursor::setX()
{
    if (m_document->m_editBlock) {
        m_x = -1; // taken from the caret at the next move by rows
        return;
    }
    const LogBlock block = this->block();
    const int relative = m_position - block.position();
    const QTextLayout* layout = blockLayout(block);
    if (!layout) {
        m_x = relative;
        return;
    }
    const QTextLine line = layout->lineForTextPosition(relative);
    m_x = line.isValid() ? int(line.cursorToX(relative)) : -1;
}

bool LogCursor::movePosition(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode,
                             int n)
{
    if (!m_document)
        return false;
    switch (operation) {
    case QTextCursor::Start:
    case QTextCursor::StartOfLine:
    case QTextCursor::End:
    case QTextCursor::EndOfLine:
        n = 1;
        break;
    default:
        break;
    }
    for (; n > 0; --n) {
        if (!moveOnce(operation, mode))
            return false;
    }
    return true;
}

// QTextCursorPrivate::movePosition, for a document of plain left-to-right blocks.
bool LogCursor::moveOnce(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode)
{
    bool adjustX = true;
    const LogBlock block = this->block();
    if (!block.isValid())
        return false;
    const bool inEditBlock = m_document->m_editBlock != 0;
    const QTextLayout* layout = blockLayout(block);
    const int relative = m_position - block.position();
    QTextLine line;
    if (layout && !inEditBlock)
        line = layout->lineForTextPosition(relative);
    // An invalid line counts as the block's first, as QTextLine's number says.
    const int lineNumber = line.isValid() ? line.lineNumber() : 0;
    if (m_x == -1 && !inEditBlock &&
        (operation == QTextCursor::Up || operation == QTextCursor::Down)) {
        setX();
    }
    const bool collapse = mode == QTextCursor::MoveAnchor && m_position != m_anchor;
    int target = m_position;
    switch (operation) {
    case QTextCursor::NoMove:
        return true;
    case QTextCursor::Start:
        target = 0;
        break;
    case QTextCursor::StartOfLine:
        target = block.position() + (line.isValid() ? line.textStart() : 0);
        break;
    case QTextCursor::StartOfBlock:
        target = block.position();
        break;
    case QTextCursor::PreviousBlock:
        if (block.blockNumber() == 0)
            return false;
        target = block.previous().position();
        break;
    case QTextCursor::PreviousCharacter:
    case QTextCursor::Left:
        target =
            collapse ? qMin(m_position, m_anchor) : previousPosition(m_document, m_position, false);
        break;
    case QTextCursor::StartOfWord: {
        if (relative == 0)
            break;
        const BlockChars chars(block);
        const int length = block.length() - 1;
        if (relative == length && (chars.space(relative - 1) || chars.separator(relative - 1)))
            return false;
        if (relative < length)
            ++m_position;
        target = previousPosition(m_document, m_position, true);
        break;
    }
    case QTextCursor::PreviousWord:
    case QTextCursor::WordLeft:
        target = previousPosition(m_document, m_position, true);
        break;
    case QTextCursor::Up:
    case QTextCursor::Down:
        if (!moveVertically(operation == QTextCursor::Down, block, layout, lineNumber, &target))
            return false;
        adjustX = false;
        break;
    case QTextCursor::End:
        target = m_document->characterCount() - 1;
        break;
    case QTextCursor::EndOfLine:
        target = line.isValid() ? endOfLine(block, layout, relative)
                                : block.position() + block.length() - 1;
        break;
    case QTextCursor::EndOfWord: {
        const BlockChars chars(block);
        const int length = block.length() - 1;
        if (relative >= length)
            return false;
        int i = relative;
        if (chars.separator(i)) {
            ++i;
            while (i < length && chars.separator(i))
                ++i;
        } else {
            while (i < length && !chars.space(i) && !chars.separator(i))
                ++i;
        }
        target = block.position() + i;
        break;
    }
    case QTextCursor::EndOfBlock:
        target = block.position() + block.length() - 1;
        break;
    case QTextCursor::NextBlock: {
        const LogBlock next = block.next();
        if (!next.isValid())
            return false;
        target = next.position();
        break;
    }
    case QTextCursor::NextCharacter:
    case QTextCursor::Right:
        target =
            collapse ? qMax(m_position, m_anchor) : nextPosition(m_document, m_position, false);
        break;
    case QTextCursor::NextWord:
    case QTextCursor::WordRight:
        target = nextPosition(m_document, m_position, true);
        break;
    default:
        // Table moves: the log has no tables.
        return false;
    }
    const bool moved = m_position != target;
    m_position = target;
    if (mode == QTextCursor::MoveAnchor)
        m_anchor = m_position;
    if (adjustX)
        setX();
    return moved;
}

// Up or Down: to the row above or below at the kept x; false where there is no such row.
bool LogCursor::moveVertically(bool down, LogBlock block, const QTextLayout* layout, int lineNumber,
                               int* target)
{
    const int rows = layout ? layout->lineCount() : 1;
    int row = lineNumber + (down ? 1 : -1);
    if (row < 0 || row >= rows) {
        block = down ? block.next() : block.previous();
        if (!block.isValid())
            return false;
        layout = blockLayout(block);
        row = down ? 0 : (layout ? layout->lineCount() : 1) - 1;
    }
    if (!layout)
        *target = block.position() + qBound(0, m_x, block.length() - 1);
    else if (layout->lineCount() > 0)
        *target = block.position() + layout->lineAt(row).xToCursor(m_x);
    else
        *target = block.position();
    return true;
}

// The end of the row the caret is on: before the space that ends a wrapped row, so that the
// caret stays on it.
int LogCursor::endOfLine(const LogBlock& block, const QTextLayout* layout, int relative) const
{
    const QTextLine line = layout->lineForTextPosition(relative);
    if (line.textLength() == 0)
        return block.position() + block.length() - 1;
    int target = block.position() + line.textStart() + line.textLength();
    if (target >= m_document->characterCount())
        target = m_document->characterCount() - 1;
    if (line.lineNumber() < layout->lineCount() - 1) {
        const QString text = block.text();
        if (text.at(line.textStart() + line.textLength() - 1).isSpace())
            --target;
    }
    return target;
}

void LogCursor::select(QTextCursor::SelectionType selection)
{
    if (!m_document)
        return;
    clearSelection();
    const LogBlock block = this->block();
    switch (selection) {
    case QTextCursor::LineUnderCursor:
        movePosition(QTextCursor::StartOfLine);
        movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
        break;
    case QTextCursor::WordUnderCursor:
        movePosition(QTextCursor::StartOfWord);
        movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
        break;
    case QTextCursor::BlockUnderCursor:
        if (block.length() == 1)
            break;
        movePosition(QTextCursor::StartOfBlock);
        // With the break before the block, as QTextCursor selects it.
        if (movePosition(QTextCursor::PreviousBlock)) {
            movePosition(QTextCursor::EndOfBlock);
            movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        }
        movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        break;
    case QTextCursor::Document:
        movePosition(QTextCursor::Start);
        movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        break;
    }
}

QString LogCursor::selectedText() const
{
    if (!m_document || !hasSelection())
        return {};
    return m_document->text(selectionStart(), selectionEnd());
}

// QTextCursorPrivate::remove: a cursor that selected backward keeps its place when undo puts
// the text back; one that selected forward moves past it.
void LogCursor::removeSelection()
{
    if (m_anchor == m_position)
        return;
    const bool keepCursor = m_position < m_anchor;
    m_document->removeRange(selectionStart(), selectionEnd(), keepCursor);
    m_anchor = m_position;
}

void LogCursor::insertText(const QString& text)
{
    if (!m_document)
        return;
    const bool hasEditBlock = hasSelection();
    if (hasEditBlock) {
        m_document->beginEditBlock();
        removeSelection();
    }
    m_document->insertTextAt(m_position, text, hasEditBlock);
    if (hasEditBlock)
        m_document->endEditBlock();
    setX();
}

void LogCursor::insertBlock()
{
    if (!m_document)
        return;
    m_document->beginEditBlock();
    removeSelection();
    m_document->insertBreakAt(m_position, LogDocument::Break::Hard, m_document->m_stamp++);
    m_document->endEditBlock();
    setX();
}

void LogCursor::removeSelectedText()
{
    if (!m_document || !hasSelection())
        return;
    m_document->beginEditBlock();
    removeSelection();
    m_document->endEditBlock();
    setX();
}

void LogCursor::deleteChar()
{
    if (!m_document)
        return;
    if (hasSelection()) {
        removeSelectedText();
        return;
    }
    m_anchor = nextPosition(m_document, m_anchor, false);
    removeSelection();
    setX();
}

void LogCursor::deletePreviousChar()
{
    if (!m_document)
        return;
    if (hasSelection()) {
        removeSelectedText();
        return;
    }
    if (m_anchor < 1)
        return;
    --m_anchor;
    removeSelection();
    setX();
}

void LogCursor::beginEditBlock()
{
    if (!m_document)
        return;
    // The caret at the start of the outermost block is where undo puts it back.
    if (m_document->m_editBlock == 0)
        m_document->m_editBlockCursorPosition = m_position;
    m_document->beginEditBlock();
}

void LogCursor::joinPreviousEditBlock()
{
    if (m_document)
        m_document->joinPreviousEditBlock();
}

void LogCursor::endEditBlock()
{
    if (m_document)
        m_document->endEditBlock();
}

LogBlock LogCursor::block() const
{
    return m_document ? m_document->findBlock(m_position) : LogBlock();
}

bool LogCursor::atStart() const
{
    return m_document && m_position == 0;
}

bool LogCursor::atEnd() const
{
    return m_document && m_position == m_document->characterCount() - 1;
}

bool LogCursor::atBlockStart() const
{
    return m_document && m_position == block().position();
}

bool LogCursor::atBlockEnd() const
{
    if (!m_document)
        return false;
    const LogBlock block = this->block();
    return m_position == block.position() + block.length() - 1;
}
