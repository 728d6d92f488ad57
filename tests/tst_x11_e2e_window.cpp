// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ZolSession.h"

#include <QClipboard>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QTest>

#include <csignal>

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
    void secondSignalWhileClosingEndsAtOnce();

private:
    // Turns every lock indicator off that is on, so that a failed row leaves none behind.
    static bool locksOff();
    static bool paneShows(const ZolSession& session, const QString& text, bool shown);
    // Whether a second program can take the device's lock (flock(1), non-blocking).
    static bool secondProgramLocks(const QString& device);
    // Every file and folder under folder, relative, except what lies under skipped.
    static QStringList entriesUnder(const QString& folder, const QString& skipped);
    // Waits until the process is stopped (by the library preloaded to stop it at its exit).
    static bool waitUntilStopped(qint64 pid);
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

bool tst_E2EWindow::paneShows(const ZolSession& session, const QString& text, bool shown)
{
    const auto isPane = [&](const QJsonObject& node) {
        return node.value("role").toString() == "label" && node.value("name").toString() == text;
    };
    return shown ? !session.waitForNode(isPane).isEmpty() : session.waitUntilNoNode(isPane);
}

bool tst_E2EWindow::secondProgramLocks(const QString& device)
{
    return ZolSession::run({"flock", "--nonblock", "--conflict-exit-code", "75", device, "true"});
}

void tst_E2EWindow::lockPaneFollowsIndicator_data()
{
    QTest::addColumn<QStringList>("on");
    QTest::addColumn<QStringList>("off");
    QTest::addColumn<QString>("pane");

    // Typed lock keys toggle; xset sets the Scroll Lock indicator, which has no key here.
    const QStringList caps{"xdotool", "key", "Caps_Lock"};
    const QStringList num{"xdotool", "key", "Num_Lock"};
    QTest::newRow("Caps Lock key") << caps << caps << "CAP";
    QTest::newRow("Num Lock key") << num << num << "NUM";
    QTest::newRow("Scroll Lock indicator")
        << QStringList{"xset", "led", "named", "Scroll Lock"}
        << QStringList{"xset", "-led", "named", "Scroll Lock"} << "SCRL";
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
    for (const QString& other : QStringList{"CAP", "NUM", "SCRL"}) {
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
    QString preload = QStringLiteral(ZOL_STOP_AT_EXIT_LIBRARY);
    if (!QStringLiteral(ZOL_PRELOAD_FIRST).isEmpty())
        preload.prepend(QStringLiteral(ZOL_PRELOAD_FIRST) + QLatin1Char(' '));
    session.setLauncher({"env", "ZOL_STOP_AT_EXIT=1", "LD_PRELOAD=" + preload});
    QVERIFY(session.launch());
    // Unsaved text in the log: closing must not ask about it.
    QVERIFY(session.writeDevice("AT-ZV DiscoveryPending\r\n"));
    QVERIFY(session.waitForLogText("Pending").contains("Pending"));
    QVERIFY2(!secondProgramLocks(session.deviceLink()), "zol does not hold the port");

    // zol stops itself as it exits, with what it did not close still open: the port must be
    // free by then, released by the close and not by the end of the process.
    QVERIFY(session.keys(session.mainWindow(), keys));
    QVERIFY2(waitUntilStopped(session.pid()), "zol did not come to its exit");
    const bool released = secondProgramLocks(session.deviceLink());
    ::kill(pid_t(session.pid()), SIGCONT);
    QCOMPARE(session.waitForExit(), 0);
    QVERIFY2(released, "the port stayed locked until zol's process ended");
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
}

void tst_E2EWindow::terminationSignalClosesAsExit()
{
    QFETCH(int, signalNumber);

    ZolSession session;
    // zol's temporary folders go here: a program that ends without closing leaves them behind.
    const QString tmp = session.filePath("tmp");
    QVERIFY(QDir().mkpath(tmp));
    session.setLauncher({"env", "TMPDIR=" + tmp});
    QVERIFY(session.launch());
    QVERIFY(session.writeDevice("AT-ZV DiscoveryPending\r\n"));
    QVERIFY(session.waitForLogText("Pending").contains("Pending"));
    QVERIFY2(!secondProgramLocks(session.deviceLink()), "zol does not hold the port");
    QVERIFY2(!QDir(tmp).isEmpty(), "zol keeps no temporary folder: nothing to see it leave");
    const QStringList before = entriesUnder(session.folder(), tmp);

    QCOMPARE(::kill(pid_t(session.pid()), signalNumber), 0);
    QCOMPARE(session.waitForExit(), 0);
    QVERIFY2(secondProgramLocks(session.deviceLink()), "the port stayed locked");
    QCOMPARE(entriesUnder(session.folder(), tmp), before);
    QVERIFY2(QDir(tmp).isEmpty(), "a temporary folder was left behind");
    QCOMPARE(session.readDevice("nothing is sent", 200), QByteArray());
}

void tst_E2EWindow::secondSignalWhileClosingEndsAtOnce()
{
    ZolSession session;
    // Ended at once, zol leaves its temporary folder behind: in the session's folder, not in
    // the suite's TMPDIR.
    const QString tmp = session.filePath("tmp");
    QVERIFY(QDir().mkpath(tmp));
    session.setLauncher({"env", "TMPDIR=" + tmp});
    QVERIFY(session.launch());
    // Both signals wait while zol is stopped, and come one right after the other when it goes
    // on: the second arrives before the event loop has run the close for the first.
    const pid_t pid = pid_t(session.pid());
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    QCOMPARE(::kill(pid, SIGINT), 0);
    QCOMPARE(::kill(pid, SIGTERM), 0);
    QCOMPARE(::kill(pid, SIGCONT), 0);
    QCOMPARE(session.waitForExit(), -1); // ended by the signal, not by the close
    QVERIFY(!session.isRunning());
}

QTEST_MAIN(tst_E2EWindow)
#include "tst_x11_e2e_window.moc"
