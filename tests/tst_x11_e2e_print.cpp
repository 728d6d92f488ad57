// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/CupsSandbox.h"
#include "support/ZolSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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
    void unknownQueueCannotStartJob();

private:
    static QString pdfText(const QString& pdfPath);
    static bool writeFile(const QString& path, const QByteArray& bytes);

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
}

QString tst_E2EPrint::pdfText(const QString& pdfPath)
{
    QByteArray text;
    if (!ZolSession::run({"pdftotext", "-enc", "UTF-8", pdfPath, "-"}, &text))
        return QString();
    return QString::fromUtf8(text);
}

bool tst_E2EPrint::writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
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
    QVERIFY(writeFile(log, LOG));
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

void tst_E2EPrint::unknownQueueCannotStartJob()
{
    ZolSession session;
    const QString log = session.filePath("printed.zol");
    QVERIFY(writeFile(log, LOG));
    for (const QString& name : QDir(m_outputFolder).entryList(QDir::Files))
        QVERIFY(QFile::remove(m_outputFolder + "/" + name));
    QVERIFY(session.openDevice());
    QVERIFY(session.start({"-pt", log, "no-such-queue", "driver", "port"}));

    const qulonglong box = session.waitForWindow(ZolSession::patternFor("zol"));
    QVERIFY2(box != 0, "no message box");
    QVERIFY(!session.waitForAccessible("", "Could not start print job.").isEmpty());
    QVERIFY(!session.hasWindow(ZolSession::patternFor(ZolSession::PORT_CAPTION)));
    QVERIFY(session.keys(box, {"Return"}));
    QCOMPARE(session.waitForExit(), 1);
    QCOMPARE(QDir(m_outputFolder).entryList(QDir::Files), QStringList{});
}

QTEST_MAIN(tst_E2EPrint)
#include "tst_x11_e2e_print.moc"
