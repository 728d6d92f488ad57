// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/LogText.h"

#include "terminal/LogCursor.h"
#include "terminal/LogDocument.h"
#include "terminal/ZolCodec.h"

namespace {

// Appends and loads replace text without an undo step. Switching undo off also clears the
// stack, as the edit control's non-undoable replace does.
class UndoSwitchedOff
{
public:
    explicit UndoSwitchedOff(LogDocument* document) : m_document(document)
    {
        m_document->setUndoRedoEnabled(false);
    }
    ~UndoSwitchedOff() { m_document->setUndoRedoEnabled(true); }
    UndoSwitchedOff(const UndoSwitchedOff&) = delete;
    UndoSwitchedOff& operator=(const UndoSwitchedOff&) = delete;

private:
    LogDocument* m_document;
};

} // namespace

LogText::LogText(LogDocument* document) : m_document(document) {}

void LogText::append(QByteArrayView bytes, qsizetype limit)
{
    // Even an empty append clears the undo stack, as the edit control's non-undoable replace
    // of an empty selection by nothing does.
    const UndoSwitchedOff noUndo(m_document);
    if (bytes.isEmpty())
        return;
    const qsizetype excess = length() + bytes.size() - limit;
    if (excess > 0 && excess >= length()) {
        clear();
        bytes = tailThatFits(bytes, limit);
    } else if (excess > 0) {
        trimFront(excess);
    }
    m_document->beginEditBlock();
    insertAtEnd(bytes);
    m_document->endEditBlock();
}

void LogText::load(QByteArrayView bytes)
{
    const UndoSwitchedOff noUndo(m_document);
    clear();
    m_document->beginEditBlock();
    insertAtEnd(bytes);
    m_document->endEditBlock();
}

QByteArray LogText::savedBytes() const
{
    return m_document->savedBytes(0, end());
}

QByteArray LogText::savedBytes(int from, int to) const
{
    if (to <= from)
        return {};
    return m_document->savedBytes(from, to);
}

qsizetype LogText::length() const
{
    return m_document->textCharacters() + 2 * m_document->hardBreaks();
}

bool LogText::atLineStart() const
{
    // An empty block after a soft break is still the long line's: no line break ends it.
    const LogBlock last = m_document->lastBlock();
    return last.length() == 1 && !last.continuesPrevious();
}

QString LogText::fitToRoom(int from, int to, QStringView text) const
{
    // The saved length never exceeds characters plus blocks, and a character saves as at most
    // two: while far below the limit, neither the range nor the log is counted.
    if (m_document->characterCount() + m_document->blockCount() + 2 * text.size() <= m_limit)
        return text.toString();
    // The log's limit is the largest file that can be loaded again: text beyond it is refused.
    // What the range holds goes with it, its line breaks and its soft breaks (which save as
    // nothing) included.
    const qsizetype replaced = to > from ? m_document->savedLength(from, to) : 0;
    qsizetype room = m_limit - (length() - replaced);
    qsizetype fits = 0;
    for (; fits < text.size(); ++fits) {
        room -= text.at(fits) == QLatin1Char('\n') ? 2 : 1;
        if (room < 0)
            break;
    }
    return text.left(fits).toString();
}

QString LogText::fitToRoom(const LogCursor& cursor, QStringView text) const
{
    return fitToRoom(cursor.selectionStart(), cursor.selectionEnd(), text);
}

bool LogText::fits(const LogCursor& cursor, QStringView text) const
{
    return fitToRoom(cursor, text).size() == text.size();
}

bool LogText::stepOverSoftBreak(LogCursor& cursor, bool backward)
{
    const LogBlock block = cursor.block();
    if (backward && cursor.atBlockStart() && block.continuesPrevious())
        return cursor.movePosition(QTextCursor::PreviousCharacter);
    const LogBlock next = block.next();
    if (!backward && cursor.atBlockEnd() && next.isValid() && next.continuesPrevious())
        return cursor.movePosition(QTextCursor::NextCharacter);
    return false;
}

QString LogText::shownText(const LogDocument* document)
{
    QString text;
    text.reserve(document->characterCount());
    for (LogBlock block = document->firstBlock(); block.isValid(); block = block.next()) {
        if (block.blockNumber() > 0 && !block.continuesPrevious())
            text += QLatin1Char('\n');
        text += block.text();
    }
    return text;
}

int LogText::end() const
{
    return m_document->characterCount() - 1;
}

void LogText::clear()
{
    if (end() > 0)
        m_document->remove(0, end());
}

void LogText::insertAtEnd(QByteArrayView bytes)
{
    // A lone CR at the end and an LF now: together they are a line break, as they will be once
    // saved and loaded again.
    if (bytes.startsWith('\n') && endsInLoneCr()) {
        m_document->remove(end() - 1, end());
        m_document->insertBreak(end(), LogDocument::Break::Hard);
        bytes = bytes.sliced(1);
    }
    qsizetype start = 0;
    for (;;) {
        const qsizetype lineEnd = bytes.indexOf(QByteArrayView("\r\n"), start);
        insertPiece(bytes.sliced(start, (lineEnd < 0 ? bytes.size() : lineEnd) - start));
        if (lineEnd < 0)
            break;
        m_document->insertBreak(end(), LogDocument::Break::Hard);
        start = lineEnd + 2;
    }
}

void LogText::insertPiece(QByteArrayView piece)
{
    while (!piece.isEmpty()) {
        qsizetype used = m_document->lastBlock().length() - 1;
        if (used >= BLOCK_CHARS) {
            m_document->insertBreak(end(), LogDocument::Break::Soft);
            used = 0;
        }
        const qsizetype take = qMin(piece.size(), BLOCK_CHARS - used);
        m_document->insertBytes(end(), piece.first(take));
        piece = piece.sliced(take);
    }
}

bool LogText::endsInLoneCr() const
{
    const int last = end() - 1;
    return last >= 0 && m_document->characterAt(last) == ZolCodec::CR_PICTURE;
}

void LogText::trimFront(qsizetype excess)
{
    // Whole lines first. A line is a block and the blocks after it that continue it. One endless
    // line has no whole line to give: it is not walked to its end to find that out.
    qsizetype dropped = 0;
    LogBlock block = m_document->firstBlock();
    if (m_document->hardBreaks() > 0) {
        for (;;) {
            qsizetype lineLength = block.length() - 1;
            LogBlock next = block.next();
            for (; next.isValid() && next.continuesPrevious(); next = next.next())
                lineLength += next.length() - 1;
            if (!next.isValid())
                break; // block begins the last line
            dropped += lineLength + 2;
            block = next;
            if (dropped >= excess)
                return removeFront(block.position());
        }
    }
    // The last line alone is too long: its oldest whole blocks go, which spares a new layout
    // of a cut block. A block that editing made longer than the bound, or a last line held in
    // one block, loses its oldest characters instead, so that no more goes than about a block
    // beyond what the limit asks.
    while (block.next().isValid() && dropped < excess) {
        const qsizetype length = block.length() - 1;
        if (dropped + length - excess >= BLOCK_CHARS)
            break;
        dropped += length;
        block = block.next();
    }
    removeFront(block.position() + int(qMax<qsizetype>(0, excess - dropped)));
}

void LogText::removeFront(int position)
{
    // One edit of its own, apart from the insert that follows, as the view has always seen it.
    m_document->beginEditBlock();
    m_document->remove(0, position);
    m_document->endEditBlock();
}

QByteArrayView LogText::tailThatFits(QByteArrayView bytes, qsizetype limit)
{
    if (bytes.size() <= limit)
        return bytes;
    const qsizetype mustDrop = bytes.size() - limit;
    const qsizetype lineEnd =
        bytes.indexOf(QByteArrayView("\r\n"), qMax<qsizetype>(0, mustDrop - 2));
    return bytes.sliced(lineEnd < 0 ? mustDrop : lineEnd + 2);
}
