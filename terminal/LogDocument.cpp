// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/LogDocument.h"

#include "terminal/LogCursor.h"
#include "terminal/LogLayout.h"
#include "terminal/ZolCodec.h"

#include <algorithm>

// How the store keeps QTextDocument's behaviour without its memory:
//
// - The characters are one byte each in m_bytes. Removing from the front only moves
//   m_byteDead on; the dead bytes go when the buffer would otherwise grow, or when they outweigh
//   the live ones, so both front removals and appends cost O(1) amortised.
// - Each block is a 12-byte entry: where its bytes begin, its row count and the kind of the
//   break before it, and its first row. Positions are computed: block n begins at its bytes'
//   offset plus n (one position for each break before it). First rows are summed lazily: those
//   of blocks below m_rowsValidTo are right, and a changed row count only lowers that mark.
//   They count from m_rowBase (the first block's), so that a front removal, which only moves
//   that base on, leaves them right (modulo 2^32: the base may wrap in a long session).
// - QTextDocument merges an edit into the undo step before it only when the two touch both in
//   the text and in its append-only text buffer (a typed character, then the next; a Delete,
//   then the next). The buffer itself is not kept here: only where each position's character
//   would be in it (m_stamps, in runs; m_stamp is the buffer's length), which is all the merge
//   rules look at.
// - Undo commands hold their characters in one byte pool, their breaks in another, in stack
//   order, so that a command that grows by a merge grows at the end of the pools.

namespace {
constexpr quint32 SOFT_BIT = 0x80000000u;
constexpr quint32 ROWS_MASK = 0x7fffffffu;
// QTextDocument renumbers its buffer once this many bytes of it are no longer reachable, while
// undo is off.
constexpr qsizetype COMPRESS_BYTES = 96 * 1024;
constexpr size_t MIN_GROWTH = 4096;

template <typename T> void growFor(std::vector<T>& vector, size_t extra)
{
    const size_t needed = vector.size() + extra;
    if (needed <= vector.capacity())
        return;
    // An eighth more than needed, not twice: a full log then holds little unused room, and the
    // copies still cost O(1) a byte on average.
    vector.reserve(std::max(needed, vector.size() + vector.size() / 8 + MIN_GROWTH));
}

quint32 breakCode(int offset, LogDocument::Break kind)
{
    return (quint32(offset) << 1) | (kind == LogDocument::Break::Soft ? 1u : 0u);
}

int breakOffset(quint32 code)
{
    return int(code >> 1);
}

bool breakIsSoft(quint32 code)
{
    return (code & 1u) != 0;
}
} // namespace

// --------------------------------------------------------------------------------------------
// LogBlock

bool LogBlock::isValid() const
{
    return m_document && m_number >= 0 && m_number < m_document->blockCount();
}

int LogBlock::position() const
{
    return isValid() ? m_document->blockPosition(m_number) : 0;
}

int LogBlock::length() const
{
    return isValid() ? m_document->blockLength(m_number) : 0;
}

bool LogBlock::contains(int position) const
{
    const int start = this->position();
    return isValid() && position >= start && position < start + length();
}

QString LogBlock::text() const
{
    if (!isValid())
        return {};
    return ZolCodec::decodePiece(
        QByteArrayView(m_document->blockData(m_number), m_document->blockBytes(m_number)));
}

bool LogBlock::continuesPrevious() const
{
    return isValid() && m_number > 0 && m_document->isSoft(m_number);
}

int LogBlock::lineCount() const
{
    return isValid() ? m_document->rows(m_number) : 0;
}

void LogBlock::setLineCount(int rows) const
{
    if (isValid())
        m_document->setRows(m_number, rows);
}

int LogBlock::firstLineNumber() const
{
    return isValid() ? m_document->firstRow(m_number) : 0;
}

QTextLayout* LogBlock::layout() const
{
    if (!isValid() || !m_document->m_layout)
        return nullptr;
    return m_document->m_layout->layout(*this);
}

LogBlock LogBlock::next() const
{
    if (!isValid())
        return {};
    return LogBlock(m_document, m_number + 1);
}

LogBlock LogBlock::previous() const
{
    if (!isValid())
        return {};
    return LogBlock(m_document, m_number - 1);
}

// --------------------------------------------------------------------------------------------
// Construction

LogDocument::LogDocument(QObject* parent) : QObject(parent)
{
    m_blocks.push_back({0, 1, 0});
    // QTextDocument's buffer begins with the separator of its first block.
    m_stamp = 1;
    m_option.setTabStopDistance(80);
    m_option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

LogDocument::~LogDocument()
{
    for (LogCursor* cursor : m_cursors)
        cursor->m_document = nullptr;
    m_cursors.clear();
}

void LogDocument::registerCursor(LogCursor* cursor) const
{
    m_cursors.push_back(cursor);
}

void LogDocument::unregisterCursor(LogCursor* cursor) const
{
    const auto found = std::find(m_cursors.begin(), m_cursors.end(), cursor);
    if (found == m_cursors.end())
        return;
    *found = m_cursors.back();
    m_cursors.pop_back();
}

void LogDocument::setDefaultFont(const QFont& font)
{
    m_font = font;
    if (m_layout)
        m_layout->forgetAll();
}

void LogDocument::setDefaultTextOption(const QTextOption& option)
{
    m_option = option;
    if (m_layout)
        m_layout->forgetAll();
}

void LogDocument::setDocumentLayout(LogLayout* layout)
{
    if (layout == m_layout)
        return;
    m_layout = layout;
    resetAllRows();
}

// --------------------------------------------------------------------------------------------
// Size and blocks

int LogDocument::characterCount() const
{
    return int(liveBytes()) + blockCount();
}

int LogDocument::blockCount() const
{
    return int(m_blocks.size() - m_blockDead);
}

int LogDocument::lineCount() const
{
    const int last = blockCount() - 1;
    return firstRow(last) + rows(last);
}

bool LogDocument::isEmpty() const
{
    return characterCount() <= 1;
}

qsizetype LogDocument::textCharacters() const
{
    return liveBytes();
}

qsizetype LogDocument::hardBreaks() const
{
    return blockCount() - 1 - m_softBreaks;
}

QChar LogDocument::characterAt(int position) const
{
    if (position < 0 || position >= characterCount())
        return {};
    const int number = blockAt(position);
    const int inBlock = position - blockPosition(number);
    if (inBlock >= blockBytes(number))
        return QChar::ParagraphSeparator;
    return ZolCodec::toChar(blockData(number)[inBlock]);
}

LogBlock LogDocument::firstBlock() const
{
    return LogBlock(this, 0);
}

LogBlock LogDocument::lastBlock() const
{
    return LogBlock(this, blockCount() - 1);
}

LogBlock LogDocument::findBlock(int position) const
{
    if (position < 0 || position >= characterCount())
        return {};
    return LogBlock(this, blockAt(position));
}

LogBlock LogDocument::findBlockByNumber(int number) const
{
    if (number < 0 || number >= blockCount())
        return {};
    return LogBlock(this, number);
}

LogBlock LogDocument::findBlockByLineNumber(int row) const
{
    if (row < 0 || row >= lineCount())
        return {};
    // lineCount() summed every block's first row.
    int low = 0;
    int high = blockCount() - 1;
    while (low < high) {
        const int middle = low + (high - low + 1) / 2;
        if (int(entry(middle).firstRow - m_rowBase) <= row)
            low = middle;
        else
            high = middle - 1;
    }
    return LogBlock(this, low);
}

int LogDocument::blockPosition(int number) const
{
    return int(entry(number).start - m_byteDead) + number;
}

int LogDocument::blockBytes(int number) const
{
    const size_t end = number + 1 < blockCount() ? size_t(entry(number + 1).start) : m_bytes.size();
    return int(end - entry(number).start);
}

int LogDocument::blockLength(int number) const
{
    return blockBytes(number) + 1;
}

const char* LogDocument::blockData(int number) const
{
    return m_bytes.data() + entry(number).start;
}

// The block whose positions hold position (its break included), by binary search.
int LogDocument::blockAt(int position) const
{
    const int last = blockCount() - 1;
    if (position >= blockPosition(last))
        return last;
    int low = 0;
    int high = last - 1;
    while (low < high) {
        const int middle = low + (high - low + 1) / 2;
        if (blockPosition(middle) <= position)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

quint32 LogDocument::byteOffset(int position) const
{
    const int number = blockAt(position);
    return entry(number).start + quint32(position - blockPosition(number));
}

bool LogDocument::isSoft(int number) const
{
    return (entry(number).rowsAndSoft & SOFT_BIT) != 0;
}

int LogDocument::rows(int number) const
{
    return int(entry(number).rowsAndSoft & ROWS_MASK);
}

void LogDocument::setRows(int number, int rows) const
{
    BlockEntry& block = m_blocks[m_blockDead + size_t(number)];
    const quint32 count = quint32(qMax(0, rows)) & ROWS_MASK;
    if ((block.rowsAndSoft & ROWS_MASK) == count)
        return;
    block.rowsAndSoft = (block.rowsAndSoft & SOFT_BIT) | count;
    m_rowsValidTo = qMin(m_rowsValidTo, number + 1);
}

int LogDocument::firstRow(int number) const
{
    refreshRows(number);
    return int(entry(number).firstRow - m_rowBase);
}

void LogDocument::refreshRows(int number) const
{
    for (; m_rowsValidTo <= number; ++m_rowsValidTo) {
        const BlockEntry& previous = m_blocks[m_blockDead + size_t(m_rowsValidTo - 1)];
        m_blocks[m_blockDead + size_t(m_rowsValidTo)].firstRow =
            previous.firstRow + (previous.rowsAndSoft & ROWS_MASK);
    }
}

void LogDocument::resetAllRows()
{
    for (size_t i = m_blockDead; i < m_blocks.size(); ++i)
        m_blocks[i].rowsAndSoft = (m_blocks[i].rowsAndSoft & SOFT_BIT) | 1u;
    m_rowsValidTo = 1;
}

void LogDocument::reserveBytes(qsizetype extra)
{
    if (m_bytes.size() + size_t(extra) > m_bytes.capacity() && m_byteDead > 0)
        compactBytes();
    growFor(m_bytes, size_t(extra));
}

void LogDocument::reserveBlocks(qsizetype extra)
{
    if (m_blocks.size() + size_t(extra) > m_blocks.capacity() && m_blockDead > 0)
        compactBlocks();
    growFor(m_blocks, size_t(extra));
}

void LogDocument::compactBytes()
{
    if (m_byteDead == 0)
        return;
    for (size_t i = m_blockDead; i < m_blocks.size(); ++i)
        m_blocks[i].start -= quint32(m_byteDead);
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + qsizetype(m_byteDead));
    m_byteDead = 0;
    if (m_bytes.capacity() > 4 * m_bytes.size() + (size_t(1) << 20))
        m_bytes.shrink_to_fit();
}

void LogDocument::compactBlocks()
{
    if (m_blockDead == 0)
        return;
    m_blocks.erase(m_blocks.begin(), m_blocks.begin() + qsizetype(m_blockDead));
    m_blockDead = 0;
    if (m_blocks.capacity() > 4 * m_blocks.size() + 65536)
        m_blocks.shrink_to_fit();
}

// --------------------------------------------------------------------------------------------
// Text

QString LogDocument::text(int from, int to) const
{
    from = qBound(0, from, characterCount() - 1);
    to = qBound(from, to, characterCount() - 1);
    QString text(to - from, Qt::Uninitialized);
    QChar* out = text.data();
    int number = blockAt(from);
    int position = from;
    while (position < to) {
        const int start = blockPosition(number);
        const int bytes = blockBytes(number);
        const char* data = blockData(number);
        for (int i = position - start; i < bytes && position < to; ++i, ++position)
            *out++ = ZolCodec::toChar(data[i]);
        if (position < to) {
            *out++ = QChar::ParagraphSeparator;
            ++position;
        }
        ++number;
    }
    return text;
}

QString LogDocument::toPlainText() const
{
    QString text = this->text(0, characterCount() - 1);
    // As QTextDocument::toPlainText has it.
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator)
            c = QLatin1Char('\n');
        else if (c == QChar::Nbsp)
            c = QLatin1Char(' ');
    }
    return text;
}

QByteArray LogDocument::savedBytes(int from, int to) const
{
    QByteArray saved;
    from = qBound(0, from, characterCount() - 1);
    to = qBound(from, to, characterCount() - 1);
    if (to == from)
        return saved;
    saved.reserve(savedLength(from, to));
    int number = blockAt(from);
    int position = from;
    while (position < to) {
        const int start = blockPosition(number);
        const int inBlock = position - start;
        const int take = qMin(blockBytes(number) - inBlock, to - position);
        saved.append(blockData(number) + inBlock, take);
        position += take;
        if (position < to) {
            if (!isSoft(number + 1))
                saved.append("\r\n", 2);
            ++position;
        }
        ++number;
    }
    return saved;
}

qsizetype LogDocument::savedLength(int from, int to) const
{
    from = qBound(0, from, characterCount() - 1);
    to = qBound(from, to, characterCount() - 1);
    if (to == from)
        return 0;
    const int first = blockAt(from);
    const int last = blockAt(to);
    // Each break in the range is one position; a hard one saves as two bytes, a soft as none.
    qsizetype length = to - from;
    for (int number = first + 1; number <= last; ++number)
        length += isSoft(number) ? -1 : 1;
    return length;
}

// --------------------------------------------------------------------------------------------
// Changes

void LogDocument::insertText(int position, QStringView text)
{
    if (position < 0 || position >= characterCount())
        return;
    insertTextAt(position, text, false);
}

// QTextCursor::insertText without a selection: the whole text goes into the buffer, each run of
// characters between breaks is one insert, each break one more, and text that holds a break is
// one edit block (unless one is open already). Inside that block QTextDocument's inserts all
// merge into one step; they go in here as that one step at once, since a piece at a time would
// move the text after them once for every line of a large paste.
void LogDocument::insertTextAt(int position, QStringView text, bool blockOpen)
{
    if (text.isEmpty())
        return;
    const quint64 textStamp = m_stamp;
    m_stamp += quint64(text.size());
    QByteArray bytes;
    std::vector<quint32> breaks;
    std::vector<StampRun> runs;
    qsizetype pieceStart = 0;
    const auto addPiece = [&](qsizetype pieceEnd) {
        if (pieceEnd <= pieceStart)
            return;
        const QByteArray piece =
            ZolCodec::encodePiece(text.sliced(pieceStart, pieceEnd - pieceStart));
        runs.push_back({quint32(piece.size()), textStamp + quint64(pieceStart)});
        bytes += piece;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype pieceEnd = i;
        QChar c = text[i];
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            ++i;
            c = text[i];
        }
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r') && c != QChar::ParagraphSeparator)
            continue;
        addPiece(pieceEnd);
        breaks.push_back(breakCode(int(bytes.size()) + int(breaks.size()), Break::Hard));
        runs.push_back({1, m_stamp++});
        pieceStart = i + 1;
    }
    addPiece(text.size());
    Span span;
    span.bytes = bytes.constData();
    span.byteCount = bytes.size();
    span.breaks = breaks.data();
    span.breakCount = qsizetype(breaks.size());
    span.runs = runs.data();
    span.runCount = qsizetype(runs.size());
    const bool open = !breaks.empty() && !blockOpen;
    if (open)
        beginEditBlock();
    insertSpan(position, span, false);
    if (open)
        endEditBlock();
}

void LogDocument::insertBytes(int position, QByteArrayView bytes)
{
    if (position < 0 || position >= characterCount() || bytes.isEmpty())
        return;
    const StampRun run{quint32(bytes.size()), m_stamp};
    m_stamp += quint64(bytes.size());
    Span span;
    span.bytes = bytes.data();
    span.byteCount = bytes.size();
    span.runs = &run;
    span.runCount = 1;
    insertSpan(position, span, false);
}

void LogDocument::insertBreak(int position, Break kind)
{
    if (position < 0 || position >= characterCount())
        return;
    insertBreakAt(position, kind, m_stamp++);
}

// A break is an edit block of its own, as QTextDocument's insertBlock makes it.
void LogDocument::insertBreakAt(int position, Break kind, quint64 stamp)
{
    const quint32 code = breakCode(0, kind);
    const StampRun run{1, stamp};
    Span span;
    span.breaks = &code;
    span.breakCount = 1;
    span.runs = &run;
    span.runCount = 1;
    beginEditBlock();
    insertSpan(position, span, false);
    endEditBlock();
}

void LogDocument::remove(int from, int to)
{
    from = qMax(0, from);
    to = qMin(to, characterCount() - 1);
    if (to <= from)
        return;
    beginEditBlock();
    removeRange(from, to, false);
    endEditBlock();
}

void LogDocument::insertSpan(int position, const Span& span, bool keepCursor)
{
    const int added = int(span.positions());
    Q_ASSERT(position >= 0 && position < characterCount());
    if (added == 0 || position < 0 || position >= characterCount())
        return;
    reserveBytes(span.byteCount);
    if (span.breakCount > 0)
        reserveBlocks(span.breakCount);
    const int number = blockAt(position);
    const quint32 at = entry(number).start + quint32(position - blockPosition(number));
    m_bytes.insert(m_bytes.begin() + at, span.bytes, span.bytes + span.byteCount);
    const int count = blockCount();
    for (int later = number + 1; later < count; ++later)
        entry(later).start += quint32(span.byteCount);
    if (span.breakCount > 0) {
        const auto first = m_blocks.insert(m_blocks.begin() + qsizetype(m_blockDead) + number + 1,
                                           size_t(span.breakCount), BlockEntry{0, 1, 0});
        for (qsizetype i = 0; i < span.breakCount; ++i) {
            const quint32 code = span.breaks[i];
            const quint32 bytesBefore = quint32(breakOffset(code) - int(i));
            const bool soft = breakIsSoft(code);
            first[i] = {at + bytesBefore, 1u | (soft ? SOFT_BIT : 0u), 0};
            m_softBreaks += soft ? 1 : 0;
        }
    }
    entry(number).rowsAndSoft = (entry(number).rowsAndSoft & SOFT_BIT) | 1u;
    m_rowsValidTo = qMin(m_rowsValidTo, number + 1);
    insertStamps(position, span.runs, span.runCount);
    if (m_layout)
        m_layout->blocksChanged(number, 0, int(span.breakCount));
    adjustCursors(position, added, keepCursor);
    noteChange(position, added);
    if (m_undoEnabled) {
        UndoCommand command{};
        command.kind = UndoCommand::Inserted;
        command.keepCursor = false;
        command.blockPart = m_editBlock != 0;
        command.plain = span.breakCount == 0 && span.runCount == 1;
        command.position = position;
        command.length = added;
        command.stamp = span.runCount > 0 ? span.runs[0].stamp : 0;
        appendCommand(command, span);
    }
    finishEdit();
}

void LogDocument::removeRange(int from, int to, bool keepCursor)
{
    Q_ASSERT(from >= 0 && to < characterCount());
    from = qMax(0, from);
    to = qMin(to, characterCount() - 1);
    if (to <= from)
        return;
    const int first = blockAt(from);
    const int last = blockAt(to);
    const quint32 byteFrom = entry(first).start + quint32(from - blockPosition(first));
    const quint32 byteTo = entry(last).start + quint32(to - blockPosition(last));
    const quint32 bytes = byteTo - byteFrom;
    std::vector<quint32> breaks;
    std::vector<StampRun> runs;
    const bool record = m_undoEnabled;
    if (record) {
        breaks.reserve(size_t(last - first));
        for (int number = first + 1; number <= last; ++number) {
            breaks.push_back(breakCode(blockPosition(number) - 1 - from,
                                       isSoft(number) ? Break::Soft : Break::Hard));
        }
    }
    removeStamps(from, to, record ? &runs : nullptr);
    UndoCommand command{};
    std::vector<char> removedBytes;
    if (record)
        removedBytes.assign(m_bytes.begin() + byteFrom, m_bytes.begin() + byteTo);
    for (int number = first + 1; number <= last; ++number)
        m_softBreaks -= isSoft(number) ? 1 : 0;
    if (from == 0) {
        // At the front nothing moves: the kept block becomes the first one, with one row until
        // laid out again. The rows after it keep their first rows, counted from a new base.
        refreshRows(last);
        const quint32 keptRows = entry(last).rowsAndSoft & ROWS_MASK;
        m_rowBase = entry(last).firstRow + keptRows - 1;
        m_byteDead = byteTo;
        m_blockDead += size_t(last);
        entry(0) = {quint32(byteTo), 1, m_rowBase};
        m_rowsValidTo = qMax(1, m_rowsValidTo - last);
    } else {
        m_bytes.erase(m_bytes.begin() + byteFrom, m_bytes.begin() + byteTo);
        m_blocks.erase(m_blocks.begin() + qsizetype(m_blockDead) + first + 1,
                       m_blocks.begin() + qsizetype(m_blockDead) + last + 1);
        const int count = blockCount();
        for (int later = first + 1; later < count; ++later)
            entry(later).start -= bytes;
        entry(first).rowsAndSoft = (entry(first).rowsAndSoft & SOFT_BIT) | 1u;
        m_rowsValidTo = qMin(m_rowsValidTo, first + 1);
    }
    if (m_byteDead > size_t(liveBytes()) + MIN_GROWTH * 16)
        compactBytes();
    if (m_blockDead > size_t(blockCount()) + MIN_GROWTH)
        compactBlocks();
    if (m_layout)
        m_layout->blocksChanged(first, last - first, 0);
    adjustCursors(from, from - to, keepCursor);
    noteChange(from, from - to);
    if (!m_undoEnabled)
        m_unreachable += bytes;
    if (record) {
        command.kind = UndoCommand::Removed;
        command.keepCursor = keepCursor;
        command.blockPart = m_editBlock != 0;
        command.plain = breaks.empty() && runs.size() == 1;
        command.position = from;
        command.length = to - from;
        command.stamp = runs.empty() ? 0 : runs.front().stamp;
        Span span;
        span.bytes = removedBytes.data();
        span.byteCount = qsizetype(removedBytes.size());
        span.breaks = breaks.data();
        span.breakCount = qsizetype(breaks.size());
        span.runs = runs.data();
        span.runCount = qsizetype(runs.size());
        appendCommand(command, span);
    }
    finishEdit();
}

void LogDocument::adjustCursors(int position, int addedOrRemoved, bool keepCursor)
{
    for (LogCursor* cursor : m_cursors)
        cursor->adjust(position, addedOrRemoved, keepCursor);
}

// The range that contentsChange will report, widened by each primitive change as
// QTextDocument widens it.
void LogDocument::noteChange(int position, int addedOrRemoved)
{
    const int added = qMax(0, addedOrRemoved);
    int removed = qMax(0, -addedOrRemoved);
    if (m_changeFrom < 0) {
        m_changeFrom = position;
        m_changeRemoved = removed;
        m_changeAdded = added;
        return;
    }
    int gap = 0;
    if (position + removed < m_changeFrom)
        gap = m_changeFrom - position - removed;
    else if (position > m_changeFrom + m_changeAdded)
        gap = position - (m_changeFrom + m_changeAdded);
    const int overlapStart = qMax(position, m_changeFrom);
    const int overlapEnd = qMin(position + removed, m_changeFrom + m_changeAdded);
    const int removedInside = qMax(0, overlapEnd - overlapStart);
    removed -= removedInside;
    m_changeFrom = qMin(m_changeFrom, position);
    m_changeRemoved += removed + gap;
    m_changeAdded += added - removedInside + gap;
}

void LogDocument::beginEditBlock()
{
    ++m_editBlock;
}

void LogDocument::joinPreviousEditBlock()
{
    beginEditBlock();
    if (m_undoEnabled && m_undoState > 0)
        m_undo[size_t(m_undoState - 1)].blockEnd = false;
}

void LogDocument::endEditBlock()
{
    if (m_editBlock == 0)
        return;
    if (--m_editBlock)
        return;
    if (m_undoEnabled && m_undoState > 0) {
        UndoCommand& last = m_undo[size_t(m_undoState - 1)];
        const bool wasOpen = !last.blockEnd;
        if (last.blockPart) {
            last.blockEnd = true;
            if (wasOpen)
                emit undoCommandAdded();
        }
    }
    m_editBlockCursorPosition = -1;
    finishEdit();
}

void LogDocument::finishEdit()
{
    if (m_editBlock)
        return;
    if (m_changeFrom >= 0 && !m_inContentsChange) {
        m_inContentsChange = true;
        const int from = m_changeFrom;
        const int removed = m_changeRemoved;
        const int added = m_changeAdded;
        m_changeFrom = -1;
        emit contentsChange(from, removed, added);
        m_inContentsChange = false;
    }
    m_changeFrom = -1;
    contentsChangedNow();
    if (!m_undoEnabled && m_unreachable * 2 > COMPRESS_BYTES)
        renumberStamps();
}

void LogDocument::contentsChangedNow()
{
    if (m_editBlock)
        return;
    const bool modified = m_undoEnabled ? m_modifiedState != m_undoState : true;
    if (modified != m_modified) {
        m_modified = modified;
        emit modificationChanged(m_modified);
    }
    emit contentsChanged();
}

// --------------------------------------------------------------------------------------------
// History stamps

// The first run that ends after position, and where it starts (the end, past the last run),
// walked to from the nearer end: appends and front trims find theirs at once, however many runs
// the log holds (a line break split across two appends begins a run of its own).
void LogDocument::findRun(int position, int positions, size_t* index, int* start) const
{
    if (position <= positions / 2) {
        *index = 0;
        *start = 0;
        while (*index < m_stamps.size() && *start + int(m_stamps[*index].length) <= position) {
            *start += int(m_stamps[*index].length);
            ++*index;
        }
        return;
    }
    *index = m_stamps.size();
    *start = positions;
    while (*index > 0 && *start > position) {
        --*index;
        *start -= int(m_stamps[*index].length);
    }
}

void LogDocument::insertStamps(int position, const StampRun* runs, qsizetype count)
{
    // Find the run that position falls in, splitting it there. The positions are already in
    // the text; their stamps are not yet.
    qsizetype inserted = 0;
    for (qsizetype i = 0; i < count; ++i)
        inserted += runs[i].length;
    size_t index = 0;
    int start = 0;
    findRun(position, characterCount() - 1 - int(inserted), &index, &start);
    if (index < m_stamps.size() && start < position) {
        const StampRun run = m_stamps[index];
        const quint32 head = quint32(position - start);
        m_stamps[index].length = head;
        m_stamps.insert(m_stamps.begin() + qsizetype(index) + 1,
                        {run.length - head, run.stamp + head});
        ++index;
    }
    m_stamps.insert(m_stamps.begin() + qsizetype(index), runs, runs + count);
    // Join runs that follow on at the two seams.
    const auto joinAt = [this](size_t seam) {
        if (seam == 0 || seam >= m_stamps.size())
            return false;
        StampRun& before = m_stamps[seam - 1];
        const StampRun& after = m_stamps[seam];
        if (before.stamp + before.length != after.stamp)
            return false;
        before.length += after.length;
        m_stamps.erase(m_stamps.begin() + qsizetype(seam));
        return true;
    };
    const size_t end = index + size_t(count);
    joinAt(end);
    joinAt(index);
}

void LogDocument::removeStamps(int from, int to, std::vector<StampRun>* removed)
{
    size_t index = 0;
    int start = 0;
    findRun(from, characterCount() - 1, &index, &start);
    size_t erase = index;
    int position = from;
    while (position < to && index < m_stamps.size()) {
        StampRun& run = m_stamps[index];
        const int runStart = start;
        const int runEnd = start + int(run.length);
        const int cutFrom = qMax(runStart, from);
        const int cutTo = qMin(runEnd, to);
        const quint32 cut = quint32(cutTo - cutFrom);
        if (removed)
            removed->push_back({cut, run.stamp + quint64(cutFrom - runStart)});
        position = cutTo;
        if (cutFrom == runStart && cutTo == runEnd) {
            // Whole run: erased below.
            start = runEnd;
            ++index;
            continue;
        }
        if (cutFrom == runStart) {
            run.stamp += cut;
            run.length -= cut;
            break;
        }
        if (cutTo == runEnd) {
            run.length -= cut;
            start = runEnd;
            ++index;
            erase = index;
            continue;
        }
        // Cut out of the middle of one run.
        const StampRun tail{quint32(runEnd - cutTo), run.stamp + quint64(cutTo - runStart)};
        run.length = quint32(cutFrom - runStart);
        m_stamps.insert(m_stamps.begin() + qsizetype(index) + 1, tail);
        return;
    }
    m_stamps.erase(m_stamps.begin() + qsizetype(erase), m_stamps.begin() + qsizetype(index));
    if (erase > 0 && erase < m_stamps.size()) {
        StampRun& before = m_stamps[erase - 1];
        if (before.stamp + before.length == m_stamps[erase].stamp) {
            before.length += m_stamps[erase].length;
            m_stamps.erase(m_stamps.begin() + qsizetype(erase));
        }
    }
}

// As QTextDocument compacts its buffer while undo is off: what is left is one run, in order.
void LogDocument::renumberStamps()
{
    m_unreachable = 0;
    m_stamps.clear();
    const int positions = characterCount() - 1;
    if (positions > 0)
        m_stamps.push_back({quint32(positions), m_stamp});
    m_stamp += quint64(positions) + 1;
}

// --------------------------------------------------------------------------------------------
// Undo

void LogDocument::appendCommand(const UndoCommand& command, const Span& span)
{
    if (!m_undoEnabled)
        return;
    if (m_undoState < int(m_undo.size()))
        clearRedo();
    if (m_editBlock && m_editBlockCursorPosition >= 0 &&
        command.position != m_editBlockCursorPosition) {
        // The caret was elsewhere when the edit block began: undo puts it back there.
        UndoCommand moved{};
        moved.kind = UndoCommand::CursorMoved;
        moved.blockPart = true;
        moved.position = m_editBlockCursorPosition;
        moved.bytesAt = quint32(m_undoBytes.size());
        moved.breaksAt = quint32(m_undoBreaks.size());
        moved.runsAt = quint32(m_undoRuns.size());
        m_undo.push_back(moved);
        ++m_undoState;
        m_editBlockCursorPosition = -1;
    }
    if (!m_undo.empty() && m_modified) {
        UndoCommand& last = m_undo[size_t(m_undoState - 1)];
        const bool sameBlock = last.blockPart && command.blockPart && !last.blockEnd;
        const bool bothSingle = !command.blockPart && !last.blockPart;
        // Typing just after an edit block's typed text goes on with it.
        const bool typedAfterBlock = command.kind == UndoCommand::Inserted &&
                                     last.kind == UndoCommand::Inserted && last.blockPart &&
                                     !command.blockPart;
        const Merge merge = sameBlock || bothSingle || typedAfterBlock
                                ? tryMerge(last, command, span, sameBlock)
                                : Merge::None;
        if (merge == Merge::AsQt)
            return;
        if (merge == Merge::InBlock) {
            // QTextDocument keeps this one apart: it says what it says when it adds one.
            if (m_modifiedState > m_undoState)
                m_modifiedState = -1;
            emitUndoAvailable(true);
            emitRedoAvailable(false);
            return;
        }
    }
    if (m_modifiedState > m_undoState)
        m_modifiedState = -1;
    UndoCommand added = command;
    added.bytesAt = quint32(m_undoBytes.size());
    added.bytesCount = quint32(span.byteCount);
    added.breaksAt = quint32(m_undoBreaks.size());
    added.breaksCount = quint32(span.breakCount);
    added.runsAt = quint32(m_undoRuns.size());
    added.runsCount = quint32(span.runCount);
    setTail(added, span);
    m_undoBytes.insert(m_undoBytes.end(), span.bytes, span.bytes + span.byteCount);
    m_undoBreaks.insert(m_undoBreaks.end(), span.breaks, span.breaks + span.breakCount);
    m_undoRuns.insert(m_undoRuns.end(), span.runs, span.runs + span.runCount);
    m_undo.push_back(added);
    ++m_undoState;
    emitUndoAvailable(true);
    emitRedoAvailable(false);
    if (!command.blockPart)
        emit undoCommandAdded();
}

// The last of the commands QTextDocument would have made for span: the characters after its
// last break that follow on in the buffer, or none when it ends with a break.
void LogDocument::setTail(UndoCommand& command, const Span& span)
{
    command.tailStamp = 0;
    command.tailLength = 0;
    if (span.runCount == 0)
        return;
    const qsizetype positions = span.positions();
    const qsizetype afterBreak = span.breakCount > 0
                                     ? positions - breakOffset(span.breaks[span.breakCount - 1]) - 1
                                     : positions;
    const StampRun& run = span.runs[span.runCount - 1];
    command.tailLength = quint32(qMin<qsizetype>(afterBreak, run.length));
    command.tailStamp = run.stamp + run.length - command.tailLength;
}

// QTextUndoCommand::tryMerge, on the last command QTextDocument would have made (the tail):
// typed text that goes on where the last typed text ended, and a removal at the same place
// (Delete) or just before it (Backspace), each only where the buffer's characters follow on
// too. Inside one open edit block, removals and inserts that touch merge whatever the buffer
// says: undo takes the block as one step anyway, and the caret lands where it would after the
// separate commands.
LogDocument::Merge LogDocument::tryMerge(UndoCommand& last, const UndoCommand& next,
                                         const Span& span, bool sameBlock)
{
    if (last.kind != next.kind || last.kind == UndoCommand::CursorMoved)
        return Merge::None;
    const bool single = next.plain && last.tailLength > 0;
    const quint64 tailEnd = last.tailStamp + last.tailLength;
    bool qtMerge = false;
    bool append = false;
    if (last.kind == UndoCommand::Inserted) {
        if (last.position + last.length != next.position)
            return Merge::None;
        append = true;
        qtMerge = single && tailEnd == next.stamp;
    } else if (last.position == next.position) {
        append = true;
        qtMerge = single && tailEnd == next.stamp;
    } else if (next.position + next.length == last.position) {
        qtMerge = single && next.stamp + quint64(next.length) == last.tailStamp;
    } else {
        return Merge::None;
    }
    if (!qtMerge && !(sameBlock && last.keepCursor == next.keepCursor))
        return Merge::None;
    Q_ASSERT(last.bytesAt + last.bytesCount == m_undoBytes.size());
    Q_ASSERT(last.breaksAt + last.breaksCount == m_undoBreaks.size());
    Q_ASSERT(last.runsAt + last.runsCount == m_undoRuns.size());
    UndoCommand merged = last;
    setTail(merged, span);
    if (qtMerge) {
        merged.tailStamp = append ? last.tailStamp : next.stamp;
        merged.tailLength = last.tailLength + quint32(next.length);
    }
    if (append) {
        m_undoBytes.insert(m_undoBytes.end(), span.bytes, span.bytes + span.byteCount);
        for (qsizetype i = 0; i < span.breakCount; ++i)
            m_undoBreaks.push_back(span.breaks[i] + (quint32(last.length) << 1));
        for (qsizetype i = 0; i < span.runCount; ++i) {
            StampRun& end = m_undoRuns.back();
            if (i == 0 && last.runsCount > 0 && end.stamp + end.length == span.runs[0].stamp)
                end.length += span.runs[0].length;
            else
                m_undoRuns.push_back(span.runs[i]);
        }
    } else {
        m_undoBytes.insert(m_undoBytes.begin() + last.bytesAt, span.bytes,
                           span.bytes + span.byteCount);
        for (size_t i = last.breaksAt; i < m_undoBreaks.size(); ++i)
            m_undoBreaks[i] += quint32(next.length) << 1;
        m_undoBreaks.insert(m_undoBreaks.begin() + last.breaksAt, span.breaks,
                            span.breaks + span.breakCount);
        const auto runsBegin = m_undoRuns.begin() + last.runsAt;
        const StampRun* lastNew = span.runs + span.runCount - 1;
        if (span.runCount > 0 && last.runsCount > 0 &&
            lastNew->stamp + lastNew->length == runsBegin->stamp) {
            runsBegin->stamp = lastNew->stamp;
            runsBegin->length += lastNew->length;
            m_undoRuns.insert(runsBegin, span.runs, lastNew);
        } else {
            m_undoRuns.insert(runsBegin, span.runs, span.runs + span.runCount);
        }
        // The merged command is the later one's, as QTextUndoCommand::tryMerge assigns it.
        merged.position = next.position;
        merged.stamp = next.stamp;
        merged.keepCursor = next.keepCursor;
        merged.blockPart = next.blockPart;
        merged.blockEnd = next.blockEnd;
    }
    merged.length = last.length + next.length;
    merged.plain = last.plain && next.plain && qtMerge;
    merged.bytesCount = quint32(m_undoBytes.size() - last.bytesAt);
    merged.breaksCount = quint32(m_undoBreaks.size() - last.breaksAt);
    merged.runsCount = quint32(m_undoRuns.size() - last.runsAt);
    last = merged;
    return qtMerge ? Merge::AsQt : Merge::InBlock;
}

void LogDocument::clearRedo()
{
    m_undo.resize(size_t(m_undoState));
    if (m_undo.empty()) {
        clearUndo();
        return;
    }
    const UndoCommand& last = m_undo.back();
    m_undoBytes.resize(last.bytesAt + last.bytesCount);
    m_undoBreaks.resize(last.breaksAt + last.breaksCount);
    m_undoRuns.resize(last.runsAt + last.runsCount);
}

void LogDocument::clearUndo()
{
    m_undo.clear();
    m_undoBytes.clear();
    m_undoBreaks.clear();
    m_undoRuns.clear();
    // A cleared log's bytes were here: give them back.
    if (m_undoBytes.capacity() > (size_t(1) << 16))
        std::vector<char>().swap(m_undoBytes);
    if (m_undoBreaks.capacity() > (size_t(1) << 14))
        std::vector<quint32>().swap(m_undoBreaks);
    if (m_undoRuns.capacity() > (size_t(1) << 12))
        std::vector<StampRun>().swap(m_undoRuns);
    if (m_undo.capacity() > (size_t(1) << 12))
        std::vector<UndoCommand>().swap(m_undo);
}

LogDocument::Span LogDocument::commandSpan(const UndoCommand& command) const
{
    Span span;
    span.bytes = m_undoBytes.data() + command.bytesAt;
    span.byteCount = command.bytesCount;
    span.breaks = m_undoBreaks.data() + command.breaksAt;
    span.breakCount = command.breaksCount;
    span.runs = m_undoRuns.data() + command.runsAt;
    span.runCount = command.runsCount;
    return span;
}

void LogDocument::setUndoRedoEnabled(bool enabled)
{
    if (!enabled) {
        m_undoState = 0;
        clearRedo();
        emitUndoAvailable(false);
        emitRedoAvailable(false);
    }
    m_modifiedState = m_modified ? -1 : m_undoState;
    m_undoEnabled = enabled;
    if (!enabled && m_unreachable * 2 > COMPRESS_BYTES)
        renumberStamps();
}

bool LogDocument::isUndoAvailable() const
{
    return m_undoEnabled && m_undoState > 0;
}

bool LogDocument::isRedoAvailable() const
{
    return m_undoEnabled && m_undoState < int(m_undo.size());
}

void LogDocument::undo(LogCursor* cursor)
{
    const int position = undoRedo(true);
    if (cursor && position >= 0) {
        *cursor = LogCursor(this);
        cursor->setPosition(position);
    }
}

void LogDocument::redo(LogCursor* cursor)
{
    const int position = undoRedo(false);
    if (cursor && position >= 0) {
        *cursor = LogCursor(this);
        cursor->setPosition(position);
    }
}

// QTextDocumentPrivate::undoRedo: one step back or forward, and where the caret goes after it
// (the end of what the step put back, or the start of what it took away).
int LogDocument::undoRedo(bool undo)
{
    if (!m_undoEnabled || (undo && m_undoState == 0) ||
        (!undo && m_undoState == int(m_undo.size()))) {
        return -1;
    }
    m_undoEnabled = false;
    beginEditBlock();
    int editPosition = -1;
    int editLength = -1;
    for (;;) {
        if (undo)
            --m_undoState;
        UndoCommand& command = m_undo[size_t(m_undoState)];
        switch (command.kind) {
        case UndoCommand::Inserted:
            removeRange(command.position, command.position + command.length, command.keepCursor);
            command.kind = UndoCommand::Removed;
            editPosition = command.position;
            editLength = 0;
            break;
        case UndoCommand::Removed:
            insertSpan(command.position, commandSpan(command), command.keepCursor);
            command.kind = UndoCommand::Inserted;
            if (editPosition != command.position)
                editLength = 0;
            editPosition = command.position;
            editLength += command.length;
            break;
        case UndoCommand::CursorMoved:
            editPosition = command.position;
            editLength = 0;
            break;
        }
        if (!undo)
            ++m_undoState;
        const bool inBlock = m_undoState > 0 && m_undoState < int(m_undo.size()) &&
                             m_undo[size_t(m_undoState)].blockPart &&
                             m_undo[size_t(m_undoState - 1)].blockPart &&
                             !m_undo[size_t(m_undoState - 1)].blockEnd;
        if (!inBlock)
            break;
    }
    m_undoEnabled = true;
    int position = -1;
    if (editPosition >= 0)
        position = editPosition + editLength;
    else if (m_changeFrom >= 0)
        position = qMin(m_changeFrom + m_changeAdded, characterCount() - 1);
    endEditBlock();
    emitUndoAvailable(isUndoAvailable());
    emitRedoAvailable(isRedoAvailable());
    return position;
}

void LogDocument::emitUndoAvailable(bool available)
{
    if (available == m_wasUndoAvailable)
        return;
    m_wasUndoAvailable = available;
    emit undoAvailable(available);
}

void LogDocument::emitRedoAvailable(bool available)
{
    if (available == m_wasRedoAvailable)
        return;
    m_wasRedoAvailable = available;
    emit redoAvailable(available);
}

bool LogDocument::isModified() const
{
    return m_modified;
}

void LogDocument::setModified(bool modified)
{
    if (modified == m_modified)
        return;
    m_modified = modified;
    m_modifiedState = modified ? -1 : m_undoState;
    emit modificationChanged(modified);
}
