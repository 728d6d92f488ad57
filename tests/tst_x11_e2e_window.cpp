// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ZolSession.h"

#include <QClipboard>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// The main window of the real program under a real X server: the key-state panes follow the
// server's lock indicators, a copy reaches the X clipboard, and closing asks nothing and lets
// the port go before the process ends.
class tst_E2EWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void lockPaneFollowsIndicator_data();
    void lockPaneFollowsIndicator();
    void copyPutsLogBytesOnClipboard();
    void closingAsksNothingAndReleasesPort_data();
    void closingAsksNothingAndReleasesPort();
    void terminationSignalClosesAsExit_data();
    void terminationSignalClosesAsExit();
    void signalsWhileClosingAreHeld_data();
    void signalsWhileClosingAreHeld();
    void foldersOfTheRunGoAtExit_data();
    void foldersOfTheRunGoAtExit();
    void startUpErrorLeavesNothing_data();
    void startUpErrorLeavesNothing();
    void lostDisplayReleasesPortAndFolder();

private:
    // Turns every lock indicator off that is on, so that a failed row leaves none behind.
    static bool locksOff();
    // Whether the key-state pane of that name says its lock is on (or off) on the bus.
    static bool paneShows(const ZolSession& session, const QString& name, bool shown);
    // Whether a second program can take the device's lock (flock(1), non-blocking).
    // A folder in the session's for zol's temporary folders (its TMPDIR): a program that ends
    // without closing leaves them behind. Empty when it cannot be made.
    static QString temporaryFolder(const ZolSession& session);
    // Every file and folder under folder, relative, except what lies under skipped.
    static QStringList entriesUnder(const QString& folder, const QString& skipped);
    // Waits until the process is stopped (by the library preloaded to stop it at its exit).
    static bool waitUntilStopped(qint64 pid);
    // The LD_PRELOAD value that makes zol stop at its exit (with ZOL_STOP_AT_EXIT set).
    static QString stopAtExitPreload();
    // 1 while the device is in exclusive mode (TIOCEXCL), 0 when not, -1 when it cannot be
    // asked; asked on a descriptor of our own.
    static int exclusiveMode(const QString& device);
    // Whether a user other than root can open the device for reading and writing.
    static bool normalUserOpens(const QString& device);
};

void tst_E2EWindow::init()
{
    QVERIFY(locksOff());
}

bool tst_E2EWindow::locksOff()
{
    // "xset q" reports "00: Caps Lock:   on    01: Num Lock:    off    02: Scroll Lock: off".
    const QList<QPair<QString, QStringList>> locks{
        {"Caps Lock:", {"xdotool", "key", "Caps_Lock"}},
        {"Num Lock:", {"xdotool", "key", "Num_Lock"}},
        {"Scroll Lock:", {"xset", "-led", "named", "Scroll Lock"}}};
    QByteArray state;
    if (!ZolSession::run({"xset", "q"}, &state))
        return false;
    const QString text = QString::fromLatin1(state);
    for (const auto& [label, off] : locks) {
        const qsizetype at = text.indexOf(label);
        if (at < 0)
            return false;
        if (text.mid(at + label.size()).trimmed().startsWith("on") && !ZolSession::run(off))
            return false;
    }
    return true;
}

bool tst_E2EWindow::paneShows(const ZolSession& session, const QString& name, bool shown)
{
    // The pane shows its text only while the lock is on; the bus names it by its key always.
    return !session
                .waitForNode([&](const QJsonObject& node) {
                    return node.value("role").toString() == "label" &&
                           node.value("name").toString() == name &&
                           node.value("description").toString() ==
                               (shown ? QStringLiteral("on") : QStringLiteral("off"));
                })
                .isEmpty();
}

void tst_E2EWindow::lockPaneFollowsIndicator_data()
{
    QTest::addColumn<QStringList>("on");
    QTest::addColumn<QStringList>("off");
    QTest::addColumn<QString>("pane");

    // Typed lock keys toggle; xset sets the Scroll Lock indicator, which has no key here.
    const QStringList caps{"xdotool", "key", "Caps_Lock"};
    const QStringList num{"xdotool", "key", "Num_Lock"};
    QTest::newRow("Caps Lock key") << caps << caps << "Caps Lock";
    QTest::newRow("Num Lock key") << num << num << "Num Lock";
    QTest::newRow("Scroll Lock indicator")
        << QStringList{"xset", "led", "named", "Scroll Lock"}
        << QStringList{"xset", "-led", "named", "Scroll Lock"} << "Scroll Lock";
}

void tst_E2EWindow::lockPaneFollowsIndicator()
{
    QFETCH(QStringList, on);
    QFETCH(QStringList, off);
    QFETCH(QString, pane);

    ZolSession session;
    QVERIFY(session.launch());
    QVERIFY(paneShows(session, pane, false));
    QVERIFY(ZolSession::run(on));
    QVERIFY2(paneShows(session, pane, true), qPrintable(pane + " did not show"));
    for (const QString& other : QStringList{"Caps Lock", "Num Lock", "Scroll Lock"}) {
        if (other != pane)
            QVERIFY2(paneShows(session, other, false), qPrintable(other + " shows as well"));
    }
    QVERIFY(ZolSession::run(off));
    QVERIFY2(paneShows(session, pane, false), qPrintable(pane + " stayed"));
}

void tst_E2EWindow::copyPutsLogBytesOnClipboard()
{
    ZolSession session;
    QVERIFY(session.launch());
    QVERIFY(session.writeDevice("AT-ZV Device 0A1B2C3D4E01 Sim Headset\n\r\nsecond\xE9 line\r"));
    QVERIFY(session.waitForLogText("second\u00E9 line\n").endsWith("second\u00E9 line\n"));

    // Select the whole log with the keyboard, then the Copy accelerator.
    QVERIFY(session.keys(session.mainWindow(), {"ctrl+Home", "ctrl+shift+End", "ctrl+c"}));
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString expected =
        QStringLiteral("AT-ZV Device 0A1B2C3D4E01 Sim Headset\r\nsecond\u00E9 line\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(clipboard->text(), expected, 5000);
}

void tst_E2EWindow::closingAsksNothingAndReleasesPort_data()
{
    QTest::addColumn<QStringList>("keys");

    // Alt+F4 is the window manager's close, as the close box is.
    QTest::newRow("Alt+F4") << QStringList{"alt+F4"};
    QTest::newRow("File, Exit") << QStringList{"alt+f", "x"};
}

void tst_E2EWindow::closingAsksNothingAndReleasesPort()
{
    QFETCH(QStringList, keys);

    ZolSession session;
    session.setLauncher({"env", "ZOL_STOP_AT_EXIT=1", "LD_PRELOAD=" + stopAtExitPreload()});
    QVERIFY(session.launch());
    // Unsaved text in the log: closing must not ask about it.
    QVERIFY(session.writeDevice("AT-ZV DiscoveryPending\r\n"));
    QVERIFY(session.waitForLogText("Pending").contains("Pending"));
    QVERIFY2(!ZolSession::secondProgramLocks(session.deviceLink()), "zol does not hold the port");

    // zol stops itself as it exits, with what it did not close still open: the port must be
    // free by then, released by the close and not by the end of the process.
    QVERIFY(session.keys(session.mainWindow(), keys));
    QVERIFY2(waitUntilStopped(session.pid()), "zol did not come to its exit");
    const bool released = ZolSession::secondProgramLocks(session.deviceLink());
    const int exclusive = exclusiveMode(session.deviceLink());
    ::kill(pid_t(session.pid()), SIGCONT);
    QCOMPARE(session.waitForExit(), 0);
    QVERIFY2(released, "the port stayed locked until zol's process ended");
    QCOMPARE(exclusive, 0);
}

QString tst_E2EWindow::stopAtExitPreload()
{
    QString preload = QStringLiteral(ZOL_STOP_AT_EXIT_LIBRARY);
    if (!QStringLiteral(ZOL_PRELOAD_FIRST).isEmpty())
        preload.prepend(QStringLiteral(ZOL_PRELOAD_FIRST) + QLatin1Char(' '));
    return preload;
}

int tst_E2EWindow::exclusiveMode(const QString& device)
{
    // Root opens a device in exclusive mode all the same.
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    int exclusive = 0;
    const bool asked = fd >= 0 && ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    if (fd >= 0)
        ::close(fd);
    return asked ? int(exclusive != 0) : -1;
}

bool tst_E2EWindow::normalUserOpens(const QString& device)
{
    return ZolSession::run({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
                            "sh", "-c", "exec 3<>\"$1\"", "sh", device});
}

bool tst_E2EWindow::waitUntilStopped(qint64 pid)
{
    bool gone = false;
    const bool stopped = QTest::qWaitFor(
        [&] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly)) {
                gone = true;
                return true;
            }
            // The state follows the command name, which is in parentheses and may hold spaces.
            const QByteArray line = stat.readAll();
            const qsizetype end = line.lastIndexOf(')');
            return end > 0 && line.mid(end + 2, 1) == "T";
        },
        20000);
    return stopped && !gone;
}

QString tst_E2EWindow::temporaryFolder(const ZolSession& session)
{
    const QString tmp = session.filePath("tmp");
    return QDir().mkpath(tmp) ? tmp : QString();
}

QStringList tst_E2EWindow::entriesUnder(const QString& folder, const QString& skipped)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.startsWith(skipped))
            entries << QDir(folder).relativeFilePath(path);
    }
    entries.sort();
    return entries;
}

void tst_E2EWindow::terminationSignalClosesAsExit_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM, as a log-out or kill sends") << SIGTERM;
    QTest::newRow("SIGHUP, the terminal closed") << SIGHUP;
    QTest::newRow("SIGINT, Ctrl+C in the terminal") << SIGINT;
    QTest::newRow("SIGQUIT, Ctrl+\\ in the terminal") << SIGQUIT;
}

void tst_E2EWindow::terminationSignalClosesAsExit()
{
    QFETCH(int, signalNumber);

    ZolSession session;
    const QString tmp = temporaryFolder(session);
    QVERIFY(!tmp.isEmpty());
    session.setLauncher({"env", "TMPDIR=" + tmp});
    QVERIFY(session.launch());
    QVERIFY(session.writeDevice("AT-ZV DiscoveryPending\r\n"));
    QVERIFY(session.waitForLogText("Pending").contains("Pending"));
    QVERIFY2(!ZolSession::secondProgramLocks(session.deviceLink()), "zol does not hold the port");
    QVERIFY2(!QDir(tmp).isEmpty(), "zol keeps no temporary folder: nothing to see it leave");
    const QStringList before = entriesUnder(session.folder(), tmp);

    QCOMPARE(::kill(pid_t(session.pid()), signalNumber), 0);
    QCOMPARE(session.waitForExit(), 0);
    QVERIFY2(ZolSession::secondProgramLocks(session.deviceLink()), "the port stayed locked");
    QCOMPARE(exclusiveMode(session.deviceLink()), 0);
    QCOMPARE(entriesUnder(session.folder(), tmp), before);
    QVERIFY2(QDir(tmp).isEmpty(), "a temporary folder was left behind");
    QCOMPARE(session.readDevice("nothing is sent", 200), QByteArray());
}

void tst_E2EWindow::signalsWhileClosingAreHeld_data()
{
    QTest::addColumn<QList<int>>("signalNumbers");
    QTest::addColumn<int>("gapMs"); // -1: sent while zol is stopped, to come together
    QTest::addColumn<bool>("saveAsOpen");
    // Sent while zol is stopped, the signals come one right after the other when it goes on:
    // the second arrives before the event loop has run the close for the first.
    QTest::newRow("SIGHUP with SIGTERM, as at a log-out")
        << QList<int>{SIGTERM, SIGHUP} << -1 << false;
    QTest::newRow("SIGTERM with SIGINT") << QList<int>{SIGINT, SIGTERM} << -1 << false;
    QTest::newRow("SIGQUIT with SIGTERM") << QList<int>{SIGTERM, SIGQUIT} << -1 << false;
    QTest::newRow("SIGTERM twice, 5 ms apart") << QList<int>{SIGTERM, SIGTERM} << 5 << false;
    QTest::newRow("SIGTERM twice, 5 ms apart, Save As open")
        << QList<int>{SIGTERM, SIGTERM} << 5 << true;
    QTest::newRow("SIGHUP with SIGTERM, Save As open") << QList<int>{SIGTERM, SIGHUP} << -1 << true;
}

// The close that the first signal begins runs to its end; the port is free and the temporary
// folder gone.
void tst_E2EWindow::signalsWhileClosingAreHeld()
{
    QFETCH(QList<int>, signalNumbers);
    QFETCH(int, gapMs);
    QFETCH(bool, saveAsOpen);

    ZolSession session;
    const QString tmp = temporaryFolder(session);
    QVERIFY(!tmp.isEmpty());
    session.setLauncher({"env", "TMPDIR=" + tmp});
    QVERIFY(session.launch());
    QVERIFY2(!QDir(tmp).isEmpty(), "zol keeps no temporary folder: nothing to see it leave");
    if (saveAsOpen)
        QVERIFY(session.openSaveAs(session.mainWindow()) != 0);

    const pid_t pid = pid_t(session.pid());
    if (gapMs < 0)
        QCOMPARE(::kill(pid, SIGSTOP), 0);
    for (qsizetype i = 0; i < signalNumbers.size(); ++i) {
        if (i > 0 && gapMs > 0)
            ::usleep(useconds_t(gapMs) * 1000);
        QCOMPARE(::kill(pid, signalNumbers[i]), 0);
    }
    if (gapMs < 0)
        QCOMPARE(::kill(pid, SIGCONT), 0);

    QCOMPARE(session.waitForExit(), 0); // ended by the close, as Exit ends it
    QVERIFY2(ZolSession::secondProgramLocks(session.deviceLink()), "the port stayed locked");
    QCOMPARE(exclusiveMode(session.deviceLink()), 0);
    QVERIFY2(QDir(tmp).isEmpty(), "a temporary folder was left behind");
}

void tst_E2EWindow::foldersOfTheRunGoAtExit_data()
{
    QTest::addColumn<bool>("runtimeFolderNamed"); // XDG_RUNTIME_DIR, as a desktop session sets
    QTest::addColumn<bool>("temporaryFolderThere");
    QTest::newRow("the session's runtime folder") << true << true;
    // Qt would make its own in TMPDIR, and leave it.
    QTest::newRow("no runtime folder named") << false << true;
    // Qt's temporary path is then empty: its folders would go to the root.
    QTest::newRow("TMPDIR names no folder") << false << false;
}

void tst_E2EWindow::foldersOfTheRunGoAtExit()
{
    QFETCH(bool, runtimeFolderNamed);
    QFETCH(bool, temporaryFolderThere);

    ZolSession session;
    const QString tmp = temporaryFolder(session);
    QVERIFY(!tmp.isEmpty());
    const QString tmpdir = temporaryFolderThere ? tmp : session.filePath("no-such-folder");
    QStringList launcher{"env", "TMPDIR=" + tmpdir};
    if (!runtimeFolderNamed)
        launcher = QStringList{"env", "-u", "XDG_RUNTIME_DIR"} + launcher.mid(1);
    session.setLauncher(launcher);
    const auto rootEntries = [] {
        return QDir("/").entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                   QDir::NoDotAndDotDot);
    };
    // What Qt makes there as root when TMPDIR names no folder; removed if a failed run left it.
    const QString rootRuntime = QStringLiteral("/runtime-root");
    QVERIFY2(!QFileInfo::exists(rootRuntime), "left by an earlier run: remove it");
    const QStringList rootBefore = rootEntries();

    QVERIFY(session.launch());
    // The file dialog keeps its history in the folder of the run.
    QVERIFY(session.openSaveAs(session.mainWindow()) != 0);
    const bool rootRuntimeMade = QFileInfo::exists(rootRuntime);
    const QStringList rootWhileRunning = rootEntries();
    session.stop();
    const QStringList rootAfter = rootEntries();
    if (rootRuntimeMade || QFileInfo::exists(rootRuntime))
        QDir(rootRuntime).removeRecursively();

    QVERIFY2(!rootRuntimeMade, "a runtime folder at the root");
    QCOMPARE(rootWhileRunning, rootBefore);
    QCOMPARE(rootAfter, rootBefore);
    QVERIFY2(QDir(tmp).isEmpty(), qPrintable(QDir(tmp).entryList().join(' ') + " left behind"));
    QVERIFY(!QFileInfo::exists(tmpdir) || temporaryFolderThere);
}

void tst_E2EWindow::startUpErrorLeavesNothing_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("OK pressed") << 0;
    QTest::newRow("SIGTERM while the error is shown") << SIGTERM;
}

void tst_E2EWindow::startUpErrorLeavesNothing()
{
    QFETCH(int, signalNumber);
    ZolSession session;
    const QString tmp = temporaryFolder(session);
    QVERIFY(!tmp.isEmpty());
    session.setLauncher({"env", "TMPDIR=" + tmp});
    QVERIFY(session.openDevice());
    // A file that is not there: the start-up error waits for the user.
    QVERIFY(session.start({"missing.zol"}));
    QVERIFY(!session.waitForAccessible("", "missing.zol was not found.", 10000).isEmpty());
    QVERIFY2(!QDir(tmp).isEmpty(), "zol keeps no temporary folder: nothing to see it leave");

    if (signalNumber == 0) {
        const qulonglong box = session.waitForWindow(ZolSession::patternFor("zol"));
        QVERIFY(box != 0);
        QVERIFY(session.keys(box, {"Return"}));
    } else {
        QCOMPARE(::kill(pid_t(session.pid()), signalNumber), 0);
    }
    // The program ends as the error ends it, by its own exit and not by the signal.
    QCOMPARE(session.waitForExit(), 1);
    QVERIFY2(QDir(tmp).isEmpty(), "a temporary folder was left behind");
}

void tst_E2EWindow::lostDisplayReleasesPortAndFolder()
{
    // A display of zol's own, which the test then ends under it.
    QProcess display;
    display.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"});
    QVERIFY(display.waitForStarted(5000));
    const auto endDisplay = qScopeGuard([&display] {
        display.kill();
        display.waitForFinished();
    });
    QTRY_VERIFY_WITH_TIMEOUT(display.canReadLine(), 10000);
    const QString name = ":" + QString::fromLatin1(display.readLine().trimmed());

    ZolSession session;
    const QString tmp = temporaryFolder(session);
    QVERIFY(!tmp.isEmpty());
    QVERIFY(session.openDevice());
    // The node itself: the link lies in the session's folder, which is root's alone.
    const QString device = QFileInfo(session.deviceLink()).canonicalFilePath();
    // Open to others, as a serial port is to the users of its group.
    QVERIFY(::chmod(QFile::encodeName(device).constData(), 0666) == 0);
    QVERIFY(normalUserOpens(device));
    session.setLauncher({"env", "DISPLAY=" + name, "TMPDIR=" + tmp, "ZOL_STOP_AT_EXIT=1",
                         "LD_PRELOAD=" + stopAtExitPreload()});
    QVERIFY(session.start());
    QTRY_VERIFY_WITH_TIMEOUT(!ZolSession::secondProgramLocks(device), 10000);
    QCOMPARE(exclusiveMode(device), 1);
    QVERIFY2(!QDir(tmp).isEmpty(), "zol keeps no temporary folder: nothing to see it leave");

    display.terminate();
    QVERIFY(display.waitForFinished(10000));
    // Qt ends zol with exit(1); stopped at its exit, zol must have let go by itself.
    QVERIFY2(waitUntilStopped(session.pid()), "zol did not come to its exit");
    const bool lockFree = ZolSession::secondProgramLocks(device);
    const int exclusive = exclusiveMode(device);
    const bool folderLeft = !QDir(tmp).isEmpty();
    ::kill(pid_t(session.pid()), SIGCONT);
    QCOMPARE(session.waitForExit(), 1);
    QVERIFY2(lockFree, "the port stayed locked until zol's process ended");
    QCOMPARE(exclusive, 0);
    QVERIFY2(!folderLeft, "a temporary folder was left behind");
    QVERIFY2(normalUserOpens(device), "a normal user cannot open the port after zol");
}

QTEST_MAIN(tst_E2EWindow)
#include "tst_x11_e2e_window.moc"
