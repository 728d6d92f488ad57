// SPDX-License-Identifier: GPL-3.0-or-later

#include "panel/CAtCommandsDlg.h"
#include "serial/ComDriver.h"
#include "support/PtyPair.h"
#include "support/ZolSession.h"
#include "terminal/CZolView.h"
#include "terminal/ZolSteps.h"

#include <QDialog>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>

#include <memory>
#include <sys/resource.h>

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
    void sendPutsTheLineAndItsCrOnThePeer();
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
    void send(const QString& command);
    QByteArray log() const { return m_view->saveBytes(); }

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
    m_view->resize(640, 400);
    m_view->show();
    m_view->OnInitialUpdate();
    // Start-up takes three ticks: the panel, the port, the caption.
    QTRY_COMPARE_WITH_TIMEOUT(m_view->windowTitle(), QString(ZolSession::PORT_CAPTION), 5000);
    QVERIFY(g_atCommandsDlg.window());
    QVERIFY(g_comHandle[0] != INVALID_HANDLE_VALUE);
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
    QTRY_VERIFY_WITH_TIMEOUT(m_view->isTickAsleep(), 5000);
    runQuietly(2000);
    QVERIFY(m_view->isTickAsleep());
    QVERIFY(pty.writeToMaster("AT-ZV Connected\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(log(), QByteArray("AT-ZV Connected\r\n"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_view->isTickAsleep(), 5000);
}

// Fifty ticks a second would be 150 wake-ups and a few milliseconds of CPU in these 3 s.
void tst_TerminalPty::quietPortTakesNoCpu()
{
    PtyPair pty;
    QVERIFY(pty.isOpen());
    startTerminal(pty.slavePath());
    QTRY_VERIFY_WITH_TIMEOUT(m_view->isTickAsleep(), 5000);
    const Usage before = usage();
    runQuietly(3000);
    const Usage after = usage();
    QVERIFY2(after.wakeUps - before.wakeUps <= 6,
             qPrintable(QString::number(after.wakeUps - before.wakeUps) + " wake-ups"));
    QVERIFY2(after.cpuSeconds - before.cpuSeconds <= 0.003,
             qPrintable(QString::number((after.cpuSeconds - before.cpuSeconds) * 1e3) + " ms"));
}

// A hung-up tty polls readable for ever: the tick must close the port, not keep waking for it.
void tst_TerminalPty::hangUpWhileAsleepClosesThePortAndSleeps()
{
    PtyPair pty;
    QVERIFY(pty.isOpen());
    startTerminal(pty.slavePath());
    QTRY_VERIFY_WITH_TIMEOUT(m_view->isTickAsleep(), 5000);
    pty.closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(g_comHandle[0] == INVALID_HANDLE_VALUE, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_view->isTickAsleep(), 5000);
    const Usage before = usage();
    runQuietly(2000);
    const Usage after = usage();
    QVERIFY2(after.wakeUps - before.wakeUps <= 6,
             qPrintable(QString::number(after.wakeUps - before.wakeUps) + " wake-ups"));
}

void tst_TerminalPty::sendPutsTheLineAndItsCrOnThePeer()
{
    PtyPair pty;
    QVERIFY(pty.isOpen());
    startTerminal(pty.slavePath());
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
