// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/ComDriver.h"
#include "support/FakeComGuard.h"
#include "support/PtyPair.h"
#include "support/RecordingLog.h"
#include "support/ZolSession.h"
#include "terminal/PortWatch.h"
#include "terminal/StepSequencer.h"
#include "terminal/TransmitProgress.h"
#include "terminal/ZolSteps.h"

#include <QTimer>
#include <QTimerEvent>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

// The step sequencer, tick by tick against the recording fake beneath the serial driver.
//
// A script is a list of operations: "tick" runs one tick and traces it, "send X" does what the
// panel's Send does (g_pendingCommand = X + CR, g_step = STEP_RTS_OFF), "clear" what its Clear
// does, "init" the sequencer's start (the view's initial update), "feed X" makes bytes arrive,
// "port on" and "port off" plug and unplug COM1, "write fails" makes writes fail, "open" opens the
// port beforehand, "room N" lets each write take at most N bytes ("room all": any number), "queue
// N" has the port report N bytes not yet sent, "stall" lets the time in which a device must take
// data pass on the sequencer's clock, "stall time" lets exactly that time pass and no more. Each
// tick's trace is its number and what the driver did: open (and whether the panel was asked for by
// then), RTS off, RTS on, write (the bytes asked for, with the RTS level at that moment), poll,
// read, purge output, close; then "caption" when the caption changed in that tick. The text goes to
// a RecordingLog, the caption to a string that starts as the frame's title.
//
// A live script runs on the sequencer's own tick in the event loop instead, with the ops between
// the ticks as they come: "start" starts the tick in the idle rhythm, "tick" waits for the next
// one, "asleep" notes whether the tick now sleeps (and counts the ticks after it from 1 again),
// "wait" lets 200 ms pass, in which no tick is due while the tick sleeps ("wait long" a retry's
// second and 200 ms more), "hang up" hangs COM1 up, "repaint held" and "repaint shown" make the log
// report a repaint held back or none. A tick that came when none was waited for is traced
// "(unexpected)". Send and Clear also wake the tick, as the panel's buttons do through the frame's
// connection. For the port that opens again by itself: "device file" gives COM1 a device node that
// is a file in a folder of the test, "unplug" and "plug" take the port and that file away and back,
// "busy" and "free" have another program hold the port and let go; "pty device" gives COM1 the
// name of a real pseudo-terminal's slave side, "pty link" a link to one in a folder of the test,
// "link again" makes that link anew, to the same pseudo-terminal, as a device that came back, and
// "other file" makes another file in that folder.
// "text X" leaves X in the log as a loaded file or the user's edits do, past the sequencer. In an
// expected log, <device> stands for COM1's device node.
class tst_Sequencer : public QObject
{
    Q_OBJECT
protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void init();
    void cleanup();

    void script_data();
    void script();
    void scriptWhileAsleep_data();
    void scriptWhileAsleep();
    void tickSleepsAtIdle_data();
    void tickSleepsAtIdle();
    void stalledAndOutOfRangeStepsDoNothing_data();
    void stalledAndOutOfRangeStepsDoNothing();
    void otherTimerIdentifiersTakeNoStep();
    void startRunsTheStartUpStepsOnTheTick();
    void moreThan1024WaitingIsShownOverSeveralPolls();
    void lineCutShortIsLoggedAsFailed_data();
    void lineCutShortIsLoggedAsFailed();
    void destroyingTheSequencerClosesThePort_data();
    void destroyingTheSequencerClosesThePort();

private:
    void addLongLineRows();
    void addReopenRows();
    void addScriptRow(const QByteArray& name, const QStringList& script, const QStringList& trace,
                      const QByteArray& log, const QString& title, int stepAfter);
    void run(const QStringList& script);
    void tick();
    void traceTick(const std::function<void()>& runTick);
    void runLive(const QStringList& script);
    void continueLive();
    void checkOutcome(const QStringList& trace, const QByteArray& log, const QString& title,
                      int stepAfter);
    QString traceOf(const QStringList& calls) const;

    std::unique_ptr<class TracingFake> m_fake;
    std::unique_ptr<FakeComGuard> m_guard;
    RecordingLog m_log;
    std::unique_ptr<StepSequencer> m_sequencer;
    // What the frame would show: its own title until the sequencer writes the caption, and
    // whether the panel was asked for.
    QString m_title;
    // Everything the sequencer said it put into the log (its appended signal, which a capture
    // takes), Clears or not.
    QByteArray m_appended;
    bool m_panelWanted = false;
    std::unique_ptr<QTemporaryDir> m_deviceFolder;
    std::unique_ptr<PtyPair> m_pty;
    // One line per traced tick; live scripts add "asleep" or "awake" between them.
    QStringList m_trace;
    // Number of the last traced tick. traceTick raises it before use, so the first line is "1:".
    int m_ticks = 0;
    // Live scripts: the ops still to run, whether a tick is waited for, and whether it is over
    // (later ticks are then held back, so the outcome stays as the script left it).
    QStringList m_live;
    // Set by the op "tick", cleared by eventFilter once that tick has run and before the next ops
    // run.
    bool m_tickWanted = false;
    bool m_liveOver = true;
    // True while eventFilter itself sends the timer event on to the view. The event then meets the
    // filter a second time and has to pass.
    bool m_inTick = false;
    // Only rows that make a request before their first tick, for scriptWhileAsleep.
    bool m_requestFirstRowsOnly = false;
};

namespace {
const QString FRAME_TITLE = QStringLiteral("Untitled - zol");
const QString PORT_CAPTION = QString::fromLatin1(ZolSession::PORT_CAPTION);

// The sequencer's clock while a test runs: only "stall" moves it.
std::int64_t g_nowMs = 0;

std::int64_t testClock()
{
    return g_nowMs;
}
} // namespace

// The fake, noting also whether the panel was already asked for when the port was opened.
class TracingFake : public FakeComPlatform
{
public:
    explicit TracingFake(const bool& panelWanted) : m_panelWanted(panelWanted) {}
    HANDLE CreateFile(const std::string& name) override
    {
        m_panelShownAtOpen.append(m_panelWanted);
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
    const bool& m_panelWanted;
    QList<bool> m_panelShownAtOpen;
    QList<bool> m_rtsAtWrite;
};

void tst_Sequencer::init()
{
    // The guard resets the driver and restores the real layer at the end; ours goes on top.
    m_panelWanted = false;
    m_fake = std::make_unique<TracingFake>(m_panelWanted);
    m_guard = std::make_unique<FakeComGuard>();
    setComPlatform(m_fake.get());
    g_nowMs = 1000000;
    TransmitProgress::setClock(testClock);
    m_log = RecordingLog();
    m_title = FRAME_TITLE;
    m_sequencer = std::make_unique<StepSequencer>(m_log);
    connect(m_sequencer.get(), &StepSequencer::panelWanted, this, [this] { m_panelWanted = true; });
    connect(m_sequencer.get(), &StepSequencer::captionChanged, this,
            [this](const QString& caption) { m_title = caption; });
    m_appended.clear();
    connect(m_sequencer.get(), &StepSequencer::appended, this, [this](const CString& text) {
        m_appended.append(text.data(), qsizetype(text.size()));
    });
    m_deviceFolder = std::make_unique<QTemporaryDir>();
    g_pendingCommand.clear();
    g_step = STEP_IDLE;
    m_trace.clear();
    m_ticks = 0;
    m_live.clear();
    m_tickWanted = false;
    m_liveOver = true;
}

void tst_Sequencer::cleanup()
{
    m_sequencer.reset(); // closes the port on our fake
    m_deviceFolder.reset();
    m_pty.reset();
    m_guard.reset();
    m_fake.reset();
    TransmitProgress::setClock(nullptr);
    g_step = STEP_IDLE;
}

// Turns the fake's call names into the words of the trace, in call order. A call not named here
// leaves no word, so a change of DTR, for instance, does not show. The numbers in mid() skip the
// call name and its space: 10 characters for "WriteFile ", 9 for "ReadFile ".
QString tst_Sequencer::traceOf(const QStringList& calls) const
{
    QStringList events;
    for (const QString& call : calls) {
        if (call.startsWith("CreateFile")) {
            events << (m_fake->takePanelShownAtOpen() ? "open (panel shown)" : "open");
        } else if (call == "EscapeCommFunction CLRRTS") {
            events << "RTS off";
        } else if (call == "EscapeCommFunction SETRTS") {
            events << "RTS on";
        } else if (call.startsWith("WriteFile ")) {
            events << "write " + call.mid(10) +
                          (m_fake->takeRtsAtWrite() ? " (RTS high)" : " (RTS low)");
        } else if (call == "ClearCommError") {
            events << "poll";
        } else if (call.startsWith("ReadFile ")) {
            events << "read " + call.mid(9);
        } else if (call == "PurgeComm 0x05") {
            events << "purge output";
        } else if (call == "CloseHandle") {
            events << "close";
        }
    }
    return events.join(", ");
}

void tst_Sequencer::tick()
{
    traceTick([this] { m_sequencer->onTimer(ID_TICK_TIMER); });
}

void tst_Sequencer::traceTick(const std::function<void()>& runTick)
{
    const QString title = m_title;
    m_fake->clearCalls();
    runTick();
    QString line = QString::number(++m_ticks) + ":";
    const QString events = traceOf(m_fake->calls());
    if (!events.isEmpty())
        line += " " + events;
    if (m_title != title)
        line += " caption";
    m_trace << line;
}

void tst_Sequencer::run(const QStringList& script)
{
    for (const QString& op : script) {
        if (op == "tick") {
            tick();
        } else if (op.startsWith("send ")) {
            g_pendingCommand = op.mid(5).toStdString() + '\r';
            g_step = STEP_RTS_OFF;
            m_sequencer->wake();
        } else if (op == "send") {
            g_pendingCommand = "\r";
            g_step = STEP_RTS_OFF;
            m_sequencer->wake();
        } else if (op == "clear") {
            g_step = STEP_CLEAR;
            m_sequencer->wake();
        } else if (op == "start") {
            m_sequencer->start();
            g_step = STEP_IDLE;
        } else if (op == "repaint held") {
            m_log.setRepaintHeld(true);
        } else if (op == "repaint shown") {
            m_log.setRepaintHeld(false);
        } else if (op == "hang up") {
            m_fake->hangUp();
        } else if (op == "init") {
            m_sequencer->start();
        } else if (op.startsWith("feed ")) {
            m_fake->feed(op.mid(5).toLatin1());
        } else if (op == "port on") {
            m_fake->addPort("COM1");
        } else if (op == "port off") {
            m_fake->removePort("COM1");
        } else if (op == "device file") {
            m_fake->setDevicePath("COM1", m_deviceFolder->filePath("ttyFAKE1"));
            QVERIFY(QFile(m_deviceFolder->filePath("ttyFAKE1")).open(QIODevice::WriteOnly));
        } else if (op == "pty device") {
            m_pty = std::make_unique<PtyPair>();
            QVERIFY(m_pty->isOpen());
            m_fake->setDevicePath("COM1", QString::fromLocal8Bit(m_pty->slavePath()));
        } else if (op == "pty link") {
            m_pty = std::make_unique<PtyPair>();
            QVERIFY(m_pty->isOpen());
            QVERIFY(QFile::link(QString::fromLocal8Bit(m_pty->slavePath()),
                                m_deviceFolder->filePath("ttyFAKE1")));
            m_fake->setDevicePath("COM1", m_deviceFolder->filePath("ttyFAKE1"));
        } else if (op == "link again") {
            const QString made = m_deviceFolder->filePath("made");
            QVERIFY(QFile::link(QString::fromLocal8Bit(m_pty->slavePath()), made));
            QVERIFY(std::rename(
                        QFile::encodeName(made).constData(),
                        QFile::encodeName(m_deviceFolder->filePath("ttyFAKE1")).constData()) == 0);
        } else if (op == "other file") {
            QVERIFY(QFile(m_deviceFolder->filePath("other")).open(QIODevice::WriteOnly));
        } else if (op == "unplug") {
            m_fake->removePort("COM1");
            QVERIFY(QFile::remove(m_deviceFolder->filePath("ttyFAKE1")));
        } else if (op == "plug") {
            m_fake->addPort("COM1");
            QVERIFY(QFile(m_deviceFolder->filePath("ttyFAKE1")).open(QIODevice::WriteOnly));
        } else if (op == "busy") {
            m_fake->setPortBusy("COM1", true);
        } else if (op == "free") {
            m_fake->setPortBusy("COM1", false);
        } else if (op.startsWith("text ")) {
            m_log.setText(op.mid(5).toLatin1());
        } else if (op == "write fails") {
            m_fake->setWriteError(EPERM);
        } else if (op == "open") {
            QVERIFY(ComOpen(g_portIndex));
        } else if (op == "room all") {
            m_fake->setWriteRoom(-1);
        } else if (op.startsWith("room ")) {
            m_fake->setWriteRoom(op.mid(5).toInt());
        } else if (op.startsWith("queue ")) {
            m_fake->setQueuedOutput(op.mid(6).toUInt());
        } else if (op == "stall") {
            g_nowMs += TX_STALL_TIMEOUT_MS + 1;
        } else if (op == "stall time") {
            g_nowMs += TX_STALL_TIMEOUT_MS;
        } else {
            QFAIL(qPrintable("unknown operation " + op));
        }
    }
}

// Adds one row, for script and for scriptWhileAsleep alike. For the latter, rows that do not suit
// are left out here, so both tests share a single table.
void tst_Sequencer::addScriptRow(const QByteArray& name, const QStringList& script,
                                 const QStringList& trace, const QByteArray& log,
                                 const QString& title, int stepAfter)
{
    if (m_requestFirstRowsOnly) {
        // Woken by a request, the sequencer goes on as from any step: the same ticks follow.
        const auto firstTick = std::find(script.begin(), script.end(), QStringLiteral("tick"));
        // Looks for a request before the first tick only. "open, feed, send, tick" qualifies;
        // "open, tick, send" does not, since its first tick would be an idle one and not the
        // answer to a request.
        const auto request = std::find_if(script.begin(), firstTick, [](const QString& op) {
            return op == "send" || op.startsWith("send ") || op == "clear";
        });
        // The row must also begin with "open", because scriptWhileAsleep cuts off that first op
        // and puts its own opening in its place.
        if (script.value(0) != "open" || request == firstTick)
            return;
    }
    QTest::newRow(name.constData()) << script << trace << log << title << stepAfter;
}

void tst_Sequencer::script_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("trace");
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("stepAfter");

    const QStringList ticks7{"tick", "tick", "tick", "tick", "tick", "tick", "tick"};
    const QByteArray echo("TX: AT+ZV Version\r\n");

    addScriptRow("start-up: panel, open, caption, idle, first poll",
                 QStringList{"init", "tick", "tick", "tick", "tick", "tick"},
                 QStringList{"1:", "2: open (panel shown)", "3: caption", "4:", "5: poll"},
                 QByteArray(), PORT_CAPTION, int(STEP_IDLE));
    addScriptRow("nothing received: idle and poll alternate",
                 QStringList{"open", "tick", "tick", "tick", "tick"},
                 QStringList{"1:", "2: poll", "3:", "4: poll"}, QByteArray(), FRAME_TITLE,
                 int(STEP_IDLE));
    addScriptRow("received text is appended, each run of line ends one break",
                 QStringList{"open", "feed OK\n\r\nA\r\n\r\nB", "tick", "tick"},
                 QStringList{"1:", "2: poll, read 11"}, QByteArray("OK\r\nA\r\nB"), FRAME_TITLE,
                 int(STEP_IDLE));
    addScriptRow("send while idle: RTS off, write and echo, two waits, RTS on, idle, poll",
                 QStringList{"open", "send AT+ZV Version"} + ticks7,
                 QStringList{"1: RTS off", "2: write AT+ZV Version\\r (RTS low)",
                             "3:", "4:", "5: RTS on", "6:", "7: poll"},
                 echo, FRAME_TITLE, int(STEP_IDLE));
    addScriptRow("reply during the send shows after the echo",
                 QStringList{"open", "send AT+ZV Version", "tick", "tick", "feed OK\r\n", "tick",
                             "tick", "tick", "tick", "tick"},
                 QStringList{"1: RTS off", "2: write AT+ZV Version\\r (RTS low)",
                             "3:", "4:", "5: RTS on", "6:", "7: poll, read 4"},
                 echo + "OK\r\n", FRAME_TITLE, int(STEP_IDLE));
    addScriptRow("bytes not yet polled at the send show after the echo",
                 QStringList{"open", "feed early\r\n", "send AT+ZV Version"} + ticks7,
                 QStringList{"1: RTS off", "2: write AT+ZV Version\\r (RTS low)",
                             "3:", "4:", "5: RTS on", "6:", "7: poll, read 7"},
                 echo + "early\r\n", FRAME_TITLE, int(STEP_IDLE));
    addScriptRow("empty command: a lone CR written, echo holds only TX:",
                 QStringList{"open", "send", "tick", "tick"},
                 QStringList{"1: RTS off", "2: write \\r (RTS low)"}, QByteArray("TX: \r\n"),
                 FRAME_TITLE, int(STEP_WAIT1));
    addScriptRow("second send before the first tick: only the newer line",
                 QStringList{"open", "send AT+ZV Inquiry", "send AT+ZV Version", "tick", "tick"},
                 QStringList{"1: RTS off", "2: write AT+ZV Version\\r (RTS low)"}, echo,
                 FRAME_TITLE, int(STEP_WAIT1));
    addScriptRow(
        "second send at STEP_TRANSMIT: only the newer line",
        QStringList{"open", "send AT+ZV Inquiry", "tick", "send AT+ZV Version", "tick", "tick"},
        QStringList{"1: RTS off", "2: RTS off", "3: write AT+ZV Version\\r (RTS low)"}, echo,
        FRAME_TITLE, int(STEP_WAIT1));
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
        addScriptRow(
            QString::asprintf("second send at step %d: both lines, RTS low throughout", 12 + waits)
                .toUtf8(),
            script, trace, "TX: AT+ZV Inquiry\r\n" + echo, FRAME_TITLE, int(STEP_IDLE));
    }
    addScriptRow("clear right after send: nothing sent, RTS untouched, text cleared",
                 QStringList{"open", "feed old\r\n", "tick", "tick", "send AT+ZV Version", "clear",
                             "tick", "tick", "tick"},
                 QStringList{"1:", "2: poll, read 5", "3:", "4:", "5: poll"}, QByteArray(),
                 FRAME_TITLE, int(STEP_IDLE));
    addScriptRow(
        "clear at STEP_TRANSMIT: line never written, RTS rises at the clear, polls go on",
        QStringList{"open", "send AT+ZV Version", "tick", "clear", "tick", "tick", "tick", "tick"},
        QStringList{"1: RTS off", "2: RTS on", "3:", "4: poll", "5:"}, QByteArray(), FRAME_TITLE,
        int(STEP_POLL));
    addScriptRow(
        "clear at STEP_WAIT1: echo cleared, RTS rises at the clear",
        QStringList{"open", "send AT+ZV Version", "tick", "tick", "clear", "tick", "tick", "tick"},
        QStringList{"1: RTS off", "2: write AT+ZV Version\\r (RTS low)", "3: RTS on",
                    "4:", "5: poll"},
        QByteArray(), FRAME_TITLE, int(STEP_IDLE));
    addScriptRow(
        "send right after clear: text kept, line sent",
        QStringList{"open", "feed old\r\n", "tick", "tick", "clear", "send AT+ZV Version", "tick",
                    "tick"},
        QStringList{"1:", "2: poll, read 5", "3: RTS off", "4: write AT+ZV Version\\r (RTS low)"},
        "old\r\n" + echo, FRAME_TITLE, int(STEP_WAIT1));
    addScriptRow("send between STEP_OPEN and STEP_TITLE: caption never written",
                 QStringList{"init", "tick", "tick", "send AT+ZV Version", "tick", "tick", "tick",
                             "tick", "tick", "tick", "tick"},
                 QStringList{"1:", "2: open (panel shown)", "3: RTS off",
                             "4: write AT+ZV Version\\r (RTS low)", "5:", "6:", "7: RTS on",
                             "8:", "9: poll"},
                 echo, FRAME_TITLE, int(STEP_IDLE));
    addScriptRow("clear between STEP_OPEN and STEP_TITLE: caption never written",
                 QStringList{"init", "tick", "tick", "clear", "tick", "tick", "tick"},
                 QStringList{"1:", "2: open (panel shown)", "3:", "4:", "5: poll"}, QByteArray(),
                 FRAME_TITLE, int(STEP_IDLE));
    // The first poll tries once more, since the watch was set after the start-up's try; then
    // only a change of the device's folder would. The send that opens it logs the connection.
    addScriptRow("port missing at start-up, tried at the first poll, then opened by a send",
                 QStringList{"port off", "init", "tick",        "tick",
                             "tick",     "tick", "tick",        "send AT+ZV Version",
                             "tick",     "tick", "port on",     "send AT+ZV Version",
                             "tick",     "tick", "feed OK\r\n", "tick",
                             "tick",     "tick", "tick",        "tick"},
                 QStringList{"1:", "2: open (panel shown)", "3: caption",
                             "4:", "5: open (panel shown)", "6: open (panel shown)",
                             "7:", "8: open (panel shown), RTS off",
                             "9: write AT+ZV Version\\r (RTS low)", "10:", "11:", "12: RTS on",
                             "13:", "14: poll, read 4"},
                 "TX failed (COM1 /dev/fake/COM1: " + QByteArray(std::strerror(ENOENT)) +
                     "): AT+ZV Version\r\nCOM1 /dev/fake/COM1 connected\r\n" + echo + "OK\r\n",
                 PORT_CAPTION, int(STEP_IDLE));
    addLongLineRows();
    addScriptRow("failed write: the echo says why",
                 QStringList{"open", "write fails", "send AT+ZV Version", "tick", "tick"},
                 QStringList{"1: RTS off", "2: write AT+ZV Version\\r (RTS low)"},
                 "TX failed (COM1 /dev/fake/COM1: " + QByteArray(std::strerror(EPERM)) +
                     "): AT+ZV Version\r\n",
                 FRAME_TITLE, int(STEP_WAIT1));
}

// Lines that the port does not take at once, or that stay in its output queue.
void tst_Sequencer::addLongLineRows()
{
    const QByteArray inquiry("TX: AT+ZV Inquiry\r\n");
    const QByteArray version("TX: AT+ZV Version\r\n");
    const QByteArray stalled("TX failed (COM1 /dev/fake/COM1: the device took no data for 2 s): "
                             "AT+ZV Version\r\n");
    addScriptRow("long line: the rest on the following ticks, each a poll too; echo when all went",
                 QStringList{"open", "room 4", "send AT+ZV Inquiry", "tick", "tick", "feed OK\r\n",
                             "tick", "tick", "tick", "tick", "tick", "tick", "tick", "tick"},
                 QStringList{"1: RTS off", "2: write AT+ZV Inquiry\\r (RTS low)",
                             "3: poll, read 4, write V Inquiry\\r (RTS low)",
                             "4: poll, write quiry\\r (RTS low)", "5: poll, write y\\r (RTS low)",
                             "6:", "7:", "8: RTS on", "9:", "10: poll"},
                 "OK\r\n" + inquiry, FRAME_TITLE, int(STEP_IDLE));
    addScriptRow("bytes not yet sent: the port read, the waits begin once they went",
                 QStringList{"open", "queue 30", "send AT+ZV Version", "tick", "tick", "tick",
                             "tick", "queue 0", "tick", "tick", "tick", "tick", "tick"},
                 QStringList{"1: RTS off", "2: write AT+ZV Version\\r (RTS low)", "3: poll",
                             "4: poll", "5:", "6:", "7: RTS on", "8:", "9: poll"},
                 version, FRAME_TITLE, int(STEP_IDLE));
    addScriptRow("clear during a long line: the rest dropped, output purged, RTS rises at once",
                 QStringList{"open", "room 4", "send AT+ZV Inquiry", "tick", "tick", "tick",
                             "clear", "tick", "tick", "tick"},
                 QStringList{"1: RTS off", "2: write AT+ZV Inquiry\\r (RTS low)",
                             "3: poll, write V Inquiry\\r (RTS low)", "4: purge output, RTS on",
                             "5:", "6: poll"},
                 QByteArray(), FRAME_TITLE, int(STEP_IDLE));
    addScriptRow("send during a long line: the rest dropped, the new line sent, RTS low to its end",
                 QStringList{"open", "room 4", "send AT+ZV Inquiry", "tick", "tick", "room all",
                             "send AT+ZV Version", "tick", "tick", "tick", "tick", "tick", "tick",
                             "tick"},
                 QStringList{"1: RTS off", "2: write AT+ZV Inquiry\\r (RTS low)",
                             "3: purge output, RTS off", "4: write AT+ZV Version\\r (RTS low)",
                             "5:", "6:", "7: RTS on", "8:", "9: poll"},
                 "TX failed (COM1 /dev/fake/COM1: cut short after 4 of 14 bytes): AT+ZV "
                 "Inquiry\r\n" +
                     version,
                 FRAME_TITLE, int(STEP_IDLE));
    addScriptRow("device takes nothing: after the stall time the send fails, RTS rises",
                 QStringList{"open", "room 0", "send AT+ZV Version", "tick", "tick", "tick",
                             "stall", "tick", "tick", "tick"},
                 QStringList{"1: RTS off", "2: write AT+ZV Version\\r (RTS low)",
                             "3: poll, write AT+ZV Version\\r (RTS low)",
                             "4: poll, write AT+ZV Version\\r (RTS low), purge output, RTS on",
                             "5:", "6: poll"},
                 stalled, FRAME_TITLE, int(STEP_IDLE));
    addScriptRow("the rest taken after a long pause: the drain is timed from then, no stall",
                 QStringList{"open", "room 0", "queue 30", "send AT+ZV Version", "tick", "tick",
                             "tick", "stall", "room all", "tick", "tick"},
                 QStringList{"1: RTS off", "2: write AT+ZV Version\\r (RTS low)",
                             "3: poll, write AT+ZV Version\\r (RTS low)",
                             "4: poll, write AT+ZV Version\\r (RTS low)", "5: poll"},
                 version, FRAME_TITLE, int(STEP_WAIT1));
    addScriptRow("output queue stuck: after the stall time the send fails, RTS rises",
                 QStringList{"open", "queue 30", "send AT+ZV Version", "tick", "tick", "tick",
                             "stall", "tick", "tick", "tick"},
                 QStringList{"1: RTS off", "2: write AT+ZV Version\\r (RTS low)", "3: poll",
                             "4: poll, purge output, RTS on", "5:", "6: poll"},
                 version + stalled, FRAME_TITLE, int(STEP_IDLE));
    addScriptRow("device takes nothing for exactly the stall time: the send goes on",
                 QStringList{"open", "room 0", "send AT+ZV Version", "tick", "tick", "tick",
                             "stall time", "tick", "room all", "tick"},
                 QStringList{"1: RTS off", "2: write AT+ZV Version\\r (RTS low)",
                             "3: poll, write AT+ZV Version\\r (RTS low)",
                             "4: poll, write AT+ZV Version\\r (RTS low)",
                             "5: poll, write AT+ZV Version\\r (RTS low)"},
                 version, FRAME_TITLE, int(STEP_WAIT1));
    addScriptRow("output queue stuck for exactly the stall time: the waits go on",
                 QStringList{"open", "queue 30", "send AT+ZV Version", "tick", "tick", "tick",
                             "stall time", "tick", "queue 0", "tick", "tick", "tick"},
                 QStringList{"1: RTS off", "2: write AT+ZV Version\\r (RTS low)", "3: poll",
                             "4: poll", "5:", "6:", "7: RTS on"},
                 version, FRAME_TITLE, int(STEP_IDLE));
}

void tst_Sequencer::script()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, trace);
    QFETCH(QByteArray, log);
    QFETCH(QString, title);
    QFETCH(int, stepAfter);
    run(script);
    checkOutcome(trace, log, title, stepAfter);
}

void tst_Sequencer::checkOutcome(const QStringList& trace, const QByteArray& log,
                                 const QString& title, int stepAfter)
{
    QCOMPARE(m_trace, trace);
    QCOMPARE(m_log.text(), QByteArray(log).replace("<device>", comDevicePath(0).c_str()));
    // The port's lines too go through the one append path, so that a capture has them.
    QCOMPARE(m_appended, m_log.handed());
    QCOMPARE(m_title, title);
    QCOMPARE(g_step, stepAfter);
}

bool tst_Sequencer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_sequencer.get() || event->type() != QEvent::Timer || m_inTick ||
        static_cast<QTimerEvent*>(event)->timerId() != m_sequencer->tickTimerId()) {
        return false;
    }
    if (m_liveOver)
        return true;
    const bool wanted = m_tickWanted;
    m_inTick = true;
    traceTick([this, event] { QCoreApplication::sendEvent(m_sequencer.get(), event); });
    m_inTick = false;
    if (!wanted) {
        m_trace.last() += " (unexpected)";
        return true;
    }
    m_tickWanted = false;
    continueLive();
    return true;
}

void tst_Sequencer::runLive(const QStringList& script)
{
    m_live = script;
    m_liveOver = false;
    m_sequencer->installEventFilter(this);
    continueLive();
    QTRY_VERIFY_WITH_TIMEOUT(m_liveOver, 5000);
}

// Runs ops up to the next tick or wait; the event loop brings the rest.
void tst_Sequencer::continueLive()
{
    while (!m_live.isEmpty()) {
        const QString op = m_live.takeFirst();
        if (op == "tick") {
            m_tickWanted = true;
            return;
        }
        if (op == "wait" || op == "wait long") {
            const int ms = op == "wait" ? 200 : PortWatch::RETRY_INTERVAL_MS + 200;
            QTimer::singleShot(ms, this, &tst_Sequencer::continueLive);
            return;
        }
        if (op == "asleep") {
            const bool asleep = m_sequencer->isTickAsleep();
            m_trace << (asleep ? "asleep" : "awake");
            if (asleep)
                m_ticks = 0;
        } else {
            run({op});
        }
    }
    m_liveOver = true;
}

void tst_Sequencer::scriptWhileAsleep_data()
{
    // script_data fills the table for both tests, with the flag making addScriptRow choose. It is
    // cleared again so that script itself still gets all its rows.
    m_requestFirstRowsOnly = true;
    script_data();
    m_requestFirstRowsOnly = false;
}

// The rows of the running sequencer whose request comes before their first tick, made while the
// tick sleeps: after the wake the same ticks follow, counted from the wake.
void tst_Sequencer::scriptWhileAsleep()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, trace);
    QFETCH(QByteArray, log);
    QFETCH(QString, title);
    QFETCH(int, stepAfter);
    const QStringList asleep{"1:", "2: poll", "3:", "asleep"};
    // The row's own "open" is cut off by mid(1), since the port is opened before the sleep. "open,
    // send X, tick" becomes "open, start, tick, tick, tick, asleep, send X, tick", and the
    // expected trace is the four lines above followed by the row's own, again from "1:".
    runLive(QStringList{"open", "start", "tick", "tick", "tick", "asleep"} + script.mid(1));
    // A failed check inside runLive leaves only runLive, not this function. Without this test the
    // outcome of a broken run would be compared too.
    if (!QTest::currentTestFailed())
        checkOutcome(asleep + trace, log, title, stepAfter);
}

void tst_Sequencer::tickSleepsAtIdle_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("trace");
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("stepAfter");

    const QStringList toSleep{"open", "start", "tick", "tick", "tick", "asleep"};
    const QStringList asleep{"1:", "2: poll", "3:", "asleep"};
    const QStringList ticks7{"tick", "tick", "tick", "tick", "tick", "tick", "tick"};
    const QStringList sentWithRtsLow{
        "1: open, RTS off", "2: write AT+ZV Version\\r (RTS low)", "3:", "4:", "5: RTS on", "6:",
        "7: poll"};

    QTest::newRow("after the idle tick that follows an empty poll, and stays asleep")
        << toSleep + QStringList{"wait"} << asleep << QByteArray() << FRAME_TITLE << int(STEP_POLL);
    QTest::newRow("not after a poll that read bytes")
        << QStringList{"open", "feed OK\r\n", "start", "tick", "tick",
                       "tick", "asleep",      "tick",  "tick", "asleep"}
        << QStringList{"1:", "2: poll, read 4", "3:", "awake", "4: poll", "5:", "asleep"}
        << QByteArray("OK\r\n") << FRAME_TITLE << int(STEP_POLL);
    QTest::newRow("not while a repaint is held, asleep once it is shown")
        << QStringList{"open",   "repaint held",  "start", "tick", "tick",  "tick",
                       "asleep", "repaint shown", "tick",  "tick", "asleep"}
        << QStringList{"1:", "2: poll", "3:", "awake", "4: poll", "5:", "asleep"} << QByteArray()
        << FRAME_TITLE << int(STEP_POLL);
    QTest::newRow("bytes while asleep: polled at once, then every second tick")
        << toSleep + QStringList{"feed OK\r\n", "tick", "tick", "tick", "tick", "asleep"}
        << asleep + QStringList{"1: poll, read 4", "2:", "3: poll", "4:", "asleep"}
        << QByteArray("OK\r\n") << FRAME_TITLE << int(STEP_POLL);
    QTest::newRow("1500 bytes while asleep: 1024 at once, the rest two ticks later")
        << toSleep +
               QStringList{"feed " + QString(1500, 'x'), "tick", "tick", "tick", "tick", "asleep"}
        << asleep + QStringList{"1: poll, read 1024", "2:", "3: poll, read 476", "4:", "awake"}
        << QByteArray(1500, 'x') << FRAME_TITLE << int(STEP_POLL);
    QTest::newRow("clear while asleep: cleared at once, then the idle rhythm")
        << QStringList{"open",   "feed old\r\n", "start", "tick", "tick", "tick", "tick",  "tick",
                       "asleep", "clear",        "tick",  "tick", "tick", "tick", "asleep"}
        << QStringList{"1:", "2: poll, read 5", "3:", "4: poll", "5:", "asleep", "1:",
                       "2:", "3: poll",         "4:", "asleep"}
        << QByteArray() << FRAME_TITLE << int(STEP_POLL);
    QTest::newRow("no start-up open: a hang-up closes the slot, asleep until a send opens it")
        << toSleep +
               QStringList{"hang up", "tick", "tick", "asleep", "wait", "send AT+ZV Version"} +
               ticks7
        << asleep + QStringList{"1: poll, close", "2:", "asleep"} + sentWithRtsLow
        << QByteArray("TX: AT+ZV Version\r\n") << FRAME_TITLE << int(STEP_IDLE);
    QTest::newRow("no start-up open: closed port asleep after the first poll until a send")
        << QStringList{"port off", "start", "tick",
                       "tick",     "tick",  "asleep",
                       "port on",  "wait",  "send AT+ZV Version"} +
               ticks7
        << QStringList{"1:", "2:", "3:", "asleep"} + sentWithRtsLow
        << QByteArray("TX: AT+ZV Version\r\n") << FRAME_TITLE << int(STEP_IDLE);
    addReopenRows();
}

// The port that is closed after start-up opens again by itself at a poll, and the tick sleeps
// while it waits: no tick comes unless the device's folder changes or, for a port that is there
// and refuses, the retry a second later.
void tst_Sequencer::addReopenRows()
{
    const QStringList ticks4{"tick", "tick", "tick", "tick", "asleep"};
    const QStringList startUp = QStringList{"init", "tick", "tick"} + ticks4;
    const QStringList openedAtStartUp{
        "1:", "2: open (panel shown)", "3: caption", "4:", "5: poll", "6:", "asleep"};
    // A missing port is tried again by the first poll, since the watch was set after the
    // start-up's try; a held one waits for the retry.
    const QStringList heldAtStartUp{
        "1:", "2: open (panel shown)", "3: caption", "4:", "5:", "6:", "asleep"};
    const QStringList closedAtStartUp{
        "1:", "2: open (panel shown)", "3: caption", "4:", "5: open (panel shown)", "6:", "asleep"};
    // Opened at a poll, which reads it too; the next bytes wake the tick as on any open port.
    const QStringList opens{"tick", "tick", "asleep", "feed OK\r\n", "tick"};
    const QStringList opensAndIsPolled{"1: open (panel shown), poll", "2:", "asleep",
                                       "1: poll, read 4"};
    const QByteArray disconnected("COM1 <device> disconnected (Input/output error)\r\n");
    const QByteArray connected("COM1 <device> connected\r\n");

    QTest::newRow("hang-up while asleep: logged, and the port opens again at the next poll")
        << startUp + QStringList{"hang up", "tick", "tick", "tick"}
        << openedAtStartUp + QStringList{"1: poll, close", "2:", "3: open (panel shown), poll"}
        << disconnected + connected << PORT_CAPTION << int(STEP_IDLE);
    QTest::newRow("the port's lines stand on lines of their own")
        << startUp + QStringList{"feed AT-ZV", "tick",    "tick", "tick", "tick",
                                 "asleep",     "hang up", "tick", "tick", "tick"}
        << openedAtStartUp + QStringList{"1: poll, read 5",
                                         "2:",
                                         "3: poll",
                                         "4:",
                                         "asleep",
                                         "1: poll, close",
                                         "2:",
                                         "3: open (panel shown), poll"}
        << "AT-ZV\r\n" + disconnected + connected << PORT_CAPTION << int(STEP_IDLE);
    QTest::newRow("after a loaded file without a final line break, on lines of their own")
        << QStringList{"text trace"} + startUp + QStringList{"hang up", "tick", "tick", "tick"}
        << openedAtStartUp + QStringList{"1: poll, close", "2:", "3: open (panel shown), poll"}
        << "trace\r\n" + disconnected + connected << PORT_CAPTION << int(STEP_IDLE);
    QTest::newRow("after the user took the last line break away, on lines of their own")
        << startUp + QStringList{"feed OK\r\n", "tick",    "tick", "tick", "tick", "asleep",
                                 "text OK",     "hang up", "tick", "tick", "tick"}
        << openedAtStartUp + QStringList{"1: poll, read 4",
                                         "2:",
                                         "3: poll",
                                         "4:",
                                         "asleep",
                                         "1: poll, close",
                                         "2:",
                                         "3: open (panel shown), poll"}
        << "OK\r\n" + disconnected + connected << PORT_CAPTION << int(STEP_IDLE);
    QTest::newRow("hang-up, device gone: asleep until it is back in its folder, then opened")
        << QStringList{"device file"} + startUp + QStringList{"hang up", "unplug", "tick", "tick"} +
               ticks4 + QStringList{"wait", "plug"} + opens
        << openedAtStartUp + QStringList{"1: poll, close",
                                         "2:",
                                         "3: open (panel shown)",
                                         "4:",
                                         "5: open (panel shown)",
                                         "6:",
                                         "asleep"} +
               opensAndIsPolled
        << disconnected + connected + "OK\r\n"
        << PORT_CAPTION << int(STEP_IDLE);
    QTest::newRow("missing at start-up: no tick while nothing changes, opened when it appears")
        << QStringList{"device file", "unplug"} + startUp + QStringList{"wait long", "plug"} + opens
        << closedAtStartUp + opensAndIsPolled << connected + "OK\r\n"
        << PORT_CAPTION << int(STEP_IDLE);
    QTest::newRow("held at start-up: asleep between tries, opened at the try after it is free")
        << QStringList{"busy"} + startUp + QStringList{"wait", "tick", "tick", "asleep", "free"} +
               opens
        << heldAtStartUp + QStringList{"1: open (panel shown)", "2:", "asleep"} + opensAndIsPolled
        << connected + "OK\r\n"
        << PORT_CAPTION << int(STEP_IDLE);
    QTest::newRow("missing at start-up: a send still opens it, before RTS drops")
        << QStringList{"port off"} + startUp + QStringList{"port on", "wait", "send AT+ZV Version",
                                                           "tick",    "tick", "tick",
                                                           "tick",    "tick", "tick",
                                                           "tick"}
        << closedAtStartUp + QStringList{"1: open (panel shown), RTS off",
                                         "2: write AT+ZV Version\\r (RTS low)",
                                         "3:",
                                         "4:",
                                         "5: RTS on",
                                         "6:",
                                         "7: poll"}
        << connected + "TX: AT+ZV Version\r\n"
        << PORT_CAPTION << int(STEP_IDLE);
    // A pseudo-terminal's number goes to the next one made, another program's: zol does not wait
    // for it, and a send does not open it either. Only a link made again is opened.
    const QStringList sendOpens{"1: open (panel shown), RTS off",
                                "2: write AT+ZV Version\\r (RTS low)",
                                "3:",
                                "4:",
                                "5: RTS on",
                                "6:",
                                "7: poll"};
    const QStringList sendTriesNothing{"1:", "2:", "3:", "4:", "5:", "6:", "7:"};
    const QStringList sendAndTicks{
        "send AT+ZV Version", "tick", "tick", "tick", "tick", "tick", "tick", "tick"};
    const QByteArray notWaitedFor("; a pseudo-terminal is not waited for, as its number goes to "
                                  "the next one made: name the new one with --port or ZOL_COM1");
    QTest::newRow("pseudo-terminal hung up: not opened again, by itself nor by a send")
        << QStringList{"pty device"} + startUp +
               QStringList{"hang up", "tick", "tick", "asleep", "wait long"} + sendAndTicks
        << openedAtStartUp + QStringList{"1: poll, close", "2:", "asleep"} + sendTriesNothing
        << "COM1 <device> disconnected (Input/output error" + notWaitedFor + ")\r\n" +
               "TX failed (COM1 <device>: Input/output error" + notWaitedFor +
               "): AT+ZV Version\r\n"
        << PORT_CAPTION << int(STEP_IDLE);
    QTest::newRow("link to a pseudo-terminal hung up: opened again once the link is made again")
        << QStringList{"pty link"} + startUp +
               QStringList{"hang up", "tick", "tick", "asleep", "wait long", "link again"} + opens
        << openedAtStartUp + QStringList{"1: poll, close", "2:", "asleep"} + opensAndIsPolled
        << disconnected + connected + "OK\r\n"
        << PORT_CAPTION << int(STEP_IDLE);
    QTest::newRow("link to a pseudo-terminal hung up, left as it was: a send does not open it")
        << QStringList{"pty link"} + startUp +
               QStringList{"hang up", "tick", "tick", "asleep", "wait long"} + sendAndTicks
        << openedAtStartUp + QStringList{"1: poll, close", "2:", "asleep"} + sendTriesNothing
        << disconnected + "TX failed (COM1 <device>: Input/output error): AT+ZV Version\r\n"
        << PORT_CAPTION << int(STEP_IDLE);
    QTest::newRow("link to a pseudo-terminal made again: a send before the next poll opens it")
        << QStringList{"pty link"} + startUp +
               QStringList{"hang up", "tick", "tick", "asleep", "link again"} + sendAndTicks
        << openedAtStartUp + QStringList{"1: poll, close", "2:", "asleep"} + sendOpens
        << disconnected + connected + "TX: AT+ZV Version\r\n"
        << PORT_CAPTION << int(STEP_IDLE);
    QTest::newRow("link to a pseudo-terminal at start-up, refused: opened once it is made again")
        << QStringList{"pty link", "port off"} + startUp +
               QStringList{"port on", "other file", "wait long", "link again"} + opens
        << heldAtStartUp + opensAndIsPolled << connected + "OK\r\n"
        << PORT_CAPTION << int(STEP_IDLE);
    QTest::newRow("pseudo-terminal missing at start-up: not waited for, a send does not open it")
        << QStringList{"pty device", "port off"} + startUp + QStringList{"port on", "wait long"} +
               sendAndTicks
        << heldAtStartUp + sendTriesNothing
        << "TX failed (COM1 <device>: No such file or directory" + notWaitedFor +
               "): AT+ZV Version\r\n"
        << PORT_CAPTION << int(STEP_IDLE);
}

void tst_Sequencer::tickSleepsAtIdle()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, trace);
    QFETCH(QByteArray, log);
    QFETCH(QString, title);
    QFETCH(int, stepAfter);
    runLive(script);
    if (!QTest::currentTestFailed())
        checkOutcome(trace, log, title, stepAfter);
}

void tst_Sequencer::stalledAndOutOfRangeStepsDoNothing_data()
{
    QTest::addColumn<int>("step");
    for (const int step : {2, 9, 15, 29, 33, 39})
        QTest::addRow("%d stalls", step) << step;
    QTest::newRow("41 is above the table") << 41;
    QTest::newRow("negative compares above 40 unsigned") << -1;
    QTest::newRow("most negative") << INT_MIN;
}

void tst_Sequencer::stalledAndOutOfRangeStepsDoNothing()
{
    QFETCH(int, step);
    run({"open", "feed data\r\n"});
    g_pendingCommand = "AT\r";
    g_step = step;
    run({"tick", "tick", "tick"});
    QCOMPARE(m_trace, (QStringList{"1:", "2:", "3:"}));
    QCOMPARE(g_step, step);
    QCOMPARE(m_log.text(), QByteArray());
}

void tst_Sequencer::otherTimerIdentifiersTakeNoStep()
{
    // Qt numbers timers itself. Take number 1 first if it is free, so that the tick gets
    // another and a foreign timer numbered 1 can be shown not to pass for ID_TICK_TIMER.
    QObject holder;
    for (int i = 0; i < 256 && holder.startTimer(100000) != ID_TICK_TIMER; ++i) {
    }
    m_sequencer->start();
    const int tick = m_sequencer->tickTimerId();
    QVERIFY(tick != ID_TICK_TIMER);
    g_step = STEP_IDLE;
    for (const int foreign : {ID_TICK_TIMER, tick + 1, 987654}) {
        QTimerEvent event(foreign);
        QCoreApplication::sendEvent(m_sequencer.get(), &event);
        QCOMPARE(g_step, STEP_IDLE);
    }
    m_sequencer->onTimer(0);
    m_sequencer->onTimer(2);
    QCOMPARE(g_step, STEP_IDLE);
    QTimerEvent own(tick);
    QCoreApplication::sendEvent(m_sequencer.get(), &own);
    QCOMPARE(g_step, STEP_POLL);
}

void tst_Sequencer::startRunsTheStartUpStepsOnTheTick()
{
    m_fake->removePort("COM1");
    m_sequencer->start();
    QCOMPARE(g_step, STEP_STARTUP);
    // Real 20 ms ticks: the three start-up steps run and the caption is written.
    QTRY_COMPARE_WITH_TIMEOUT(m_title, PORT_CAPTION, 5000);
    QVERIFY(m_panelWanted);
}

void tst_Sequencer::moreThan1024WaitingIsShownOverSeveralPolls()
{
    // A CR as the 1024th byte and its LF as the 1025th: still one line break.
    const QByteArray first = QByteArray(1023, 'a') + "\r";
    const QByteArray second = "\n" + QByteArray(476, 'b') + "\r\n";
    run({"open"});
    m_fake->feed(first + second);
    run({"tick", "tick", "tick", "tick"});
    QCOMPARE(m_trace, (QStringList{"1:", "2: poll, read 1024", "3:", "4: poll, read 479"}));
    QCOMPARE(m_log.text(), QByteArray(1023, 'a') + "\r\n" + QByteArray(476, 'b') + "\r\n");
}

void tst_Sequencer::lineCutShortIsLoggedAsFailed_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QByteArray>("cleared");
    QTest::addColumn<QByteArray>("taken"); // every byte that the port took
    const QByteArray version("TX: AT+ZV Version\r\n");
    const auto cut = [](const char* counts) {
        return QByteArray("TX failed (COM1 /dev/fake/COM1: cut short after ") + counts +
               " bytes): AT+ZV Inquiry\r\n";
    };
    const QStringList firstTwo{"open", "room 4", "send AT+ZV Inquiry", "tick", "tick"};
    QTest::newRow("a new Send after 4 of 14: the cut line first, then the new one")
        << firstTwo + QStringList{"room all", "send AT+ZV Version", "tick", "tick"}
        << cut("4 of 14") + version << QByteArray() << QByteArray("AT+ZAT+ZV Version\r");
    QTest::newRow("a Clear after 8 of 14: logged, then cleared with the rest")
        << firstTwo + QStringList{"feed OK\r\n", "tick", "clear", "tick", "tick", "tick"}
        << QByteArray() << "OK\r\n" + cut("8 of 14") << QByteArray("AT+ZV In");
    // Bytes that the port took but holds unsent go with the purge: they are not counted.
    QTest::newRow("a new Send with 3 bytes still in the port")
        << firstTwo + QStringList{"queue 3", "send AT+ZV Version", "room all", "tick", "tick"}
        << cut("1 of 14") + version << QByteArray() << QByteArray("AT+ZAT+ZV Version\r");
    QTest::newRow("a new Send after the port took all: nothing lost, nothing said")
        << QStringList{"open", "queue 30", "send AT+ZV Inquiry",
                       "tick", "tick",     "send AT+ZV Version",
                       "tick", "tick"}
        << "TX: AT+ZV Inquiry\r\n" + version << QByteArray()
        << QByteArray("AT+ZV Inquiry\rAT+ZV Version\r");
}

// A line that the port has taken a part of when a new Send or a Clear replaces it ends there:
// nothing more of it is written, no CR is added, and the log says how far it came.
void tst_Sequencer::lineCutShortIsLoggedAsFailed()
{
    QFETCH(QStringList, script);
    QFETCH(QByteArray, log);
    QFETCH(QByteArray, cleared);
    QFETCH(QByteArray, taken);
    run(script);
    QCOMPARE(m_log.text(), log);
    QCOMPARE(m_log.cleared(), cleared);
    QCOMPARE(m_fake->written(), taken);
}

void tst_Sequencer::destroyingTheSequencerClosesThePort_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::newRow("at idle") << QStringList{"open"};
    QTest::newRow("during a long line, as Exit or SIGTERM")
        << QStringList{"open", "room 4", "send AT+ZV Inquiry", "tick", "tick", "tick"};
}

void tst_Sequencer::destroyingTheSequencerClosesThePort()
{
    QFETCH(QStringList, script);
    run(script);
    m_fake->clearCalls();
    m_sequencer.reset();
    QCOMPARE(m_fake->calls(),
             (QStringList{"EscapeCommFunction CLRDTR", "PurgeComm 0x0f", "CloseHandle"}));
    QVERIFY(!m_fake->isOpen("COM1"));
    QCOMPARE(comWriteRemaining(g_portIndex), std::size_t(0));
}

QTEST_MAIN(tst_Sequencer)
#include "tst_sequencer.moc"
