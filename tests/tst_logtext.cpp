// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ByteValues.h"
#include "terminal/LogCursor.h"
#include "terminal/LogDocument.h"
#include "terminal/LogText.h"
#include "terminal/ZolCodec.h"

#include <QtTest>

// The log's bytes on a document of their own: every byte value survives, lone CR and LF show as
// pictures, long lines are held as blocks joined by soft breaks, the O(1) length always equals the
// size of what is saved, and appends past a limit (small here, to read the cut) keep the newest
// whole lines.
class tst_LogText : public QObject
{
    Q_OBJECT
private slots:
    // Each function builds its own LogDocument and LogText, so unlike the printing tests these can
    // run in any order or alone. A function ending in _data supplies the rows for the one it is
    // named after.
    void roundTrip_data();
    void roundTrip();
    void blocksShowTheBytes_data();
    void blocksShowTheBytes();
    void longLines_data();
    void longLines();
    void appendsContinueTheLastLine_data();
    void appendsContinueTheLastLine();
    void loneCrThenLfBecomesLineBreak();
    void savedRange_data();
    void savedRange();
    void shownTextJoinsLongLines();
    void charactersOutsideLatin1SaveAsQuestionMark();
    void appendKeepsTheNewestWholeLines_data();
    void appendKeepsTheNewestWholeLines();
    void editFitsInPlaceOfItsRange_data();
    void editFitsInPlaceOfItsRange();
    void editsAcrossBreaksKeepTheirKinds_data();
    void editsAcrossBreaksKeepTheirKinds();
    void atLineStartAfterALineBreakOnly_data();
    void atLineStartAfterALineBreakOnly();
    void deleteKeysStepOverSoftBreaks_data();
    void deleteKeysStepOverSoftBreaks();
    void viewHearsTrimAndInsertApart_data();
    void viewHearsTrimAndInsertApart();
};

namespace {
// Rows are built from the constant instead of a literal length, so they keep testing the block
// bound if it changes.
constexpr int N = LogText::BLOCK_CHARS;

QStringList blockTexts(const LogDocument& document)
{
    QStringList texts;
    for (LogBlock block = document.firstBlock(); block.isValid(); block = block.next())
        texts << block.text();
    return texts;
}

// One flag for each block: true where the block goes on with the line of the block before it (a
// soft break), false where a saved CR LF precedes it or it is the first. Saved bytes cannot show a
// soft break, so tests compare this list too.
QList<bool> softBreaksBefore(const LogDocument& document)
{
    QList<bool> soft;
    for (LogBlock block = document.firstBlock(); block.isValid(); block = block.next())
        soft << block.continuesPrevious();
    return soft;
}

QByteArray repeated(char c, int count)
{
    return QByteArray(count, c);
}
} // namespace

void tst_LogText::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QByteArray reversed = allByteValues();
    std::reverse(reversed.begin(), reversed.end());
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("all 256 byte values") << allByteValues();
    QTest::newRow("all 256 byte values backwards") << reversed;
    // The length is given because a QByteArray made from a plain literal ends at the first NUL.
    QTest::newRow("NUL between text") << QByteArray("a\0b\0\0c", 6);
    QTest::newRow("no-break space and soft hyphen") << QByteArray("x\xA0y\xADz");
    QTest::newRow("lone CR") << QByteArray("a\rb");
    QTest::newRow("lone LF") << QByteArray("a\nb");
    QTest::newRow("LF CR is two lone bytes") << QByteArray("a\n\rb");
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb");
    QTest::newRow("CR LF LF") << QByteArray("a\r\n\nb");
    QTest::newRow("line break first and last") << QByteArray("\r\nmiddle\r\n");
    QTest::newRow("empty lines") << QByteArray("\r\n\r\n\r\n");
    QTest::newRow("trailing lone CR") << QByteArray("abc\r");
    // The CR is byte number N and the LF the one after it, so the pair straddles the bound and
    // must still be read as one break. The N + 1 characters that follow need two blocks.
    QTest::newRow("long line with a CR LF at the block bound")
        << repeated('a', N - 1) + "\r\n" + repeated('b', N + 1);
    // The bytes read as CR LF and then a lone CR, which becomes the first character of a line of
    // 2N + 1 characters, held as blocks of N, N and 1.
    QTest::newRow("long line with lone CR and LF at the block bound")
        << repeated('a', N - 1) + "\r\n\r" + repeated('b', 2 * N);
}

void tst_LogText::roundTrip()
{
    QFETCH(QByteArray, bytes);
    LogDocument document;
    LogText log(&document);
    log.load(bytes);
    QCOMPARE(log.savedBytes(), bytes);
    QCOMPARE(log.length(), bytes.size());
    // Appended in pieces of three, a line break may be cut anywhere and is still one.
    LogDocument pieces;
    LogText appended(&pieces);
    // For "a\r\r\nb" the pieces are "a\r\r" and "\nb": the second CR is first held as a lone one
    // and must join the LF of the next piece. The minimum keeps the last slice inside the array,
    // and the limit is far above every row, so nothing is trimmed.
    for (qsizetype i = 0; i < bytes.size(); i += 3) {
        appended.append(QByteArrayView(bytes).sliced(i, qMin<qsizetype>(3, bytes.size() - i)),
                        1 << 20);
    }
    QCOMPARE(appended.savedBytes(), bytes);
    QCOMPARE(appended.length(), bytes.size());
}

void tst_LogText::blocksShowTheBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("blocks");
    const QString cr(ZolCodec::CR_PICTURE);
    const QString lf(ZolCodec::LF_PICTURE);
    QTest::newRow("CR LF is a block break")
        << QByteArray("OK\r\nREADY") << QStringList{"OK", "READY"};
    QTest::newRow("lone CR shows its picture") << QByteArray("a\rb") << QStringList{"a" + cr + "b"};
    QTest::newRow("lone LF shows its picture") << QByteArray("a\nb") << QStringList{"a" + lf + "b"};
    QTest::newRow("LF CR shows two pictures")
        << QByteArray("a\n\rb") << QStringList{"a" + lf + cr + "b"};
    // Only the CR directly before the LF belongs to the break; the earlier one is a lone byte and
    // stays in the first block as a picture.
    QTest::newRow("CR before CR LF") << QByteArray("a\r\r\nb") << QStringList{"a" + cr, "b"};
    QTest::newRow("no-break space stays itself")
        << QByteArray("a\xA0z") << QStringList{QString("a") + QChar(0xA0) + "z"};
    QTest::newRow("NUL stays itself")
        << QByteArray("a\0z", 3) << QStringList{QString("a") + QChar(0) + "z"};
    QTest::newRow("byte 0xFF is y with diaeresis")
        << QByteArray("\xFF") << QStringList{QString(QChar(0xFF))};
}

void tst_LogText::blocksShowTheBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, blocks);
    LogDocument document;
    LogText log(&document);
    log.load(bytes);
    QCOMPARE(blockTexts(document), blocks);
}

void tst_LogText::longLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Lengths without the break that ends each block.
    QTest::addColumn<QList<int>>("blockLengths");
    QTest::addColumn<QList<bool>>("continued");
    QTest::newRow("line at the bound is one block")
        << repeated('a', N) << QList<int>{N} << QList<bool>{false};
    QTest::newRow("one character over the bound")
        << repeated('a', N + 1) << QList<int>{N, 1} << QList<bool>{false, true};
    QTest::newRow("three and a bit blocks") << repeated('a', 3 * N + 5) << QList<int>{N, N, N, 5}
                                            << QList<bool>{false, true, true, true};
    QTest::newRow("long line then a short one")
        << repeated('a', N + 2) + "\r\nshort" << QList<int>{N, 2, 5}
        << QList<bool>{false, true, false};
    QTest::newRow("short line then a long one")
        << "short\r\n" + repeated('b', 2 * N) << QList<int>{5, N, N}
        << QList<bool>{false, false, true};
    // A line of exactly N characters is not split, so the empty block after it comes from the CR
    // LF and must not count as a continuation.
    QTest::newRow("empty line after a full block") << repeated('a', N) + "\r\n"
                                                   << QList<int>{N, 0} << QList<bool>{false, false};
}

void tst_LogText::longLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, blockLengths);
    QFETCH(QList<bool>, continued);
    LogDocument document;
    LogText log(&document);
    log.load(bytes);
    QList<int> lengths;
    // A block's length includes its closing break, hence the subtraction.
    for (LogBlock block = document.firstBlock(); block.isValid(); block = block.next())
        lengths << block.length() - 1;
    QCOMPARE(lengths, blockLengths);
    QCOMPARE(softBreaksBefore(document), continued);
    QCOMPARE(log.savedBytes(), bytes);
    QCOMPARE(log.length(), bytes.size());
}

void tst_LogText::appendsContinueTheLastLine_data()
{
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<int>("pieces");
    QTest::newRow("small pieces across several bounds") << 300 << 12;
    QTest::newRow("pieces of exactly one block") << N << 3;
    QTest::newRow("one piece of many blocks") << 5 * N + 7 << 1;
}

// Each piece has its own letter, so pieces lost, doubled or put out of order change the expected
// bytes. No piece holds a line break, so the whole log is one line that must fill its last block
// before a new one starts.
void tst_LogText::appendsContinueTheLastLine()
{
    QFETCH(int, pieceSize);
    QFETCH(int, pieces);
    LogDocument document;
    LogText log(&document);
    QByteArray expected;
    for (int i = 0; i < pieces; ++i) {
        const QByteArray piece = repeated(char('a' + i), pieceSize);
        log.append(piece, 1 << 20);
        expected += piece;
    }
    QCOMPARE(log.savedBytes(), expected);
    QCOMPARE(log.length(), expected.size());
    // Division rounded up: 5N + 7 characters need six blocks, and 3N need exactly three, with no
    // empty block left at the end.
    const int blocks = (expected.size() + N - 1) / N;
    QCOMPARE(document.blockCount(), blocks);
    for (LogBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
        QVERIFY(block.length() - 1 <= N);
        QCOMPARE(block.continuesPrevious(), block.blockNumber() > 0);
    }
}

void tst_LogText::loneCrThenLfBecomesLineBreak()
{
    // Saved and loaded again, CR and LF are one line break: the screen shows it so at once.
    LogDocument document;
    LogText log(&document);
    log.append("abc\r", 100);
    QCOMPARE(blockTexts(document), QStringList{"abc" + QString(ZolCodec::CR_PICTURE)});
    // The LF changes what is already shown: the CR picture is taken out of the first block and a
    // block break put in its place.
    log.append("\ndef", 100);
    QCOMPARE(blockTexts(document), (QStringList{"abc", "def"}));
    QCOMPARE(log.savedBytes(), QByteArray("abc\r\ndef"));
    // Three letters, two bytes for the line break and three letters, though the document holds
    // only seven characters.
    QCOMPARE(log.length(), 8);
}

void tst_LogText::savedRange_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QByteArray>("expected");
    // Positions count the document's characters: each block break is one.
    QTest::newRow("inside one block")
        << QByteArray("hello\r\nworld") << 1 << 4 << QByteArray("ell");
    // The break is position 5, so 3 to 8 covers five characters but saves six bytes.
    QTest::newRow("across a line break")
        << QByteArray("hello\r\nworld") << 3 << 8 << QByteArray("lo\r\nwo");
    QTest::newRow("ending at a block start leaves the break")
        << QByteArray("ab\r\ncd") << 0 << 3 << QByteArray("ab\r\n");
    QTest::newRow("starting at a block end")
        << QByteArray("ab\r\ncd") << 2 << 5 << QByteArray("\r\ncd");
    // The soft break sits at position N: the range takes two characters before it, the break
    // itself and two after it, five positions that save as four bytes.
    QTest::newRow("across a soft break joins without a break")
        << repeated('a', N) + repeated('b', 10) << N - 2 << N + 3 << QByteArray("aabb");
    // A picture is one character in the document and one byte when saved, so positions and bytes
    // agree here.
    QTest::newRow("lone CR and LF as bytes")
        << QByteArray("a\rb\nc") << 0 << 5 << QByteArray("a\rb\nc");
    QTest::newRow("empty range") << QByteArray("abc") << 2 << 2 << QByteArray();
}

void tst_LogText::savedRange()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QByteArray, expected);
    LogDocument document;
    LogText log(&document);
    log.load(bytes);
    QCOMPARE(log.savedBytes(from, to), expected);
}

void tst_LogText::shownTextJoinsLongLines()
{
    // What printing lays out: a long line, held as several blocks, reads as one line.
    LogDocument document;
    LogText log(&document);
    const QByteArray longLine = repeated('a', 2 * N + 3);
    log.load(longLine + "\r\nb\rc\r\n");
    // The long line takes blocks of N, N and 3, then comes the line with the CR picture, and last
    // the empty block after the final line break.
    QCOMPARE(document.blockCount(), 5);
    const QString cr(ZolCodec::CR_PICTURE);
    // Line breaks come out as a single LF here, not as the CR LF that is saved, and a lone CR
    // keeps its picture.
    QCOMPARE(LogText::shownText(&document), QString::fromLatin1(longLine) + "\nb" + cr + "c\n");
}

void tst_LogText::charactersOutsideLatin1SaveAsQuestionMark()
{
    LogDocument document;
    LogText log(&document);
    log.load("ab");
    LogCursor cursor(&document);
    cursor.setPosition(1);
    // Both characters are one UTF-16 unit and become one byte each. U+2028 is Unicode's line
    // separator, yet it must be saved as a question mark and not as a line break, or the length of
    // 4 would be wrong.
    cursor.insertText(QString::fromUtf8("\u20AC") + QChar(0x2028));
    QCOMPARE(log.savedBytes(), QByteArray("a??b"));
    QCOMPARE(log.length(), 4);
}

void tst_LogText::appendKeepsTheNewestWholeLines_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("appended");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QByteArray>("kept");
    // Fourteen bytes: lines of 2, 6 and 2 characters with two line breaks of two bytes.
    const QByteArray three("ab\r\ncccccc\r\ndd");
    QTest::newRow("append that fits is kept whole") << QByteArray() << three << 14 << three;
    // The newest ten bytes are exactly "cccccc\r\ndd". They begin just after a line break, so
    // their first line is whole and stays.
    QTest::newRow("larger than the limit, cut right after a line break")
        << QByteArray() << three << 10 << QByteArray("cccccc\r\ndd");
    // One byte less and the cut falls after the first c; the rest of that line would be a
    // fragment, so only "dd" is kept.
    QTest::newRow("larger than the limit, cut inside a line drops that line")
        << QByteArray() << three << 9 << QByteArray("dd");
    // The newest four bytes are "\nddd". The LF left by the cut must not be kept as a lone one;
    // the line after it is whole.
    QTest::newRow("larger than the limit, cut between CR and LF")
        << QByteArray() << QByteArray("abc\r\nddd") << 4 << QByteArray("ddd");
    QTest::newRow("larger than the limit, the old log goes")
        << QByteArray("old\r\n") << three << 10 << QByteArray("cccccc\r\ndd");
    // Eight bytes and two more make ten, over the limit of seven. Dropping "aa\r\n" leaves six, so
    // "bb" can stay.
    QTest::newRow("room made by dropping the oldest line")
        << QByteArray("aa\r\nbb\r\n") << QByteArray("cc") << 7 << QByteArray("bb\r\ncc");
    // The limit itself is still allowed: a log of exactly ten bytes loses nothing.
    QTest::newRow("exactly full drops nothing")
        << QByteArray("aa\r\nbb\r\n") << QByteArray("cc") << 10 << QByteArray("aa\r\nbb\r\ncc");
}

void tst_LogText::appendKeepsTheNewestWholeLines()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, appended);
    QFETCH(int, limit);
    QFETCH(QByteArray, kept);
    LogDocument document;
    LogText log(&document);
    log.load(before);

    log.append(appended, limit);

    QCOMPARE(log.savedBytes(), kept);
    QCOMPARE(log.length(), kept.size());
}

void tst_LogText::editFitsInPlaceOfItsRange_data()
{
    QTest::addColumn<int>("room");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fits");
    // The log "ab", a line break, then one long line: a block of BLOCK_CHARS A and a
    // block of five B after a soft break. Positions: the line break is 2, the break between the two
    // blocks of the long line longBreak, which saves as nothing.
    const int longBreak = 3 + LogText::BLOCK_CHARS;
    QTest::newRow("full: nothing at the caret") << 0 << 1 << 1 << "x"
                                                << "";
    // The range gives back one byte, so one of the two characters fits.
    QTest::newRow("full: a character in place of a character") << 0 << 0 << 1 << "xy"
                                                               << "x";
    // A line break costs two bytes and the replaced character frees one. The break goes in whole
    // or not at all.
    QTest::newRow("full: a line break in place of a character") << 0 << 0 << 1 << "\n"
                                                                << "";
    QTest::newRow("full: a line break in place of a line break") << 0 << 2 << 3 << "\nx"
                                                                 << "\n";
    // The range is one position wide but frees the two bytes of CR LF, so two characters fit.
    QTest::newRow("full: two characters in place of a line break") << 0 << 2 << 3 << "xyz"
                                                                   << "xy";
    // A soft break takes a position but no bytes, so replacing it frees nothing.
    QTest::newRow("full: nothing in place of the break inside a long line")
        << 0 << longBreak << longBreak + 1 << "x"
        << "";
    QTest::newRow("one byte of room: a character in place of that break")
        << 1 << longBreak << longBreak + 1 << "xy"
        << "x";
    QTest::newRow("one byte of room: no line break at the caret") << 1 << 1 << 1 << "\n"
                                                                  << "";
    // The range holds the last A, the soft break and the first B, which frees two bytes; with the
    // three of room that makes five. "x\nyz" takes 1 + 2 + 2, and the w would be the sixth.
    QTest::newRow("three bytes of room: the start that fits")
        << 3 << longBreak - 1 << longBreak + 2 << "x\nyzw"
        << "x\nyz";
    // The range spans N + 6 positions but only N + 5 bytes, since the soft break between its
    // blocks is not saved. Of the N + 6 characters offered, one is left out.
    QTest::newRow("the whole long line makes room for itself")
        << 0 << 3 << longBreak + 6 << QString(LogText::BLOCK_CHARS + 6, 'z')
        << QString(LogText::BLOCK_CHARS + 5, 'z');
}

// The limit holds for every edit: the room is the limit less what stays outside the range.
void tst_LogText::editFitsInPlaceOfItsRange()
{
    QFETCH(int, room);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, text);
    QFETCH(QString, fits);
    LogDocument document;
    LogText log(&document);
    const QByteArray bytes = "ab\r\n" + QByteArray(LogText::BLOCK_CHARS, 'A') + "BBBBB";
    log.load(bytes);
    QCOMPARE(document.blockCount(), 3);
    // The limit is set after loading, so the log starts with exactly the row's number of bytes
    // free.
    log.setLimit(bytes.size() + room);

    QCOMPARE(log.fitToRoom(from, to, text), fits);
    LogCursor cursor(&document);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    // fits answers for the cursor's selection and must agree with what fitToRoom returned for the
    // same range.
    QCOMPARE(log.fits(cursor, text), fits == text);
}

void tst_LogText::editsAcrossBreaksKeepTheirKinds_data()
{
    // The log "ab", a line break, one long line (a block of BLOCK_CHARS A, a soft break, BBBBB),
    // a line break and "cd". Positions: the line break 2, the soft break longBreak, the second
    // line break longBreak + 6.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("saved");
    const int longBreak = 3 + N;
    const QByteArray a = repeated('A', N);
    QTest::newRow("a line break typed inside the long line's second block")
        << longBreak + 2 << longBreak + 2 << "\n"
        << "ab\r\n" + a + "B\r\nBBBB\r\ncd";
    // The typed break lands right after the soft one. Only the typed one is saved, so the result
    // has a single CR LF between the A and the B.
    QTest::newRow("a line break typed at the start of the second block")
        << longBreak + 1 << longBreak + 1 << "\n"
        << "ab\r\n" + a + "\r\nBBBBB\r\ncd";
    // The range takes all the A, the soft break and one B. What is left of the second block now
    // starts a line, so the line break before it must still save as CR LF.
    QTest::newRow("removal from a line start into the second block")
        << 3 << longBreak + 2 << "" << QByteArray("ab\r\nBBBB\r\ncd");
    QTest::newRow("removal from the second block into the next line")
        << longBreak + 3 << longBreak + 8 << ""
        << "ab\r\n" + a + "BBd";
    // Joining "ab" to the long line must leave the soft break further on soft; turned into a line
    // break it would add a CR LF before the B.
    QTest::newRow("removal of the line break before the long line") << 2 << 3 << ""
                                                                    << "ab" + a + "BBBBB\r\ncd";
    // The break goes from the document while the saved bytes and the length stay as they were.
    QTest::newRow("removal of the soft break") << longBreak << longBreak + 1 << ""
                                               << "ab\r\n" + a + "BBBBB\r\ncd";
    // The range runs from the last A through the soft break, all the B and the second line break.
    // The inserted text brings one line break of its own, the only one left between the A and
    // "cd".
    QTest::newRow("text with a line break over both breaks")
        << longBreak - 1 << longBreak + 7 << "x\ny"
        << "ab\r\n" + a.chopped(1) + "x\r\nycd";
}

// What the user's edits leave around the breaks of a long line: the saved bytes, the length,
// and after an undo the log as it was, its long line still one line.
void tst_LogText::editsAcrossBreaksKeepTheirKinds()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, text);
    QFETCH(QByteArray, saved);
    LogDocument document;
    LogText log(&document);
    const QByteArray bytes = "ab\r\n" + repeated('A', N) + "BBBBB\r\ncd";
    log.load(bytes);
    const QList<bool> loaded = softBreaksBefore(document);
    QCOMPARE(loaded, (QList<bool>{false, false, true, false}));

    LogCursor cursor(&document);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    if (text.isEmpty())
        cursor.removeSelectedText();
    else
        cursor.insertText(text);
    QCOMPARE(log.savedBytes(), saved);
    QCOMPARE(log.length(), saved.size());

    // One undo must take back the whole edit, replacement included.
    document.undo();
    QCOMPARE(log.savedBytes(), bytes);
    QCOMPARE(log.length(), bytes.size());
    // A soft break lost or added by the undo would leave the saved bytes equal, so the kinds are
    // compared as well.
    QCOMPARE(softBreaksBefore(document), loaded);
    document.redo();
    QCOMPARE(log.savedBytes(), saved);
    QCOMPARE(log.length(), saved.size());
}

void tst_LogText::atLineStartAfterALineBreakOnly_data()
{
    // Bytes loaded, then the characters from position cutFrom to the end removed (-1: none).
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("cutFrom");
    QTest::addColumn<bool>("atStart");
    QTest::newRow("empty log") << QByteArray() << -1 << true;
    QTest::newRow("ends in a line break") << QByteArray("ab\r\n") << -1 << true;
    QTest::newRow("ends in text") << QByteArray("ab\r\ncd") << -1 << false;
    QTest::newRow("ends in a lone CR") << QByteArray("ab\r") << -1 << false;
    QTest::newRow("ends in a full block") << repeated('a', N) << -1 << false;
    // The "cd" goes and leaves an empty last block after a line break, so new text would begin a
    // line.
    QTest::newRow("text after the last line break deleted") << QByteArray("ab\r\ncd") << 3 << true;
    // The soft break is at N and the only character of the second block at N + 1. Removing it
    // leaves an empty block too, but one that continues the long line, so an empty last block
    // alone does not mean a line start.
    QTest::newRow("the last block after a soft break emptied")
        << repeated('a', N + 1) << N + 1 << false;
    QTest::newRow("everything deleted") << QByteArray("ab\r\ncd") << 0 << true;
}

void tst_LogText::atLineStartAfterALineBreakOnly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, cutFrom);
    QFETCH(bool, atStart);
    LogDocument document;
    LogText log(&document);
    log.load(bytes);
    if (cutFrom >= 0) {
        LogCursor cursor(&document);
        cursor.setPosition(cutFrom);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    QCOMPARE(log.atLineStart(), atStart);
}

void tst_LogText::deleteKeysStepOverSoftBreaks_data()
{
    // The log: a line break after "ab", then one long line of BLOCK_CHARS + 3 characters.
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("backward");
    QTest::addColumn<int>("steppedTo"); // -1: no step
    const int longBreak = 3 + N;
    // The caret only moves across the break: removing it would change no saved byte, and the key
    // would seem to do nothing.
    QTest::newRow("Backspace after a soft break") << longBreak + 1 << true << longBreak;
    QTest::newRow("Delete before a soft break") << longBreak << false << longBreak + 1;
    // A line break is saved, so the key has something to delete and the caret is not stepped.
    QTest::newRow("Backspace after a line break") << 3 << true << -1;
    QTest::newRow("Delete before a line break") << 2 << false << -1;
    QTest::newRow("Backspace inside a block") << longBreak + 2 << true << -1;
    QTest::newRow("Delete inside a block") << longBreak - 1 << false << -1;
    // The three characters after the soft break end at longBreak + 4, the last position in the
    // document.
    QTest::newRow("Delete at the end") << longBreak + 4 << false << -1;
    QTest::newRow("Backspace at the start") << 0 << true << -1;
}

void tst_LogText::deleteKeysStepOverSoftBreaks()
{
    QFETCH(int, position);
    QFETCH(bool, backward);
    QFETCH(int, steppedTo);
    LogDocument document;
    LogText log(&document);
    log.load("ab\r\n" + repeated('x', N + 3));
    LogCursor cursor(&document);
    cursor.setPosition(position);
    QCOMPARE(LogText::stepOverSoftBreak(cursor, backward), steppedTo >= 0);
    // With no step the cursor must be left where it was.
    QCOMPARE(cursor.position(), steppedTo >= 0 ? steppedTo : position);
}

void tst_LogText::viewHearsTrimAndInsertApart_data()
{
    // The log before, what is appended (or loaded) under a limit, and the document's changes as
    // the view hears them: position, characters removed, characters added, for each.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("load");
    QTest::addColumn<QList<int>>("changes");
    // The document before is five characters long, its line break counting as one, and five more
    // are added at its end.
    QTest::newRow("append at the end")
        << QByteArray("ab\r\ncd") << QByteArray("ef\r\ngh") << 100 << false << QList<int>{5, 0, 5};
    // The line needs three blocks, so two soft breaks are added to its 2N + 50 characters.
    QTest::newRow("a long line is one change") << QByteArray() << repeated('a', 2 * N + 50) << 10000
                                               << false << QList<int>{0, 0, 2 * N + 52};
    // "aa" and its break are three characters removed at the top. The append then comes at
    // position 3, after "bb" and its break.
    QTest::newRow("the oldest line goes, then the append comes")
        << QByteArray("aa\r\nbb\r\n") << QByteArray("cc") << 7 << false
        << QList<int>{0, 3, 0, 3, 0, 2};
    // With a single line there is no older line to drop, so its first block goes together with the
    // soft break after it, N + 1 characters. The 3000 characters had two soft breaks, which gives
    // the new end at 3002 - (N + 1). The 100 new characters cross a block bound and bring one soft
    // break more.
    QTest::newRow("a too long last line loses a block, then the append comes")
        << repeated('a', 3000) << repeated('b', 100) << 3000 << false
        << QList<int>{0, N + 1, 0, 3000 + 2 - (N + 1), 0, 101};
    // The old log's four characters go first, then "cccccc", a break and "dd" arrive as nine.
    QTest::newRow("past the limit the log goes, then what fits comes")
        << QByteArray("old\r\n") << QByteArray("ab\r\ncccccc\r\ndd") << 10 << false
        << QList<int>{0, 4, 0, 0, 0, 9};
    // Only the CR picture at position 3 is replaced: one character out, and a break with "def" in.
    QTest::newRow("a lone CR and an LF become a line break in one change")
        << QByteArray("abc\r") << QByteArray("\ndef") << 100 << false << QList<int>{3, 1, 4};
    QTest::newRow("an empty append changes nothing")
        << QByteArray("ab") << QByteArray() << 100 << false << QList<int>{};
    QTest::newRow("a load removes, then inserts") << QByteArray("abc") << QByteArray("xy\r\nz")
                                                  << 100 << true << QList<int>{0, 3, 0, 0, 0, 4};
    // There is nothing to remove, so no removal is reported, unlike in the row above.
    QTest::newRow("a load into an empty log inserts")
        << QByteArray() << QByteArray("xy") << 100 << true << QList<int>{0, 0, 2};
}

// A trim is a change of its own before the append's, so that the view moves what it painted
// up by the rows that went and then adds the new ones.
void tst_LogText::viewHearsTrimAndInsertApart()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, bytes);
    QFETCH(int, limit);
    QFETCH(bool, load);
    QFETCH(QList<int>, changes);
    LogDocument document;
    LogText log(&document);
    log.load(before);
    QList<int> heard;
    // Connected only after the first load, so the list holds just the changes of the call under
    // test, three numbers for each.
    connect(
        &document, &LogDocument::contentsChange, this,
        [&heard](int position, int removed, int added) { heard << position << removed << added; });
    if (load)
        log.load(bytes);
    else
        log.append(bytes, limit);
    QCOMPARE(heard, changes);
}

QTEST_MAIN(tst_LogText)
#include "tst_logtext.moc"
