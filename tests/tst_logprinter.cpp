// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/ZolMessageBox.h"
#include "frame/LogPrinter.h"
#include "support/CupsSandbox.h"
#include "support/PdfText.h"
#include "terminal/CZolView.h"

#include <QFile>
#include <QPrinter>
#include <QTest>

// Printing without a dialog, as the command line does, on a private CUPS server with PDF queues
// on file: devices. The functions run in order: the server starts with no default printer, and
// the last function makes one. Printing to a PDF file, which needs no print server, is
// tst_logprinterpdf's.
class tst_LogPrinter : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs initTestCase once before everything, and init and cleanup around each data row
    // as well, so every row gets a fresh view and an empty message list.
    void initTestCase();
    void init();
    void cleanup();

    void unknownPrinterCannotStartJob_data();
    void unknownPrinterCannotStartJob();
    // Has to stay ahead of refusingQueueCannotStartJob, whose last two rows make their queue the
    // default; after them printToDefault would find a queue.
    void noDefaultPrinterCannotStartJob();
    void refusingQueueCannotStartJob_data();
    void refusingQueueCannotStartJob();
    void namedPrinterPrintsLog();
    void defaultPrinterPrintsLog();

private:
    QStringList printedLines(const QString& pdf);

    CupsSandbox m_cups;
    QString m_namedOutput;
    QString m_defaultOutput;
    CZolView* m_view = nullptr;
    // Texts caught by the recorder since the last init.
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
    // The last argument leaves the queue non-default, which noDefaultPrinterCannotStartJob relies
    // on.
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
    // The recorder's lambda holds this, so it is dropped with the view it served.
    ZolMessageBox::setRecorder({});
}

// The server writes the PDF after the print call has returned, so the file is read only once the
// queues are idle. On a failed wait the server's error comes back as the only line, and the
// caller's comparison then shows it; QVERIFY cannot be used in a function that returns a value.
QStringList tst_LogPrinter::printedLines(const QString& pdf)
{
    if (!m_cups.waitUntilIdle())
        return {m_cups.error()};
    return PdfText::lines(pdf);
}

void tst_LogPrinter::unknownPrinterCannotStartJob_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("a name no queue has") << QStringLiteral("zol-missing");
    // initTestCase added "zol-named", so this row passes only if queue names are matched with
    // their case.
    QTest::newRow("a name that differs only in case") << QStringLiteral("ZOL-NAMED");
    QTest::newRow("an empty name") << QString();
}

void tst_LogPrinter::unknownPrinterCannotStartJob()
{
    QFETCH(QString, name);
    QVERIFY(!LogPrinter::printToNamed(m_view, name));
    QCOMPARE(m_messages, QStringList{QStringLiteral("Could not start print job.")});
    // A job sent by mistake to the existing queue would need time to write its file; without the
    // wait the check below could pass too early.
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
    // One file per queue, such as zol-denying.pdf in the server's folder, so no row can see
    // another's output.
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

// The last row of refusingQueueCannotStartJob left a refusing queue as the default, so a print
// that ignored the name would fail here.
void tst_LogPrinter::namedPrinterPrintsLog()
{
    QVERIFY(LogPrinter::printToNamed(m_view, QStringLiteral("zol-named")));
    QCOMPARE(m_messages, QStringList());
    const QStringList printed = printedLines(m_namedOutput);
    QCOMPARE(printed, m_log);
}

void tst_LogPrinter::defaultPrinterPrintsLog()
{
    // Added as the default, this queue takes over from the refusing one set earlier. It has an
    // output file of its own, so the log found there can only have come through printToDefault.
    QVERIFY2(m_cups.addPdfQueue(QStringLiteral("zol-default"), m_defaultOutput, true),
             qPrintable(m_cups.error()));
    QVERIFY(LogPrinter::printToDefault(m_view));
    QCOMPARE(m_messages, QStringList());
    const QStringList printed = printedLines(m_defaultOutput);
    QCOMPARE(printed, m_log);
}

QTEST_MAIN(tst_LogPrinter)
#include "tst_logprinter.moc"
