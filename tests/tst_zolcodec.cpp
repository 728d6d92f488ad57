// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ByteValues.h"
#include "terminal/ZolCodec.h"

#include <QtTest>

// The bridge between the log's bytes and the document's characters: each byte is the Latin-1
// character of its value and back, lone CR and LF show as pictures, and text from elsewhere
// (the clipboard, typing) becomes bytes by one rule.
class tst_ZolCodec : public QObject
{
    Q_OBJECT
private slots:
    void piecesKeepEveryByte();
    void loneLineEndsShowAsPictures();
    void foreignText_data();
    void foreignText();
};

void tst_ZolCodec::piecesKeepEveryByte()
{
    // The equal sizes show that each byte becomes exactly one character, with no pair merged and
    // nothing dropped. Encoding then has to give the same bytes back.
    const QByteArray bytes = allByteValues();
    const QString piece = ZolCodec::decodePiece(bytes);
    QCOMPARE(piece.size(), bytes.size());
    QCOMPARE(ZolCodec::encodePiece(piece), bytes);
}

void tst_ZolCodec::loneLineEndsShowAsPictures()
{
    const QString piece = ZolCodec::decodePiece("a\rb\nc");
    // Five bytes give five characters: the CR and the LF each turn into their picture, and
    // encodePiece() turns the pictures back.
    QCOMPARE(piece,
             "a" + QString(ZolCodec::CR_PICTURE) + "b" + QString(ZolCodec::LF_PICTURE) + "c");
    QCOMPARE(ZolCodec::encodePiece(piece), QByteArray("a\rb\nc"));
}

void tst_ZolCodec::foreignText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("CR LF becomes one break") << "a\r\nb"
                                             << "a\nb";
    QTest::newRow("lone CR becomes a break") << "a\rb"
                                             << "a\nb";
    QTest::newRow("lone LF stays a break") << "a\nb"
                                           << "a\nb";
    QTest::newRow("CR CR becomes two breaks") << "a\r\rb"
                                              << "a\n\nb";
    // The first CR has no LF after it and is a break of its own; the CR LF behind it is the
    // second. Hence two breaks, not three.
    QTest::newRow("CR CR LF becomes two breaks") << "a\r\r\nb"
                                                 << "a\n\nb";
    QTest::newRow("LF CR becomes two breaks") << "a\n\rb"
                                              << "a\n\nb";
    QTest::newRow("Latin-1 is kept")
        << QString::fromLatin1("\xE4\xA0\xFF\x01") << QString::fromLatin1("\xE4\xA0\xFF\x01");
    QTest::newRow("euro sign becomes a question mark") << QString::fromUtf8("5 \u20AC") << "5 ?";
    QTest::newRow("a character beyond 16 bits is one question mark")
        << QString::fromUtf8("a\U0001F600b") << "a?b";
    QTest::newRow("line separator has no byte") << QString(QChar(0x2028)) << "?";
    QTest::newRow("paragraph separator has no byte") << QString(QChar(0x2029)) << "?";
    // encodePiece() would turn these pictures into real CR and LF bytes, so foreign text must lose
    // them before it gets that far.
    QTest::newRow("control pictures typed are not control bytes")
        << QString(ZolCodec::CR_PICTURE) + QString(ZolCodec::LF_PICTURE) << "??";
}

void tst_ZolCodec::foreignText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(ZolCodec::fromForeignText(text), expected);
}

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(tst_ZolCodec)
#include "tst_zolcodec.moc"
