// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ProcessLoad.h"
#include "support/TestFiles.h"
#include "support/ZolSession.h"

#include <QFile>
#include <QProcess>
#include <QTest>

// Device faults met by the real program on pseudo-terminals: the device vanishing mid-stream,
// a port that another program holds, a device that refuses the line settings, and a burst
// larger than the input queue. zol must keep running without spinning, show nothing bogus, say
// why a send failed and what to do, take the device again by itself once it is back (and say so
// in the log and the status bar), and lose nothing received.
class tst_E2EFaults : public QObject
{
    Q_OBJECT

private slots:
    void deviceVanishesMidStream_data();
    void deviceVanishesMidStream();
    void portHeldByAnotherProgram_data();
    void portHeldByAnotherProgram();
    void deviceRefusingLineSettings();
    void burstBeyondInputQueueIsKept();

private:
    static QByteArray traffic(int bytes);
    static bool pressSend(ZolSession& session);
    static bool staysIdle(const ZolSession& session);
    static QByteArray saveLog(ZolSession& session, const QString& name);
    static QString failedEcho(const ZolSession& session, const QString& reason);
    // The status bar's message pane shows text (or, with a null text, "Ready").
    static bool paneShows(const ZolSession& session, const QString& text);
    static QString portLine(const ZolSession& session, const QString& change);
};

static const char COMMAND[] = "AT+ZV Discovery All";

QByteArray tst_E2EFaults::traffic(int bytes)
{
    // Lines in the module's style, with every kind of line end and bytes above 0x7F.
    static const char* const ends[] = {"\r\n", "\n", "\r", "\n\r", "\r\n\r\n", "\r\r\n\n"};
    QByteArray traffic;
    for (int line = 0; traffic.size() < bytes; ++line) {
        traffic +=
            "AT-ZV Device 0A1B2C3D4E" + QByteArray::number(line % 100).rightJustified(2, '0');
        traffic += " Sim \xC4\xE9\xFF " + QByteArray::number(line) + ends[line % 6];
    }
    traffic.truncate(bytes);
    return traffic;
}

bool tst_E2EFaults::pressSend(ZolSession& session)
{
    const QJsonObject button = session.waitForAccessible("push button", "Send this line");
    return !button.isEmpty() && ZolSession::click(ZolSession::centreOf(button));
}

bool tst_E2EFaults::staysIdle(const ZolSession& session)
{
    // A busy loop keeps a thread running or waiting to run all the time, however loaded the
    // machine is; zol idles at a 20 ms tick.
    const ProcessLoad load(session.pid());
    ZolSession::pause(2000);
    const double share = load.runnableShare();
    if (share < 0 || share > 0.6) {
        qWarning("zol ran or waited to run for %.0f%% of 2 s", share * 100);
        return false;
    }
    return session.isRunning();
}

QByteArray tst_E2EFaults::saveLog(ZolSession& session, const QString& name)
{
    const qulonglong dialog = session.openSaveAs(session.mainWindow());
    const QString path = session.filePath(name);
    if (dialog == 0 || !session.acceptSaveAs(dialog, session.mainWindow(), path))
        return "(not saved)";
    return TestFiles::read(path);
}

bool tst_E2EFaults::paneShows(const ZolSession& session, const QString& text)
{
    const QString shown = text.isNull() ? QStringLiteral("Ready") : text;
    return !session
                .waitForNode([&](const QJsonObject& node) {
                    return node.value("role").toString() == "label" &&
                           node.value("name").toString() == shown;
                })
                .isEmpty();
}

QString tst_E2EFaults::portLine(const ZolSession& session, const QString& change)
{
    return "COM1 " + session.deviceLink() + " " + change + "\n";
}

QString tst_E2EFaults::failedEcho(const ZolSession& session, const QString& reason)
{
    return "TX failed (COM1 " + session.deviceLink() + ": " + reason + "): " + COMMAND + "\n";
}

void tst_E2EFaults::deviceVanishesMidStream_data()
{
    QTest::addColumn<bool>("sendWhileGone");

    QTest::newRow("send while gone fails, then the device is taken again") << true;
    QTest::newRow("device back with no send") << false;
}

void tst_E2EFaults::deviceVanishesMidStream()
{
    QFETCH(bool, sendWhileGone);

    ZolSession session;
    QVERIFY(session.launch());
    QVERIFY(staysIdle(session));
    // The peer closes its side while bytes are still on their way; its node goes with it, and
    // so does the link to it, as udev's links go with an unplugged adapter.
    const QByteArray sent = traffic(6000);
    QVERIFY(session.writeDevice(sent.left(3000)));
    QVERIFY(session.waitUntilDeviceDrained());
    QVERIFY(session.writeDevice(sent.mid(3000)));
    session.closeDevice();
    session.removeDeviceLink();
    const QString disconnected = portLine(session, "disconnected (Input/output error)");
    QVERIFY2(session.waitForLogText(disconnected).endsWith(disconnected),
             qPrintable(session.logText().right(200)));
    const QString missing =
        "No such file or directory; plug it in, or name another device with --port or ZOL_COM1";
    QVERIFY(
        paneShows(session, "COM1 " + session.deviceLink() + " not connected (" + missing + ")"));
    QVERIFY(staysIdle(session));

    // What shows is what the device sent, as far as it came, and nothing after it but the line
    // that says where the port went, on a line of its own.
    const QString shown = session.logText();
    QString data = shown.chopped(disconnected.size());
    const QByteArray shownBytes = ZolSession::savedForm(data);
    const QByteArray sentBytes = ZolSession::translateReceived(sent);
    if (!sentBytes.startsWith(shownBytes) && data.endsWith('\n'))
        data.chop(1); // the line break put before the port's line
    QVERIFY(sentBytes.startsWith(ZolSession::savedForm(data)));
    QVERIFY(ZolSession::savedForm(data).startsWith(ZolSession::translateReceived(sent.left(3000))));
    QCOMPARE(session.logText(), shown);

    QString expected = shown;
    if (sendWhileGone) {
        QVERIFY(pressSend(session));
        expected += failedEcho(session, missing);
        QVERIFY2(session.waitForLogText(expected) == expected,
                 qPrintable(session.logText().right(200)));
        QVERIFY(staysIdle(session));
    }

    // A new device under the same name: zol takes it by itself, and what it says shows with no
    // Send; a Send goes to it as before.
    QVERIFY(session.openDevice());
    expected += portLine(session, "connected");
    QCOMPARE(session.waitForLogText(expected), expected);
    QVERIFY(paneShows(session, QString()));
    QVERIFY(session.writeDevice("AT-ZV Reset\r\n"));
    expected += "AT-ZV Reset\n";
    QCOMPARE(session.waitForLogText(expected), expected);
    QVERIFY(pressSend(session));
    const QByteArray line = QByteArray(COMMAND) + '\r';
    QCOMPARE(session.readDevice(line), line);
    QVERIFY(session.writeDevice("AT-ZV DiscoveryPending\r\n"));
    expected += QStringLiteral("TX: ") + COMMAND + "\nAT-ZV DiscoveryPending\n";
    QCOMPARE(session.waitForLogText(expected), expected);
}

void tst_E2EFaults::portHeldByAnotherProgram_data()
{
    QTest::addColumn<QString>("take");
    QTest::addColumn<QString>("release");
    // The other program takes the port as tio or picocom do, or with the exclusive mode alone,
    // which keeps out everyone but root (the tests run as root), and holds it until told to
    // let go.
    QTest::newRow("lock taken with flock") << "fcntl.flock(device, fcntl.LOCK_EX)"
                                           << "";
    QTest::newRow("exclusive mode alone, zol run as root")
        << "fcntl.ioctl(device, termios.TIOCEXCL)"
        << "fcntl.ioctl(device, termios.TIOCNXCL)";
}

void tst_E2EFaults::portHeldByAnotherProgram()
{
    QFETCH(QString, take);
    QFETCH(QString, release);
    ZolSession session;
    QVERIFY(session.openDevice());
    QProcess holder;
    holder.start("/usr/bin/python3", {"-c",
                                      "import fcntl, sys, termios\n"
                                      "device = open(sys.argv[1], 'rb', buffering=0)\n" +
                                          take +
                                          "\n"
                                          "print('held', flush=True)\n"
                                          "sys.stdin.read()\n" +
                                          release + "\n",
                                      session.deviceLink()});
    QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine(), 10000);
    QCOMPARE(holder.readLine(), QByteArray("held\n"));

    QVERIFY(session.launch());
    const QString inUse = "Port is in use by another program; close that program, and zol takes "
                          "the port when it is free";
    QVERIFY(paneShows(session, "COM1 " + session.deviceLink() + " not connected (" + inUse + ")"));
    QVERIFY(pressSend(session));
    const QString failed = failedEcho(session, inUse);
    QVERIFY2(session.waitForLogText(failed).endsWith(failed), qPrintable(session.logText()));
    QCOMPARE(session.readDevice("\r", 300), QByteArray());
    // Whatever the device sends goes to the program that holds it, none of it to zol.
    QVERIFY(session.writeDevice("AT-ZV DiscoveryPending\r\n"));
    ZolSession::pause(300);
    QCOMPARE(session.logText(), failed);

    // Once the other program lets go, zol takes the port by itself (within the second of its
    // next try) and reads it; a Send goes out.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished());
    QCOMPARE(holder.exitCode(), 0);
    const QString connected = failed + portLine(session, "connected");
    QCOMPARE(session.waitForLogText(connected), connected);
    QVERIFY(paneShows(session, QString()));
    QVERIFY(session.writeDevice("AT-ZV Ready\r\n"));
    QCOMPARE(session.waitForLogText(connected + "AT-ZV Ready\n"), connected + "AT-ZV Ready\n");
    QVERIFY(pressSend(session));
    const QByteArray line = QByteArray(COMMAND) + '\r';
    QCOMPARE(session.readDevice(line), line);
    QVERIFY(session.waitForLogText(connected + "AT-ZV Ready\nTX: ")
                .endsWith("TX: " + QString(COMMAND) + "\n"));
}

void tst_E2EFaults::deviceRefusingLineSettings()
{
    // A character device that is no terminal takes no line settings at all.
    ZolSession session;
    QVERIFY(session.linkDevice("/dev/null"));
    QVERIFY(session.launch());
    QVERIFY(staysIdle(session));
    QCOMPARE(session.logText(), QString());
    QVERIFY(pressSend(session));
    const QString failed = failedEcho(session, "Inappropriate ioctl for device");
    QVERIFY2(session.waitForLogText(failed) == failed, qPrintable(session.logText()));
    QVERIFY(staysIdle(session));
}

void tst_E2EFaults::burstBeyondInputQueueIsKept()
{
    ZolSession session;
    QVERIFY(session.launch());
    // Far more than the 4096-byte input queue and the 1024 bytes of one read: the device waits
    // while the queue is full, as a real one does under flow control, and nothing is lost.
    const QByteArray sent = traffic(100000);
    QVERIFY(session.writeDevice(sent));
    QVERIFY(session.waitUntilDeviceDrained());
    QCOMPARE(saveLog(session, "burst.zol"), ZolSession::translateReceived(sent));
}

QTEST_MAIN(tst_E2EFaults)
#include "tst_x11_e2e_faults.moc"
