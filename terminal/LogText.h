// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QStringView>

class LogCursor;
class LogDocument;

// The log's bytes held in a LogDocument, one byte a character.
//
// CR LF is the line break and is held as a hard break between blocks; every other byte is held
// as itself, and shows as ZolCodec::toChar gives it (a lone CR or LF as its control picture).
// Appends, loads, saves and the length are ours; the user may edit the text in between. The
// length is O(1), from the document's own counts of characters and hard breaks.
//
// A line longer than BLOCK_CHARS is held as several blocks, because the layout of one long
// wrapped block grows worse than linearly with its length. The blocks of one line are joined by
// soft breaks, which save as nothing. The document keeps each break's kind through the user's
// edits and their undo, so the log has nothing to repair after them.
class LogText : public QObject
{
public:
    // The log's limit in saved characters. It is also the largest file that can be loaded, so
    // that a saved log can always be opened again.
    static constexpr qsizetype TEXT_LIMIT = 0xFFFFF;
    // The longest block; a longer line goes on after a soft break.
    static constexpr int BLOCK_CHARS = 1024;

    explicit LogText(LogDocument* document);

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
    // The number of characters in saved form: a line break counts two. O(1).
    qsizetype length() const;
    // True when text appended now begins a line: the log is empty or ends in a line break,
    // whoever put its last line there (an append, a load, the user). O(1).
    bool atLineStart() const;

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
    QString fitToRoom(const LogCursor& cursor, QStringView text) const;
    // True when all of text fits in place of the selection of cursor.
    bool fits(const LogCursor& cursor, QStringView text) const;
    // A soft break has no character to delete: moves cursor over it to the character the user
    // sees beside it, backward (Backspace) or forward (Delete). True when it moved.
    static bool stepOverSoftBreak(LogCursor& cursor, bool backward);

    // A log's document as it reads: one "\n" per line break, the blocks of a long line joined.
    static QString shownText(const LogDocument* document);

private:
    void clear();
    void insertAtEnd(QByteArrayView bytes);
    void insertPiece(QByteArrayView piece);
    int end() const;
    void trimFront(qsizetype excess);
    void removeFront(int position);
    bool endsInLoneCr() const;
    static QByteArrayView tailThatFits(QByteArrayView bytes, qsizetype limit);

    LogDocument* m_document;
    qsizetype m_limit = TEXT_LIMIT;
};
