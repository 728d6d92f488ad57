// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/ComDriver.h"
#include "serial/PosixComPlatform.h"
#include "shim/ComShim.h"
#include "shim/SettingsShim.h"
#include "support/PtyPair.h"
#include "support/RecordingLog.h"
#include "terminal/StepSequencer.h"
#include "terminal/TransmitProgress.h"
#include "terminal/ZolSteps.h"

#include <QtTest>

#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

// The real POSIX layer and the real driver on a pseudo-terminal, with the system-call shim in
// front of the C library (tests/shim): it gives the pty the modem lines it lacks, records the
// requests made on it in order, makes writes come back short, interrupted or refused for want of
// room, and plays the output queue that TIOCOUTQ reports.
class tst_PosixComPlatform : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void openPurgesAndRaisesDtrAndRts();
    void refusedSettingsCloseThePortUntilTheNextSend();
    void setLineDrivesItsLine_data();
    void setLineDrivesItsLine();
    void transmitDropsRtsExactlyAroundTheWrite();
    void closeDropsDtrThenPurgesBothQueues();
    void purgeFlagsSelectQueues_data();
    void purgeFlagsSelectQueues();
    void longWriteArrivesOnceAndInOrder_data();
    void longWriteArrivesOnceAndInOrder();
    void longLineGoesOutOverTicksWithRtsLowUntilSent();
    void stalledDeviceFailsTheSend_data();
    void stalledDeviceFailsTheSend();
    void sendOnClosedPortOpensItBeforeRtsDrops();
    void portOpenedAgainGetsTheWholeSetup();
    void replacedSendRaisesRts_data();
    void replacedSendRaisesRts();
    void signalDuringOpenLeavesNoExclusiveMode_data();
    void signalDuringOpenLeavesNoExclusiveMode();

private:
    void openWatched();
    // The record of the driver's descriptor, from the first event on.
    QList<ZolShimEvent> events(int fd) const;
    static QList<ZolShimEvent> modemChanges(const QList<ZolShimEvent>& events);
    static QList<int> flushes(const QList<ZolShimEvent>& events);
    // Where in events the RTS changes, writes and output purges came, as "RTS off", "write",
    // "purge output", "RTS on" (runs of writes as one), with the RTS level of each write checked.
    static QStringList transmitOrder(const QList<ZolShimEvent>& events);
    static void tickEvery20Ms(StepSequencer& sequencer, const std::function<bool()>& done,
                              int timeoutMs);

    std::unique_ptr<PtyPair> m_pty;
};

namespace {
constexpr int BOTH_LINES = TIOCM_DTR | TIOCM_RTS;

// Letters only, so that no line end falls inside; no byte repeats within 26 of itself.
QByteArray letters(int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char('a' + (i + i / 26) % 26));
    return bytes;
}

void tick(StepSequencer& sequencer, int count = 1)
{
    for (int i = 0; i < count; ++i)
        sequencer.onTimer(ID_TICK_TIMER);
}

bool isExclusive(int fd)
{
    int exclusive = 0;
    return ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

// Whether another program could take the port's lock now.
bool lockIsFree(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0)
        ::close(fd);
    return free;
}

// One send as the panel asks for it, carried through the sequencer's ticks.
void sendThroughSequencer(StepSequencer& sequencer, const CString& line)
{
    g_pendingCommand = line;
    g_step = STEP_RTS_OFF;
    for (int tick = 0; tick < 5; ++tick)
        sequencer.onTimer(ID_TICK_TIMER);
}
} // namespace

void tst_PosixComPlatform::init()
{
    g_step = STEP_IDLE;
    m_pty = std::make_unique<PtyPair>();
    QVERIFY(m_pty->isOpen());
    qputenv("ZOL_COM1", m_pty->slavePath());
    QCOMPARE(zolShimWatch(m_pty->slavePath().constData()), 0);
}

void tst_PosixComPlatform::cleanup()
{
    ComClose(0);
    zolShimSetIoctlHook(0, 0, nullptr);
    zolShimUnwatch();
    zolShimAllowSpeedChange();
    m_pty.reset();
    qunsetenv("ZOL_COM1");
}

void tst_PosixComPlatform::openWatched()
{
    QVERIFY(ComOpen(0));
    QVERIFY(g_comHandle[0] != INVALID_HANDLE_VALUE);
}

QList<ZolShimEvent> tst_PosixComPlatform::events(int fd) const
{
    QList<ZolShimEvent> result;
    ZolShimEvent event;
    for (int i = 0; zolShimEvent(i, &event) == 0; ++i) {
        if (event.fd == fd)
            result.append(event);
    }
    return result;
}

QList<ZolShimEvent> tst_PosixComPlatform::modemChanges(const QList<ZolShimEvent>& events)
{
    QList<ZolShimEvent> result;
    for (const ZolShimEvent& event : events) {
        if (event.kind == ZOL_SHIM_IOCTL &&
            (event.request == TIOCMBIS || event.request == TIOCMBIC || event.request == TIOCMSET)) {
            result.append(event);
        }
    }
    return result;
}

QList<int> tst_PosixComPlatform::flushes(const QList<ZolShimEvent>& events)
{
    QList<int> result;
    for (const ZolShimEvent& event : events) {
        if (event.kind == ZOL_SHIM_TCFLUSH)
            result.append(int(event.request));
    }
    return result;
}

void tst_PosixComPlatform::openPurgesAndRaisesDtrAndRts()
{
    QCOMPARE(zolShimLines(), 0);
    openWatched();
    const int fd = int(g_comHandle[0]);

    QCOMPARE(zolShimLines(), BOTH_LINES);
    const QList<ZolShimEvent> record = events(fd);
    QCOMPARE(flushes(record), QList<int>{TCIOFLUSH});
    // The purge comes first; the lines go up once the settings are in force.
    const QList<ZolShimEvent> changes = modemChanges(record);
    QVERIFY(!changes.isEmpty());
    QCOMPARE(changes.last().lines, BOTH_LINES);
    int flushAt = -1;
    for (int i = 0; i < record.size(); ++i) {
        if (record[i].kind == ZOL_SHIM_TCFLUSH)
            flushAt = i;
    }
    for (int i = 0; i < record.size(); ++i) {
        if (record[i].kind == ZOL_SHIM_IOCTL && record[i].request == TIOCMBIS)
            QVERIFY2(i > flushAt, "the lines were raised before the purge");
    }
}

void tst_PosixComPlatform::refusedSettingsCloseThePortUntilTheNextSend()
{
    // The device keeps its 9600 baud whatever it is asked for.
    const QByteArray path = m_pty->slavePath();
    QCOMPARE(zolShimKeepSpeed(path.constData()), 0);
    RecordingLog log;
    StepSequencer sequencer(log);

    QVERIFY(!ComOpen(0));
    QCOMPARE(g_comHandle[0], INVALID_HANDLE_VALUE);
    // Nothing of zol's hold is left on the port.
    QVERIFY(!isExclusive(m_pty->slaveFd()));
    QVERIFY(lockIsFree(path));

    // A send neither goes out at the wrong speed nor reports success.
    sendThroughSequencer(sequencer, "AT+ZV Version\r");
    const QByteArray failed =
        "TX failed (COM1 " + path + ": " + std::strerror(EINVAL) + "): AT+ZV Version\r\n";
    QCOMPARE(log.text(), failed);
    QCOMPARE(g_comHandle[0], INVALID_HANDLE_VALUE);
    QCOMPARE(m_pty->readFromMaster(1, 200), QByteArray());
    QVERIFY(!isExclusive(m_pty->slaveFd()));

    // The next send tries again, and goes out once the device takes the settings.
    zolShimAllowSpeedChange();
    sendThroughSequencer(sequencer, "AT+ZV Version\r");
    QCOMPARE(log.text(), failed + "TX: AT+ZV Version\r\n");
    QCOMPARE(m_pty->readFromMaster(14), QByteArray("AT+ZV Version\r"));
    const termios tio = m_pty->slaveSettings();
    QCOMPARE(cfgetospeed(&tio), speed_t(B115200));
    QVERIFY(isExclusive(m_pty->slaveFd()));
}

void tst_PosixComPlatform::setLineDrivesItsLine_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("ctsBit");
    const int cts = TIOCM_CTS;
    QTest::newRow("DTR off drops DTR only") << BOTH_LINES << LINE_DTR_OFF << TIOCM_RTS << 0;
    QTest::newRow("DTR on raises DTR only") << TIOCM_RTS << LINE_DTR_ON << BOTH_LINES << 0;
    QTest::newRow("RTS off drops RTS only") << BOTH_LINES << LINE_RTS_OFF << TIOCM_DTR << 0;
    QTest::newRow("RTS on raises RTS only") << TIOCM_DTR << LINE_RTS_ON << BOTH_LINES << 0;
    QTest::newRow("RTS off when already low") << TIOCM_DTR << LINE_RTS_OFF << TIOCM_DTR << 0;
    QTest::newRow("code 5 changes no line") << BOTH_LINES << 5 << BOTH_LINES << 0;
    QTest::newRow("CTS on is sampled") << (BOTH_LINES | cts) << 5 << (BOTH_LINES | cts) << 0x10;
}

void tst_PosixComPlatform::setLineDrivesItsLine()
{
    QFETCH(int, before);
    QFETCH(int, code);
    QFETCH(int, after);
    QFETCH(int, ctsBit);
    openWatched();
    zolShimSetLines(before);

    const std::uint8_t status = ComSetLine(code, 0);

    QCOMPARE(zolShimLines(), after);
    QCOMPARE(status & 0x10, ctsBit);
}

void tst_PosixComPlatform::transmitDropsRtsExactlyAroundTheWrite()
{
    RecordingLog log;
    StepSequencer sequencer(log);
    openWatched();
    const int fd = int(g_comHandle[0]);
    QCOMPARE(zolShimLines(), BOTH_LINES);
    zolShimClearEvents();

    g_pendingCommand = "AT+ZV Version\r";
    g_step = STEP_RTS_OFF;
    for (int tick = 0; tick < 5; ++tick)
        sequencer.onTimer(ID_TICK_TIMER);
    QCOMPARE(g_step, STEP_IDLE);

    const QList<ZolShimEvent> record = events(fd);
    const QList<ZolShimEvent> changes = modemChanges(record);
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes[0].request, (unsigned long)TIOCMBIC);
    QCOMPARE(changes[0].value, long(TIOCM_RTS));
    QCOMPARE(changes[1].request, (unsigned long)TIOCMBIS);
    QCOMPARE(changes[1].value, long(TIOCM_RTS));
    // Every write lies between the drop and the raise, with RTS low and DTR kept up.
    int writes = 0;
    bool dropped = false;
    for (const ZolShimEvent& event : record) {
        if (event.kind == ZOL_SHIM_IOCTL && event.request == TIOCMBIC)
            dropped = true;
        if (event.kind == ZOL_SHIM_IOCTL && event.request == TIOCMBIS)
            dropped = false;
        if (event.kind == ZOL_SHIM_WRITE) {
            QVERIFY2(dropped, "a write outside the RTS drop");
            QCOMPARE(event.lines, TIOCM_DTR);
            ++writes;
        }
    }
    QVERIFY(writes >= 1);
    QCOMPARE(zolShimLines(), BOTH_LINES);
    QCOMPARE(m_pty->readFromMaster(14), QByteArray("AT+ZV Version\r"));
}

void tst_PosixComPlatform::closeDropsDtrThenPurgesBothQueues()
{
    openWatched();
    const int fd = int(g_comHandle[0]);
    zolShimClearEvents();

    QCOMPARE(ComClose(0), 1);

    const QList<ZolShimEvent> record = events(fd);
    QVERIFY(!record.isEmpty());
    QCOMPARE(record.last().kind, ZOL_SHIM_CLOSE);
    // DTR falls, RTS is left as it was, and the purge empties both queues before the close.
    QCOMPARE(record.last().lines, TIOCM_RTS);
    const QList<ZolShimEvent> changes = modemChanges(record);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes[0].request, (unsigned long)TIOCMBIC);
    QCOMPARE(changes[0].value, long(TIOCM_DTR));
    QCOMPARE(flushes(record), QList<int>{TCIOFLUSH});
    int dropAt = -1;
    int flushAt = -1;
    for (int i = 0; i < record.size(); ++i) {
        if (record[i].kind == ZOL_SHIM_IOCTL && record[i].request == TIOCMBIC)
            dropAt = i;
        if (record[i].kind == ZOL_SHIM_TCFLUSH)
            flushAt = i;
    }
    QVERIFY(dropAt < flushAt);
}

void tst_PosixComPlatform::purgeFlagsSelectQueues_data()
{
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<QList<int>>("queues");
    QTest::newRow("all four flags: both queues")
        << (PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR) << QList<int>{TCIOFLUSH};
    QTest::newRow("both aborts: both queues")
        << (PURGE_TXABORT | PURGE_RXABORT) << QList<int>{TCIOFLUSH};
    QTest::newRow("both clears: both queues")
        << (PURGE_TXCLEAR | PURGE_RXCLEAR) << QList<int>{TCIOFLUSH};
    QTest::newRow("receive clear: input") << PURGE_RXCLEAR << QList<int>{TCIFLUSH};
    QTest::newRow("receive abort: input") << PURGE_RXABORT << QList<int>{TCIFLUSH};
    QTest::newRow("transmit clear: output") << PURGE_TXCLEAR << QList<int>{TCOFLUSH};
    QTest::newRow("transmit abort: output") << PURGE_TXABORT << QList<int>{TCOFLUSH};
    QTest::newRow("no flag: nothing") << 0u << QList<int>{};
}

void tst_PosixComPlatform::purgeFlagsSelectQueues()
{
    QFETCH(unsigned, flags);
    QFETCH(QList<int>, queues);
    PosixComPlatform platform;
    const HANDLE h = platform.CreateFile("COM1");
    QVERIFY(h != INVALID_HANDLE_VALUE);
    zolShimClearEvents();

    QVERIFY(platform.PurgeComm(h, flags));

    QCOMPARE(flushes(events(int(h))), queues);
    platform.CloseHandle(h);
}

void tst_PosixComPlatform::longWriteArrivesOnceAndInOrder_data()
{
    QTest::addColumn<int>("maxChunk");
    QTest::addColumn<int>("eintrEvery");
    QTest::newRow("writes of 7 bytes at most") << 7 << 0;
    QTest::newRow("one byte a write") << 1 << 0;
    QTest::newRow("every second write interrupted") << 0 << 2;
    QTest::newRow("short writes, every third interrupted") << 1000 << 3;
}

void tst_PosixComPlatform::longWriteArrivesOnceAndInOrder()
{
    QFETCH(int, maxChunk);
    QFETCH(int, eintrEvery);
    // No byte repeats within 251 of itself, so a resumed write that starts over shows.
    QByteArray text(12000, '\0');
    for (int i = 0; i < text.size(); ++i)
        text[i] = char((i * 7 + i / 251) % 251);
    openWatched();
    const int fd = int(g_comHandle[0]);
    zolShimClearEvents();
    zolShimSetWriteFaults(maxChunk, eintrEvery);

    // The pty holds only so much: the device side drains it meanwhile, and the driver hands on
    // what the port had no room for, as the following ticks do.
    QByteArray received;
    std::thread reader([&] { received = m_pty->readFromMaster(int(text.size()), 20000); });
    const int result = ComWrite(CString(text.constData(), size_t(text.size())), 0);
    QElapsedTimer sending;
    sending.start();
    while (result == 1 && comWriteRemaining(0) > 0 && !sending.hasExpired(20000)) {
        if (comWriteMore(0) <= 0)
            QThread::msleep(1);
    }
    reader.join();

    QCOMPARE(result, 1);
    QCOMPARE(received.size(), text.size());
    QVERIFY2(received == text, "the bytes arrived out of order, doubled or lost");
    int writes = 0;
    int interrupted = 0;
    for (const ZolShimEvent& event : events(fd)) {
        if (event.kind != ZOL_SHIM_WRITE)
            continue;
        ++writes;
        if (event.value < 0)
            ++interrupted;
    }
    // The faults did happen.
    QVERIFY(writes > 1);
    QCOMPARE(interrupted > 0, eintrEvery > 0);
}

QStringList tst_PosixComPlatform::transmitOrder(const QList<ZolShimEvent>& events)
{
    QStringList order;
    for (const ZolShimEvent& event : events) {
        QString step;
        if (event.kind == ZOL_SHIM_IOCTL && event.request == TIOCMBIC && event.value == TIOCM_RTS) {
            step = "RTS off";
        } else if (event.kind == ZOL_SHIM_IOCTL && event.request == TIOCMBIS &&
                   event.value == TIOCM_RTS) {
            step = "RTS on";
        } else if (event.kind == ZOL_SHIM_TCFLUSH && event.request == TCOFLUSH) {
            step = "purge output";
        } else if (event.kind == ZOL_SHIM_WRITE) {
            step = (event.lines & TIOCM_RTS) ? "write (RTS high)" : "write";
        }
        if (!step.isEmpty() &&
            (order.isEmpty() || order.last() != step || !step.startsWith("write"))) {
            order << step;
        }
    }
    return order;
}

void tst_PosixComPlatform::tickEvery20Ms(StepSequencer& sequencer,
                                         const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && !elapsed.hasExpired(timeoutMs)) {
        QThread::msleep(TICK_PERIOD_MS);
        tick(sequencer);
    }
}

// A port that takes a few bytes a write and then none until it has room again: each tick hands it
// more, reads the port too, and RTS rises only the three ticks after the output queue is empty.
void tst_PosixComPlatform::longLineGoesOutOverTicksWithRtsLowUntilSent()
{
    RecordingLog log;
    StepSequencer sequencer(log);
    openWatched();
    const int fd = int(g_comHandle[0]);
    zolShimClearEvents();
    const QByteArray text = letters(300) + "\r";
    g_pendingCommand = text.toStdString();
    zolShimSetWriteFaults(7, 0);
    zolShimSetWriteRoom(40);
    zolShimSetOutputQueue(40);

    g_step = STEP_RTS_OFF;
    tick(sequencer, 2);
    QCOMPARE(g_step, STEP_TRANSMIT);
    QCOMPARE(m_pty->readFromMaster(40, 1000), text.left(40));
    QCOMPARE(log.text(), QByteArray()); // no echo before the line has gone
    QVERIFY(m_pty->writeToMaster("OK\r\n"));
    QVERIFY(m_pty->waitForSlaveInput(4));
    for (int i = 0; i < 20 && g_step == STEP_TRANSMIT; ++i) {
        zolShimAddWriteRoom(40);
        tick(sequencer);
    }
    QCOMPARE(g_step, STEP_WAIT1);
    // The reply came in while the line went out; the echo follows once the port took the rest.
    QCOMPARE(log.text(), "OK\r\nTX: " + text + "\n");
    QCOMPARE(m_pty->readFromMaster(int(text.size()) - 40, 5000), text.mid(40));

    tick(sequencer, 5);
    QCOMPARE(g_step, STEP_WAIT1);
    QCOMPARE(zolShimLines(), TIOCM_DTR);
    zolShimSetOutputQueue(0);
    tick(sequencer, 2);
    QCOMPARE(zolShimLines(), TIOCM_DTR);
    tick(sequencer);
    QCOMPARE(zolShimLines(), BOTH_LINES);
    QCOMPARE(g_step, STEP_IDLE);
    QCOMPARE(transmitOrder(events(fd)), (QStringList{"RTS off", "write", "RTS on"}));
}

void tst_PosixComPlatform::stalledDeviceFailsTheSend_data()
{
    QTest::addColumn<long>("room");
    QTest::addColumn<int>("outputQueue");
    QTest::addColumn<QByteArray>("echo");
    QTest::addColumn<int>("sent");
    const QByteArray line = letters(100) + "\r\n";
    QTest::newRow("takes 40 bytes, then none") << 40L << -1 << QByteArray() << 40;
    QTest::newRow("takes all, sends none of it") << -1L << 101 << "TX: " + line << 101;
}

// A device that takes no byte for the stall time: the rest dropped, the output purged, RTS up.
void tst_PosixComPlatform::stalledDeviceFailsTheSend()
{
    QFETCH(long, room);
    QFETCH(int, outputQueue);
    QFETCH(QByteArray, echo);
    QFETCH(int, sent);
    RecordingLog log;
    StepSequencer sequencer(log);
    openWatched();
    const int fd = int(g_comHandle[0]);
    zolShimClearEvents();
    const QByteArray text = letters(100) + "\r";
    g_pendingCommand = text.toStdString();
    zolShimSetWriteRoom(room);
    zolShimSetOutputQueue(outputQueue);

    QElapsedTimer sending;
    sending.start();
    g_step = STEP_RTS_OFF;
    tickEvery20Ms(
        sequencer, [] { return g_step == STEP_IDLE; }, 3 * TX_STALL_TIMEOUT_MS);

    QCOMPARE(g_step, STEP_IDLE);
    QVERIFY(sending.elapsed() >= TX_STALL_TIMEOUT_MS);
    const QByteArray failure = "TX failed (COM1 " + m_pty->slavePath() +
                               ": the device took no data for 2 s): " + text + "\n";
    QCOMPARE(log.text(), echo + failure);
    QCOMPARE(transmitOrder(events(fd)),
             (QStringList{"RTS off", "write", "purge output", "RTS on"}));
    QCOMPARE(zolShimLines(), BOTH_LINES);
    QCOMPARE(comWriteRemaining(0), std::size_t(0));
    QCOMPARE(m_pty->readFromMaster(sent, 1000), text.left(sent));
}

// The slot closed (a failed start-up open, a hang-up): the send opens the port before RTS drops,
// so that this line too goes out with RTS low.
// The adapter goes and another comes under the same name: the poll that opens it again gives it
// the whole setup of a first open (purge, then the line settings with DTR and RTS raised), sends
// it nothing, and logs the loss and the connection in that order.
void tst_PosixComPlatform::portOpenedAgainGetsTheWholeSetup()
{
    QTemporaryDir folder;
    const QString link = folder.filePath("ttyZOL1");
    QVERIFY(QFile::link(QString::fromLocal8Bit(m_pty->slavePath()), link));
    qputenv("ZOL_COM1", QFile::encodeName(link));
    RecordingLog log;
    StepSequencer sequencer(log);
    g_step = STEP_STARTUP;
    tick(sequencer, 2); // STEP_STARTUP, STEP_OPEN
    QVERIFY(g_comHandle[0] != INVALID_HANDLE_VALUE);

    m_pty->closeMaster();
    tick(sequencer, 3); // STEP_TITLE, STEP_IDLE, STEP_POLL: the hang-up closes the slot
    QCOMPARE(g_comHandle[0], INVALID_HANDLE_VALUE);
    PtyPair second;
    QVERIFY(second.isOpen());
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(QString::fromLocal8Bit(second.slavePath()), link));
    QCOMPARE(zolShimWatch(second.slavePath().constData()), 0);
    // A pseudo-terminal is tried again only once the watch of the link's folder saw it made.
    QTRY_VERIFY_WITH_TIMEOUT(sequencer.portConnection().isReopenDue(), 5000);
    tick(sequencer, 2); // STEP_IDLE, STEP_POLL: opened again
    QVERIFY(g_comHandle[0] != INVALID_HANDLE_VALUE);

    const QList<ZolShimEvent> record = events(int(g_comHandle[0]));
    QCOMPARE(flushes(record), QList<int>{TCIOFLUSH});
    QCOMPARE(zolShimLines(), BOTH_LINES);
    QVERIFY(std::none_of(record.begin(), record.end(),
                         [](const ZolShimEvent& event) { return event.kind == ZOL_SHIM_WRITE; }));
    const termios settings = second.slaveSettings();
    QCOMPARE(cfgetospeed(&settings), speed_t(B115200));
    QCOMPARE(settings.c_cflag & CSIZE, tcflag_t(CS8));
    const QByteArray port = "COM1 " + QFile::encodeName(link);
    QCOMPARE(log.text(), port + " disconnected (Input/output error)\r\n" + port + " connected\r\n");
}

void tst_PosixComPlatform::sendOnClosedPortOpensItBeforeRtsDrops()
{
    RecordingLog log;
    StepSequencer sequencer(log);
    QCOMPARE(g_comHandle[0], INVALID_HANDLE_VALUE);
    g_pendingCommand = "AT+ZV Version\r";
    g_step = STEP_RTS_OFF;
    tick(sequencer);
    QVERIFY(g_comHandle[0] != INVALID_HANDLE_VALUE);
    QCOMPARE(zolShimLines(), TIOCM_DTR);
    tick(sequencer, 4);
    QCOMPARE(g_step, STEP_IDLE);

    const QList<ZolShimEvent> record = events(int(g_comHandle[0]));
    const QList<ZolShimEvent> changes = modemChanges(record);
    QCOMPARE(changes.size(), 3);
    QCOMPARE(changes[0].lines, BOTH_LINES); // the open's settings
    QCOMPARE(transmitOrder(record), (QStringList{"RTS off", "write", "RTS on"}));
    QCOMPARE(m_pty->readFromMaster(14), QByteArray("AT+ZV Version\r"));
}

void tst_PosixComPlatform::replacedSendRaisesRts_data()
{
    QTest::addColumn<int>("ticksBefore");
    QTest::addColumn<long>("room");
    QTest::addColumn<int>("request");
    QTest::addColumn<QStringList>("order");
    const QStringList cleared{"RTS off", "write", "RTS on"};
    QTest::newRow("clear at STEP_TRANSMIT")
        << 1 << -1L << int(STEP_CLEAR) << QStringList{"RTS off", "RTS on"};
    QTest::newRow("clear at STEP_WAIT1") << 2 << -1L << int(STEP_CLEAR) << cleared;
    QTest::newRow("clear at STEP_RTS_ON") << 4 << -1L << int(STEP_CLEAR) << cleared;
    QTest::newRow("clear during a long line")
        << 3 << 40L << int(STEP_CLEAR) << QStringList{"RTS off", "write", "purge output", "RTS on"};
    QTest::newRow("send during a long line: RTS low until the new line has gone")
        << 3 << 40L << int(STEP_RTS_OFF)
        << QStringList{"RTS off", "write", "purge output", "RTS off", "write", "RTS on"};
}

// Whatever replaces a send after RTS was dropped, RTS is not left low.
void tst_PosixComPlatform::replacedSendRaisesRts()
{
    QFETCH(int, ticksBefore);
    QFETCH(long, room);
    QFETCH(int, request);
    QFETCH(QStringList, order);
    RecordingLog log;
    StepSequencer sequencer(log);
    openWatched();
    const int fd = int(g_comHandle[0]);
    zolShimClearEvents();
    g_pendingCommand = (letters(100) + "\r").toStdString();
    zolShimSetWriteRoom(room);
    g_step = STEP_RTS_OFF;
    tick(sequencer, ticksBefore);
    QCOMPARE(zolShimLines(), TIOCM_DTR);

    g_pendingCommand = "AT+ZV Version\r";
    zolShimSetWriteRoom(-1);
    g_step = request;
    tick(sequencer);
    if (request == STEP_CLEAR)
        QCOMPARE(zolShimLines(), BOTH_LINES); // at once, in the tick that clears
    tick(sequencer, 6);

    QCOMPARE(zolShimLines(), BOTH_LINES);
    QCOMPARE(transmitOrder(events(fd)), order);
}

void tst_PosixComPlatform::signalDuringOpenLeavesNoExclusiveMode_data()
{
    QTest::addColumn<bool>("afterTheMode");
    // The termination signals' handler clears the modes (see CZolApp); a SIGKILL may follow.
    QTest::newRow("signal just before the exclusive mode is set") << false;
    QTest::newRow("signal just after it is set") << true;
}

void tst_PosixComPlatform::signalDuringOpenLeavesNoExclusiveMode()
{
    QFETCH(bool, afterTheMode);
    zolShimSetIoctlHook(TIOCEXCL, afterTheMode, &PosixComPlatform::clearExclusiveModes);
    openWatched();
    zolShimSetIoctlHook(0, 0, nullptr);

    // A process killed now leaves a port that anyone may open; until then it is zol's.
    QVERIFY(!isExclusive(m_pty->slaveFd()));
    QVERIFY(!lockIsFree(m_pty->slavePath()));
    // The next open, with no signal, takes the exclusive mode again.
    QCOMPARE(ComClose(0), 1);
    openWatched();
    QVERIFY(isExclusive(m_pty->slaveFd()));
}

QTEST_MAIN(tst_PosixComPlatform)
#include "tst_posixcomplatform.moc"
