#include "panel/CAtCommandsDlg.h"
#include "serial/ComDriver.h"
#include "support/FakeComGuard.h"
#include "terminal/CZolView.h"
#include "terminal/ZolSteps.h"

#include <QDialog>
#include <QTimerEvent>
#include <QtTest>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

// The step sequencer, tick by tick against the recording fake beneath the serial driver.
//
// A script is a list of operations: "tick" runs one tick and traces it, "send X" does what the
// panel's Send does (g_pendingCommand = X + CR, g_step = STEP_RTS_OFF), "clear" what its Clear
// does, "init" the view's initial update, "feed X" makes bytes arrive, "port on" and "port off"
// plug and unplug COM1, "write fails" makes writes fail, "open" opens the port beforehand. Each
// tick's trace is its number and what the driver did: open (and whether the panel was shown by
// then), RTS off, RTS on, write (with the RTS level at that moment), poll, read; then "caption"
// when the main window's title changed in that tick.
class TestSequencer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void script_data();
    void script();
    void stalledAndOutOfRangeStepsDoNothing_data();
    void stalledAndOutOfRangeStepsDoNothing();
    void otherTimerIdentifiersTakeNoStep();
    void initialUpdateStartsTheTickTimer();
    void moreThan1024WaitingIsShownOverSeveralPolls();
    void typedTextIsNeverTransmitted();
    void destroyingTheViewClosesThePort();

private:
    void run(const QStringList& script);
    void tick();
    QString traceOf(const QStringList& calls) const;

    std::unique_ptr<class TracingFake> m_fake;
    std::unique_ptr<FakeComGuard> m_guard;
    std::unique_ptr<QWidget> m_mainWindow;
    CZolView* m_view = nullptr;
    QStringList m_trace;
    int m_ticks = 0;
};

namespace {
const QString FRAME_TITLE = QStringLiteral("Untitled - zol");
const QString PORT_CAPTION = QStringLiteral("COM1 115,2KBaud -- TALVERIN Quellmar");
} // namespace

// The fake, noting also whether the panel was already shown when the port was opened.
class TracingFake : public FakeComPlatform
{
public:
    HANDLE CreateFile(const std::string& name) override
    {
        const QDialog* panel = g_atCommandsDlg.window();
        m_panelShownAtOpen.append(panel && panel->isVisible());
        return FakeComPlatform::CreateFile(name);
    }
    bool WriteFile(HANDLE h, const void* data, std::uint32_t length,
                   std::uint32_t& written) override
    {
        m_rtsAtWrite.append(rtsRaised());
        return FakeComPlatform::WriteFile(h, data, length, written);
    }
    bool takePanelShownAtOpen() { return m_panelShownAtOpen.takeFirst(); }
    bool takeRtsAtWrite() { return m_rtsAtWrite.takeFirst(); }

private:
    QList<bool> m_panelShownAtOpen;
    QList<bool> m_rtsAtWrite;
};

void TestSequencer::init()
{
    // The guard resets the driver and restores the real layer at the end; ours goes on top.
    m_fake = std::make_unique<TracingFake>();
    m_guard = std::make_unique<FakeComGuard>();
    SetComPlatform(m_fake.get());
    m_mainWindow = std::make_unique<QWidget>();
    m_mainWindow->setWindowTitle(FRAME_TITLE);
    m_view = new CZolView(m_mainWindow.get());
    g_pendingCommand.clear();
    g_step = STEP_IDLE;
    m_trace.clear();
    m_ticks = 0;
}

void TestSequencer::cleanup()
{
    m_mainWindow.reset(); // the view closes the port on our fake
    m_guard.reset();
    m_fake.reset();
    g_step = STEP_IDLE;
}

QString TestSequencer::traceOf(const QStringList& calls) const
{
    QStringList events;
    for (const QString& call : calls) {
        if (call.startsWith("CreateFile"))
            events << (m_fake->takePanelShownAtOpen() ? "open (panel shown)" : "open");
        else if (call == "EscapeCommFunction CLRRTS")
            events << "RTS off";
        else if (call == "EscapeCommFunction SETRTS")
            events << "RTS on";
        else if (call.startsWith("WriteFile "))
            events << "write " + call.mid(10) +
                          (m_fake->takeRtsAtWrite() ? " (RTS high)" : " (RTS low)");
        else if (call == "ClearCommError")
            events << "poll";
        else if (call.startsWith("ReadFile "))
            events << "read " + call.mid(9);
        else if (call == "CloseHandle")
            events << "close";
    }
    return events.join(", ");
}

void TestSequencer::tick()
{
    const QString title = m_mainWindow->windowTitle();
    m_fake->clearCalls();
    m_view->OnTimer(ID_TICK_TIMER);
    QString line = QString::number(++m_ticks) + ":";
    const QString events = traceOf(m_fake->calls());
    if (!events.isEmpty())
        line += " " + events;
    if (m_mainWindow->windowTitle() != title)
        line += " caption";
    m_trace << line;
}

void TestSequencer::run(const QStringList& script)
{
    for (const QString& op : script) {
        if (op == "tick") {
            tick();
        } else if (op.startsWith("send ")) {
            g_pendingCommand = op.mid(5).toStdString() + '\r';
            g_step = STEP_RTS_OFF;
        } else if (op == "send") {
            g_pendingCommand = "\r";
            g_step = STEP_RTS_OFF;
        } else if (op == "clear") {
            g_step = STEP_CLEAR;
        } else if (op == "init") {
            m_view->OnInitialUpdate();
        } else if (op.startsWith("feed ")) {
            m_fake->feed(op.mid(5).toLatin1());
        } else if (op == "port on") {
            m_fake->addPort("COM1");
        } else if (op == "port off") {
            m_fake->removePort("COM1");
        } else if (op == "write fails") {
            m_fake->setWriteError(EPERM);
        } else if (op == "open") {
            QVERIFY(ComOpen(g_portIndex));
        } else {
            QFAIL(qPrintable("unknown operation " + op));
        }
    }
}

void TestSequencer::script_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("trace");
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("stepAfter");

    const QStringList ticks7{"tick", "tick", "tick", "tick", "tick", "tick", "tick"};
    const QByteArray echo("TX: AT+ZV Version\r\n");

    QTest::newRow("start-up: panel, open, caption, idle, first poll")
        << QStringList{"init", "tick", "tick", "tick", "tick", "tick"}
        << QStringList{"1:", "2: open (panel shown)", "3: caption", "4:", "5: poll"} << QByteArray()
        << PORT_CAPTION << int(STEP_IDLE);
    QTest::newRow("nothing received: idle and poll alternate")
        << QStringList{"open", "tick", "tick", "tick", "tick"}
        << QStringList{"1:", "2: poll", "3:", "4: poll"} << QByteArray() << FRAME_TITLE
        << int(STEP_IDLE);
    QTest::newRow("received text is appended, each run of line ends one break")
        << QStringList{"open", "feed OK\n\r\nA\r\n\r\nB", "tick", "tick"}
        << QStringList{"1:", "2: poll, read 11"} << QByteArray("OK\r\nA\r\nB") << FRAME_TITLE
        << int(STEP_IDLE);
    QTest::newRow("send while idle: RTS off, write and echo, two waits, RTS on, idle, poll")
        << QStringList{"open", "send AT+ZV Version"} + ticks7
        << QStringList{"1: RTS off", "2: write AT+ZV Version\\r (RTS low)",
                       "3:",         "4:",
                       "5: RTS on",  "6:",
                       "7: poll"}
        << echo << FRAME_TITLE << int(STEP_IDLE);
    QTest::newRow("reply during the send shows after the echo")
        << QStringList{"open",        "send AT+ZV Version",
                       "tick",        "tick",
                       "feed OK\r\n", "tick",
                       "tick",        "tick",
                       "tick",        "tick"}
        << QStringList{"1: RTS off",
                       "2: write AT+ZV Version\\r (RTS low)",
                       "3:",
                       "4:",
                       "5: RTS on",
                       "6:",
                       "7: poll, read 4"}
        << echo + "OK\r\n"
        << FRAME_TITLE << int(STEP_IDLE);
    QTest::newRow("bytes not yet polled at the send show after the echo")
        << QStringList{"open", "feed early\r\n", "send AT+ZV Version"} + ticks7
        << QStringList{"1: RTS off",
                       "2: write AT+ZV Version\\r (RTS low)",
                       "3:",
                       "4:",
                       "5: RTS on",
                       "6:",
                       "7: poll, read 7"}
        << echo + "early\r\n"
        << FRAME_TITLE << int(STEP_IDLE);
    QTest::newRow("empty command: a lone CR written, echo holds only TX:")
        << QStringList{"open", "send", "tick", "tick"}
        << QStringList{"1: RTS off", "2: write \\r (RTS low)"} << QByteArray("TX: \r\n")
        << FRAME_TITLE << int(STEP_WAIT1);
    QTest::newRow("second send before the first tick: only the newer line")
        << QStringList{"open", "send AT+ZV Inquiry", "send AT+ZV Version", "tick", "tick"}
        << QStringList{"1: RTS off", "2: write AT+ZV Version\\r (RTS low)"} << echo << FRAME_TITLE
        << int(STEP_WAIT1);
    QTest::newRow("second send at STEP_TRANSMIT: only the newer line")
        << QStringList{"open", "send AT+ZV Inquiry", "tick", "send AT+ZV Version", "tick", "tick"}
        << QStringList{"1: RTS off", "2: RTS off", "3: write AT+ZV Version\\r (RTS low)"} << echo
        << FRAME_TITLE << int(STEP_WAIT1);
    for (int waits = 0; waits < 3; ++waits) {
        // After the first write, at STEP_WAIT1, STEP_WAIT2 or STEP_RTS_ON.
        QStringList script{"open", "send AT+ZV Inquiry", "tick", "tick"};
        QStringList trace{"1: RTS off", "2: write AT+ZV Inquiry\\r (RTS low)"};
        for (int i = 0; i < waits; ++i) {
            script << "tick";
            trace << QString::number(3 + i) + ":";
        }
        script << "send AT+ZV Version" << ticks7;
        const int t = 3 + waits;
        trace << QString::number(t) + ": RTS off"
              << QString::number(t + 1) + ": write AT+ZV Version\\r (RTS low)"
              << QString::number(t + 2) + ":" << QString::number(t + 3) + ":"
              << QString::number(t + 4) + ": RTS on" << QString::number(t + 5) + ":"
              << QString::number(t + 6) + ": poll";
        QTest::addRow("second send at step %d: both lines, RTS low throughout", 12 + waits)
            << script << trace << "TX: AT+ZV Inquiry\r\n" + echo << FRAME_TITLE << int(STEP_IDLE);
    }
    QTest::newRow("clear right after send: nothing sent, RTS untouched, text cleared")
        << QStringList{"open",  "feed old\r\n", "tick", "tick", "send AT+ZV Version",
                       "clear", "tick",         "tick", "tick"}
        << QStringList{"1:", "2: poll, read 5", "3:", "4:", "5: poll"} << QByteArray()
        << FRAME_TITLE << int(STEP_IDLE);
    QTest::newRow("clear at STEP_TRANSMIT: line never written, RTS stays low, polls go on")
        << QStringList{"open", "send AT+ZV Version", "tick", "clear", "tick", "tick", "tick",
                       "tick"}
        << QStringList{"1: RTS off", "2:", "3:", "4: poll", "5:"} << QByteArray() << FRAME_TITLE
        << int(STEP_POLL);
    QTest::newRow("clear at STEP_WAIT1: echo cleared, RTS stays low")
        << QStringList{"open", "send AT+ZV Version", "tick", "tick", "clear", "tick", "tick",
                       "tick"}
        << QStringList{"1: RTS off", "2: write AT+ZV Version\\r (RTS low)", "3:", "4:", "5: poll"}
        << QByteArray() << FRAME_TITLE << int(STEP_IDLE);
    QTest::newRow("send right after clear: text kept, line sent")
        << QStringList{"open",  "feed old\r\n",       "tick", "tick",
                       "clear", "send AT+ZV Version", "tick", "tick"}
        << QStringList{"1:", "2: poll, read 5", "3: RTS off", "4: write AT+ZV Version\\r (RTS low)"}
        << "old\r\n" + echo << FRAME_TITLE << int(STEP_WAIT1);
    QTest::newRow("send between STEP_OPEN and STEP_TITLE: caption never written")
        << QStringList{"init", "tick", "tick", "send AT+ZV Version", "tick", "tick", "tick", "tick",
                       "tick", "tick", "tick"}
        << QStringList{"1:",         "2: open (panel shown)",
                       "3: RTS off", "4: write AT+ZV Version\\r (RTS low)",
                       "5:",         "6:",
                       "7: RTS on",  "8:",
                       "9: poll"}
        << echo << FRAME_TITLE << int(STEP_IDLE);
    QTest::newRow("clear between STEP_OPEN and STEP_TITLE: caption never written")
        << QStringList{"init", "tick", "tick", "clear", "tick", "tick", "tick"}
        << QStringList{"1:", "2: open (panel shown)", "3:", "4:", "5: poll"} << QByteArray()
        << FRAME_TITLE << int(STEP_IDLE);
    QTest::newRow("port missing at start-up, then opened by a send with RTS raised")
        << QStringList{"port off", "init", "tick",        "tick",
                       "tick",     "tick", "tick",        "send AT+ZV Version",
                       "tick",     "tick", "port on",     "send AT+ZV Version",
                       "tick",     "tick", "feed OK\r\n", "tick",
                       "tick",     "tick", "tick",        "tick"}
        << QStringList{"1:",
                       "2: open (panel shown)",
                       "3: caption",
                       "4:",
                       "5:",
                       "6:",
                       "7: open (panel shown)",
                       "8:",
                       "9: open (panel shown), write AT+ZV Version\\r (RTS high)",
                       "10:",
                       "11:",
                       "12: RTS on",
                       "13:",
                       "14: poll, read 4"}
        << "TX failed (COM1 /dev/fake/COM1: " + QByteArray(std::strerror(ENOENT)) +
               "): AT+ZV Version\r\n" + echo + "OK\r\n"
        << PORT_CAPTION << int(STEP_IDLE);
    QTest::newRow("failed write: the echo says why")
        << QStringList{"open", "write fails", "send AT+ZV Version", "tick", "tick"}
        << QStringList{"1: RTS off", "2: write AT+ZV Version\\r (RTS low)"}
        << "TX failed (COM1 /dev/fake/COM1: " + QByteArray(std::strerror(EPERM)) +
               "): AT+ZV Version\r\n"
        << FRAME_TITLE << int(STEP_WAIT1);
}

void TestSequencer::script()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, trace);
    QFETCH(QByteArray, log);
    QFETCH(QString, title);
    QFETCH(int, stepAfter);
    run(script);
    QCOMPARE(m_trace, trace);
    QCOMPARE(m_view->SaveBytes(), log);
    QCOMPARE(m_mainWindow->windowTitle(), title);
    QCOMPARE(g_step, stepAfter);
}

void TestSequencer::stalledAndOutOfRangeStepsDoNothing_data()
{
    QTest::addColumn<int>("step");
    for (const int step : {2, 9, 15, 29, 33, 39})
        QTest::addRow("%d stalls", step) << step;
    QTest::newRow("41 is above the table") << 41;
    QTest::newRow("negative compares above 40 unsigned") << -1;
    QTest::newRow("most negative") << INT_MIN;
}

void TestSequencer::stalledAndOutOfRangeStepsDoNothing()
{
    QFETCH(int, step);
    run({"open", "feed data\r\n"});
    g_pendingCommand = "AT\r";
    g_step = step;
    run({"tick", "tick", "tick"});
    QCOMPARE(m_trace, (QStringList{"1:", "2:", "3:"}));
    QCOMPARE(g_step, step);
    QCOMPARE(m_view->SaveBytes(), QByteArray());
}

void TestSequencer::otherTimerIdentifiersTakeNoStep()
{
    // Qt numbers timers itself. Take number 1 first if it is free, so that the tick gets
    // another and a foreign timer numbered 1 can be shown not to pass for ID_TICK_TIMER.
    QObject holder;
    for (int i = 0; i < 256 && holder.startTimer(100000) != ID_TICK_TIMER; ++i) {
    }
    m_view->OnInitialUpdate();
    const int tick = m_view->TickTimerId();
    QVERIFY(tick != ID_TICK_TIMER);
    g_step = STEP_IDLE;
    for (const int foreign : {ID_TICK_TIMER, tick + 1, 987654}) {
        QTimerEvent event(foreign);
        QCoreApplication::sendEvent(m_view, &event);
        QCOMPARE(g_step, STEP_IDLE);
    }
    m_view->OnTimer(0);
    m_view->OnTimer(2);
    QCOMPARE(g_step, STEP_IDLE);
    QTimerEvent own(tick);
    QCoreApplication::sendEvent(m_view, &own);
    QCOMPARE(g_step, STEP_POLL);
}

void TestSequencer::initialUpdateStartsTheTickTimer()
{
    m_fake->removePort("COM1");
    m_view->OnInitialUpdate();
    QCOMPARE(g_step, STEP_STARTUP);
    // Real 20 ms ticks: the three start-up steps run and the caption is written.
    QTRY_COMPARE_WITH_TIMEOUT(m_mainWindow->windowTitle(), PORT_CAPTION, 5000);
    QVERIFY(g_atCommandsDlg.window() && g_atCommandsDlg.window()->isVisible());
}

void TestSequencer::moreThan1024WaitingIsShownOverSeveralPolls()
{
    // A CR as the 1024th byte and its LF as the 1025th: still one line break.
    const QByteArray first = QByteArray(1023, 'a') + "\r";
    const QByteArray second = "\n" + QByteArray(476, 'b') + "\r\n";
    run({"open"});
    m_fake->feed(first + second);
    run({"tick", "tick", "tick", "tick"});
    QCOMPARE(m_trace, (QStringList{"1:", "2: poll, read 1024", "3:", "4: poll, read 479"}));
    QCOMPARE(m_view->SaveBytes(), QByteArray(1023, 'a') + "\r\n" + QByteArray(476, 'b') + "\r\n");
}

void TestSequencer::typedTextIsNeverTransmitted()
{
    run({"open"});
    m_view->setFocus();
    QTest::keyClicks(m_view, "AT+ZV Reset typed");
    QTest::keyClick(m_view, Qt::Key_Return);
    run({"send AT+ZV Version", "tick", "tick", "tick", "tick", "tick", "tick", "tick"});
    QCOMPARE(m_fake->written(), QByteArray("AT+ZV Version\r"));
    QCOMPARE(m_view->SaveBytes(), "AT+ZV Reset typed\r\nTX: AT+ZV Version\r\n");
}

void TestSequencer::destroyingTheViewClosesThePort()
{
    run({"open"});
    m_fake->clearCalls();
    delete m_view;
    QCOMPARE(m_fake->calls(),
             (QStringList{"EscapeCommFunction CLRDTR", "PurgeComm 0x0f", "CloseHandle"}));
    QVERIFY(!m_fake->isOpen("COM1"));
}

QTEST_MAIN(TestSequencer)
#include "tst_sequencer.moc"
