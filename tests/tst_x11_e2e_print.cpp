// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/CupsSandbox.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"
#include "support/ZolSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <sys/stat.h>

// The print forms of the real program's command line against a real, private CUPS server
// with Generic PDF queues on file: devices; what was printed is read back with pdftotext.
class tst_E2EPrint : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void printsFileTextWithoutWindow_data();
    void printsFileTextWithoutWindow();
    void queueThatCannotPrintIsReported_data();
    void queueThatCannotPrintIsReported();
    void refusedJobIsReportedWithoutDisplay_data();
    void refusedJobIsReportedWithoutDisplay();
    void pdfOnAFullDiskIsReportedAndLeavesNoFile_data();
    void pdfOnAFullDiskIsReportedAndLeavesNoFile();
    void printsWithoutDisplayAsWithOne_data();
    void printsWithoutDisplayAsWithOne();

private:
    static QString pdfText(const QString& pdfPath);
    // What decides the pages of a PDF: their number and size, the fonts and the text as laid
    // out on each page.
    static QString pdfPages(const QString& pdfPath);
    // Prints log on the named queue with the display (none: DISPLAY and WAYLAND_DISPLAY unset)
    // and returns the PDF's pages; what zol wrote on standard error goes to errors.
    QString printOnNamedQueue(const QByteArray& log, bool withDisplay, QByteArray* errors);
    // zol's environment for a print: Qt's own platform choice, with a display or none (DISPLAY
    // and WAYLAND_DISPLAY unset), and a port that does not exist.
    static QProcessEnvironment printEnvironment(const ZolSession& session, bool withDisplay);
    // Removes what the queues printed so far.
    bool clearOutputFolder() const;

    CupsSandbox m_cups;
    QString m_outputFolder;
};

static const QByteArray LOG = "TX: AT+ZV Version\r\nAT-ZV Version zol simulated module 1.0\r\n"
                              "AT-ZV Device 0A1B2C3D4E01 Sim Headset\r\nGr\xFC\xDF"
                              "e\r\n";

void tst_E2EPrint::initTestCase()
{
    if (!m_cups.start()) {
        // Only a private cupsd run by root can be set up here; the rest of the suite runs.
        QSKIP(qPrintable("no private print server: " + m_cups.error()));
    }
    // The queues' file: devices are written by the print server's filter user.
    m_outputFolder = m_cups.folder() + "/out";
    QVERIFY(QDir().mkpath(m_outputFolder));
    QCOMPARE(::chmod(QFile::encodeName(m_outputFolder).constData(), 01777), 0);
    QVERIFY2(m_cups.addPdfQueue("zol-named", m_outputFolder + "/named.pdf", false),
             qPrintable(m_cups.error()));
    QVERIFY2(m_cups.addPdfQueue("zol-default", m_outputFolder + "/default.pdf", true),
             qPrintable(m_cups.error()));
    QVERIFY2(m_cups.addRefusingQueue("zol-rejecting", m_outputFolder + "/rejecting.pdf",
                                     CupsSandbox::Refusal::RejectsJobs),
             qPrintable(m_cups.error()));
    QVERIFY2(m_cups.addRefusingQueue("zol-denying", m_outputFolder + "/denying.pdf",
                                     CupsSandbox::Refusal::DeniesThisUser),
             qPrintable(m_cups.error()));
}

QString tst_E2EPrint::pdfText(const QString& pdfPath)
{
    QByteArray text;
    if (!ZolSession::run({"pdftotext", "-enc", "UTF-8", pdfPath, "-"}, &text))
        return QString();
    return QString::fromUtf8(text);
}

QProcessEnvironment tst_E2EPrint::printEnvironment(const ZolSession& session, bool withDisplay)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    if (!withDisplay) {
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
    }
    env.insert("ZOL_COM1", session.filePath("no-device"));
    return env;
}

bool tst_E2EPrint::clearOutputFolder() const
{
    for (const QString& name : QDir(m_outputFolder).entryList(QDir::Files)) {
        if (!QFile::remove(m_outputFolder + "/" + name))
            return false;
    }
    return true;
}

void tst_E2EPrint::printsFileTextWithoutWindow_data()
{
    QTest::addColumn<QStringList>("form");
    QTest::addColumn<QString>("output");

    // FILE stands for the log's path.
    QTest::newRow("print to a named queue")
        << QStringList{"-pt", "FILE", "zol-named", "driver", "port"} << "named.pdf";
    QTest::newRow("print to the default queue") << QStringList{"-p", "FILE"} << "default.pdf";
}

void tst_E2EPrint::printsFileTextWithoutWindow()
{
    QFETCH(QStringList, form);
    QFETCH(QString, output);

    ZolSession session;
    const QString log = session.filePath("printed.zol");
    QVERIFY(TestFiles::write(log, LOG));
    form.replace(form.indexOf("FILE"), log);
    QFile::remove(m_outputFolder + "/" + output);

    QVERIFY(session.openDevice());
    QVERIFY(session.start(form));
    // No dialog and no main window while it prints: any window of zol that shows is wrong.
    bool windowShown = false;
    QElapsedTimer clock;
    clock.start();
    while (session.isRunning() && clock.elapsed() < 20000) {
        windowShown = windowShown || session.hasWindow(".");
        ZolSession::pause(20);
    }
    QCOMPARE(session.waitForExit(), 0);
    QVERIFY2(!windowShown, "zol showed a window while printing");

    QVERIFY2(m_cups.waitUntilIdle(), qPrintable(m_cups.error()));
    const QString pdf = m_outputFolder + "/" + output;
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pdf), 10000);
    const QStringList printed = pdfText(pdf).split('\n', Qt::SkipEmptyParts);
    QStringList expected = QString::fromLatin1(LOG).split("\r\n", Qt::SkipEmptyParts);
    // pdftotext ends the page with a form feed.
    expected << QStringLiteral("\f");
    QCOMPARE(printed, expected);
}

void tst_E2EPrint::queueThatCannotPrintIsReported_data()
{
    QTest::addColumn<QString>("queue");
    QTest::newRow("a queue nobody has") << "no-such-queue";
    QTest::newRow("a queue rejecting jobs") << "zol-rejecting";
    // It says it accepts jobs, and refuses the one it is sent.
    QTest::newRow("a queue that denies this user") << "zol-denying";
}

void tst_E2EPrint::queueThatCannotPrintIsReported()
{
    QFETCH(QString, queue);
    ZolSession session;
    const QString log = session.filePath("printed.zol");
    QVERIFY(TestFiles::write(log, LOG));
    QVERIFY(clearOutputFolder());
    QVERIFY(session.openDevice());
    QVERIFY(session.start({"-pt", log, queue, "driver", "port"}));

    const qulonglong box = session.waitForWindow(ZolSession::patternFor("zol"));
    QVERIFY2(box != 0, "no message box");
    QVERIFY(!session.waitForAccessible("", "Could not start print job.").isEmpty());
    QVERIFY(!session.hasWindow(ZolSession::patternFor(ZolSession::PORT_CAPTION)));
    QVERIFY(session.keys(box, {"Return"}));
    QCOMPARE(session.waitForExit(), 1);
    QVERIFY2(m_cups.waitUntilIdle(), qPrintable(m_cups.error()));
    QCOMPARE(QDir(m_outputFolder).entryList(QDir::Files), QStringList{});
}

void tst_E2EPrint::refusedJobIsReportedWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("form");
    // The default queue while zol runs.
    QTest::addColumn<QString>("defaultQueue");
    // FILE stands for the log's path.
    QTest::newRow("-pt on a queue rejecting jobs")
        << QStringList{"-pt", "FILE", "zol-rejecting", "driver", "port"} << "zol-default";
    QTest::newRow("-pt on a queue that denies this user")
        << QStringList{"-pt", "FILE", "zol-denying", "driver", "port"} << "zol-default";
    QTest::newRow("-p on a default queue rejecting jobs")
        << QStringList{"-p", "FILE"} << "zol-rejecting";
    QTest::newRow("-p on a default queue that denies this user")
        << QStringList{"-p", "FILE"} << "zol-denying";
}

// Without a display the message goes to standard error, and the exit status says it too.
void tst_E2EPrint::refusedJobIsReportedWithoutDisplay()
{
    QFETCH(QStringList, form);
    QFETCH(QString, defaultQueue);
    ZolSession session;
    const QString log = session.filePath("printed.zol");
    QVERIFY(TestFiles::write(log, LOG));
    form.replace(form.indexOf("FILE"), log);
    QVERIFY(clearOutputFolder());
    QVERIFY2(m_cups.setDefaultQueue(defaultQueue), qPrintable(m_cups.error()));
    const auto restoreDefault = qScopeGuard([this] { m_cups.setDefaultQueue("zol-default"); });

    QProcess zol;
    zol.setProcessEnvironment(printEnvironment(session, false));
    zol.start(ZolSession::zolBinary(), form);
    QVERIFY(zol.waitForFinished(30000));
    QCOMPARE(zol.exitStatus(), QProcess::NormalExit);
    QCOMPARE(zol.exitCode(), 1);
    QCOMPARE(zol.readAllStandardError(), QByteArray("zol: Could not start print job.\n"));
    QVERIFY2(m_cups.waitUntilIdle(), qPrintable(m_cups.error()));
    QCOMPARE(QDir(m_outputFolder).entryList(QDir::Files), QStringList{});
}

void tst_E2EPrint::pdfOnAFullDiskIsReportedAndLeavesNoFile_data()
{
    QTest::addColumn<bool>("full");
    QTest::addColumn<QByteArray>("old");
    QTest::newRow("a new file on a full disk") << true << QByteArray();
    QTest::newRow("a file of that name on a full disk stays as it was")
        << true << QByteArray("%PDF-1.4 an older print");
    QTest::newRow("a new file on a disk with room") << false << QByteArray();
}

// The Print dialog's PDF file on a real, small tmpfs. Qt's PDF engine does not report that the
// disk is full: zol must, and leave no truncated PDF under the chosen name.
void tst_E2EPrint::pdfOnAFullDiskIsReportedAndLeavesNoFile()
{
    QFETCH(bool, full);
    QFETCH(QByteArray, old);
    ZolSession session;
    SmallDisk disk(session.folder());
    QVERIFY2(disk.isMounted(), qPrintable(disk.error()));
    if (!old.isEmpty())
        QVERIFY(disk.write("print.pdf", old));
    if (full)
        QVERIFY(disk.fill());
    QStringList filesBefore = disk.files();
    const QString log = session.filePath("printed.zol");
    QVERIFY(TestFiles::write(log, LOG));
    // No print server: the Print dialog offers its PDF file alone, and proposes print.pdf in
    // the home folder, here the small disk. (Typing a name there would open a completion list
    // that takes the Return.)
    session.setLauncher(
        {"env", "CUPS_SERVER=" + session.filePath("no-cups"), "HOME=" + disk.filePath("")});
    QVERIFY(session.launch({log}));

    const QJsonObject print = session.waitForNode([](const QJsonObject& node) {
        return node.value("role").toString() == "push button" &&
               node.value("name").toString() == "Print" && node.value("showing").toBool();
    });
    QVERIFY(!print.isEmpty());
    QVERIFY(ZolSession::click(ZolSession::centreOf(print)));
    const qulonglong dialog = session.waitForWindow(ZolSession::patternFor("Print"));
    QVERIFY2(dialog != 0, "no Print dialog");
    const QJsonObject output = session.waitForNode([](const QJsonObject& node) {
        return node.value("role").toString() == "text" &&
               node.value("name").toString() == "Output file:";
    });
    QCOMPARE(output.value("text").toString(), disk.filePath("print.pdf"));
    QVERIFY(session.keys(dialog, {"Return"}));
    if (!old.isEmpty()) {
        // The dialog asks before it lets a file be replaced.
        const QJsonObject yes = session.waitForAccessible("push button", "Yes");
        QVERIFY2(!yes.isEmpty(), "no question whether to replace the file");
        QVERIFY(ZolSession::click(ZolSession::centreOf(yes)));
    }

    if (full) {
        const qulonglong box = session.waitForWindow(ZolSession::patternFor("zol"));
        QVERIFY2(box != 0, "no message box");
        QVERIFY(!session.waitForAccessible("", "Could not start print job.").isEmpty());
        QCOMPARE(disk.files(), filesBefore);
        if (!old.isEmpty())
            QCOMPARE(disk.read("print.pdf"), old);
        QVERIFY(session.keys(box, {"Return"}));
        QVERIFY(session.waitUntilNoNode([](const QJsonObject& node) {
            return node.value("name").toString() == "Could not start print job.";
        }));
        QCOMPARE(disk.files(), filesBefore);
        return;
    }
    filesBefore << "print.pdf";
    QTRY_COMPARE_WITH_TIMEOUT(disk.files(), filesBefore, 10000);
    QVERIFY(session.waitUntilNoNode([](const QJsonObject& node) {
        return node.value("role").toString() == "dialog" &&
               node.value("name").toString() == "Print";
    }));
    QStringList expected = QString::fromLatin1(LOG).split("\r\n", Qt::SkipEmptyParts);
    expected << QStringLiteral("\f");
    QCOMPARE(pdfText(disk.filePath("print.pdf")).split('\n', Qt::SkipEmptyParts), expected);
    QVERIFY(!session.hasWindow(ZolSession::patternFor("zol")));
}

QString tst_E2EPrint::pdfPages(const QString& pdfPath)
{
    QByteArray info;
    QByteArray fonts;
    QByteArray layout;
    if (!ZolSession::run({"pdfinfo", pdfPath}, &info) ||
        !ZolSession::run({"pdffonts", pdfPath}, &fonts) ||
        !ZolSession::run({"pdftotext", "-layout", "-enc", "UTF-8", pdfPath, "-"}, &layout)) {
        return QString();
    }
    QStringList pages;
    for (const QString& line : QString::fromUtf8(info).split('\n')) {
        if (line.startsWith("Pages:") || line.startsWith("Page size:"))
            pages << line;
    }
    // pdffonts names each embedded subset with a random prefix ("ABCDEF+"): the rest is kept.
    QString fontList = QString::fromUtf8(fonts);
    fontList.replace(QRegularExpression("[A-Z]{6}\\+"), "");
    fontList.replace(
        QRegularExpression("[ \\t]+\\d+[ \\t]+0[ \\t]*$", QRegularExpression::MultilineOption), "");
    return pages.join('\n') + '\n' + fontList + QString::fromUtf8(layout);
}

QString tst_E2EPrint::printOnNamedQueue(const QByteArray& log, bool withDisplay, QByteArray* errors)
{
    ZolSession session;
    const QString path = session.filePath("printed.zol");
    const QString pdf = m_outputFolder + "/named.pdf";
    QFile::remove(pdf);
    QProcess zol;
    zol.setProcessEnvironment(printEnvironment(session, withDisplay));
    if (!TestFiles::write(path, log))
        return QString();
    zol.start(ZolSession::zolBinary(), {"-pt", path, "zol-named", "driver", "port"});
    if (!zol.waitForFinished(30000) || zol.exitStatus() != QProcess::NormalExit ||
        zol.exitCode() != 0) {
        *errors = zol.readAllStandardError();
        return QString();
    }
    *errors = zol.readAllStandardError();
    if (!m_cups.waitUntilIdle() || !QTest::qWaitFor([&] { return QFile::exists(pdf); }, 10000))
        return QString();
    return pdfPages(pdf);
}

void tst_E2EPrint::printsWithoutDisplayAsWithOne_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::newRow("a short log") << LOG;
    // Long lines wrap at the printable width and the lines fill several pages: the font and
    // its size decide where.
    QByteArray pages;
    for (int i = 0; i < 150; ++i) {
        pages += "AT-ZV Device 0A1B2C3D4E" + QByteArray::number(i) + " " +
                 QByteArray(i % 7 * 40, char('a' + i % 26)) + "\tend\r\n";
    }
    QTest::newRow("wrapped lines on several pages") << pages;
}

// -p and -pt show no window, so they print where no display answers too (on Qt's offscreen
// platform), with the very pages that printing under X gives.
void tst_E2EPrint::printsWithoutDisplayAsWithOne()
{
    QFETCH(QByteArray, log);
    QByteArray errors;
    const QString withDisplay = printOnNamedQueue(log, true, &errors);
    QVERIFY2(!withDisplay.isEmpty(), errors.constData());
    const QString withoutDisplay = printOnNamedQueue(log, false, &errors);
    QVERIFY2(!withoutDisplay.isEmpty(), errors.constData());
    QCOMPARE(errors, QByteArray());
    QCOMPARE(withoutDisplay, withDisplay);
}

QTEST_MAIN(tst_E2EPrint)
#include "tst_x11_e2e_print.moc"
