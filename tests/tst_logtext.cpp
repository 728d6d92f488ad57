#include "terminal/LogText.h"

#include <QPlainTextDocumentLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

// The log's bytes on a document of their own, with limits small enough to read the cut.
class tst_LogText : public QObject
{
    Q_OBJECT
private slots:
    void appendKeepsTheNewestWholeLines_data();
    void appendKeepsTheNewestWholeLines();
    void editFitsInPlaceOfItsRange_data();
    void editFitsInPlaceOfItsRange();
};

void tst_LogText::appendKeepsTheNewestWholeLines_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("appended");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QByteArray>("kept");
    const QByteArray three("ab\r\ncccccc\r\ndd");
    QTest::newRow("append that fits is kept whole") << QByteArray() << three << 14 << three;
    QTest::newRow("larger than the limit, cut right after a line break")
        << QByteArray() << three << 10 << QByteArray("cccccc\r\ndd");
    QTest::newRow("larger than the limit, cut inside a line drops that line")
        << QByteArray() << three << 9 << QByteArray("dd");
    QTest::newRow("larger than the limit, cut between CR and LF")
        << QByteArray() << QByteArray("abc\r\nddd") << 4 << QByteArray("ddd");
    QTest::newRow("larger than the limit, the old log goes")
        << QByteArray("old\r\n") << three << 10 << QByteArray("cccccc\r\ndd");
    QTest::newRow("room made by dropping the oldest line")
        << QByteArray("aa\r\nbb\r\n") << QByteArray("cc") << 7 << QByteArray("bb\r\ncc");
    QTest::newRow("exactly full drops nothing")
        << QByteArray("aa\r\nbb\r\n") << QByteArray("cc") << 10 << QByteArray("aa\r\nbb\r\ncc");
}

void tst_LogText::appendKeepsTheNewestWholeLines()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, appended);
    QFETCH(int, limit);
    QFETCH(QByteArray, kept);
    QTextDocument document;
    document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
    LogText log(&document);
    log.load(before);

    log.append(appended, limit);

    QCOMPARE(log.save(), kept);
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
    // continuation block of five B. Positions: the line break is 2, the break between the two
    // blocks of the long line longBreak, which saves as nothing.
    const int longBreak = 3 + LogText::BLOCK_CHARS;
    QTest::newRow("full: nothing at the caret") << 0 << 1 << 1 << "x"
                                                << "";
    QTest::newRow("full: a character in place of a character") << 0 << 0 << 1 << "xy"
                                                               << "x";
    QTest::newRow("full: a line break in place of a character") << 0 << 0 << 1 << "\n"
                                                                << "";
    QTest::newRow("full: a line break in place of a line break") << 0 << 2 << 3 << "\nx"
                                                                 << "\n";
    QTest::newRow("full: two characters in place of a line break") << 0 << 2 << 3 << "xyz"
                                                                   << "xy";
    QTest::newRow("full: nothing in place of the break inside a long line")
        << 0 << longBreak << longBreak + 1 << "x"
        << "";
    QTest::newRow("one byte of room: a character in place of that break")
        << 1 << longBreak << longBreak + 1 << "xy"
        << "x";
    QTest::newRow("one byte of room: no line break at the caret") << 1 << 1 << 1 << "\n"
                                                                  << "";
    QTest::newRow("three bytes of room: the start that fits")
        << 3 << longBreak - 1 << longBreak + 2 << "x\nyzw"
        << "x\nyz";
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
    QTextDocument document;
    document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
    LogText log(&document);
    const QByteArray bytes = "ab\r\n" + QByteArray(LogText::BLOCK_CHARS, 'A') + "BBBBB";
    log.load(bytes);
    QCOMPARE(document.blockCount(), 3);
    log.setLimit(bytes.size() + room);

    QCOMPARE(log.fitToRoom(from, to, text), fits);
    QTextCursor cursor(&document);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    QCOMPARE(log.fits(cursor, text), fits == text);
}

QTEST_MAIN(tst_LogText)
#include "tst_logtext.moc"
