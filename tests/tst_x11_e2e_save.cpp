// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/TestFiles.h"
#include "support/ZolSession.h"

#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Saving the log of the real program: Ctrl+S on an untitled log goes through the Save As
// dialog, the file holds exactly the log's bytes, and starting zol with it shows them again.
// A FIFO or a device node chosen in the dialog is refused and left as it was; root saving
// another user's file leaves it that user's, and every name of it shows the new log.
class tst_E2ESave : public QObject
{
    Q_OBJECT

private slots:
    void ctrlSOnUntitledProposesUntitledZol();
    void saveAsLeavesNoSettingsBehind();
    void savedFileOpensAgainAndSavesInPlace();
    void pastedTextIsSavedAsBytes_data();
    void pastedTextIsSavedAsBytes();
    void saveAsOntoNodeIsRefused_data();
    void saveAsOntoNodeIsRefused();
    void rootSavesAnotherUsersFile_data();
    void rootSavesAnotherUsersFile();
    void saveBeyondTheFileSizeLimitIsReported_data();
    void saveBeyondTheFileSizeLimitIsReported();

private:
    static QStringList filesUnder(const QString& folder);
    static QByteArray sendVersionAndReply(ZolSession& session);
};

// What the device says in these tests: line ends of every kind, and bytes above 0x7F.
static const QByteArray REPLY = "AT-ZV Version zol \xB5-module 1.0\n\r\nAT-ZV Device "
                                "0A1B2C3D4E01 Sim Headset\r\r\rtail";

// Paths of the files at any depth below folder, dot files included, since a settings file may be
// hidden. A folder that does not exist gives an empty list, just as an empty one does.
QStringList tst_E2ESave::filesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// Puts one command and the module's REPLY into the log, and returns the bytes that a save should
// then write. It does not look at the log itself: the result is built from the known command and
// REPLY. An empty result means that a step failed, so callers check for that before they compare
// anything with it.
QByteArray tst_E2ESave::sendVersionAndReply(ZolSession& session)
{
    // Row 6 of the panel (the list has the focus at start-up), then Send with Space.
    QStringList keys{"Home"};
    // Home selects row 1 and five Downs lead to row 6; the two Tabs then move the focus from the
    // list to Send.
    keys << QStringList(5, "Down") << "Tab"
         << "Tab"
         << "space";
    // The order matters: the command is read from the device before REPLY is written, so the reply
    // cannot come ahead of the TX line that the returned bytes begin with. Waiting for the device
    // to drain keeps callers from going on while zol still has input to read.
    if (!session.keys(session.panelWindow(), keys) ||
        session.readDevice("AT+ZV Version\r") != "AT+ZV Version\r" || !session.writeDevice(REPLY) ||
        !session.waitUntilDeviceDrained()) {
        return QByteArray();
    }
    return "TX: AT+ZV Version\r\n" + ZolSession::translateReceived(REPLY);
}

void tst_E2ESave::ctrlSOnUntitledProposesUntitledZol()
{
    ZolSession session;
    QVERIFY(session.launch());
    const QByteArray expected = sendVersionAndReply(session);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(ZolSession::savedForm(session.waitForLogText("tail")), expected);

    const qulonglong dialog = session.openSaveAs(session.mainWindow());
    QVERIFY2(dialog != 0, "Ctrl+S opened no Save As dialog");
    const QJsonObject name = session.waitForNode([](const QJsonObject& node) {
        return node.value("role").toString() == "text" &&
               node.value("text").toString() == "Untitled.zol";
    });
    QVERIFY2(!name.isEmpty(), "the dialog does not propose Untitled.zol");
    QVERIFY(!session.waitForAccessible("", "Zol Files (*.zol)").isEmpty());

    // Accept the proposal as it stands: the file goes into zol's current folder.
    QVERIFY(session.keys(dialog, {"Return"}));
    const QString path = session.filePath("Untitled.zol");
    QVERIFY(session.waitForWindowName(session.mainWindow(), "Untitled.zol - zol"));
    QCOMPARE(TestFiles::read(path), expected);
}

void tst_E2ESave::saveAsLeavesNoSettingsBehind()
{
    ZolSession session;
    QVERIFY(session.launch());
    const qulonglong dialog = session.openSaveAs(session.mainWindow());
    QVERIFY(dialog != 0);
    QVERIFY(session.acceptSaveAs(dialog, session.mainWindow(), session.filePath("a.zol")));
    QVERIFY(session.keys(session.mainWindow(), {"alt+F4"}));
    // The folder is looked at only after zol has ended, because a history written on the way out
    // would be missed by an earlier look.
    QCOMPARE(session.waitForExit(), 0);
    // zol keeps no settings, though Qt's file dialog would write its history to QtProject.conf
    // in the user's configuration folder when it goes.
    QCOMPARE(filesUnder(session.filePath("xdg_config_home")), QStringList());
}

void tst_E2ESave::savedFileOpensAgainAndSavesInPlace()
{
    ZolSession second;
    const QString path = second.filePath("log with spaces.zol");
    QByteArray saved;
    {
        ZolSession first;
        QVERIFY(first.launch());
        saved = sendVersionAndReply(first);
        QVERIFY(!saved.isEmpty());
        const qulonglong dialog = first.openSaveAs(first.mainWindow());
        QVERIFY(dialog != 0);
        QVERIFY(first.acceptSaveAs(dialog, first.mainWindow(), path));
        QCOMPARE(TestFiles::read(path), saved);
    }
    QVERIFY(second.launch({path}));
    QCOMPARE(ZolSession::savedForm(second.logText()), saved);
    // The module's output follows the loaded text; Save then writes in place, without a dialog.
    QVERIFY(second.writeDevice("more\r\n"));
    QVERIFY(second.waitForLogText("more").contains("more"));
    QVERIFY(second.keys(second.mainWindow(), {"ctrl+s"}));
    QVERIFY(second.waitForWindowName(second.mainWindow(), "log with spaces.zol - zol"));
    QTRY_COMPARE_WITH_TIMEOUT(TestFiles::read(path), saved + "more\r\n", 5000);
    QVERIFY(!second.hasWindow(ZolSession::patternFor("Save As")));
}

void tst_E2ESave::pastedTextIsSavedAsBytes_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QByteArray>("saved");

    // The first three rows paste the same two words with LF, CRLF and a lone CR between them, and
    // all must give the bytes one, CR LF, two. CRLF must not count as two breaks.
    QTest::newRow("LF becomes a line break") << "one\ntwo" << QByteArray("one\r\ntwo");
    QTest::newRow("CRLF stays one line break") << "one\r\ntwo" << QByteArray("one\r\ntwo");
    QTest::newRow("lone CR becomes a line break") << "one\rtwo" << QByteArray("one\r\ntwo");
    // The expected literal is split after \xDF because a hex escape takes in every hex digit that
    // follows, and the "e" of the word is one.
    QTest::newRow("Latin-1 letters are kept as bytes") << QStringLiteral("Gr\u00FC\u00DFe \u00B5")
                                                       << QByteArray("Gr\xFC\xDF"
                                                                     "e \xB5");
    // One ? per character, not per UTF-16 unit: the last character takes two units in a QString,
    // yet the file holds a single ? for it.
    QTest::newRow("characters outside Latin-1 become ?")
        << QStringLiteral("5 \u20AC, \u4E2D, \U0001F600.") << QByteArray("5 ?, ?, ?.");
}

void tst_E2ESave::pastedTextIsSavedAsBytes()
{
    QFETCH(QString, pasted);
    QFETCH(QByteArray, saved);

    ZolSession session;
    QVERIFY(session.launch());
    QGuiApplication::clipboard()->setText(pasted);
    QVERIFY(session.keys(session.mainWindow(), {"ctrl+End", "ctrl+v"}));
    // The text reaches the log once this process has served the clipboard to zol.
    QTRY_VERIFY_WITH_TIMEOUT(!session.logText().isEmpty(), 5000);

    const qulonglong dialog = session.openSaveAs(session.mainWindow());
    QVERIFY(dialog != 0);
    const QString path = session.filePath("pasted.zol");
    QVERIFY(session.acceptSaveAs(dialog, session.mainWindow(), path));
    QCOMPARE(TestFiles::read(path), saved);
}

void tst_E2ESave::saveAsOntoNodeIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("device node made with mknod") << "device";
}

void tst_E2ESave::saveAsOntoNodeIsRefused()
{
    QFETCH(QString, kind);
    ZolSession session;
    const QString path = session.filePath("node.zol");
    const QByteArray native = QFile::encodeName(path);
    const int made = kind == "fifo" ? ::mkfifo(native.constData(), 0666)
                                    : ::mknod(native.constData(), S_IFCHR | 0666, ::makedev(1, 3));
    if (made != 0)
        QSKIP("cannot make the node (mknod needs root)");
    struct stat before
    {
    };
    QCOMPARE(::stat(native.constData(), &before), 0);
    QVERIFY(session.launch());
    QVERIFY(!sendVersionAndReply(session).isEmpty());

    QVERIFY(session.saveAsOverExisting(session.mainWindow(), path));

    const qulonglong box = session.waitForWindow(ZolSession::patternFor("zol"));
    QVERIFY2(box != 0, "no message box");
    const QJsonObject text = session.waitForNode([](const QJsonObject& node) {
        return node.value("role").toString() == "label" &&
               node.value("name").toString().endsWith("file.");
    });
    QCOMPARE(text.value("name").toString(), path + " is not a regular file.");
    QVERIFY(session.keys(box, {"Return"}));
    QVERIFY(session.waitUntilNoNode([](const QJsonObject& node) {
        return node.value("name").toString().endsWith("is not a regular file.");
    }));
    // The caption is still the port's: no save took place.
    QCOMPARE(session.windowName(session.mainWindow()), QString(ZolSession::PORT_CAPTION));
    struct stat after
    {
    };
    QCOMPARE(::stat(native.constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_rdev, before.st_rdev);
    QVERIFY(session.isRunning());
}

void tst_E2ESave::rootSavesAnotherUsersFile_data()
{
    QTest::addColumn<bool>("secondName");
    QTest::newRow("one name") << false;
    QTest::newRow("a second hard link") << true;
}

void tst_E2ESave::rootSavesAnotherUsersFile()
{
    QFETCH(bool, secondName);
    if (::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    constexpr uid_t OWNER = 65534;
    ZolSession session;
    const QString path = session.filePath("theirs.zol");
    const QByteArray native = QFile::encodeName(path);
    const QByteArray old = "AT-ZV Version 1.0\r\n";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    file.close();
    QCOMPARE(::chown(native.constData(), OWNER, OWNER), 0);
    QCOMPARE(::chmod(native.constData(), 0640), 0);
    const QString other = session.filePath("other name.zol");
    if (secondName)
        QCOMPARE(::link(native.constData(), QFile::encodeName(other).constData()), 0);
    struct stat before
    {
    };
    QCOMPARE(::stat(native.constData(), &before), 0);

    QVERIFY(session.launch({path}));
    QVERIFY(session.writeDevice("more\r\n"));
    QVERIFY(session.waitForLogText("more").contains("more"));
    QVERIFY(session.keys(session.mainWindow(), {"ctrl+s"}));
    QVERIFY(session.waitForWindowName(session.mainWindow(), "theirs.zol - zol"));
    QTRY_COMPARE_WITH_TIMEOUT(TestFiles::read(path), old + "more\r\n", 5000);

    struct stat after
    {
    };
    QCOMPARE(::stat(native.constData(), &after), 0);
    QCOMPARE(after.st_uid, OWNER);
    QCOMPARE(after.st_gid, gid_t(OWNER));
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_nlink, before.st_nlink);
    if (secondName) {
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(TestFiles::read(other), old + "more\r\n");
    }
    // The owner reads the new log (through a folder it may pass).
    QCOMPARE(::chmod(QFile::encodeName(session.folder()).constData(), 0711), 0);
    QByteArray asOwner;
    QVERIFY(ZolSession::run(
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "cat", path}, &asOwner));
    QCOMPARE(asOwner, old + "more\r\n");
}

void tst_E2ESave::saveBeyondTheFileSizeLimitIsReported_data()
{
    QTest::addColumn<bool>("secondName"); // written in place
    QTest::newRow("one name") << false;
    QTest::newRow("a second hard link") << true;
}

// Under ulimit -f 8 (4,096 bytes) the kernel would end zol with SIGXFSZ at the first byte past
// the limit, half way through the file; zol reports the save as failed and keeps the old log.
void tst_E2ESave::saveBeyondTheFileSizeLimitIsReported()
{
    QFETCH(bool, secondName);
    ZolSession session;
    const QString path = session.filePath("log.zol");
    QByteArray old;
    for (int i = 0; old.size() < 12800; ++i)
        old += "AT-ZV Device " + QByteArray::number(i).rightJustified(6, '0') + "\r\n";
    old.truncate(12798);
    old += "\r\n";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    file.close();
    const QString other = session.filePath("other name.zol");
    if (secondName) {
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()),
                 0);
    }
    session.setLauncher({"prlimit", "--fsize=4096", "--"});
    QVERIFY(session.launch({path}));

    // 11 KB pasted over the whole log.
    const QString pasted(11 * 1024, QLatin1Char('n'));
    QGuiApplication::clipboard()->setText(pasted);
    QVERIFY(session.keys(session.mainWindow(), {"ctrl+a", "ctrl+v"}));
    QTRY_COMPARE_WITH_TIMEOUT(session.logText(), pasted, 10000);
    QVERIFY(session.keys(session.mainWindow(), {"ctrl+s"}));

    const qulonglong box = session.waitForWindow(ZolSession::patternFor("zol"));
    QVERIFY2(box != 0, "no message box");
    const QString message = "File too large while accessing " + path + ".";
    QVERIFY(!session.waitForAccessible("label", message).isEmpty());
    QVERIFY(session.keys(box, {"Return"}));
    QCOMPARE(TestFiles::read(path), old);
    if (secondName)
        QCOMPARE(TestFiles::read(other), old);
    QCOMPARE(
        QDir(session.folder()).entryList({"log.zol*", ".log.zol*"}, QDir::Files | QDir::Hidden),
        QStringList{"log.zol"});
    QVERIFY(session.isRunning());
    QCOMPARE(session.logText(), pasted); // the unsaved log is still there
}

// The paste test needs the clipboard, and so the GUI application that this macro creates when the
// test is built with Qt Gui.
QTEST_MAIN(tst_E2ESave)
#include "tst_x11_e2e_save.moc"
