// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/LogCapture.h"
#include "app/ZolMessageBox.h"
#include "frame/LogPrinter.h"
#include "frame/PdfOutputFile.h"
#include "support/PdfText.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"
#include "terminal/CZolView.h"
#include "terminal/LogText.h"

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Printing the log to a PDF file, which needs no print server: what is printed, that the
// file is written whole or not at all, and never over the capture's file. The print queues are
// tst_logprinter's.
class tst_LogPrinterPdf : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void printJoinsLongLines();
    void unwritableOutputCannotStartJob_data();
    void unwritableOutputCannotStartJob();
    void pdfFileIsWrittenWholeOrNotAtAll_data();
    void pdfFileIsWrittenWholeOrNotAtAll();
    void pdfOntoTheCaptureIsRefused_data();
    void pdfOntoTheCaptureIsRefused();

private:
    QTemporaryDir m_dir;
    CZolView* m_view = nullptr;
    QStringList m_messages;
    const QStringList m_log{QStringLiteral("TX: AT+ZV Discovery"),
                            QStringLiteral("Found 00:11:22:33:44:55"),
                            QStringLiteral("Inquiry Done")};
};

void tst_LogPrinterPdf::init()
{
    QVERIFY(m_dir.isValid());
    m_messages.clear();
    ZolMessageBox::setRecorder([this](const QString& text) { m_messages.append(text); });
    m_view = new CZolView;
    const QString log = m_log.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    m_view->appendText(log.toStdString());
}

void tst_LogPrinterPdf::cleanup()
{
    delete m_view;
    m_view = nullptr;
    ZolMessageBox::setRecorder({});
}

// A line longer than one of the log's blocks: once printed, no word may be cut where a block
// ended.
void tst_LogPrinterPdf::printJoinsLongLines()
{
    const QString pdf = m_dir.filePath(QStringLiteral("long.pdf"));
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    QByteArray line;
    for (int i = 0; line.size() < 3 * LogText::BLOCK_CHARS; ++i)
        line += "word" + QByteArray::number(i) + " ";
    m_view->appendText(("TX: AT+ZV Version\r\n" + line + "\r\nOK\r\n").toStdString());
    LogPrinter::printLog(m_view, &printer);
    const QString printed = PdfText::text(pdf);
    QVERIFY(printed.contains(QStringLiteral("TX: AT+ZV Version")));
    const QStringList words = QString::fromLatin1(line).simplified().split(QLatin1Char(' '));
    const QStringList printedWords = printed.simplified().split(QLatin1Char(' '));
    for (const QString& word : words)
        QVERIFY2(printedWords.contains(word), qPrintable(word));
}

void tst_LogPrinterPdf::unwritableOutputCannotStartJob_data()
{
    // Paths under the test's folder; root may write anywhere, so these cannot be written by
    // anyone: a folder that does not exist, and a name that is a folder.
    QTest::addColumn<QString>("output");
    QTest::newRow("PDF into a missing folder") << QStringLiteral("missing/log.pdf");
    QTest::newRow("PDF onto a folder") << QStringLiteral("folder");
}

void tst_LogPrinterPdf::unwritableOutputCannotStartJob()
{
    QFETCH(QString, output);
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder")));
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(m_dir.path() + QLatin1Char('/') + output);

    QVERIFY(!LogPrinter::printTo(m_view, printer));
    QCOMPARE(m_messages, QStringList{QStringLiteral("Could not start print job.")});
    QVERIFY(!QFileInfo(printer.outputFileName()).isFile());
}

void tst_LogPrinterPdf::pdfFileIsWrittenWholeOrNotAtAll_data()
{
    QTest::addColumn<bool>("full");
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("full disk: no file under the name") << true << QByteArray() << false;
    QTest::newRow("full disk: the old file stays as it was")
        << true << QByteArray("%PDF-1.4 older") << false;
    QTest::newRow("room: a new file, mode as the umask allows") << false << QByteArray() << false;
    QTest::newRow("room: the old file replaced, its mode kept")
        << false << QByteArray("%PDF-1.4 older") << false;
    QTest::newRow("room: a symbolic link keeps its place, its target gets the PDF")
        << false << QByteArray("%PDF-1.4 older") << true;
}

// Qt's PDF engine ends a print on a full disk as if it had written it all: printTo must find
// out, say so, and keep whatever the name held.
void tst_LogPrinterPdf::pdfFileIsWrittenWholeOrNotAtAll()
{
    QFETCH(bool, full);
    QFETCH(QByteArray, old);
    QFETCH(bool, throughLink);
    SmallDisk disk(m_dir.path());
    QVERIFY2(disk.isMounted(), qPrintable(disk.error()));
    const QString target = disk.filePath(QStringLiteral("log.pdf"));
    if (!old.isEmpty()) {
        QVERIFY(disk.write(QStringLiteral("log.pdf"), old));
        QVERIFY(
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    }
    QString chosen = target;
    if (throughLink) {
        chosen = m_dir.path() + QStringLiteral("/link.pdf");
        QVERIFY(QFile::link(target, chosen));
    }
    if (full)
        QVERIFY(disk.fill());
    const QStringList before = disk.files();
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(chosen);

    const bool printed = LogPrinter::printTo(m_view, printer);
    QCOMPARE(printer.outputFileName(), chosen);
    if (full) {
        QVERIFY(!printed);
        QCOMPARE(m_messages, QStringList{QStringLiteral("Could not start print job.")});
        QCOMPARE(disk.files(), before); // no temporary file left either
        if (!old.isEmpty())
            QCOMPARE(disk.read(QStringLiteral("log.pdf")), old);
        return;
    }
    QVERIFY(printed);
    QCOMPARE(m_messages, QStringList());
    QCOMPARE(disk.files(), QStringList{QStringLiteral("log.pdf")});
    QVERIFY(PdfOutputFile::isWhole(disk.read(QStringLiteral("log.pdf"))));
    QCOMPARE(PdfText::lines(target), m_log);
    if (throughLink)
        QCOMPARE(QFileInfo(chosen).symLinkTarget(), target);
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &info), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    QCOMPARE(info.st_mode & 07777, old.isEmpty() ? 0666 & ~mask : mode_t(0640));
}

void tst_LogPrinterPdf::pdfOntoTheCaptureIsRefused_data()
{
    QTest::addColumn<QString>("chosen"); // the output file's name in the test's folder
    QTest::newRow("the capture's own name") << QStringLiteral("capture.zol");
    QTest::newRow("a symbolic link to the capture") << QStringLiteral("link.pdf");
}

// The PDF would take the capture's name, and the capture would go on into a file without one.
void tst_LogPrinterPdf::pdfOntoTheCaptureIsRefused()
{
    QFETCH(QString, chosen);
    const QTemporaryDir dir(m_dir.filePath(QStringLiteral("row-XXXXXX")));
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("capture.zol"));
    QVERIFY(TestFiles::write(file, "earlier\r\n"));
    QVERIFY(QFile::link(file, dir.filePath(QStringLiteral("link.pdf"))));
    QString reason;
    std::unique_ptr<LogCapture> capture = LogCapture::open(file, false, reason);
    QVERIFY2(capture, qPrintable(reason));
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::System);
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(chosen));

    QVERIFY(!LogPrinter::printTo(m_view, printer));
    capture->add("after the print\r\n");
    capture->stop();
    QCOMPARE(m_messages, QStringList{dir.filePath(chosen) +
                                     QStringLiteral(" is the capture of this session (--log) and "
                                                    "cannot be replaced. Choose another file to "
                                                    "print to.")});
    QCOMPARE(TestFiles::read(file), QByteArray("earlier\r\nafter the print\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System), before);
}

QTEST_MAIN(tst_LogPrinterPdf)
#include "tst_logprinterpdf.moc"
