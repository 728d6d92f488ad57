// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/LogText.h"

#include <QPlainTextDocumentLayout>
#include <QTextDocument>
#include <QtTest>

// The log's bytes on a document of their own, with limits small enough to read the cut.
class tst_LogText : public QObject
{
    Q_OBJECT
private slots:
    void appendKeepsTheNewestWholeLines_data();
    void appendKeepsTheNewestWholeLines();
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

QTEST_MAIN(tst_LogText)
#include "tst_logtext.moc"
