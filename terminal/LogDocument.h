// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QFont>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QTextOption>

#include <vector>

class LogCursor;
class LogDocument;
class LogLayout;
class QTextLayout;

// A handle on one block of a LogDocument, as QTextBlock is on a QTextDocument: a number, and the
// document it is in. A block is the text between two breaks. Unlike a QTextBlock, a handle names
// a block only until the next change of the text: keep positions across changes, not handles.
class LogBlock
{
public:
    LogBlock() = default;

    bool isValid() const;
    // The block's number, 0 for the first.
    int blockNumber() const { return m_number; }

    // Position of the block's first character, and its characters plus the break after it (or
    // the end of the text), as QTextBlock::length counts.
    int position() const;
    int length() const;
    bool contains(int position) const;
    QString text() const;

    // True when the break before this block is soft: the two blocks are one line of the log,
    // cut in two so that no block grows too long to lay out. Never true for the first block.
    bool continuesPrevious() const;

    // Rows, as QTextBlock::lineCount: 1 until the layout counts them.
    int lineCount() const;
    void setLineCount(int rows) const;
    // The row of the document that the block's first row is.
    int firstLineNumber() const;

    // The block's layout, from the document's LogLayout (made when first asked for).
    QTextLayout* layout() const;

    LogBlock next() const;
    LogBlock previous() const;

    bool operator==(const LogBlock& other) const
    {
        return m_document == other.m_document && m_number == other.m_number;
    }
    bool operator!=(const LogBlock& other) const { return !(*this == other); }

private:
    friend class LogDocument;
    LogBlock(const LogDocument* document, int number) : m_document(document), m_number(number) {}

    const LogDocument* m_document = nullptr;
    int m_number = -1;
};

// The log's text, held as one byte a character.
//
// The text is the log's own alphabet: each byte stands for the character ZolCodec::toChar gives
// it (Latin-1, and a lone CR or LF as its control picture); a character outside that alphabet is
// held as the byte ZolCodec::toByte gives it ("?"). Between blocks there is a break, hard (a line
// break, CR LF when saved) or soft (nothing when saved). A break is not a byte: the blocks keep an
// index of where each begins, with its row count.
//
// Positions are those of a QTextDocument: every character and every break counts one, and
// characterCount() is one more than the last position, for the end of the text.
//
// Changes keep what QTextDocument gives the view and the log: contentsChange once per edit
// (after the outermost endEditBlock inside one), the undo stack with QTextDocument's rules for
// which edits merge into one step, the cursors of the document moved with the text, the
// modified flag, and the undo and redo signals. Appending at the end and removing at the front
// cost O(1) amortised, however long the text is.
class LogDocument : public QObject
{
    Q_OBJECT
public:
    enum class Break
    {
        Hard,
        Soft
    };

    explicit LogDocument(QObject* parent = nullptr);
    ~LogDocument() override;

    // ---- Size and blocks
    int characterCount() const;
    int blockCount() const;
    // Rows: the sum of the blocks' row counts.
    int lineCount() const;
    bool isEmpty() const;
    // The characters, not counting breaks of either kind (saving writes these and CR LF for
    // each hard break).
    qsizetype textCharacters() const;
    qsizetype hardBreaks() const;
    // The character at position; a break, and the end of the text, read as
    // QChar::ParagraphSeparator.
    QChar characterAt(int position) const;

    LogBlock firstBlock() const;
    LogBlock lastBlock() const;
    // The block that holds position (a break belongs to the block before it); invalid outside
    // 0 .. characterCount() - 1.
    LogBlock findBlock(int position) const;
    LogBlock findBlockByNumber(int number) const;
    // The block that holds row; invalid past the last row.
    LogBlock findBlockByLineNumber(int row) const;

    // ---- Text
    // The characters from position from to position to, a break as QChar::ParagraphSeparator
    // (as QTextCursor::selectedText gives them).
    QString text(int from, int to) const;
    // The whole text, every break as "\n", as QTextDocument::toPlainText.
    QString toPlainText() const;
    // The bytes saving writes for positions from to to: a hard break as CR LF, a soft one as
    // nothing, each character as its byte.
    QByteArray savedBytes(int from, int to) const;
    // savedBytes(from, to).size(), without making them.
    qsizetype savedLength(int from, int to) const;

    // ---- Changes. Each is one undo command (unless undo is off), merged with the one before
    // by QTextDocument's rules, and a contentsChange.
    // Inserts text at position: "\n", "\r" and QChar::ParagraphSeparator become hard breaks,
    // every other character is held as its byte.
    void insertText(int position, QStringView text);
    // Inserts bytes at position as they are, each one character; no breaks.
    void insertBytes(int position, QByteArrayView bytes);
    void insertBreak(int position, Break kind);
    // Removes the characters and breaks from position from to position to.
    void remove(int from, int to);
    // Edits between these are one undo step and one contentsChange, as in QTextDocument.
    void beginEditBlock();
    void joinPreviousEditBlock();
    void endEditBlock();

    // ---- Undo
    // Off clears the stack, as QTextDocument::setUndoRedoEnabled(false) does.
    void setUndoRedoEnabled(bool enabled);
    bool isUndoAvailable() const;
    bool isRedoAvailable() const;
    // Undoes the last step; cursor (if any) ends where QTextDocument::undo(QTextCursor*) puts it.
    void undo(LogCursor* cursor = nullptr);
    void redo(LogCursor* cursor = nullptr);

    bool isModified() const;
    void setModified(bool modified);

    // ---- Look, for the layout: what QTextDocument held for its layout.
    QFont defaultFont() const { return m_font; }
    void setDefaultFont(const QFont& font);
    QTextOption defaultTextOption() const { return m_option; }
    void setDefaultTextOption(const QTextOption& option);
    qreal documentMargin() const { return 4; }
    // The layout hears of every change at once (LogLayout::blocksChanged), before the cursors
    // move and before contentsChange, and gives the blocks their layouts. The document does not
    // own it: whoever made it deletes it, after the document or after setting another.
    void setDocumentLayout(LogLayout* layout);
    LogLayout* documentLayout() const { return m_layout; }

signals:
    // position, characters removed there, characters added there (breaks count one each).
    void contentsChange(int position, int removed, int added);
    void contentsChanged();
    void undoAvailable(bool available);
    void redoAvailable(bool available);
    void undoCommandAdded();
    void modificationChanged(bool modified);

private:
    friend class LogBlock;
    friend class LogCursor;

    // One entry a block: where its bytes begin in m_bytes, its row count with the kind of the
    // break before it, and its first row (valid for blocks before m_rowsValidTo).
    struct BlockEntry
    {
        quint32 start;
        quint32 rowsAndSoft;
        quint32 firstRow;
    };
    // A run of positions whose places in the history of inserted text follow one another (see
    // m_stamp): undo merges typed and deleted characters only along such runs, as QTextDocument
    // merges only along its text buffer.
    struct StampRun
    {
        quint32 length;
        quint64 stamp;
    };
    // Characters and breaks, in a form shared by edits and the undo stack: bytes of the
    // characters, and for each break its offset among the positions (shifted left by one) with
    // the low bit set for a soft break.
    struct Span
    {
        const char* bytes = nullptr;
        qsizetype byteCount = 0;
        const quint32* breaks = nullptr;
        qsizetype breakCount = 0;
        const StampRun* runs = nullptr;
        qsizetype runCount = 0;
        qsizetype positions() const { return byteCount + breakCount; }
    };
    struct UndoCommand
    {
        enum Kind : quint8
        {
            Inserted,
            Removed,
            CursorMoved
        };
        Kind kind;
        bool keepCursor;
        bool blockPart;
        bool blockEnd;
        // Characters only, in one run: one command of QTextDocument's.
        bool plain;
        int position;
        int length;
        quint64 stamp;
        // The last of QTextDocument's commands for the same change, where it is characters:
        // the stamps it covers (tailLength 0 after a break).
        quint64 tailStamp;
        quint32 tailLength;
        quint32 bytesAt, bytesCount;
        quint32 breaksAt, breaksCount;
        quint32 runsAt, runsCount;
    };

    void registerCursor(LogCursor* cursor) const;
    void unregisterCursor(LogCursor* cursor) const;

    // Blocks and bytes.
    int firstIndex() const { return int(m_blockDead); }
    const BlockEntry& entry(int number) const { return m_blocks[m_blockDead + number]; }
    BlockEntry& entry(int number) { return m_blocks[m_blockDead + number]; }
    int blockPosition(int number) const;
    int blockLength(int number) const;
    int blockBytes(int number) const;
    int blockAt(int position) const;
    bool isSoft(int number) const;
    int rows(int number) const;
    // Row counts are the layout's knowledge of the text, not the text: they change on a const
    // document.
    void setRows(int number, int rows) const;
    int firstRow(int number) const;
    void refreshRows(int number) const;
    void resetAllRows();
    quint32 byteOffset(int position) const;
    const char* blockData(int number) const;
    qsizetype liveBytes() const { return qsizetype(m_bytes.size() - m_byteDead); }
    void reserveBytes(qsizetype extra);
    void reserveBlocks(qsizetype extra);
    void compactBytes();
    void compactBlocks();

    // History stamps.
    void findRun(int position, int positions, size_t* index, int* start) const;
    void insertStamps(int position, const StampRun* runs, qsizetype count);
    void removeStamps(int from, int to, std::vector<StampRun>* removed);
    void renumberStamps();

    // Primitive changes: each tells the layout, moves the cursors, widens the pending change,
    // records an undo command, and ends the edit unless an edit block is open.
    void insertSpan(int position, const Span& span, bool keepCursor);
    void removeRange(int from, int to, bool keepCursor);
    void insertTextAt(int position, QStringView text, bool blockOpen);
    void insertBreakAt(int position, Break kind, quint64 stamp);
    void adjustCursors(int position, int addedOrRemoved, bool keepCursor);
    void noteChange(int position, int addedOrRemoved);
    void finishEdit();
    void contentsChangedNow();

    // Undo.
    void appendCommand(const UndoCommand& command, const Span& span);
    enum class Merge
    {
        None,
        AsQt,
        InBlock
    };
    Merge tryMerge(UndoCommand& last, const UndoCommand& next, const Span& span, bool sameBlock);
    static void setTail(UndoCommand& command, const Span& span);
    void clearRedo();
    void clearUndo();
    int undoRedo(bool undo);
    Span commandSpan(const UndoCommand& command) const;
    void emitUndoAvailable(bool available);
    void emitRedoAvailable(bool available);

    QFont m_font;
    QTextOption m_option;
    LogLayout* m_layout = nullptr;
    mutable std::vector<LogCursor*> m_cursors;

    // The characters, from m_byteDead on (the bytes before are removed ones, kept until a
    // compaction is worth its copy).
    std::vector<char> m_bytes;
    size_t m_byteDead = 0;
    // The blocks, from m_blockDead on (mutable for their rows, see setRows).
    mutable std::vector<BlockEntry> m_blocks;
    size_t m_blockDead = 0;
    mutable int m_rowsValidTo = 1; // block numbers below have a valid firstRow
    quint32 m_rowBase = 0;         // the first block's firstRow: first rows count from it
    int m_softBreaks = 0;
    std::vector<StampRun> m_stamps;
    quint64 m_stamp = 0;
    qsizetype m_unreachable = 0;

    // Edits in progress.
    int m_editBlock = 0;
    int m_editBlockCursorPosition = -1;
    int m_changeFrom = -1;
    int m_changeRemoved = 0;
    int m_changeAdded = 0;
    bool m_inContentsChange = false;

    // The undo stack: commands, and the bytes, breaks and stamps they hold, in stack order.
    std::vector<UndoCommand> m_undo;
    std::vector<char> m_undoBytes;
    std::vector<quint32> m_undoBreaks;
    std::vector<StampRun> m_undoRuns;
    int m_undoState = 0;
    bool m_undoEnabled = true;
    bool m_wasUndoAvailable = false;
    bool m_wasRedoAvailable = false;
    bool m_modified = false;
    int m_modifiedState = 0;
};
