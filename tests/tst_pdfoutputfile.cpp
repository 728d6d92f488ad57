// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame/PdfOutputFile.h"

#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

// What tells a whole PDF from one that a full disk cut short: a real one from Qt's engine, and
// the same bytes with parts lost where a failed write loses them. Printing onto a full disk
// itself is tst_logprinter's and tst_x11_e2e_print's.
class tst_PdfOutputFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void isWhole_data();
    void isWhole();
    void temporaryFileGoesWithoutCommit();

private:
    QTemporaryDir m_dir;
    // Filled once by initTestCase(), which QtTest runs before any data function, so the rows can
    // be cut from it.
    QByteArray m_pdf;
};

void tst_PdfOutputFile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(m_dir.filePath("whole.pdf"));
    QTextDocument text;
    text.setPlainText(QString(4000, 'x'));
    text.print(&printer);
    // print() ends its painter before it returns, so the file is complete although the printer
    // still exists.
    QFile file(printer.outputFileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    m_pdf = file.readAll();
    // With 4096 bytes or fewer, left(4096) would return the whole file and the cut rows would lose
    // nothing.
    QVERIFY(m_pdf.size() > 4096);
}

void tst_PdfOutputFile::isWhole_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("whole");
    QTest::newRow("as Qt wrote it") << m_pdf << true;
    QTest::newRow("the last byte lost") << m_pdf.chopped(1) << false;
    QTest::newRow("the end-of-file mark cut") << m_pdf.chopped(3) << false;
    QTest::newRow("cut at a 4 KiB block") << m_pdf.left(4096) << false;
    // Bytes 1024 to 2047 go: start and end stay intact, but what follows sits 1024 bytes lower
    // than the file's own offsets say.
    QTest::newRow("a block lost in the middle") << m_pdf.left(1024) + m_pdf.mid(2048) << false;
    QTest::newRow("empty") << QByteArray() << false;
    // A well-formed ending alone must not pass: there is no header, and offset 0 leads to no
    // cross-reference table.
    QTest::newRow("no PDF") << QByteArray("startxref\n0\n%%EOF\n") << false;
}

void tst_PdfOutputFile::isWhole()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, whole);
    QCOMPARE(PdfOutputFile::isWhole(bytes), whole);
}

void tst_PdfOutputFile::temporaryFileGoesWithoutCommit()
{
    const QString chosen = m_dir.filePath("chosen.pdf");
    QString written;
    {
        // The inner block destroys output before the checks below look for leftovers.
        PdfOutputFile output(chosen);
        written = output.writtenPath();
        QVERIFY(!written.isEmpty());
        QVERIFY(written != chosen);
        QCOMPARE(QFileInfo(written).absolutePath(), m_dir.path());
        QFile file(written);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The same 4 KiB cut that isWhole() must reject, so commit() has to refuse it.
        QCOMPARE(file.write(m_pdf.left(4096)), qint64(4096));
        file.close();
        QVERIFY(!output.commit());
    }
    QVERIFY(!QFile::exists(written));
    QVERIFY(!QFile::exists(chosen));
}

// Creates the application object that printing and text layout need.
QTEST_MAIN(tst_PdfOutputFile)
#include "tst_pdfoutputfile.moc"
