// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ZolSession.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QJsonObject>
#include <QTest>

#include <csignal>

// A long line sent by the real program to a device that has stopped reading: zol goes on
// showing what the device sends, fails the send once the device has taken nothing for 2 s,
// closes at once when told to, in the middle of the line, and says so when a new Send or a
// Clear cuts the line short.
class tst_E2ELongSend : public QObject
{
    Q_OBJECT

private slots:
    void stalledDeviceFreezesNothing();
    void closingDuringTheLineReleasesThePort_data();
    void closingDuringTheLineReleasesThePort();
    void newRequestCutsTheLineShort_data();
    void newRequestCutsTheLineShort();

private:
    // The line of 30,000 characters that sendLongLine sends.
    static QByteArray longCommand();
    // Launches zol and sends a line of 30,000 characters, pasted into the command field.
    static bool sendLongLine(ZolSession& session);
    static bool pasteAndSendLongLine(ZolSession& session);
    // Where on the screen the panel's control of role whose name begins with name is.
    static QPoint placeOf(const ZolSession& session, const QString& role, const QString& name);
};

QByteArray tst_E2ELongSend::longCommand()
{
    QByteArray command = "AT+ZV ";
    for (int i = 0; command.size() < 30000; ++i)
        command += char('a' + i % 26);
    return command;
}

QPoint tst_E2ELongSend::placeOf(const ZolSession& session, const QString& role, const QString& name)
{
    const QJsonObject node = session.waitForNode([&](const QJsonObject& candidate) {
        return candidate.value("role").toString() == role &&
               candidate.value("name").toString().startsWith(name);
    });
    return node.isEmpty() ? QPoint() : ZolSession::centreOf(node);
}

bool tst_E2ELongSend::sendLongLine(ZolSession& session)
{
    return session.launch() && pasteAndSendLongLine(session);
}

bool tst_E2ELongSend::pasteAndSendLongLine(ZolSession& session)
{
    const QByteArray command = longCommand();
    QGuiApplication::clipboard()->setText(QString::fromLatin1(command));
    if (!ZolSession::click(ZolSession::centreOf(session.commandField())) ||
        !session.keys(session.panelWindow(), {"ctrl+a", "ctrl+v"})) {
        return false;
    }
    if (!QTest::qWaitFor(
            [&] {
                return session.commandField().value("text").toString().size() == command.size();
            },
            10000)) {
        return false;
    }
    return session.keys(session.panelWindow(), {"Return"});
}

void tst_E2ELongSend::stalledDeviceFreezesNothing()
{
    ZolSession session;
    QVERIFY(sendLongLine(session));
    // The test reads nothing from the device: once the pseudo-terminal is full the line stalls.
    QVERIFY(session.writeDevice("AT-ZV Connected\r\n"));
    QVERIFY(session.waitForLogText("AT-ZV Connected").contains("AT-ZV Connected"));
    const QString failure =
        "TX failed (COM1 " + session.deviceLink() + ": the device took no data for 2 s): AT+ZV abc";
    QVERIFY(session.waitForLogText(failure, 10000).contains(failure));
    QVERIFY(session.writeDevice("AT-ZV Disconnected\r\n"));
    QVERIFY(session.waitForLogText("AT-ZV Disconnected").contains("AT-ZV Disconnected"));
}

void tst_E2ELongSend::closingDuringTheLineReleasesThePort_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("SIGTERM") << int(SIGTERM) << QStringList();
    QTest::newRow("File, Exit") << 0 << QStringList{"alt+f", "x"};
}

void tst_E2ELongSend::closingDuringTheLineReleasesThePort()
{
    QFETCH(int, signalNumber);
    QFETCH(QStringList, keys);
    ZolSession session;
    QVERIFY(sendLongLine(session));
    ZolSession::pause(500);
    QVERIFY2(!ZolSession::secondProgramLocks(session.deviceLink()), "zol does not hold the port");
    if (signalNumber != 0)
        QCOMPARE(::kill(pid_t(session.pid()), signalNumber), 0);
    else
        QVERIFY(session.keys(session.mainWindow(), keys));
    QCOMPARE(session.waitForExit(5000), 0);
    QVERIFY2(ZolSession::secondProgramLocks(session.deviceLink()), "the port stayed locked");
}

void tst_E2ELongSend::newRequestCutsTheLineShort_data()
{
    QTest::addColumn<bool>("send"); // a new Send; a Clear otherwise
    QTest::newRow("a new Send") << true;
    QTest::newRow("Clear") << false;
}

void tst_E2ELongSend::newRequestCutsTheLineShort()
{
    QFETCH(bool, send);
    const QByteArray command = longCommand();
    ZolSession session;
    // The capture keeps what a Clear takes from the log.
    const QString capture = session.filePath("capture.zol");
    QVERIFY(session.launch({"--log", capture}));
    // Found before the line goes: the request must come within the 2 s in which a device that
    // takes nothing fails the line by itself.
    const QPoint row = placeOf(session, "list item", "AT+ZV Version#");
    const QPoint sendButton = placeOf(session, "push button", "Send this line");
    const QPoint clearButton = placeOf(session, "push button", "Clear Text-Window");
    QVERIFY(!row.isNull() && !sendButton.isNull() && !clearButton.isNull());
    QVERIFY(pasteAndSendLongLine(session));
    // The test reads nothing yet: the line waits, part of it taken by the pseudo-terminal.
    ZolSession::pause(200);
    const QByteArray next("AT+ZV Version\r");
    if (send)
        QVERIFY(ZolSession::click(row) && ZolSession::click(sendButton));
    else
        QVERIFY(ZolSession::click(clearButton));

    // What reached the device: a part of the line without its CR, then the next line if any,
    // and nothing more.
    const QByteArray received = session.readDevice(send ? next : QByteArray("\r"), 3000);
    QCOMPARE(session.readDevice("\r", 500), QByteArray());
    const QByteArray part = send ? received.chopped(qMin(received.size(), next.size())) : received;
    QVERIFY2(!send || received.endsWith(next), received.right(40).constData());
    QVERIFY(!part.isEmpty());
    QVERIFY(part.size() < command.size());
    QVERIFY(command.startsWith(part));

    // The count is what the port took: a pseudo-terminal reports none of it as unsent, and
    // the purge drops the part that the device had not yet read.
    const QString prefix = "TX failed (COM1 " + session.deviceLink() + ": cut short after ";
    const QString shown = session.waitForLogText(send ? "TX: AT+ZV Version\n" : "", 5000);
    QVERIFY2(send ? shown.startsWith(prefix) : shown.isEmpty(), qPrintable(shown.left(200)));
    QFile captured(capture);
    QVERIFY(captured.open(QIODevice::ReadOnly));
    const QByteArray bytes = captured.readAll();
    QVERIFY2(bytes.startsWith(prefix.toLocal8Bit()), bytes.left(200).constData());
    const qsizetype countEnd = bytes.indexOf(' ', prefix.toLocal8Bit().size());
    const long taken = bytes.mid(prefix.toLocal8Bit().size(), countEnd - prefix.size()).toLong();
    QVERIFY(taken >= part.size());
    QVERIFY(taken < command.size() + 1);
    const QByteArray expected = prefix.toLocal8Bit() + QByteArray::number(taken) + " of " +
                                QByteArray::number(command.size() + 1) + " bytes): " + command +
                                "\r\n" + (send ? "TX: AT+ZV Version\r\n" : "");
    QVERIFY2(bytes == expected, "the capture is not the cut line and what came after it");
}

QTEST_MAIN(tst_E2ELongSend)
#include "tst_x11_e2e_longsend.moc"
