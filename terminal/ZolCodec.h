#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QString>
#include <QStringView>

class QTextBlock;
class QTextBlockFormat;
class QTextDocument;

// The bridge between the log's 8-bit bytes and the Unicode blocks of a QTextDocument.
//
// Each byte shows as the Latin-1 character of the same value. CR LF is the line break and maps
// to a block break. A lone CR or LF shows as its control picture (U+240D, U+240A) and saves as
// the byte again. Any other character outside Latin-1 (typed or pasted) saves as "?".
//
// A line longer than BLOCK_CHARS is held as several blocks, because the layout of one long
// wrapped block grows worse than linearly with its length. The block format of each such block
// carries two marks: the block continues the one before, and the block joins the one after.
// Save, copy and length join marked blocks without a line break. Both marks are kept because
// Qt's merges keep the format of one side only (see LogText).
class ZolCodec
{
public:
    static constexpr int BLOCK_CHARS = 1024;
    static constexpr QChar CR_PICTURE = QChar(0x240D);
    static constexpr QChar LF_PICTURE = QChar(0x240A);

    // The character that shows a byte outside a CR LF pair.
    static QChar toChar(char byte);
    // The byte that a character of the log saves as.
    static char toByte(QChar c);

    // Bytes holding no CR LF pair, as the text of (part of) one block.
    static QString decodePiece(QByteArrayView bytes);
    // The text of (part of) one block as bytes.
    static QByteArray encodePiece(QStringView text);
    // Text from outside the log (clipboard, keyboard) as the log holds it: CR LF, LF and CR
    // each become "\n"; every other character outside Latin-1 becomes "?", one per code point.
    static QString FromForeignText(QStringView text);

    // The whole document, and the characters from position from to position to, as saved.
    static QByteArray encode(const QTextDocument* document);
    static QByteArray encode(const QTextDocument* document, int from, int to);

    // The marks of a block. The first block's continuation mark and the last block's join mark
    // mean nothing and are ignored.
    static bool continuesPrevious(const QTextBlock& block);
    static bool joinsNext(const QTextBlock& block);
    static bool IsContinuation(const QTextBlock& block);
    static QTextBlockFormat marked(QTextBlockFormat format, bool continues, bool joins);
    // Blocks, other than the first, that continue the one before. O(blocks).
    static int countContinuations(const QTextDocument* document);

private:
    static void appendBlockBytes(QByteArray& bytes, const QTextBlock& block, int from, int to);
};
