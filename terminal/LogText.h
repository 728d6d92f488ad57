// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QStringView>

class QTextBlock;
class QTextBlockFormat;
class QTextCursor;
class QTextDocument;

// The log's bytes held in a QTextDocument, each byte as a character through ZolCodec.
//
// CR LF is the line break and maps to a block break. Appends, loads, saves and the length are
// ours; the user may edit the text in between. The length is kept in O(1) from the document's
// own counts and a count of continuation blocks.
//
// A line longer than BLOCK_CHARS is held as several blocks, because the layout of one long
// wrapped block grows worse than linearly with its length. The block format of each such block
// carries two marks: the block continues the one before, and the block joins the one after.
// Save, copy and length join marked blocks without a line break. Both marks are kept because
// Qt's merges keep the format of one side only.
//
// Continuation marks live in block formats, since undo restores formats but not block user
// states (measured: undoing a removal brings the blocks back with state -1). Qt's merges and
// splits carry a format to the wrong side in some cases: a split copies the format into the new
// block, and a removal that begins at a block start keeps the format of the block where it ends.
// So after each fresh user edit (not undo, redo or our own) the marks around the edited range are
// rebuilt from its untouched neighbours, inside the same undo step.
class LogText : public QObject
{
public:
    // The log's limit in saved characters. It is also the largest file that can be loaded, so
    // that a saved log can always be opened again.
    static constexpr qsizetype TEXT_LIMIT = 0xFFFFF;
    // The longest block; a longer line goes on in continuation blocks.
    static constexpr int BLOCK_CHARS = 1024;

    explicit LogText(QTextDocument* document);

    // Appends bytes at the end. When the text would pass limit (in saved characters) the oldest
    // whole lines go first; a last line too long by itself loses its oldest blocks. Not
    // undoable: the undo stack is cleared, as an edit control's non-undoable replace does.
    void append(QByteArrayView bytes, qsizetype limit);
    // Appends within the log's own limit.
    void append(QByteArrayView bytes) { append(bytes, m_limit); }
    // Replaces the whole text, not undoably either. The modified flag is the caller's.
    void load(QByteArrayView bytes);
    // The whole log's bytes as a file holds them (a line break as CR LF).
    QByteArray savedBytes() const;
    // The saved bytes of the characters from position from to position to.
    QByteArray savedBytes(int from, int to) const;
    // The number of characters in saved form: a line break counts two.
    qsizetype length() const;
    // True when text appended now begins a line: the log is empty or ends in a line break,
    // whoever put its last line there (an append, a load, the user). O(1).
    bool atLineStart() const;

    // Inserts text at cursor, in one insert. The log's font is unshaped, which hides control
    // characters: text that holds one goes in with a format that shapes it, so that each shows
    // as the font's box.
    static void insertText(QTextCursor& cursor, QStringView text);

    // The log's limit in saved characters: TEXT_LIMIT, unless a test asks for less. Appends
    // trim to it, and the user's edits stay within it.
    qsizetype limit() const { return m_limit; }
    void setLimit(qsizetype limit) { m_limit = limit; }

    // The rules for the user's edits, which may not take the log past its limit. Every edit
    // replaces a range (empty, or the selection) by text, so the room is the limit less what
    // stays outside the range.
    // The longest start of text that fits in place of the characters from position from to
    // position to ("\n" counts two).
    QString fitToRoom(int from, int to, QStringView text) const;
    // The same in place of the selection of cursor.
    QString fitToRoom(const QTextCursor& cursor, QStringView text) const;
    // True when all of text fits in place of the selection of cursor.
    bool fits(const QTextCursor& cursor, QStringView text) const;
    // Between the blocks of one long line there is no character to delete: moves cursor over
    // that break to the character the user sees beside it, backward (Backspace) or forward
    // (Delete). True when it moved.
    static bool stepOverSoftBreak(QTextCursor& cursor, bool backward);

    // The saved bytes of a log's document from position from to position to.
    static QByteArray savedBytes(const QTextDocument* document, int from, int to);
    // A log's document as it reads: one "\n" per line break, the blocks of a long line joined.
    static QString shownText(const QTextDocument* document);

    // The marks of a block. The first block's continuation mark and the last block's join mark
    // mean nothing and are ignored.
    static bool continuesPrevious(const QTextBlock& block);
    static bool joinsNext(const QTextBlock& block);
    // A block, other than the first, that continues the line of the one before.
    static bool isContinuation(const QTextBlock& block);
    // format with the two marks set as given.
    static QTextBlockFormat marked(QTextBlockFormat format, bool continues, bool joins);

private:
    // Blocks, other than the first, that continue the one before. O(blocks).
    static int countContinuations(const QTextDocument* document);
    static void appendBlockBytes(QByteArray& bytes, const QTextBlock& block, int from, int to);

    qsizetype lineBreaks() const;
    void clear();
    void insert(QTextCursor& cursor, QByteArrayView bytes);
    void insertPiece(QTextCursor& cursor, QByteArrayView piece);
    void insertLineBreak(QTextCursor& cursor);
    void startContinuation(QTextCursor& cursor);
    void trimFront(qsizetype excess);
    void removeFront(const QTextBlock& kept, int position);
    bool endsInLoneCr() const;
    static QByteArrayView tailThatFits(QByteArrayView bytes, qsizetype limit);

    void onContentsChange(int position, int removed, int added);
    void repairMarks(int from, int to);

    QTextDocument* m_document;
    qsizetype m_limit = TEXT_LIMIT;
    mutable int m_continuations = 0; // recounted lazily after user edits
    mutable bool m_countStale = false;
    bool m_internal = false;    // our own edit: marks and count are kept as it goes
    bool m_userCommand = false; // a fresh undo step was added; its change comes next
};
