// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/PtyPair.h"
#include "support/TestFiles.h"
#include "support/ZolSession.h"

#include <QFile>
#include <QTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

// Which device the real program takes as COM1, and what it says when it may not: --port beside
// a ZOL_COM1 that names another device, and a user without the right to the device, who is told
// the device's group.
class tst_E2EPort : public QObject
{
    Q_OBJECT

private slots:
    void portOptionWinsOverTheVariable_data();
    void portOptionWinsOverTheVariable();
    void userWithoutTheRightIsToldTheGroup();

private:
    static bool paneShows(const ZolSession& session, const QString& text);
    static bool pressSend(ZolSession& session);
};

// The command field holds the first row of the list at start.
static const char COMMAND[] = "AT+ZV Discovery All";

bool tst_E2EPort::paneShows(const ZolSession& session, const QString& text)
{
    return !session
                .waitForNode([&](const QJsonObject& node) {
                    return node.value("role").toString() == "label" &&
                           node.value("name").toString() == text;
                })
                .isEmpty();
}

bool tst_E2EPort::pressSend(ZolSession& session)
{
    const QJsonObject button = session.waitForAccessible("push button", "Send this line");
    return !button.isEmpty() && ZolSession::click(ZolSession::centreOf(button));
}

void tst_E2EPort::portOptionWinsOverTheVariable_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The device named by --port exists only once zol runs: zol waits for it.
    QTest::addColumn<bool>("comesLater");
    // The log loaded from a file named after the device, or nothing.
    QTest::addColumn<QByteArray>("loaded");
    QTest::newRow("--port DEVICE") << QStringList{"--port", "%1"} << false << QByteArray();
    QTest::newRow("--port=DEVICE") << QStringList{"--port=%1"} << false << QByteArray();
    QTest::newRow("--port DEVICE with a FILE")
        << QStringList{"--port", "%1", "trace.zol"} << false << QByteArray("loaded\r\n");
    QTest::newRow("--port names a device that comes later")
        << QStringList{"--port", "%1"} << true << QByteArray();
    QTest::newRow("--port names a device that comes later, after a FILE without a line break")
        << QStringList{"--port", "%1", "trace.zol"} << true << QByteArray("loaded");
}

void tst_E2EPort::portOptionWinsOverTheVariable()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, comesLater);
    QFETCH(QByteArray, loaded);
    ZolSession session;
    QVERIFY(session.openDevice()); // ZOL_COM1's device
    PtyPair named(PtyPair::Start::Raw);
    QVERIFY(named.isOpen());
    const QString link = session.filePath("ttyNAMED");
    if (!comesLater)
        QVERIFY(QFile::link(QString::fromLocal8Bit(named.slavePath()), link));
    if (!loaded.isEmpty())
        QVERIFY(TestFiles::write(session.filePath("trace.zol"), loaded));
    arguments.replaceInStrings("%1", link);
    QVERIFY(session.launch(arguments));

    QString expected = QString::fromLatin1(loaded).replace("\r\n", "\n");
    if (comesLater) {
        QVERIFY(paneShows(session, "COM1 " + link +
                                       " not connected (No such file or directory; plug it in, "
                                       "or name another device with --port or ZOL_COM1)"));
        QVERIFY(QFile::link(QString::fromLocal8Bit(named.slavePath()), link));
        // zol's line stands on a line of its own, after the loaded file's last line too.
        if (!expected.isEmpty() && !expected.endsWith('\n'))
            expected += '\n';
        expected += "COM1 " + link + " connected\n";
        QCOMPARE(session.waitForLogText(expected), expected);
    }
    QVERIFY(paneShows(session, "Ready"));
    // What the variable's device says never shows; the named one is read and sent to.
    QVERIFY(session.writeDevice("from ZOL_COM1\r\n"));
    QVERIFY(named.writeToMaster("from --port\r\n"));
    expected += "from --port\n";
    QCOMPARE(session.waitForLogText(expected), expected);
    QVERIFY(pressSend(session));
    const QByteArray line = QByteArray(COMMAND) + '\r';
    QCOMPARE(named.readFromMaster(int(line.size())), line);
    expected += QStringLiteral("TX: ") + COMMAND + "\n";
    QCOMPARE(session.waitForLogText(expected), expected);
    QCOMPARE(session.readDevice("\r", 300), QByteArray());
    ZolSession::pause(300);
    QCOMPARE(session.logText(), expected);
}

// The device belongs to another user and to the group dialout, which may read and write it; zol
// runs without the capabilities that let root pass the permission checks and without any
// supplementary group, as a normal user outside that group. (A process of another user could
// not be read here: the accessibility bus takes its own user's programs only.) The failure names
// the group found on the device; once the device is opened to everyone, zol takes it by itself.
void tst_E2EPort::userWithoutTheRightIsToldTheGroup()
{
    ZolSession session;
    QVERIFY(session.openDevice());
    const QByteArray node = QFile::encodeName(QFile::symLinkTarget(session.deviceLink()));
    const ::group* dialout = ::getgrnam("dialout");
    QVERIFY(dialout);
    QCOMPARE(::chown(node.constData(), 65534, dialout->gr_gid), 0);
    QCOMPARE(::chmod(node.constData(), 0660), 0);
    session.setLauncher({"setpriv", "--clear-groups", "--bounding-set",
                         "-dac_override,-dac_read_search,-fowner", "--"});
    QVERIFY(session.launch());

    const QString reason = "Permission denied; join the device's group dialout: sudo adduser "
                           "$USER dialout, then log in again";
    QVERIFY(paneShows(session, "COM1 " + session.deviceLink() + " not connected (" + reason + ")"));
    QVERIFY(pressSend(session));
    QString expected =
        "TX failed (COM1 " + session.deviceLink() + ": " + reason + "): " + COMMAND + "\n";
    QCOMPARE(session.waitForLogText(expected), expected);

    QCOMPARE(::chmod(node.constData(), 0666), 0);
    expected += "COM1 " + session.deviceLink() + " connected\n";
    QCOMPARE(session.waitForLogText(expected), expected);
    QVERIFY(paneShows(session, "Ready"));
}

QTEST_MAIN(tst_E2EPort)
#include "tst_x11_e2e_port.moc"
