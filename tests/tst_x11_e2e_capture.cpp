// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/SmallDisk.h"
#include "support/ZolSession.h"

#include "terminal/LogText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

// The real program's capture (--log FILE): what it holds after a session of received lines,
// sends and a Clear, against what a Save held; a stream longer than the log; a SIGKILL in the
// middle of a stream; a disk that fills up under it; its time stamps; and a save onto it, which
// is refused.
class tst_E2ECapture : public QObject
{
    Q_OBJECT

private slots:
    void holdsTheSaveBeforeAClearAndWhatFollows();
    void leavesOutTheLoadedFileAndTyping();
    void holdsEveryByteOfAStreamLongerThanTheLog();
    void killedMidStreamLosesNothingShown();
    void fullDiskStopsTheCaptureNotTheSession();
    void timestampsEveryLine();
    void saveOntoTheCaptureIsRefused_data();
    void saveOntoTheCaptureIsRefused();

private:
    static QByteArray readFile(const QString& path);
    static QByteArray lines(int first, int count);
    // Sends the panel's row 6, "AT+ZV Version", with the keyboard, and waits for the echo (or
    // the failure) in the log.
    static bool sendVersion(ZolSession& session, bool deviceThere);
    static bool pressButton(ZolSession& session, const QString& name);
    // The log's saved form, once it ends with tail.
    static QByteArray shownOnceItEndsWith(const ZolSession& session, const QString& tail,
                                          int timeoutMs = 10000);
};

namespace {
const QString VERSION = QStringLiteral("AT+ZV Version");
} // namespace

QByteArray tst_E2ECapture::readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(not readable)");
}

QByteArray tst_E2ECapture::lines(int first, int count)
{
    // The module's lines, numbered, with bytes above 0x7F and LF alone as well as CR LF.
    QByteArray text;
    for (int line = first; line < first + count; ++line) {
        text += "AT-ZV Device " + QByteArray::number(line).rightJustified(7, '0') +
                " Sim \xC4\xE9 " + QByteArray(50, char('a' + line % 26));
        text += line % 3 == 0 ? "\n" : "\r\n";
    }
    return text;
}

bool tst_E2ECapture::sendVersion(ZolSession& session, bool deviceThere)
{
    const QStringList keys =
        QStringList{"Home"} + QStringList(5, "Down") + QStringList{"Tab", "Tab", "space"};
    if (!session.keys(session.panelWindow(), keys))
        return false;
    if (deviceThere)
        return session.readDevice("AT+ZV Version\r") == "AT+ZV Version\r";
    return session.waitForLogText("TX failed").contains("TX failed");
}

bool tst_E2ECapture::pressButton(ZolSession& session, const QString& name)
{
    const QJsonObject button = session.waitForAccessible("push button", name);
    return !button.isEmpty() && ZolSession::click(ZolSession::centreOf(button));
}

QByteArray tst_E2ECapture::shownOnceItEndsWith(const ZolSession& session, const QString& tail,
                                               int timeoutMs)
{
    QString shown;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            shown = session.logText();
            return shown.endsWith(tail);
        },
        timeoutMs));
    return ZolSession::savedForm(shown);
}

void tst_E2ECapture::holdsTheSaveBeforeAClearAndWhatFollows()
{
    ZolSession session;
    const QString capture = session.filePath("capture.zol");
    QVERIFY(session.launch({"--log", capture}));

    // Received lines, a send and its reply, a send that fails.
    QVERIFY(session.writeDevice(lines(0, 20)));
    QVERIFY(session.waitUntilDeviceDrained());
    QVERIFY(sendVersion(session, true));
    QVERIFY(session.writeDevice("AT-ZV Version zol \xB5-module 1.0\r\n"));
    QVERIFY(!shownOnceItEndsWith(session, "1.0\n").isEmpty());
    session.closeDevice();
    session.removeDeviceLink();
    QVERIFY(sendVersion(session, false));

    const qulonglong dialog = session.openSaveAs(session.mainWindow());
    QVERIFY(dialog != 0);
    const QString saved = session.filePath("saved.zol");
    QVERIFY(session.acceptSaveAs(dialog, session.mainWindow(), saved));
    const QByteArray beforeClear = readFile(saved);
    QVERIFY(beforeClear.contains("TX: AT+ZV Version\r\n"));
    QVERIFY(beforeClear.contains("TX failed ("));
    QTRY_COMPARE(readFile(capture), beforeClear);

    QVERIFY(pressButton(session, "Clear Text-Window"));
    QTRY_VERIFY(session.logText().isEmpty());
    // The device back, a send that opens it, its reply.
    QVERIFY(session.openDevice());
    QVERIFY(sendVersion(session, true));
    QVERIFY(session.writeDevice("after the clear\r\n"));
    const QByteArray afterClear = shownOnceItEndsWith(session, "after the clear\n");
    QVERIFY(afterClear.contains("TX: AT+ZV Version\r\nafter the clear\r\n"));
    QTRY_COMPARE(readFile(capture), beforeClear + afterClear);

    session.stop();
    QCOMPARE(readFile(capture), beforeClear + afterClear);
}

void tst_E2ECapture::leavesOutTheLoadedFileAndTyping()
{
    ZolSession session;
    const QString capture = session.filePath("capture.zol");
    const QString loaded = session.filePath("loaded.zol");
    QFile file(loaded);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write("from the file\r\n") == 15);
    file.close();
    // An earlier session's capture, added to.
    file.setFileName(capture);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write("an earlier session\r\n") == 20);
    file.close();

    QVERIFY(session.launch({"--log=" + capture, loaded}));
    QVERIFY(session.keys(session.mainWindow(), {"ctrl+End", "t", "y", "p", "e", "d"}));
    QVERIFY(session.waitForLogText("typed").contains("typed"));
    QVERIFY(session.writeDevice("received\r\n"));
    QCOMPARE(shownOnceItEndsWith(session, "received\n"),
             QByteArray("from the file\r\ntypedreceived\r\n"));
    session.stop();
    QCOMPARE(readFile(capture), QByteArray("an earlier session\r\nreceived\r\n"));
}

void tst_E2ECapture::holdsEveryByteOfAStreamLongerThanTheLog()
{
    ZolSession session;
    const QString capture = session.filePath("capture.zol");
    QVERIFY(session.launch({"--log", capture}));
    QByteArray stream;
    for (int first = 0; stream.size() < 1200 * 1000; first += 100)
        stream += lines(first, 100);
    const QByteArray marker = "end of the stream\r\n";
    QVERIFY(session.writeDevice(stream + marker, 240000));
    QVERIFY(session.waitUntilDeviceDrained(60000));

    // The view has dropped its oldest lines; the capture holds every byte, in order.
    const QByteArray shown = shownOnceItEndsWith(session, "end of the stream\n");
    const QByteArray expected = ZolSession::translateReceived(stream + marker);
    QVERIFY(shown.size() <= LogText::TEXT_LIMIT);
    QVERIFY(shown.size() < expected.size());
    QVERIFY(expected.endsWith(shown));
    QTRY_COMPARE(readFile(capture).size(), expected.size());
    QVERIFY(readFile(capture) == expected);
}

void tst_E2ECapture::killedMidStreamLosesNothingShown()
{
    ZolSession session;
    const QString capture = session.filePath("capture.zol");
    // What the killed zol cannot remove goes with the session's folder.
    QVERIFY(QDir().mkdir(session.filePath("tmp")));
    session.setLauncher({"env", "TMPDIR=" + session.filePath("tmp")});
    QVERIFY(session.launch({"--log", capture}));
    const QByteArray first = lines(0, 300);
    const QByteArray more = lines(300, 3000);
    QVERIFY(session.writeDevice(first));
    QVERIFY(session.waitUntilDeviceDrained());
    const QByteArray shown =
        shownOnceItEndsWith(session, QString::fromLatin1(lines(299, 1)).replace("\r\n", "\n"));
    QCOMPARE(shown, ZolSession::translateReceived(first));

    // More is on its way while zol dies: no exit of its own, nothing flushed at the end.
    QVERIFY(session.writeDevice(more.left(2000)));
    QCOMPARE(::kill(pid_t(session.pid()), SIGKILL), 0);
    QCOMPARE(session.waitForExit(), -1);
    const QByteArray captured = readFile(capture);
    QVERIFY2(captured.startsWith(shown), qPrintable(QString::number(captured.size())));
    QVERIFY(ZolSession::translateReceived(first + more).startsWith(captured));
}

void tst_E2ECapture::fullDiskStopsTheCaptureNotTheSession()
{
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    SmallDisk disk(parent.path());
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.error()));
    const QString capture = disk.filePath("capture.zol");
    ZolSession session;
    QVERIFY(session.launch({"--log", capture}));
    const QByteArray stream = lines(0, 1400); // about 100 KB, more than the disk holds
    QVERIFY(session.writeDevice(stream));
    QVERIFY(session.waitUntilDeviceDrained(30000));

    const QString told = "capture to " + capture + " stopped: No space left on device";
    QVERIFY(session.waitForLogText(told, 10000).contains(told));
    QVERIFY(!session.waitForAccessible("label", told).isEmpty());
    // The session goes on: the log shows what came after, and everything received.
    QVERIFY(session.writeDevice("still talking\r\n"));
    const QByteArray shown = shownOnceItEndsWith(session, "still talking\n");
    QCOMPARE(shown.count(told.toLatin1()), 1);
    // The message is a line of its own; a line that the port had not finished goes on after it.
    const qsizetype at = shown.indexOf(told.toLatin1());
    QVERIFY(at >= 2 && shown.mid(at - 2, 2) == "\r\n");
    QCOMPARE(shown.mid(at + told.size(), 2), QByteArray("\r\n"));
    const QByteArray expected = ZolSession::translateReceived(stream + "still talking\r\n");
    QByteArray withoutMessage = shown;
    withoutMessage.remove(at, told.size() + 2);
    if (withoutMessage != expected)
        withoutMessage.remove(at - 2, 2); // the line break put before it
    QCOMPARE(withoutMessage, expected);
    // The message holds the pane only until the port's state changes: a port lost after it
    // still says so there. The link goes with the device, as udev's does.
    session.closeDevice();
    session.removeDeviceLink();
    const QString notConnected = "COM1 " + session.deviceLink() + " not connected (";
    QVERIFY(!session.waitForAccessible("label", notConnected).isEmpty());
    session.stop();

    // The file holds whole lines from the start of what was shown, and nothing after them.
    const QByteArray captured = disk.read("capture.zol");
    QVERIFY(captured.size() > SmallDisk::SIZE / 2);
    QVERIFY(captured.endsWith("\r\n"));
    QVERIFY(ZolSession::translateReceived(stream).startsWith(captured));
}

void tst_E2ECapture::timestampsEveryLine()
{
    ZolSession session;
    const QString capture = session.filePath("capture.zol");
    const QDateTime started = QDateTime::currentDateTime();
    QVERIFY(session.launch({"--log", capture, "--timestamps"}));
    QVERIFY(session.writeDevice(lines(0, 5)));
    QVERIFY(session.waitUntilDeviceDrained());
    QVERIFY(sendVersion(session, true));
    QVERIFY(session.writeDevice("AT-ZV"));
    QVERIFY(session.waitUntilDeviceDrained());
    ZolSession::pause(300);
    QVERIFY(session.writeDevice(" Version 1.0\r\n"));
    const QByteArray shown = shownOnceItEndsWith(session, "Version 1.0\n");
    session.stop();

    static const QRegularExpression stamp(
        QStringLiteral("^\\[(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3})\\] "));
    const QByteArray captured = readFile(capture);
    QByteArray plain;
    QDateTime previous = started.addSecs(-1);
    int count = 0;
    for (const QByteArray& line : captured.split('\n')) {
        if (line.isEmpty())
            continue; // after the last line break
        const QRegularExpressionMatch match = stamp.match(QString::fromLatin1(line));
        QVERIFY2(match.hasMatch(), line.constData());
        const QDateTime time =
            QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        QVERIFY(time >= previous);
        previous = time;
        plain += line.mid(match.capturedLength()) + '\n';
        ++count;
    }
    QCOMPARE(count, int(shown.count('\n')));
    QVERIFY(count >= 7); // five lines, the echo, the reply that came in two
    QCOMPARE(plain, shown);
    QVERIFY(previous <= QDateTime::currentDateTime());
}

void tst_E2ECapture::saveOntoTheCaptureIsRefused_data()
{
    QTest::addColumn<QString>("loaded"); // the log loaded at start-up; empty: none
    QTest::addColumn<QString>("typed");  // the name typed into Save As; empty: Save, no dialog
    QTest::newRow("Save As onto the capture") << QString() << "capture.zol";
    QTest::newRow("Save As onto a symbolic link to it") << QString() << "link.zol";
    QTest::newRow("Save of the log loaded from it") << "capture.zol" << QString();
}

void tst_E2ECapture::saveOntoTheCaptureIsRefused()
{
    QFETCH(QString, loaded);
    QFETCH(QString, typed);
    ZolSession session;
    const QString capture = session.filePath("capture.zol");
    QFile file(capture);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("an earlier session\r\n") == 20);
    file.close();
    QVERIFY(QFile::link(capture, session.filePath("link.zol")));
    QStringList arguments{"--log", capture};
    if (!loaded.isEmpty())
        arguments << session.filePath(loaded);
    QVERIFY(session.launch(arguments));
    const QByteArray before = lines(0, 10);
    QVERIFY(session.writeDevice(before));
    QVERIFY(!shownOnceItEndsWith(session, QString::fromLatin1(lines(9, 1)).replace("\r\n", "\n"))
                 .isEmpty());

    const QString named = session.filePath(typed.isEmpty() ? loaded : typed);
    if (typed.isEmpty())
        QVERIFY(session.keys(session.mainWindow(), {"ctrl+s"}));
    else
        QVERIFY(session.saveAsOverExisting(session.mainWindow(), named));
    const qulonglong box = session.waitForWindow(ZolSession::patternFor("zol"));
    QVERIFY2(box != 0, "no message box");
    const QString message = named + " is the capture of this session (--log) and cannot be "
                                    "replaced. Choose another name with Save As.";
    QVERIFY2(!session.waitForAccessible("label", message).isEmpty(), qPrintable(message));
    QVERIFY(session.keys(box, {"Return"}));
    QVERIFY(session.waitUntilNoNode([](const QJsonObject& node) {
        return node.value("name").toString().endsWith("Choose another name with Save As.");
    }));
    // No save took place, and the capture goes on in its own file.
    QCOMPARE(session.windowName(session.mainWindow()), QString(ZolSession::PORT_CAPTION));
    const QByteArray after = lines(10, 5);
    QVERIFY(session.writeDevice(after));
    QVERIFY(!shownOnceItEndsWith(session, QString::fromLatin1(lines(14, 1)).replace("\r\n", "\n"))
                 .isEmpty());
    session.stop();
    QCOMPARE(readFile(capture),
             "an earlier session\r\n" + ZolSession::translateReceived(before + after));
}

QTEST_MAIN(tst_E2ECapture)
#include "tst_x11_e2e_capture.moc"
