// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/LogText.h"

#include "terminal/ZolCodec.h"

#include <QFont>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <vector>

namespace {
constexpr int CONTINUES_PROPERTY = QTextFormat::UserProperty + 1;
constexpr int JOINS_PROPERTY = QTextFormat::UserProperty + 2;

// Appends and loads replace text without an undo step. Switching undo off also clears the
// stack, as the edit control's non-undoable replace does.
class UndoSwitchedOff
{
public:
    explicit UndoSwitchedOff(QTextDocument* document) : m_document(document)
    {
        m_document->setUndoRedoEnabled(false);
    }
    ~UndoSwitchedOff() { m_document->setUndoRedoEnabled(true); }
    UndoSwitchedOff(const UndoSwitchedOff&) = delete;
    UndoSwitchedOff& operator=(const UndoSwitchedOff&) = delete;

private:
    QTextDocument* m_document;
};

// A control character that the log's unshaped font draws with no width at all, so that it
// would vanish on screen; text holding one is inserted shaped (see insertText). Tab has its
// own stops, and '\n' in inserted text becomes a block break, not a character.
bool hiddenUnshaped(QChar c)
{
    return c.category() == QChar::Other_Control && c != QLatin1Char('\t') && c != QLatin1Char('\n');
}

QTextCharFormat shapedFormat()
{
    QTextCharFormat format;
    format.setFontStyleStrategy(QFont::PreferDefault);
    return format;
}

// A block whose marks must change, and its format with the right marks.
struct MarkChange
{
    int position;
    QTextBlockFormat format;
};

// The marks of the blocks from first to last after an edit. Breaks made inside the edited range
// are the user's own; the breaks at its two ends are the ones that were there before, known from
// the untouched blocks beyond them.
std::vector<MarkChange> marksToRepair(const QTextBlock& first, const QTextBlock& last)
{
    std::vector<MarkChange> changes;
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        const QTextBlock previous = block.previous();
        const QTextBlock next = block.next();
        bool continues = LogText::continuesPrevious(block);
        bool joins = LogText::joinsNext(block);
        if (previous.isValid())
            continues = block == first && LogText::joinsNext(previous);
        if (next.isValid())
            joins = block == last && LogText::continuesPrevious(next);
        if (continues != LogText::continuesPrevious(block) || joins != LogText::joinsNext(block)) {
            changes.push_back(
                {block.position(), LogText::marked(block.blockFormat(), continues, joins)});
        }
        if (block == last)
            break;
    }
    return changes;
}
} // namespace

LogText::LogText(QTextDocument* document) : m_document(document)
{
    connect(document, &QTextDocument::undoCommandAdded, this, [this] {
        if (!m_internal)
            m_userCommand = true;
    });
    connect(document, &QTextDocument::contentsChange, this, &LogText::onContentsChange);
}

void LogText::append(QByteArrayView bytes, qsizetype limit)
{
    // Even an empty append clears the undo stack, as the edit control's non-undoable replace
    // of an empty selection by nothing does.
    const UndoSwitchedOff noUndo(m_document);
    if (bytes.isEmpty())
        return;
    const QScopedValueRollback<bool> internal(m_internal, true);
    m_userCommand = false;
    const qsizetype excess = length() + bytes.size() - limit;
    if (excess > 0 && excess >= length()) {
        clear();
        bytes = tailThatFits(bytes, limit);
    } else if (excess > 0) {
        trimFront(excess);
    }
    // Moved inside the edit block, the cursor does not lay out the block it starts in.
    QTextCursor cursor(m_document);
    cursor.beginEditBlock();
    cursor.setPosition(m_document->characterCount() - 1);
    insert(cursor, bytes);
    cursor.endEditBlock();
}

void LogText::load(QByteArrayView bytes)
{
    const UndoSwitchedOff noUndo(m_document);
    const QScopedValueRollback<bool> internal(m_internal, true);
    m_userCommand = false;
    clear();
    QTextCursor cursor(m_document);
    cursor.beginEditBlock();
    insert(cursor, bytes);
    cursor.endEditBlock();
}

QByteArray LogText::savedBytes() const
{
    return savedBytes(m_document, 0, m_document->characterCount() - 1);
}

QByteArray LogText::savedBytes(int from, int to) const
{
    return savedBytes(m_document, from, to);
}

QString LogText::fitToRoom(int from, int to, QStringView text) const
{
    // The saved length never exceeds characters plus blocks, and a character saves as at most
    // two: while far below the limit, neither the range nor the log is counted.
    if (m_document->characterCount() + m_document->blockCount() + 2 * text.size() <= m_limit)
        return text.toString();
    // The log's limit is the largest file that can be loaded again: text beyond it is refused.
    // What the range holds goes with it, its line breaks and the breaks between the blocks of
    // one long line (which save as nothing) included.
    const qsizetype replaced = savedBytes(from, to).size();
    qsizetype room = m_limit - (length() - replaced);
    qsizetype fits = 0;
    for (; fits < text.size(); ++fits) {
        room -= text.at(fits) == QLatin1Char('\n') ? 2 : 1;
        if (room < 0)
            break;
    }
    return text.left(fits).toString();
}

QString LogText::fitToRoom(const QTextCursor& cursor, QStringView text) const
{
    return fitToRoom(cursor.selectionStart(), cursor.selectionEnd(), text);
}

bool LogText::fits(const QTextCursor& cursor, QStringView text) const
{
    return fitToRoom(cursor, text).size() == text.size();
}

bool LogText::stepOverSoftBreak(QTextCursor& cursor, bool backward)
{
    const QTextBlock block = cursor.block();
    if (backward && cursor.atBlockStart() && isContinuation(block))
        return cursor.movePosition(QTextCursor::PreviousCharacter);
    if (!backward && cursor.atBlockEnd() && isContinuation(block.next()))
        return cursor.movePosition(QTextCursor::NextCharacter);
    return false;
}

QByteArray LogText::savedBytes(const QTextDocument* document, int from, int to)
{
    QByteArray bytes;
    if (to <= from)
        return bytes;
    bytes.reserve(to - from);
    // The break before a block is the separator just ahead of its position.
    const QTextBlock first = document->findBlock(from);
    for (QTextBlock block = first; block.isValid() && (block == first || block.position() <= to);
         block = block.next()) {
        if (block != first && !isContinuation(block))
            bytes.append("\r\n", 2);
        appendBlockBytes(bytes, block, from, to);
    }
    return bytes;
}

QString LogText::shownText(const QTextDocument* document)
{
    QString text;
    text.reserve(document->characterCount());
    for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next()) {
        if (block != document->firstBlock() && !isContinuation(block))
            text += QLatin1Char('\n');
        text += block.text();
    }
    return text;
}

void LogText::appendBlockBytes(QByteArray& bytes, const QTextBlock& block, int from, int to)
{
    const int start = qMax(from, block.position()) - block.position();
    const int end = qMin(to, block.position() + block.length() - 1) - block.position();
    if (end > start)
        bytes.append(ZolCodec::encodePiece(QStringView(block.text()).mid(start, end - start)));
}

bool LogText::continuesPrevious(const QTextBlock& block)
{
    return block.blockFormat().boolProperty(CONTINUES_PROPERTY);
}

bool LogText::joinsNext(const QTextBlock& block)
{
    return block.blockFormat().boolProperty(JOINS_PROPERTY);
}

bool LogText::isContinuation(const QTextBlock& block)
{
    return block.previous().isValid() && continuesPrevious(block);
}

QTextBlockFormat LogText::marked(QTextBlockFormat format, bool continues, bool joins)
{
    // Cleared properties rather than false ones, so that unmarked blocks share one format.
    if (continues)
        format.setProperty(CONTINUES_PROPERTY, true);
    else
        format.clearProperty(CONTINUES_PROPERTY);
    if (joins)
        format.setProperty(JOINS_PROPERTY, true);
    else
        format.clearProperty(JOINS_PROPERTY);
    return format;
}

int LogText::countContinuations(const QTextDocument* document)
{
    int count = 0;
    for (QTextBlock block = document->firstBlock().next(); block.isValid(); block = block.next())
        count += continuesPrevious(block) ? 1 : 0;
    return count;
}

qsizetype LogText::length() const
{
    return m_document->characterCount() - m_document->blockCount() + 2 * lineBreaks();
}

bool LogText::atLineStart() const
{
    // An empty block after a soft break is still the long line's: no line break ends it.
    const QTextBlock last = m_document->lastBlock();
    return last.length() == 1 && !isContinuation(last);
}

qsizetype LogText::lineBreaks() const
{
    if (m_countStale) {
        m_continuations = countContinuations(m_document);
        m_countStale = false;
    }
    return m_document->blockCount() - 1 - m_continuations;
}

void LogText::clear()
{
    QTextCursor cursor(m_document);
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.setBlockFormat(marked(cursor.blockFormat(), false, false));
    m_continuations = 0;
    m_countStale = false;
}

void LogText::insert(QTextCursor& cursor, QByteArrayView bytes)
{
    // A lone CR at the end and an LF now: together they are a line break, as they will be once
    // saved and loaded again.
    if (bytes.startsWith('\n') && endsInLoneCr()) {
        cursor.deletePreviousChar();
        insertLineBreak(cursor);
        bytes = bytes.sliced(1);
    }
    qsizetype start = 0;
    for (;;) {
        const qsizetype lineEnd = bytes.indexOf(QByteArrayView("\r\n"), start);
        insertPiece(cursor, bytes.sliced(start, (lineEnd < 0 ? bytes.size() : lineEnd) - start));
        if (lineEnd < 0)
            break;
        insertLineBreak(cursor);
        start = lineEnd + 2;
    }
}

void LogText::insertPiece(QTextCursor& cursor, QByteArrayView piece)
{
    while (!piece.isEmpty()) {
        qsizetype used = cursor.block().length() - 1;
        if (used >= BLOCK_CHARS) {
            startContinuation(cursor);
            used = 0;
        }
        const qsizetype take = qMin(piece.size(), BLOCK_CHARS - used);
        insertText(cursor, ZolCodec::decodePiece(piece.first(take)));
        piece = piece.sliced(take);
    }
}

void LogText::insertLineBreak(QTextCursor& cursor)
{
    const QTextBlock block = cursor.block();
    if (joinsNext(block))
        cursor.setBlockFormat(marked(block.blockFormat(), continuesPrevious(block), false));
    cursor.insertBlock(marked(QTextBlockFormat(), false, false), QTextCharFormat());
}

void LogText::startContinuation(QTextCursor& cursor)
{
    const QTextBlock block = cursor.block();
    cursor.setBlockFormat(marked(block.blockFormat(), continuesPrevious(block), true));
    cursor.insertBlock(marked(QTextBlockFormat(), true, false), QTextCharFormat());
    ++m_continuations;
}

void LogText::insertText(QTextCursor& cursor, QStringView text)
{
    // One format for the whole text: binary traffic has a control character every few bytes,
    // and a run of its own for each would split the document into a fragment per run.
    static const QTextCharFormat shaped = shapedFormat();
    static const QTextCharFormat plain;
    const bool control = std::any_of(text.begin(), text.end(), hiddenUnshaped);
    cursor.insertText(text.toString(), control ? shaped : plain);
}

bool LogText::endsInLoneCr() const
{
    const int last = m_document->characterCount() - 2;
    return last >= 0 && m_document->characterAt(last) == ZolCodec::CR_PICTURE;
}

void LogText::trimFront(qsizetype excess)
{
    // Whole lines first. A line is a block and the continuation blocks after it. One endless
    // line has no whole line to give: it is not walked to its end to find that out.
    qsizetype dropped = 0;
    QTextBlock block = m_document->firstBlock();
    if (lineBreaks() > 0) {
        for (;;) {
            qsizetype lineLength = block.length() - 1;
            QTextBlock next = block.next();
            for (; next.isValid() && continuesPrevious(next); next = next.next())
                lineLength += next.length() - 1;
            if (!next.isValid())
                break; // block begins the last line
            dropped += lineLength + 2;
            block = next;
            if (dropped >= excess)
                return removeFront(block, block.position());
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
    removeFront(block, block.position() + int(qMax<qsizetype>(0, excess - dropped)));
}

void LogText::removeFront(const QTextBlock& kept, int position)
{
    // The kept block becomes the first, so its own mark no longer counts either.
    const QTextBlock first = m_document->firstBlock();
    for (QTextBlock block = first.next(); kept != first && block.isValid(); block = block.next()) {
        m_continuations -= continuesPrevious(block) ? 1 : 0;
        if (block == kept)
            break;
    }
    // Inside an edit block the cursor does not lay out the block it lands in at once.
    QTextCursor cursor(m_document);
    cursor.beginEditBlock();
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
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

void LogText::onContentsChange(int position, int /*removed*/, int added)
{
    if (m_internal)
        return;
    m_countStale = true;
    // Undo and redo bring back formats as they were; a typed character merged into the last
    // undo step adds no block. Only a fresh step needs its marks rebuilt.
    if (!m_userCommand)
        return;
    m_userCommand = false;
    repairMarks(position, position + added);
}

void LogText::repairMarks(int from, int to)
{
    const QTextBlock first = m_document->findBlock(from);
    const QTextBlock last = m_document->findBlock(qMin(to, m_document->characterCount() - 1));
    if (!first.isValid() || !last.isValid())
        return;
    const std::vector<MarkChange> changes = marksToRepair(first, last);
    if (changes.empty())
        return;
    const QScopedValueRollback<bool> internal(m_internal, true);
    QTextCursor cursor(m_document);
    cursor.joinPreviousEditBlock();
    for (const MarkChange& change : changes) {
        cursor.setPosition(change.position);
        cursor.setBlockFormat(change.format);
    }
    cursor.endEditBlock();
    m_countStale = true;
}
