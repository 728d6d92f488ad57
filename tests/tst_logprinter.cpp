// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/ZolMessageBox.h"
#include "frame/LogPrinter.h"
#include "frame/PdfOutputFile.h"
#include "support/CupsSandbox.h"
#include "support/SmallDisk.h"
#include "terminal/CZolView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

// Printing without a dialog, as the command line does, on a private CUPS server with PDF queues
// on file: devices. The functions run in order: the server starts with no default printer, and
// the last function makes one.
class tst_LogPrinter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void unknownPrinterCannotStartJob_data();
    void unknownPrinterCannotStartJob();
    void noDefaultPrinterCannotStartJob();
    void refusingQueueCannotStartJob_data();
    void refusingQueueCannotStartJob();
    void unwritableOutputCannotStartJob_data();
    void unwritableOutputCannotStartJob();
    void pdfFileIsWrittenWholeOrNotAtAll_data();
    void pdfFileIsWrittenWholeOrNotAtAll();
    void namedPrinterPrintsLog();
    void defaultPrinterPrintsLog();

private:
    QStringList printedLines(const QString& pdf);

    CupsSandbox m_cups;
    QString m_namedOutput;
    QString m_defaultOutput;
    CZolView* m_view = nullptr;
    QStringList m_messages;
    const QStringList m_log{QStringLiteral("TX: AT+ZV Discovery"),
                            QStringLiteral("Found 00:11:22:33:44:55"),
                            QStringLiteral("Inquiry Done")};
};

void tst_LogPrinter::initTestCase()
{
    QVERIFY2(m_cups.start(), qPrintable(m_cups.error()));
    m_namedOutput = m_cups.folder() + QStringLiteral("/named.pdf");
    m_defaultOutput = m_cups.folder() + QStringLiteral("/default.pdf");
    QVERIFY2(m_cups.addPdfQueue(QStringLiteral("zol-named"), m_namedOutput, false),
             qPrintable(m_cups.error()));
}

void tst_LogPrinter::init()
{
    m_messages.clear();
    ZolMessageBox::setRecorder([this](const QString& text) { m_messages.append(text); });
    m_view = new CZolView;
    const QString log = m_log.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    m_view->appendText(log.toStdString());
}

void tst_LogPrinter::cleanup()
{
    delete m_view;
    m_view = nullptr;
    ZolMessageBox::setRecorder({});
}

QStringList tst_LogPrinter::printedLines(const QString& pdf)
{
    if (!m_cups.waitUntilIdle())
        return {m_cups.error()};
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    if (!pdftotext.waitForFinished(30000))
        return {QStringLiteral("<pdftotext did not finish>")};
    QStringList lines;
    for (QString line : QString::fromUtf8(pdftotext.readAllStandardOutput()).split('\n')) {
        line = line.remove(QLatin1Char('\f')).trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

void tst_LogPrinter::unknownPrinterCannotStartJob_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("a name no queue has") << QStringLiteral("zol-missing");
    QTest::newRow("a name that differs only in case") << QStringLiteral("ZOL-NAMED");
    QTest::newRow("an empty name") << QString();
}

void tst_LogPrinter::unknownPrinterCannotStartJob()
{
    QFETCH(QString, name);
    QVERIFY(!LogPrinter::printToNamed(m_view, name));
    QCOMPARE(m_messages, QStringList{QStringLiteral("Could not start print job.")});
    QVERIFY(m_cups.waitUntilIdle());
    QVERIFY(!QFile::exists(m_namedOutput));
}

void tst_LogPrinter::noDefaultPrinterCannotStartJob()
{
    QVERIFY(!LogPrinter::printToDefault(m_view));
    QCOMPARE(m_messages, QStringList{QStringLiteral("Could not start print job.")});
}

void tst_LogPrinter::refusingQueueCannotStartJob_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<CupsSandbox::Refusal>("refusal");
    QTest::addColumn<bool>("asDefault");
    QTest::newRow("a named queue rejecting jobs")
        << QStringLiteral("zol-rejecting") << CupsSandbox::Refusal::RejectsJobs << false;
    // It says it accepts jobs, and refuses the one it is sent.
    QTest::newRow("a named queue that denies this user")
        << QStringLiteral("zol-denying") << CupsSandbox::Refusal::DeniesThisUser << false;
    QTest::newRow("the default queue rejecting jobs")
        << QStringLiteral("zol-default-rejecting") << CupsSandbox::Refusal::RejectsJobs << true;
    QTest::newRow("the default queue that denies this user")
        << QStringLiteral("zol-default-denying") << CupsSandbox::Refusal::DeniesThisUser << true;
}

// QPrinter reports no error when the print server refuses the job: the queue exists and the
// printing ends as for a printed log.
void tst_LogPrinter::refusingQueueCannotStartJob()
{
    QFETCH(QString, name);
    QFETCH(CupsSandbox::Refusal, refusal);
    QFETCH(bool, asDefault);
    const QString output = m_cups.folder() + QLatin1Char('/') + name + QStringLiteral(".pdf");
    QVERIFY2(m_cups.addRefusingQueue(name, output, refusal), qPrintable(m_cups.error()));
    if (asDefault)
        QVERIFY2(m_cups.setDefaultQueue(name), qPrintable(m_cups.error()));

    const bool printed =
        asDefault ? LogPrinter::printToDefault(m_view) : LogPrinter::printToNamed(m_view, name);
    QVERIFY(!printed);
    QCOMPARE(m_messages, QStringList{QStringLiteral("Could not start print job.")});
    QVERIFY(m_cups.waitUntilIdle());
    QVERIFY(!QFile::exists(output));
}

void tst_LogPrinter::unwritableOutputCannotStartJob_data()
{
    // Paths under the server's folder; root may write anywhere, so these cannot be written by
    // anyone: a folder that does not exist, and a name that is a folder.
    QTest::addColumn<QString>("output");
    QTest::newRow("PDF into a missing folder") << QStringLiteral("missing/log.pdf");
    QTest::newRow("PDF onto a folder") << QStringLiteral("folder");
}

void tst_LogPrinter::unwritableOutputCannotStartJob()
{
    QFETCH(QString, output);
    QVERIFY(QDir(m_cups.folder()).mkpath(QStringLiteral("folder")));
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(m_cups.folder() + QLatin1Char('/') + output);

    QVERIFY(!LogPrinter::printTo(m_view, printer));
    QCOMPARE(m_messages, QStringList{QStringLiteral("Could not start print job.")});
    QVERIFY(!QFileInfo(printer.outputFileName()).isFile());
}

void tst_LogPrinter::pdfFileIsWrittenWholeOrNotAtAll_data()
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
void tst_LogPrinter::pdfFileIsWrittenWholeOrNotAtAll()
{
    QFETCH(bool, full);
    QFETCH(QByteArray, old);
    QFETCH(bool, throughLink);
    SmallDisk disk(m_cups.folder());
    QVERIFY2(disk.isMounted(), qPrintable(disk.error()));
    const QString target = disk.filePath(QStringLiteral("log.pdf"));
    if (!old.isEmpty()) {
        QVERIFY(disk.write(QStringLiteral("log.pdf"), old));
        QVERIFY(
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    }
    QString chosen = target;
    if (throughLink) {
        chosen = m_cups.folder() + QStringLiteral("/link.pdf");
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
    QCOMPARE(printedLines(target), m_log);
    if (throughLink)
        QCOMPARE(QFileInfo(chosen).symLinkTarget(), target);
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &info), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    QCOMPARE(info.st_mode & 07777, old.isEmpty() ? 0666 & ~mask : mode_t(0640));
}

void tst_LogPrinter::namedPrinterPrintsLog()
{
    QVERIFY(LogPrinter::printToNamed(m_view, QStringLiteral("zol-named")));
    QCOMPARE(m_messages, QStringList());
    const QStringList printed = printedLines(m_namedOutput);
    QCOMPARE(printed, m_log);
}

void tst_LogPrinter::defaultPrinterPrintsLog()
{
    QVERIFY2(m_cups.addPdfQueue(QStringLiteral("zol-default"), m_defaultOutput, true),
             qPrintable(m_cups.error()));
    QVERIFY(LogPrinter::printToDefault(m_view));
    QCOMPARE(m_messages, QStringList());
    const QStringList printed = printedLines(m_defaultOutput);
    QCOMPARE(printed, m_log);
}

QTEST_MAIN(tst_LogPrinter)
#include "tst_logprinter.moc"
