// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/ReceiveTranslator.h"

#include <QtTest>

// The receive translation: each run of CR and LF becomes one CR LF, also when a poll boundary
// cuts the run; NUL bytes are dropped; every other byte passes unchanged.
class tst_ReceiveTranslator : public QObject
{
    Q_OBJECT
private slots:
    void translate_data();
    void translate();
    void everyOtherByteIsCopied();
};

namespace {
// Takes an explicit size because the text may hold NUL bytes. Built from the pointer alone, the
// string would end at the first NUL, and "\0\0" would come out empty instead of two bytes long.
CString bytes(const char* text, std::size_t size)
{
    return CString(text, size);
}
} // namespace

void tst_ReceiveTranslator::translate_data()
{
    // Each row's blocks go through one translator, one translate call per block, as the polls
    // of one run would.
    QTest::addColumn<QStringList>("blocks");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("O K CR LF unchanged") << QStringList{"OK\r\n"} << QByteArray("OK\r\n");
    QTest::newRow("lone LF becomes CR LF") << QStringList{"OK\n"} << QByteArray("OK\r\n");
    QTest::newRow("lone CR becomes CR LF") << QStringList{"OK\r"} << QByteArray("OK\r\n");
    QTest::newRow("CR CR LF LF is one break") << QStringList{"a\r\r\n\nb"} << QByteArray("a\r\nb");
    QTest::newRow("empty lines vanish") << QStringList{"A\r\n\r\nB"} << QByteArray("A\r\nB");
    QTest::newRow("LF CR is one break") << QStringList{"a\n\rb"} << QByteArray("a\r\nb");
    QTest::newRow("run cut between CR and LF is still one break")
        << QStringList{"OK\r", "\nNEXT"} << QByteArray("OK\r\nNEXT");
    QTest::newRow("run cut in three polls")
        << QStringList{"a\r", "\n", "\r\nb"} << QByteArray("a\r\nb");
    QTest::newRow("new line after a break in the poll before")
        << QStringList{"a\r\n", "b\r\n"} << QByteArray("a\r\nb\r\n");
    QTest::newRow("break at the very start") << QStringList{"\r\nX"} << QByteArray("\r\nX");
    // The length 5 counts the NUL. Without it the QString would stop after "ab" and the row would
    // not test a NUL at all.
    QTest::newRow("NUL dropped, rest shown")
        << QStringList{QString::fromLatin1("ab\0cd", 5)} << QByteArray("abcd");
    QTest::newRow("NUL inside a run keeps it one break")
        << QStringList{QString::fromLatin1("a\r\0\nb", 5)} << QByteArray("a\r\nb");
    // Three translate calls. The NUL block yields nothing, yet it must not end the run begun by
    // the CR; otherwise the LF would count as a new break and give "a\r\n\r\nb".
    QTest::newRow("block of NUL only keeps the carried break")
        << QStringList{"a\r", QString::fromLatin1("\0", 1), "\nb"} << QByteArray("a\r\nb");
    QTest::newRow("bytes above 127 and controls pass")
        << QStringList{QString::fromLatin1("\x80\xFF\x1B[0m\t")} << QByteArray("\x80\xFF\x1B[0m\t");
}

void tst_ReceiveTranslator::translate()
{
    QFETCH(QStringList, blocks);
    QFETCH(QByteArray, expected);
    // One translator per row: its state carries over the row's block boundaries, but not into the
    // next row.
    ReceiveTranslator translator;
    CString text;
    for (const QString& block : blocks) {
        // toLatin1 gives one byte per character, so "\x80" stays one byte; UTF-8 would make it
        // two.
        const QByteArray data = block.toLatin1();
        text += translator.translate(data.constData(), int(data.size()));
    }
    QCOMPARE(QByteArray::fromStdString(text), expected);
}

void tst_ReceiveTranslator::everyOtherByteIsCopied()
{
    CString all;
    // Starts at 1 because NUL is dropped. Without CR and LF, 253 byte values remain, and these
    // must come back in the same order.
    for (int i = 1; i < 256; ++i) {
        if (i != '\r' && i != '\n')
            all += char(i);
    }
    ReceiveTranslator translator;
    QCOMPARE(translator.translate(all.data(), int(all.size())), all);
    // The same translator goes on; its last byte was 0xFF, so no run is open here.
    QCOMPARE(translator.translate(nullptr, 0), CString());
    QCOMPARE(translator.translate(bytes("\0\0", 2).data(), 2), CString());
}

QTEST_MAIN(tst_ReceiveTranslator)
#include "tst_receivetranslator.moc"
