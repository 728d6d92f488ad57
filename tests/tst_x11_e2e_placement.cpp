// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/OwnerPlacementWatch.h"
#include "support/ZolSession.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include <sched.h>

namespace {
// An X server of the test's own, of a given size, with a window manager on it. The programs the
// test starts (zol, xdotool, xprop) use it while it lives; this process keeps its own display.
class OwnDisplay
{
public:
    ~OwnDisplay()
    {
        // The server first, with SIGTERM, so that it removes its lock and socket. The manager
        // ends when its display goes, and dbus-run-session with its bus once the manager has
        // ended: a signal would end dbus-run-session alone and leave the manager running.
        ZolSession::stopProcess(m_server, 5000);
        if (!m_manager.waitForFinished(5000))
            ZolSession::stopProcess(m_manager, 5000);
        if (!m_oldDisplay.isNull())
            qputenv("DISPLAY", m_oldDisplay);
    }

    // Starts the server, and the window manager once the server answers (a command line,
    // run under a D-Bus session of its own); true once the manager manages windows. Each wait
    // ends early when the program it waits for has ended; error() then says why.
    bool start(const QSize& size, const QStringList& manager, const QString& cpu = QString())
    {
        // -noreset: until the manager is in, each xprop of the wait is the server's last client,
        // and the reset after it would drop the manager's first connection.
        m_server.start(QStringLiteral("Xvfb"),
                       {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0",
                        QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height())});
        // Xvfb writes its display's number once it accepts connections.
        if (!waitWhileRunning(m_server, [&] { return m_server.canReadLine(); }))
            return failed(m_server, "Xvfb gave no display number");
        const QByteArray number = m_server.readLine().trimmed();
        m_oldDisplay = qgetenv("DISPLAY");
        qputenv("DISPLAY", ":" + number);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", m_runtime.path());
        m_manager.setProcessEnvironment(env);
        m_manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList command{"dbus-run-session", "--"};
        if (!cpu.isEmpty())
            command << QStringList{"taskset", "-c", cpu};
        command << manager;
        m_manager.start(command.first(), command.mid(1));
        const bool managing = waitWhileRunning(m_manager, [] {
            QByteArray out;
            ZolSession::run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &out);
            return out.contains("window id");
        });
        return managing || failed(m_manager, manager.first() + " did not manage windows on :" +
                                                 QString::fromLatin1(number));
    }

    // Why start() failed: what did not come, and the program's state (and what the server wrote
    // on stderr; the manager's messages are on the test's output).
    const QString& error() const { return m_error; }

    // What the window manager has written on its standard output so far, line by line.
    QList<QByteArray> managerLines()
    {
        m_managerOutput += m_manager.readAllStandardOutput();
        return m_managerOutput.split('\n');
    }

private:
    // Bounds only a program that hangs at its start: each wait ends as soon as its program ends.
    static constexpr int START_LIMIT_MS = 20000;

    static bool waitWhileRunning(QProcess& process, const std::function<bool()>& ready)
    {
        if (!process.waitForStarted(START_LIMIT_MS))
            return false;
        bool done = false;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                done = ready();
                return done || process.state() == QProcess::NotRunning;
            },
            START_LIMIT_MS));
        return done;
    }

    bool failed(QProcess& process, const QString& what)
    {
        QString state;
        if (process.state() == QProcess::Running)
            state = QStringLiteral("still running after %1 ms").arg(START_LIMIT_MS);
        else if (process.error() == QProcess::FailedToStart)
            state = QStringLiteral("did not start: ") + process.errorString();
        else if (process.exitStatus() == QProcess::CrashExit)
            state = QStringLiteral("ended by a signal");
        else
            state = QStringLiteral("ended with status %1").arg(process.exitCode());
        m_error = what + QStringLiteral(" (") + state + QLatin1Char(')');
        const QByteArray messages = process.readAllStandardError();
        if (!messages.isEmpty())
            m_error += QStringLiteral("; its messages:\n") + QString::fromLocal8Bit(messages);
        return false;
    }

    QByteArray m_managerOutput;
    QProcess m_server;
    QProcess m_manager;
    QTemporaryDir m_runtime;
    QByteArray m_oldDisplay;
    QString m_error;
};

// One event that support/late-wm reports: "<ms> map|move <window> <x> <y>".
struct ManagerEvent
{
    qint64 ms = -1;
    QByteArray kind;
    qulonglong window = 0;
    QPoint at;
};

// The first event of that kind for that window; ms -1 when there is none.
ManagerEvent findEvent(const QList<QByteArray>& lines, const QByteArray& kind, qulonglong window)
{
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 5 || fields.at(1) != kind || fields.at(2).toULongLong() != window)
            continue;
        return {fields.at(0).toLongLong(), kind, window,
                QPoint(fields.at(3).toInt(), fields.at(4).toInt())};
    }
    return {};
}

// The client area of an X window on the screen, and the frame the window manager put around it.
struct Placement
{
    QRect client;
    QMargins frame;
    QRect outline() const { return client + frame; }
};
} // namespace

// Where the AT-Commands panel opens, on screens and under window managers other than the
// usual test display's: beside the log as the template says, whatever the window manager's
// timing, and whole on a screen too small for that place.
class tst_E2EPlacement : public QObject
{
    Q_OBJECT

private slots:
    void panelStaysOnSmallScreens_data();
    void panelStaysOnSmallScreens();
    void panelWaitsForTheWindowManager_data();
    void panelWaitsForTheWindowManager();
    void panelBesideTheLogUnderMutterWhileBusy();
    void panelButtonsOnScreenAtLargeScale_data();
    void panelButtonsOnScreenAtLargeScale();

private:
    static Placement placementOf(qulonglong window);
    // Where the template puts the panel's client area: 437, 7 from the log's corner.
    static QPoint templatePlace(const ZolSession& session);
    static QString oneCpu();
};

Placement tst_E2EPlacement::placementOf(qulonglong window)
{
    Placement placement;
    QByteArray out;
    // xwininfo's "Absolute upper-left X:  676" is where the client area is on the screen (what
    // xdotool reports mixes the frame in under some window managers).
    if (!ZolSession::run({"xwininfo", "-id", QString::number(window)}, &out))
        return placement;
    QHash<QString, int> values;
    for (const QByteArray& line : out.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) {
            values.insert(QString::fromLatin1(line.left(colon).trimmed()),
                          line.mid(colon + 1).trimmed().toInt());
        }
    }
    placement.client =
        QRect(values.value("Absolute upper-left X"), values.value("Absolute upper-left Y"),
              values.value("Width"), values.value("Height"));
    // "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 20, 1": left, right, top, bottom.
    const QStringList extents = ZolSession::windowProperty(window, "_NET_FRAME_EXTENTS")
                                    .section(QLatin1Char('='), 1)
                                    .split(QLatin1Char(','));
    if (extents.size() == 4) {
        placement.frame = QMargins(extents.at(0).toInt(), extents.at(2).toInt(),
                                   extents.at(1).toInt(), extents.at(3).toInt());
    }
    return placement;
}

QPoint tst_E2EPlacement::templatePlace(const ZolSession& session)
{
    const QJsonObject log = ZolSession::logNodeIn(session.accessibleTree());
    return log.isEmpty() ? QPoint(-1, -1) : ZolSession::rectOf(log).topLeft() + QPoint(437, 7);
}

QString tst_E2EPlacement::oneCpu()
{
    // The first CPU this process may run on: window manager, zol and the load all share it.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set))
                return QString::number(cpu);
        }
    }
    return QStringLiteral("0");
}

void tst_E2EPlacement::panelStaysOnSmallScreens_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::newRow("640 x 480") << QSize(640, 480);
    QTest::newRow("1024 x 768") << QSize(1024, 768);
}

void tst_E2EPlacement::panelStaysOnSmallScreens()
{
    QFETCH(QSize, screen);
    OwnDisplay display;
    QVERIFY2(display.start(screen, {"openbox"}), qPrintable(display.error()));
    ZolSession session;
    QVERIFY(session.launch());
    QVERIFY(!session.commandField().isEmpty());

    const Placement panel = placementOf(session.panelWindow());
    QVERIFY(!panel.client.isEmpty());
    const QRect outline = panel.outline();
    const QRect whole(QPoint(0, 0), screen);
    QVERIFY2(whole.contains(outline),
             qPrintable(QStringLiteral("panel at %1,%2 %3x%4 on a %5x%6 screen")
                            .arg(outline.x())
                            .arg(outline.y())
                            .arg(outline.width())
                            .arg(outline.height())
                            .arg(screen.width())
                            .arg(screen.height())));
    // Moved only as far as needed: where the template's place fits, the panel is there; where
    // it does not, the panel touches the screen's edge.
    const QPoint wanted = templatePlace(session);
    const QRect wantedOutline = QRect(wanted, panel.client.size()) + panel.frame;
    QCOMPARE(outline.left(), wantedOutline.right() <= whole.right()
                                 ? wantedOutline.left()
                                 : whole.right() - outline.width() + 1);
    QCOMPARE(outline.top(), wantedOutline.bottom() <= whole.bottom()
                                ? wantedOutline.top()
                                : whole.bottom() - outline.height() + 1);

    // Send and Clear are within reach of the pointer and work.
    const QJsonObject send = session.waitForAccessible("push button", "Send this line");
    const QJsonObject clear = session.waitForAccessible("push button", "Clear Text-Window");
    QVERIFY(whole.contains(ZolSession::rectOf(send)) && whole.contains(ZolSession::rectOf(clear)));
    QVERIFY(ZolSession::click(ZolSession::centreOf(send)));
    QCOMPARE(session.readDevice("\r"), QByteArray("AT+ZV Discovery All\r"));
}

void tst_E2EPlacement::panelWaitsForTheWindowManager_data()
{
    // What support/late-wm does with zol's main window: take it on (WM_STATE) or not, and move
    // it how many milliseconds after mapping it.
    QTest::addColumn<bool>("takenOn");
    QTest::addColumn<qint64>("moveAfterMs");
    // Whether the panel opens beside the window where it moved to, or where it was mapped.
    QTest::addColumn<bool>("placedAfterTheMove");
    // How long after the main window was mapped the panel is mapped at the earliest.
    QTest::addColumn<qint64>("panelNotBeforeMs");
    const qint64 halfTheLongestWait = OwnerPlacementWatch::LONGEST_WAIT_MS / 2;
    QTest::newRow("moved at 100 ms: the panel follows it")
        << true << qint64(100) << true << qint64(0);
    // The manager moves it while zol still waits: a panel mapped before the move did not wait.
    QTest::newRow("never taken on: the panel shows after the longest wait")
        << false << halfTheLongestWait << true << qint64(0);
    // Long before the late move, and not before the window has stood still that long.
    QTest::newRow("standing still: the panel shows after the still time")
        << true << halfTheLongestWait << false << OwnerPlacementWatch::STILL_MS;
}

// Under a window manager of the test's own whose lateness the test sets, the panel opens
// beside the log wherever the manager puts the main window, and waits no longer than it must.
// The manager's times are taken before each event has an effect.
void tst_E2EPlacement::panelWaitsForTheWindowManager()
{
    QFETCH(bool, takenOn);
    QFETCH(qint64, moveAfterMs);
    QFETCH(bool, placedAfterTheMove);
    QFETCH(qint64, panelNotBeforeMs);
    QStringList manager{ZOL_LATE_WM, "--move-after", QString::number(moveAfterMs)};
    if (!takenOn)
        manager << "--no-take-on";
    OwnDisplay display;
    QVERIFY2(display.start(QSize(1280, 1024), manager), qPrintable(display.error()));
    ZolSession session;
    QVERIFY(session.launch());
    QVERIFY(!session.commandField().isEmpty());
    ManagerEvent moved;
    QVERIFY(QTest::qWaitFor(
        [&] {
            moved = findEvent(display.managerLines(), "move", session.mainWindow());
            return moved.ms >= 0;
        },
        10000));
    const QList<QByteArray> events = display.managerLines();
    const ManagerEvent mainMapped = findEvent(events, "map", session.mainWindow());
    const ManagerEvent panelMapped = findEvent(events, "map", session.panelWindow());
    QVERIFY2(mainMapped.ms >= 0 && panelMapped.ms >= 0, events.join('\n').constData());

    // Where the log's corner is in the main window, as zol sees both.
    const QList<QJsonObject> tree = session.accessibleTree();
    const QJsonObject log = ZolSession::logNodeIn(tree);
    QJsonObject frame;
    for (const QJsonObject& node : tree) {
        if (node.value("role").toString() == "frame" && ZolSession::isInside(log, node))
            frame = node;
    }
    QVERIFY(!log.isEmpty() && !frame.isEmpty());
    const QPoint logCorner =
        ZolSession::rectOf(log).topLeft() - ZolSession::rectOf(frame).topLeft();
    const QPoint ownerAt = placedAfterTheMove ? moved.at : mainMapped.at;
    const QPoint wanted = ownerAt + logCorner + QPoint(437, 7);
    const QString report = QStringLiteral("main window mapped at %1 ms, moved at %2 ms; panel "
                                          "mapped at %3 ms at %4,%5, expected %6,%7")
                               .arg(mainMapped.ms)
                               .arg(moved.ms)
                               .arg(panelMapped.ms)
                               .arg(panelMapped.at.x())
                               .arg(panelMapped.at.y())
                               .arg(wanted.x())
                               .arg(wanted.y());
    QVERIFY2(panelMapped.at == wanted, qPrintable(report));
    QVERIFY2(placedAfterTheMove == (panelMapped.ms >= moved.ms), qPrintable(report));
    QVERIFY2(panelMapped.ms - mainMapped.ms >= panelNotBeforeMs, qPrintable(report));
    QCOMPARE(placementOf(session.panelWindow()).client.topLeft(), wanted);
}

void tst_E2EPlacement::panelBesideTheLogUnderMutterWhileBusy()
{
    QVERIFY2(!QStandardPaths::findExecutable("mutter").isEmpty(),
             "mutter is not installed: run tools/install-deps test");
    const QString cpu = oneCpu();
    // A spinning loop on the CPU that mutter and zol share: mutter then places a new window
    // late, after zol's first ticks.
    QProcess load;
    load.start("taskset", {"-c", cpu, "sh", "-c", "while :; do :; done"});
    QVERIFY(load.waitForStarted());
    OwnDisplay display;
    QVERIFY2(
        display.start(QSize(1280, 1024), {"mutter", "--x11", "--replace", "--sm-disable"}, cpu),
        qPrintable(display.error()));

    // The first start after the window manager came up, and four more.
    for (int start = 1; start <= 5; ++start) {
        ZolSession session;
        session.setLauncher({"taskset", "-c", cpu});
        QVERIFY(session.launch());
        const QPoint shownAt = placementOf(session.panelWindow()).client.topLeft();
        QVERIFY(!session.commandField().isEmpty()); // settled: the bus shows the panel filled
        const QPoint wanted = templatePlace(session);
        const QPoint settledAt = placementOf(session.panelWindow()).client.topLeft();
        QVERIFY2((shownAt - wanted).manhattanLength() <= 2 && settledAt == shownAt,
                 qPrintable(QStringLiteral("start %1: panel at %2,%3 (then %4,%5), expected "
                                           "%6,%7")
                                .arg(start)
                                .arg(shownAt.x())
                                .arg(shownAt.y())
                                .arg(settledAt.x())
                                .arg(settledAt.y())
                                .arg(wanted.x())
                                .arg(wanted.y())));
    }
    load.kill();
    load.waitForFinished();
}

void tst_E2EPlacement::panelButtonsOnScreenAtLargeScale_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("scale");
    QTest::addColumn<bool>("fitsAsItIs");
    QTest::newRow("scale 3 on 1280 x 1024") << QSize(1280, 1024) << 3 << false;
    QTest::newRow("scale 2 on 800 x 600") << QSize(800, 600) << 2 << false;
    QTest::newRow("scale 2 on 1280 x 1024, room enough") << QSize(1280, 1024) << 2 << true;
}

void tst_E2EPlacement::panelButtonsOnScreenAtLargeScale()
{
    QFETCH(QSize, screen);
    QFETCH(int, scale);
    QFETCH(bool, fitsAsItIs);
    OwnDisplay display;
    QVERIFY2(display.start(screen, {"openbox"}), qPrintable(display.error()));
    ZolSession session;
    session.setLauncher({"env", "QT_SCALE_FACTOR=" + QString::number(scale)});
    QVERIFY(session.launch());
    QVERIFY(!session.commandField().isEmpty());

    const Placement panel = placementOf(session.panelWindow());
    QVERIFY(!panel.client.isEmpty());
    const QRect whole(QPoint(0, 0), screen);
    // Where there is room, the panel keeps its template's size (481 x 232 at scale 1).
    if (fitsAsItIs)
        QCOMPARE(panel.client.size(), QSize(481, 232) * scale);
    // The bus measures in the program's own pixels, the screen in the X server's.
    const auto onScreen = [&](const QString& name) {
        const QRect rect = ZolSession::rectOf(session.waitForAccessible("push button", name));
        return QRect(rect.topLeft() * scale, rect.size() * scale);
    };
    for (const QString& name :
         {QStringLiteral("Send this line"), QStringLiteral("Clear Text-Window")}) {
        const QRect button = onScreen(name);
        QVERIFY2(whole.contains(button) && panel.client.contains(button),
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5; panel at %6,%7 %8x%9")
                                .arg(name)
                                .arg(button.x())
                                .arg(button.y())
                                .arg(button.width())
                                .arg(button.height())
                                .arg(panel.client.x())
                                .arg(panel.client.y())
                                .arg(panel.client.width())
                                .arg(panel.client.height())));
    }
    QVERIFY(ZolSession::click(onScreen("Send this line").center()));
    QCOMPARE(session.readDevice("\r"), QByteArray("AT+ZV Discovery All\r"));
}

QTEST_MAIN(tst_E2EPlacement)
#include "tst_x11_e2e_placement.moc"
