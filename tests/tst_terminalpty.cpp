// SPDX-License-Identifier: GPL-3.0-or-later

#include "frame/CMainFrame.h"
#include "panel/CAtCommandsDlg.h"
#include "serial/ComDriver.h"
#include "support/PortHolder.h"
#include "support/PtyPair.h"
#include "support/ZolSession.h"
#include "terminal/CZolView.h"
#include "terminal/ZolSteps.h"

#include <QDialog>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The terminal as a whole, on real pseudo-terminals: the view's own 20 ms tick, the driver, the
// panel and, in the last case, the simulated module.
class tst_TerminalPty : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void peerBytesAppearInTheLog();
    void peerBytesAfterALongQuietShowUp();
    void quietPortTakesNoCpu();
    void hangUpWhileAsleepClosesThePortAndSleeps();
    void newDeviceUnderTheLinkIsReadWithoutASend();
    void deviceMissingAtStartUpIsReadOnceItAppears();
    void heldPortIsTakenOnceLetGo();
    void pseudoTerminalNumberThatComesBackIsNotTaken_data();
    void pseudoTerminalNumberThatComesBackIsNotTaken();
    void closedPortWaitsWithoutSpinning_data();
    void closedPortWaitsWithoutSpinning();
    void sendPutsTheLineAndItsCrOnThePeer_data();
    void sendPutsTheLineAndItsCrOnThePeer();
    void longLineToAPeerThatStopsReadingFailsAndZolGoesOn();
    void longLineToASlowPeerArrivesWhole();
    void simulatedModuleAnswersVersion();

private:
    struct Usage
    {
        double cpuSeconds;
        long wakeUps; // voluntary context switches of all threads
    };
    static Usage usage();
    // Runs the event loop for ms without waking it from here (QTest::qWait would every 10 ms).
    static void runQuietly(int ms);
    void startTerminal(const QByteArray& device);
    // Starts the terminal on a device that does not open: missing, held or refusing.
    void startTerminalClosed(const QByteArray& device);
    QString paneState() const { return m_view->sequencer().portConnection().stateText(); }
    void send(const QString& command);
    QByteArray log() const { return m_view->saveBytes(); }
    // A pseudo-terminal name well above those in use, which other programs do not reach soon.
    static QByteArray unusedPtyName();
    // Opens pseudo-terminals, keeping them in opened, until one gets the name path; null when
    // another program has taken that number meanwhile.
    static std::unique_ptr<PtyPair> ptyNamed(const QByteArray& path,
                                             std::vector<std::unique_ptr<PtyPair>>& opened);
    // A command of size bytes, letters after "AT+ZV ", so that a lost or doubled byte shows.
    static QByteArray longCommand(int size);

    std::unique_ptr<CZolView> m_view;
};

void tst_TerminalPty::init()
{
    g_step = STEP_IDLE;
    ComClose(g_portIndex);
}

void tst_TerminalPty::cleanup()
{
    m_view.reset(); // closes the port; the panel goes with its owner
    qunsetenv("ZOL_COM1");
}

void tst_TerminalPty::startTerminal(const QByteArray& device)
{
    qputenv("ZOL_COM1", device);
    m_view = std::make_unique<CZolView>();
    CMainFrame::connectPanel(m_view.get());
    m_view->resize(640, 400);
    m_view->show();
    m_view->OnInitialUpdate();
    // Start-up takes three ticks: the panel, the port, the caption.
    QTRY_COMPARE_WITH_TIMEOUT(m_view->windowTitle(), QString(ZolSession::PORT_CAPTION), 5000);
    QVERIFY(g_atCommandsDlg.window());
    QVERIFY(g_comHandle[0] != INVALID_HANDLE_VALUE);
}

void tst_TerminalPty::startTerminalClosed(const QByteArray& device)
{
    qputenv("ZOL_COM1", device);
    m_view = std::make_unique<CZolView>();
    CMainFrame::connectPanel(m_view.get());
    m_view->OnInitialUpdate();
    QTRY_COMPARE_WITH_TIMEOUT(m_view->windowTitle(), QString(ZolSession::PORT_CAPTION), 5000);
    QCOMPARE(g_comHandle[0], INVALID_HANDLE_VALUE);
}

void tst_TerminalPty::send(const QString& command)
{
    g_atCommandsDlg.window()->findChild<QLineEdit*>()->setText(command);
    g_atCommandsDlg.OnSendLine();
}

void tst_TerminalPty::peerBytesAppearInTheLog()
{
    PtyPair pty;
    QVERIFY(pty.isOpen());
    startTerminal(pty.slavePath());
    QVERIFY(pty.writeToMaster("OK\r\nsecond\nthird\r\r\n\r\n\x80\xff end"));
    QTRY_COMPARE_WITH_TIMEOUT(log(), QByteArray("OK\r\nsecond\r\nthird\r\n\x80\xff end"), 5000);
}

tst_TerminalPty::Usage tst_TerminalPty::usage()
{
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return {seconds(self.ru_utime) + seconds(self.ru_stime), self.ru_nvcsw};
}

void tst_TerminalPty::runQuietly(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void tst_TerminalPty::peerBytesAfterALongQuietShowUp()
{
    PtyPair pty;
    QVERIFY(pty.isOpen());
    startTerminal(pty.slavePath());
    QTRY_VERIFY_WITH_TIMEOUT(m_view->sequencer().isTickAsleep(), 5000);
    runQuietly(2000);
    QVERIFY(m_view->sequencer().isTickAsleep());
    QVERIFY(pty.writeToMaster("AT-ZV Connected\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(log(), QByteArray("AT-ZV Connected\r\n"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_view->sequencer().isTickAsleep(), 5000);
}

// Fifty ticks a second would be 150 wake-ups and a few milliseconds of CPU in these 3 s.
void tst_TerminalPty::quietPortTakesNoCpu()
{
    PtyPair pty;
    QVERIFY(pty.isOpen());
    startTerminal(pty.slavePath());
    QTRY_VERIFY_WITH_TIMEOUT(m_view->sequencer().isTickAsleep(), 5000);
    const Usage before = usage();
    runQuietly(3000);
    const Usage after = usage();
    QVERIFY2(after.wakeUps - before.wakeUps <= 6,
             qPrintable(QString::number(after.wakeUps - before.wakeUps) + " wake-ups"));
    QVERIFY2(after.cpuSeconds - before.cpuSeconds <= 0.003,
             qPrintable(QString::number((after.cpuSeconds - before.cpuSeconds) * 1e3) + " ms"));
}

// A hung-up tty polls readable for ever: the tick must close the port, not keep waking for it.
// The adapter goes as a USB one does: the port hangs up, then its node and udev's link go, and
// zol waits for the link to come back.
void tst_TerminalPty::hangUpWhileAsleepClosesThePortAndSleeps()
{
    QTemporaryDir folder;
    const QString link = folder.filePath("ttyZOL1");
    auto pty = std::make_unique<PtyPair>();
    QVERIFY(pty->isOpen());
    QVERIFY(QFile::link(QString::fromLocal8Bit(pty->slavePath()), link));
    startTerminal(QFile::encodeName(link));
    QTRY_VERIFY_WITH_TIMEOUT(m_view->sequencer().isTickAsleep(), 5000);
    pty->closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(g_comHandle[0] == INVALID_HANDLE_VALUE, 5000);
    pty.reset();
    QVERIFY(QFile::remove(link));
    // A pseudo-terminal is not tried again until its link changes; the link gone, its folder is
    // watched.
    QTRY_VERIFY_WITH_TIMEOUT(!m_view->sequencer().portConnection().watch().isRetrying(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_view->sequencer().isTickAsleep(), 5000);
    const Usage before = usage();
    runQuietly(2000);
    const Usage after = usage();
    QVERIFY2(after.wakeUps - before.wakeUps <= 6,
             qPrintable(QString::number(after.wakeUps - before.wakeUps) + " wake-ups"));
}

namespace {

// The settings of a port that zol has set up: 115200 baud, 8N1, raw, no flow control, no
// carrier wait.
bool hasZolsSettings(const termios& tio)
{
    return cfgetispeed(&tio) == B115200 && cfgetospeed(&tio) == B115200 &&
           (tio.c_cflag & CSIZE) == CS8 && !(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS)) &&
           (tio.c_cflag & CLOCAL) && !(tio.c_iflag & (IXON | IXOFF | ICRNL)) &&
           !(tio.c_lflag & (ICANON | ECHO)) && !(tio.c_oflag & OPOST);
}

} // namespace

// An adapter unplugged and plugged back: the kernel hangs the port up, udev removes its link and
// makes it again for the new device. The device's first bytes reach the log with no Send, after
// the lines that say the port went and came back.
void tst_TerminalPty::newDeviceUnderTheLinkIsReadWithoutASend()
{
    QTemporaryDir folder;
    const QString link = folder.filePath("ttyZOL1");
    auto first = std::make_unique<PtyPair>();
    QVERIFY(QFile::link(QString::fromLocal8Bit(first->slavePath()), link));
    startTerminal(QFile::encodeName(link));
    QTRY_VERIFY_WITH_TIMEOUT(m_view->sequencer().isTickAsleep(), 5000);

    first->closeMaster();
    QVERIFY(QFile::remove(link));
    const QByteArray port = "COM1 " + QFile::encodeName(link);
    const QByteArray disconnected = port + " disconnected (Input/output error)\r\n";
    QTRY_COMPARE_WITH_TIMEOUT(log(), disconnected, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(paneState().contains("not connected (No such file or directory"),
                             5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_view->sequencer().isTickAsleep(), 5000);
    first.reset();

    PtyPair second;
    QVERIFY(!hasZolsSettings(second.slaveSettings()));
    QVERIFY(QFile::link(QString::fromLocal8Bit(second.slavePath()), link));
    QTRY_VERIFY_WITH_TIMEOUT(g_comHandle[0] != INVALID_HANDLE_VALUE, 5000);
    QVERIFY(hasZolsSettings(second.slaveSettings()));
    QVERIFY(second.writeToMaster("AT-ZV Reset\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(log(), disconnected + port + " connected\r\nAT-ZV Reset\r\n", 5000);
    QCOMPARE(paneState(), QString());
    QCOMPARE(second.readFromMaster(1, 100), QByteArray()); // nothing was sent to open it
}

void tst_TerminalPty::deviceMissingAtStartUpIsReadOnceItAppears()
{
    QTemporaryDir folder;
    const QString link = folder.filePath("ttyZOL1");
    startTerminalClosed(QFile::encodeName(link));
    QTRY_VERIFY_WITH_TIMEOUT(m_view->sequencer().isTickAsleep(), 5000);
    QCOMPARE(paneState(), "COM1 " + link +
                              " not connected (No such file or directory; plug it in, or name "
                              "another device with --port or ZOL_COM1)");
    QCOMPARE(log(), QByteArray());

    PtyPair pty;
    QVERIFY(QFile::link(QString::fromLocal8Bit(pty.slavePath()), link));
    QTRY_VERIFY_WITH_TIMEOUT(g_comHandle[0] != INVALID_HANDLE_VALUE, 5000);
    QVERIFY(pty.writeToMaster("AT-ZV Ready\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(
        log(), "COM1 " + QFile::encodeName(link) + " connected\r\nAT-ZV Ready\r\n", 5000);
    QCOMPARE(paneState(), QString());
}

void tst_TerminalPty::heldPortIsTakenOnceLetGo()
{
    PtyPair pty;
    PortHolder holder(pty.slavePath(), Hold::Flock);
    QVERIFY(holder.holds());
    startTerminalClosed(pty.slavePath());
    QTRY_VERIFY_WITH_TIMEOUT(
        paneState().endsWith("(Port is in use by another program; close that "
                             "program, and zol takes the port when it is free)"),
        5000);

    holder.release();
    QTRY_VERIFY_WITH_TIMEOUT(g_comHandle[0] != INVALID_HANDLE_VALUE, 5000);
    QVERIFY(pty.writeToMaster("AT-ZV Ready\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(log(), "COM1 " + pty.slavePath() + " connected\r\nAT-ZV Ready\r\n",
                              5000);
}

QByteArray tst_TerminalPty::unusedPtyName()
{
    int highest = -1;
    for (const QString& entry : QDir("/dev/pts").entryList(QDir::System)) {
        bool isNumber = false;
        const int number = entry.toInt(&isNumber);
        if (isNumber && number > highest)
            highest = number;
    }
    return "/dev/pts/" + QByteArray::number(highest + 16);
}

std::unique_ptr<PtyPair> tst_TerminalPty::ptyNamed(const QByteArray& path,
                                                   std::vector<std::unique_ptr<PtyPair>>& opened)
{
    // The kernel gives the lowest free number.
    for (int tries = 0; tries < 256; ++tries) {
        auto pty = std::make_unique<PtyPair>();
        if (!pty->isOpen())
            return nullptr;
        if (pty->slavePath() == path)
            return pty;
        opened.push_back(std::move(pty));
    }
    return nullptr;
}

void tst_TerminalPty::pseudoTerminalNumberThatComesBackIsNotTaken_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<bool>("atStartUp"); // missing at start-up rather than hung up
    QTest::addColumn<bool>("linkMadeAgain");
    QTest::addColumn<bool>("sends"); // a Send once the number came back
    QTest::newRow("named directly, hung up") << false << false << false << false;
    QTest::newRow("named directly, hung up, then a send") << false << false << false << true;
    QTest::newRow("named directly, missing at start-up") << false << true << false << false;
    QTest::newRow("through a link left as it was, hung up") << true << false << false << false;
    QTest::newRow("through a link left as it was, missing at start-up")
        << true << true << false << false;
    QTest::newRow("through a link made again to the number, hung up")
        << true << false << true << false;
    QTest::newRow("through a link made again to the number, missing at start-up")
        << true << true << true << false;
}

// A pseudo-terminal's number goes to the next one opened anywhere, often a terminal window: zol
// must not take it and read what is typed there. A link made again (as the simulated module
// does when it starts again) is the user's device coming back, even with the same number.
void tst_TerminalPty::pseudoTerminalNumberThatComesBackIsNotTaken()
{
    QFETCH(bool, throughLink);
    QFETCH(bool, atStartUp);
    QFETCH(bool, linkMadeAgain);
    QFETCH(bool, sends);
    QTemporaryDir folder;
    const QString link = folder.filePath("ttyZOL1");
    // The numbers below go back, so that other programs take those first.
    std::vector<std::unique_ptr<PtyPair>> lower;
    const QByteArray number = unusedPtyName();
    std::unique_ptr<PtyPair> first = ptyNamed(number, lower);
    if (!first)
        QSKIP("another program took the pseudo-terminal's number");
    lower.clear();
    if (throughLink)
        QVERIFY(QFile::link(QString::fromLocal8Bit(number), link));
    const QByteArray device = throughLink ? QFile::encodeName(link) : number;
    if (atStartUp) {
        first.reset();
        startTerminalClosed(device);
    } else {
        startTerminal(device);
        QTRY_VERIFY_WITH_TIMEOUT(m_view->sequencer().isTickAsleep(), 5000);
        first->closeMaster();
        QTRY_VERIFY_WITH_TIMEOUT(g_comHandle[0] == INVALID_HANDLE_VALUE, 5000);
        first.reset();
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_view->sequencer().isTickAsleep(), 5000);
    const PortConnection& port = m_view->sequencer().portConnection();
    QVERIFY(!port.watch().isRetrying());
    QCOMPARE(paneState().contains("a pseudo-terminal is not waited for"), !throughLink);

    const std::unique_ptr<PtyPair> next = ptyNamed(number, lower);
    if (!next)
        QSKIP("another program took the pseudo-terminal's number");
    if (linkMadeAgain) {
        // Made under another name and renamed over the old link, as the simulated module does.
        const QByteArray made = QFile::encodeName(folder.filePath("made"));
        QCOMPARE(::symlink(number.constData(), made.constData()), 0);
        QCOMPARE(std::rename(made.constData(), QFile::encodeName(link).constData()), 0);
        QTRY_VERIFY_WITH_TIMEOUT(g_comHandle[0] != INVALID_HANDLE_VALUE, 5000);
        QVERIFY(next->writeToMaster("AT-ZV Ready\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(log().endsWith(" connected\r\nAT-ZV Ready\r\n"), 5000);
        return;
    }
    if (throughLink) {
        // A change in the link's folder that leaves the link as it was.
        QFile other(folder.filePath("other"));
        QVERIFY(other.open(QIODevice::WriteOnly));
    }
    // Longer than the second between tries of a port that is there and refuses.
    runQuietly(1500);
    QCOMPARE(g_comHandle[0], INVALID_HANDLE_VALUE);
    if (sends) {
        const termios before = next->slaveSettings();
        send("AT+ZV Version");
        QTRY_VERIFY_WITH_TIMEOUT(log().endsWith("name the new one with --port or ZOL_COM1): "
                                                "AT+ZV Version\r\n"),
                                 5000);
        QVERIFY(log().contains("\r\nTX failed (COM1 " + number + ": Input/output error; "));
        QCOMPARE(g_comHandle[0], INVALID_HANDLE_VALUE);
        QCOMPARE(next->readFromMaster(1, 100), QByteArray());
        const termios after = next->slaveSettings();
        QCOMPARE(after.c_iflag, before.c_iflag);
        QCOMPARE(after.c_oflag, before.c_oflag);
        QCOMPARE(after.c_cflag, before.c_cflag);
        QCOMPARE(after.c_lflag, before.c_lflag);
        QCOMPARE(cfgetospeed(&after), cfgetospeed(&before));
    }
    QVERIFY(next->writeToMaster("ls\r"));
    QVERIFY(next->waitForSlaveInput(3)); // still there for the terminal's own program
    QVERIFY(!log().contains("ls"));
    QVERIFY(!log().contains(" connected\r\n"));
}

void tst_TerminalPty::closedPortWaitsWithoutSpinning_data()
{
    QTest::addColumn<bool>("held");
    // Fifty ticks a second would be 150 wake-ups in these 3 s. A missing device is watched and
    // costs none; a held one is tried once a second, a few wake-ups each.
    QTest::addColumn<long>("wakeUps");
    QTest::newRow("missing: only the watch") << false << 6L;
    QTest::newRow("held: a try a second") << true << 16L;
}

void tst_TerminalPty::closedPortWaitsWithoutSpinning()
{
    QFETCH(bool, held);
    QFETCH(long, wakeUps);
    QTemporaryDir folder;
    PtyPair pty;
    PortHolder holder(pty.slavePath(), Hold::Flock);
    QVERIFY(holder.holds());
    startTerminalClosed(held ? pty.slavePath() : QFile::encodeName(folder.filePath("ttyZOL1")));
    QTRY_VERIFY_WITH_TIMEOUT(m_view->sequencer().isTickAsleep(), 5000);
    const Usage before = usage();
    runQuietly(3000);
    const Usage after = usage();
    QVERIFY2(after.wakeUps - before.wakeUps <= wakeUps,
             qPrintable(QString::number(after.wakeUps - before.wakeUps) + " wake-ups"));
    // A held port is tried once a second: the retry's timer runs, or it has just run out and
    // the try waits for the next tick (the window may end between the two).
    const PortConnection& port = m_view->sequencer().portConnection();
    QCOMPARE(port.watch().isRetrying() || port.isReopenDue(), held);
}

void tst_TerminalPty::sendPutsTheLineAndItsCrOnThePeer_data()
{
    QTest::addColumn<bool>("asleep");
    QTest::newRow("sent while the tick runs") << false;
    // Only the panel's request, through the frame's connection, can wake it: nothing arrives.
    QTest::newRow("sent while the tick sleeps") << true;
}

void tst_TerminalPty::sendPutsTheLineAndItsCrOnThePeer()
{
    QFETCH(bool, asleep);
    PtyPair pty;
    QVERIFY(pty.isOpen());
    startTerminal(pty.slavePath());
    if (asleep)
        QTRY_VERIFY_WITH_TIMEOUT(m_view->sequencer().isTickAsleep(), 5000);
    send("AT+ZV Version");
    // The ticks run in the event loop, so wait in it while the line comes.
    QByteArray received;
    QTRY_COMPARE_WITH_TIMEOUT((received += pty.readFromMaster(1, 1)), QByteArray("AT+ZV Version\r"),
                              5000);
    QTRY_COMPARE_WITH_TIMEOUT(log(), QByteArray("TX: AT+ZV Version\r\n"), 5000);
    // The reply waited in the input queue and follows the echo.
    QVERIFY(pty.writeToMaster("AT-ZV Version 1\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(log(), QByteArray("TX: AT+ZV Version\r\nAT-ZV Version 1\r\n"), 5000);
}

QByteArray tst_TerminalPty::longCommand(int size)
{
    QByteArray command("AT+ZV ");
    for (int i = 0; command.size() < size; ++i)
        command.append(char('a' + (i + i / 26) % 26));
    return command;
}

// The peer reads nothing: the pseudo-terminal fills, and zol goes on ticking (the peer's bytes
// show) until the stall time has passed; the send then fails, and the next line goes out.
void tst_TerminalPty::longLineToAPeerThatStopsReadingFailsAndZolGoesOn()
{
    PtyPair pty;
    QVERIFY(pty.isOpen());
    startTerminal(pty.slavePath());
    const QByteArray command = longCommand(100000);
    send(QString::fromLatin1(command));
    QTRY_VERIFY_WITH_TIMEOUT(comWriteRemaining(g_portIndex) > 0, 5000);

    QVERIFY(pty.writeToMaster("AT-ZV Connected\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(log(), QByteArray("AT-ZV Connected\r\n"), 5000);
    QVERIFY2(comWriteRemaining(g_portIndex) > 0, "the port was read only after the send ended");
    const QByteArray failed = "AT-ZV Connected\r\nTX failed (COM1 " + pty.slavePath() +
                              ": the device took no data for 2 s): " + command + "\r\n";
    QTRY_COMPARE_WITH_TIMEOUT(log(), failed, 10000);
    QCOMPARE(comWriteRemaining(g_portIndex), std::size_t(0));

    // What had gone before the stall came in order; the rest was dropped.
    const QByteArray received = pty.readFromMaster(int(command.size()), 500);
    QVERIFY(!received.isEmpty());
    QVERIFY(received.size() < command.size());
    QVERIFY2(command.startsWith(received), "the bytes that went arrived out of order");
    send("AT+ZV Version");
    QByteArray next;
    QTRY_COMPARE_WITH_TIMEOUT((next += pty.readFromMaster(1, 1)), QByteArray("AT+ZV Version\r"),
                              5000);
    QTRY_COMPARE_WITH_TIMEOUT(log(), failed + "TX: AT+ZV Version\r\n", 5000);
}

// A peer that reads slowly gets every byte once and in order, while zol shows what it sends.
void tst_TerminalPty::longLineToASlowPeerArrivesWhole()
{
    PtyPair pty;
    QVERIFY(pty.isOpen());
    startTerminal(pty.slavePath());
    const QByteArray line = longCommand(100000) + '\r';
    std::atomic<bool> reading{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    QByteArray received;
    std::thread reader([&] {
        while (!reading && !stop)
            QThread::msleep(1);
        // About 100 KB/s: a few hundred ticks' worth of line.
        while (!stop && received.size() < line.size()) {
            received += pty.readFromMaster(1, 10);
            QThread::msleep(10);
        }
        done = true;
    });
    // Joined on every way out, a failed check included.
    const auto joinReader = qScopeGuard([&] {
        stop = true;
        reader.join();
    });
    send(QString::fromLatin1(line.chopped(1)));
    QTRY_VERIFY_WITH_TIMEOUT(comWriteRemaining(g_portIndex) > 0, 5000);
    reading = true;
    QVERIFY(pty.writeToMaster("AT-ZV Ping\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(log(), QByteArray("AT-ZV Ping\r\n"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(log(), "AT-ZV Ping\r\nTX: " + line + "\n", 20000);
    QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
    QCOMPARE(received.size(), line.size());
    QVERIFY2(received == line, "the bytes arrived out of order, doubled or lost");
}

void tst_TerminalPty::simulatedModuleAnswersVersion()
{
    QProcess module;
    module.start(QCoreApplication::applicationDirPath() + "/../tools/zol-simmodule", {});
    QVERIFY(module.waitForStarted(5000));
    QVERIFY(module.waitForReadyRead(5000));
    const QByteArray device = module.readLine().trimmed();
    QVERIFY(device.startsWith("/dev/"));

    startTerminal(device);
    send("AT+ZV Version");
    QTRY_VERIFY_WITH_TIMEOUT(log().contains("\r\nAT-ZV Version zol simulated module"), 5000);
    QVERIFY(log().startsWith("TX: AT+ZV Version\r\n"));
    m_view.reset();
    module.terminate();
    QVERIFY(module.waitForFinished(5000));
}

QTEST_MAIN(tst_TerminalPty)
#include "tst_terminalpty.moc"
