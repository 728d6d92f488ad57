// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/LogCursor.h"
#include "terminal/LogDocument.h"
#include "terminal/LogText.h"

#include <QtTest>

// Inputs that the fuzzers in tests/fuzz found, cut down to what shows the fault, each a row
// named for it and checked as the fuzzer checks it.
class tst_FuzzFindings : public QObject
{
    Q_OBJECT
private slots:
    void trimOfTooLongLastLine_data();
    void trimOfTooLongLastLine();
    void emptyAppendEndsUndo();
};

namespace {
constexpr int N = LogText::BLOCK_CHARS;
}

void tst_FuzzFindings::trimOfTooLongLastLine_data()
{
    // A line longer than the limit is received, the user types into it, more of the line comes
    // and the log is full. The line loses its oldest whole blocks, which must not cost more
    // than a block's worth beyond what the limit asks (fuzz_logtrim).
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<int>("typedAt");
    QTest::addColumn<int>("typed");
    QTest::addColumn<QByteArray>("then");
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<int>("limit");
    const QByteArray received(1400, 'x');
    const QByteArray more(1500, 'y');
    QTest::newRow("untouched line loses less than a block too much")
        << received << 0 << 0 << more + QByteArray(99, 'y') << QByteArray("zz") << 3000;
    QTest::newRow("after typing into its first block, less than a block too much")
        << received << 500 << 100 << more << QByteArray("zz") << 3000;
    QTest::newRow("after a paste into its first block, less than a block too much")
        << received << 500 << 5000 << more << QByteArray("zz") << 7900;
}

void tst_FuzzFindings::trimOfTooLongLastLine()
{
    QFETCH(QByteArray, first);
    QFETCH(int, typedAt);
    QFETCH(int, typed);
    QFETCH(QByteArray, then);
    QFETCH(QByteArray, last);
    QFETCH(int, limit);
    LogDocument document;
    LogText log(&document);
    log.append(first, limit);
    LogCursor cursor(&document);
    cursor.setPosition(typedAt);
    cursor.insertText(QString(typed, QLatin1Char('u')));
    log.append(then, limit);
    const QByteArray before = log.savedBytes();
    QCOMPARE(before.size(), qsizetype(first.size() + typed + then.size()));
    log.append(last, limit);

    const QByteArray kept = log.savedBytes();
    QCOMPARE(log.length(), kept.size());
    QVERIFY(kept.size() <= limit);
    QVERIFY((before + last).endsWith(kept));
    QVERIFY(kept.size() < before.size() + last.size()); // the row does trim
    QVERIFY2(kept.size() > limit - N,
             qPrintable(QStringLiteral("kept %1 of %2").arg(kept.size()).arg(limit)));
}

void tst_FuzzFindings::emptyAppendEndsUndo()
{
    // A poll that brings only NULs appends nothing, yet as any append it is a replace that
    // cannot be undone: Undo may not reach back past it to what was typed before (fuzz_logedit).
    LogDocument document;
    LogText log(&document);
    log.append("AT-ZV Version\r\n", LogText::TEXT_LIMIT);
    LogCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("typed"));
    QVERIFY(document.isUndoAvailable());

    log.append("", LogText::TEXT_LIMIT);
    QVERIFY(!document.isUndoAvailable());
    QCOMPARE(log.savedBytes(), QByteArray("AT-ZV Version\r\ntyped"));
}

QTEST_MAIN(tst_FuzzFindings)
#include "tst_fuzzfindings.moc"
