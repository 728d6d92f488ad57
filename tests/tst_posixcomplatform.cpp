// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/ComDriver.h"
#include "serial/PosixComPlatform.h"
#include "shim/ComShim.h"
#include "support/PtyPair.h"
#include "terminal/CZolView.h"
#include "terminal/ZolSteps.h"

#include <QtTest>

#include <sys/ioctl.h>
#include <termios.h>
#include <thread>

// The real POSIX layer and the real driver on a pseudo-terminal, with the system-call shim in
// front of the C library (tests/shim): it gives the pty the modem lines it lacks, records the
// requests made on it in order, and makes writes come back short or interrupted.
class tst_PosixComPlatform : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void openPurgesAndRaisesDtrAndRts();
    void setLineDrivesItsLine_data();
    void setLineDrivesItsLine();
    void transmitDropsRtsExactlyAroundTheWrite();
    void closeDropsDtrThenPurgesBothQueues();
    void purgeFlagsSelectQueues_data();
    void purgeFlagsSelectQueues();
    void longWriteArrivesOnceAndInOrder_data();
    void longWriteArrivesOnceAndInOrder();

private:
    void openWatched();
    // The record of the driver's descriptor, from the first event on.
    QList<ZolShimEvent> events(int fd) const;
    static QList<ZolShimEvent> modemChanges(const QList<ZolShimEvent>& events);
    static QList<int> flushes(const QList<ZolShimEvent>& events);

    std::unique_ptr<PtyPair> m_pty;
};

namespace {
constexpr int BOTH_LINES = TIOCM_DTR | TIOCM_RTS;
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
    zolShimUnwatch();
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
    CZolView view;
    openWatched();
    const int fd = int(g_comHandle[0]);
    QCOMPARE(zolShimLines(), BOTH_LINES);
    zolShimClearEvents();

    g_pendingCommand = "AT+ZV Version\r";
    g_step = STEP_RTS_OFF;
    for (int tick = 0; tick < 5; ++tick)
        view.OnTimer(ID_TICK_TIMER);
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

    // The pty holds only so much: the device side drains it meanwhile.
    QByteArray received;
    std::thread reader([&] { received = m_pty->readFromMaster(int(text.size()), 20000); });
    const int result = ComWrite(CString(text.constData(), size_t(text.size())), 0);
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

QTEST_MAIN(tst_PosixComPlatform)
#include "tst_posixcomplatform.moc"
