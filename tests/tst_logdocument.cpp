// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/LogCursor.h"
#include "terminal/LogDocument.h"
#include "terminal/LogLayout.h"

#include <QtTest>

class tst_LogDocument : public QObject
{
    Q_OBJECT
private slots:
    void smoke();
};

void tst_LogDocument::smoke()
{
    LogDocument document;
    LogCursor cursor(&document);
    cursor.insertText(QStringLiteral("ab\ncd"));
    QCOMPARE(document.toPlainText(), QStringLiteral("ab\ncd"));
    QCOMPARE(document.blockCount(), 2);
    cursor.deletePreviousChar();
    QCOMPARE(document.toPlainText(), QStringLiteral("ab\nc"));
    document.undo(&cursor);
    QCOMPARE(document.toPlainText(), QStringLiteral("ab\ncd"));
    document.undo(&cursor);
    QCOMPARE(document.toPlainText(), QString());
}

QTEST_MAIN(tst_LogDocument)
#include "tst_logdocument.moc"
