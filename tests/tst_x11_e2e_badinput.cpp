// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/TestFiles.h"
#include "support/ZolSession.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// Bad input met by the real program: every way a file named on the command line can fail to
// load, each with its message box and exit status; a full log that keeps receiving; a command
// field of 100,000 characters; text pasted into the field that is not plain Latin-1.
class tst_E2EBadInput : public QObject
{
    Q_OBJECT

private slots:
    void loadFailureIsReportedAndEnds_data();
    void loadFailureIsReportedAndEnds();
    void fullLogDropsOldestWholeLines();
    void hugeCommandGoesOutWhole();
    void pastedCommandIsSentAsBytes_data();
    void pastedCommandIsSentAsBytes();

private:
    // Makes the input that a row names and returns the path to start zol with.
    static QString prepareInput(const QString& kind, ZolSession& session);
    static QByteArray newestThatFits(const QByteArray& text, qsizetype limit);
    static bool pasteIntoField(ZolSession& session, const QString& text);
};

static constexpr qsizetype LIMIT = 1048575;

QString tst_E2EBadInput::prepareInput(const QString& kind, ZolSession& session)
{
    const QString folder = session.folder();
    if (kind == "missing file")
        return folder + "/missing.zol";
    if (kind == "missing folder")
        return folder + "/nowhere/log.zol";
    if (kind == "file used as folder") {
        TestFiles::write(folder + "/plain.zol", "x");
        return folder + "/plain.zol/log.zol";
    }
    if (kind == "name too long")
        return folder + "/" + QString(300, QLatin1Char('n')) + ".zol";
    if (kind == "link loop") {
        QFile::link(folder + "/loop-b", folder + "/loop-a");
        QFile::link(folder + "/loop-a", folder + "/loop-b");
        return folder + "/loop-a";
    }
    if (kind == "one byte too large") {
        TestFiles::write(folder + "/big.zol", QByteArray(LIMIT + 1, 'x'));
        return folder + "/big.zol";
    }
    if (kind == "folder") {
        QDir(folder).mkdir("logs.zol");
        return folder + "/logs.zol";
    }
    if (kind == "FIFO without a writer") {
        ::mkfifo(QFile::encodeName(folder + "/fifo.zol").constData(), 0644);
        return folder + "/fifo.zol";
    }
    if (kind == "character device")
        return "/dev/null";
    if (kind == "shorter than its length") {
        // sysfs gives every attribute a length of one page and yields a few bytes.
        return "/sys/kernel/uevent_seqnum";
    }
    if (kind == "access denied") {
        TestFiles::write(folder + "/secret.zol", "secret");
        ::chmod(QFile::encodeName(folder + "/secret.zol").constData(), 0);
        if (::geteuid() == 0) {
            // Root reads any file: take away the capabilities that let it.
            session.setLauncher(
                {"setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--"});
        }
        return folder + "/secret.zol";
    }
    return QString();
}

void tst_E2EBadInput::loadFailureIsReportedAndEnds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing file") << "missing file"
                                  << "%1 was not found.";
    QTest::newRow("missing folder") << "missing folder"
                                    << "%1 was not found.";
    QTest::newRow("file used as folder") << "file used as folder"
                                         << "%1 was not found.";
    QTest::newRow("name too long") << "name too long"
                                   << "%1 contains an invalid path.";
    QTest::newRow("link loop") << "link loop"
                               << "%1 contains an invalid path.";
    QTest::newRow("access denied") << "access denied"
                                   << "Access to %1 was denied.";
    QTest::newRow("one byte too large") << "one byte too large"
                                        << "The file is too large to open.";
    QTest::newRow("shorter than its length") << "shorter than its length"
                                             << "Unexpected file format.";
    QTest::newRow("folder") << "folder"
                            << "%1 is a folder, not a file.";
    QTest::newRow("FIFO without a writer") << "FIFO without a writer"
                                           << "%1 is not a regular file.";
    QTest::newRow("character device") << "character device"
                                      << "%1 is not a regular file.";
}

void tst_E2EBadInput::loadFailureIsReportedAndEnds()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);

    ZolSession session;
    const QString path = prepareInput(kind, session);
    if (kind == "shorter than its length" && QFileInfo(path).size() <= TestFiles::read(path).size())
        QSKIP("no sysfs attribute here that is shorter than its length");
    const QString expected = QString(message).replace("%1", path);
    QVERIFY(session.openDevice());
    QVERIFY(session.start({path}));

    const qulonglong box = session.waitForWindow(ZolSession::patternFor("zol"));
    QVERIFY2(box != 0, "no message box");
    const QJsonObject text = session.waitForNode([&](const QJsonObject& node) {
        return node.value("role").toString() == "label" && node.value("name").toString() != "" &&
               node.value("showing").toBool();
    });
    QCOMPARE(text.value("name").toString(), expected);
    // The program ends after the box: its main window never shows.
    QVERIFY(!session.hasWindow(" - zol$"));
    QVERIFY(!session.hasWindow(ZolSession::patternFor(ZolSession::PORT_CAPTION)));
    QVERIFY(session.keys(box, {"Return"}));
    QCOMPARE(session.waitForExit(), 1);
}

QByteArray tst_E2EBadInput::newestThatFits(const QByteArray& text, qsizetype limit)
{
    // The longest tail that begins a line and fits.
    qsizetype start = 0;
    while (text.size() - start > limit)
        start = text.indexOf("\r\n", start) + 2;
    return text.mid(start);
}

void tst_E2EBadInput::fullLogDropsOldestWholeLines()
{
    ZolSession session;
    const QString path = session.filePath("full.zol");
    // Exactly at the limit: 16,383 lines of 64 bytes and a last line of 63 without a break.
    QByteArray full;
    for (int line = 0; full.size() + 64 <= LIMIT; ++line) {
        full += "loaded " + QByteArray::number(line).rightJustified(8, '0') + QByteArray(47, '.') +
                "\r\n";
    }
    full += QByteArray(LIMIT - full.size(), '-');
    QCOMPARE(full.size(), LIMIT);
    QVERIFY(TestFiles::write(path, full));

    QVERIFY(session.launch({path}));
    // Saving at once writes the loaded bytes back: a file at the limit opens whole.
    QVERIFY(session.keys(session.mainWindow(), {"ctrl+s"}));
    QVERIFY(session.waitForWindowName(session.mainWindow(), "full.zol - zol"));
    QCOMPARE(TestFiles::read(path), full);

    // Then the module keeps talking for a while: the oldest whole lines make room.
    QByteArray received;
    for (int line = 0; received.size() < 80000; ++line)
        received += "AT-ZV Device " + QByteArray::number(line) + (line % 3 ? "\r\n" : "\n\r\r");
    QVERIFY(session.writeDevice(received));
    QVERIFY(session.waitUntilDeviceDrained());
    QVERIFY(session.keys(session.mainWindow(), {"ctrl+s"}));
    const QByteArray expected =
        newestThatFits(full + ZolSession::translateReceived(received), LIMIT);
    QTRY_COMPARE_WITH_TIMEOUT(TestFiles::read(path).size(), expected.size(), 10000);
    QCOMPARE(TestFiles::read(path), expected);
}

bool tst_E2EBadInput::pasteIntoField(ZolSession& session, const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    return ZolSession::click(ZolSession::centreOf(session.commandField())) &&
           session.keys(session.panelWindow(), {"ctrl+a", "ctrl+v"});
}

void tst_E2EBadInput::hugeCommandGoesOutWhole()
{
    ZolSession session;
    QVERIFY(session.launch());
    QByteArray command = "AT+ZV ";
    for (int i = 0; command.size() < 100000; ++i)
        command += QByteArray::number(i % 10);
    QVERIFY(pasteIntoField(session, QString::fromLatin1(command)));
    QTRY_COMPARE_WITH_TIMEOUT(session.commandField().value("text").toString().size(),
                              command.size(), 10000);
    QVERIFY(session.keys(session.panelWindow(), {"Return"}));

    const QByteArray line = command + '\r';
    QCOMPARE(session.readDevice(line, 20000), line);
    // zol goes on: the next poll still shows what the module says. The log holds the echo as
    // one line (the accessibility bus shows a long line in pieces: read the saved file).
    QVERIFY(session.writeDevice("AT-ZV Error line too long\r\n"));
    QVERIFY(session.waitUntilDeviceDrained());
    const qulonglong dialog = session.openSaveAs(session.mainWindow());
    QVERIFY(dialog != 0);
    const QString path = session.filePath("huge.zol");
    QVERIFY(session.acceptSaveAs(dialog, session.mainWindow(), path));
    QCOMPARE(TestFiles::read(path), "TX: " + command + "\r\nAT-ZV Error line too long\r\n");
}

void tst_E2EBadInput::pastedCommandIsSentAsBytes_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QByteArray>("sent");

    QTest::newRow("Latin-1 letters go out as their bytes")
        << QStringLiteral("AT+ZV Bond 0A1B2C3D4E01 p\u00EFn\u00B5")
        << QByteArray("AT+ZV Bond 0A1B2C3D4E01 p\xEFn\xB5\r");
    QTest::newRow("characters outside Latin-1 go out as ?")
        << QStringLiteral("AT+ZV Bond 0A1B2C3D4E01 \u20AC\U0001F600")
        << QByteArray("AT+ZV Bond 0A1B2C3D4E01 ??\r");
}

void tst_E2EBadInput::pastedCommandIsSentAsBytes()
{
    QFETCH(QString, pasted);
    QFETCH(QByteArray, sent);

    ZolSession session;
    QVERIFY(session.launch());
    QVERIFY(pasteIntoField(session, pasted));
    QTRY_COMPARE_WITH_TIMEOUT(session.commandField().value("text").toString(), pasted, 10000);
    QVERIFY(session.keys(session.panelWindow(), {"Return"}));
    QCOMPARE(session.readDevice(sent), sent);
    const QString echo = "TX: " + QString::fromLatin1(sent.chopped(1)) + "\n";
    QCOMPARE(session.waitForLogText(echo), echo);
}

QTEST_MAIN(tst_E2EBadInput)
#include "tst_x11_e2e_badinput.moc"
