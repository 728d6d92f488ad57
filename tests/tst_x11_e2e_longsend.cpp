// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ZolSession.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <csignal>

// A long line sent by the real program to a device that has stopped reading: zol goes on
// showing what the device sends, fails the send once the device has taken nothing for 2 s,
// and closes at once when told to, in the middle of the line.
class tst_E2ELongSend : public QObject
{
    Q_OBJECT

private slots:
    void stalledDeviceFreezesNothing();
    void closingDuringTheLineReleasesThePort_data();
    void closingDuringTheLineReleasesThePort();

private:
    // Launches zol and sends a line of 30,000 characters, pasted into the command field.
    static bool sendLongLine(ZolSession& session);
};

bool tst_E2ELongSend::sendLongLine(ZolSession& session)
{
    QByteArray command = "AT+ZV ";
    for (int i = 0; command.size() < 30000; ++i)
        command += char('a' + i % 26);
    QGuiApplication::clipboard()->setText(QString::fromLatin1(command));
    if (!session.launch() || !ZolSession::click(ZolSession::centreOf(session.commandField())) ||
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

QTEST_MAIN(tst_E2ELongSend)
#include "tst_x11_e2e_longsend.moc"
