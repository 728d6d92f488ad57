// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/ComDriver.h"
#include "serial/PosixComPlatform.h"
#include "support/PtyPair.h"

#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

// The driver on the real POSIX layer, with a pseudo-terminal standing in for the port. A pty has
// no modem lines, so DTR, RTS and CTS are covered by tst_comdriver through the fake layer.
class tst_ComPort : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void devicePath_data();
    void devicePath();
    void receivedBytesArriveThroughRead();
    void writtenBytesArriveExactly();
    void bytesBeforeOpenArePurged();
    void appliedSettingsReadBack();
    void settingsAreReadIntoRecord();
    void unsupportedRateIsRefused();
    void portLockedByAnotherProcess();
    void hangUpClosesSlotAndWriteReopens();
    void writeOnHungUpPortClosesSlot();
    void missingDevice();

private:
    void useDevice(const QByteArray& path) { qputenv("ZOL_COM1", path); }
    // Reads until count bytes came or the port reports nothing more for a while.
    QByteArray readFromPort(int count);
};

void tst_ComPort::init()
{
    qunsetenv("ZOL_COM1");
    qunsetenv("ZOL_COM2");
}

void tst_ComPort::cleanup()
{
    ComClose(0);
    ComClose(1);
    qunsetenv("ZOL_COM1");
    qunsetenv("ZOL_COM2");
}

QByteArray tst_ComPort::readFromPort(int count)
{
    QByteArray received;
    QDeadlineTimer deadline(5000);
    while (received.size() < count && !deadline.hasExpired()) {
        char* data = nullptr;
        const int got = ComRead(&data, 0);
        if (got < 0)
            break;
        if (got > 0)
            received.append(data, got);
        else
            QThread::msleep(2);
    }
    return received;
}

void tst_ComPort::devicePath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("mapped");
    QTest::addColumn<QString>("path");
    QTest::newRow("COM1 defaults to ttyS0") << "COM1" << QByteArray() << "/dev/ttyS0";
    QTest::newRow("COM10 defaults to ttyS9") << "COM10" << QByteArray() << "/dev/ttyS9";
    QTest::newRow("variable names the device")
        << "COM1" << QByteArray("/dev/ttyUSB0") << "/dev/ttyUSB0";
    QTest::newRow("empty variable is ignored") << "COM1" << QByteArray("") << "/dev/ttyS0";
    QTest::newRow("COM0 is no port") << "COM0" << QByteArray() << "";
    QTest::newRow("leading zero is no port") << "COM01" << QByteArray() << "";
    QTest::newRow("bare COM is no port") << "COM" << QByteArray() << "";
    QTest::newRow("other prefix is no port") << "LPT1" << QByteArray() << "";
    QTest::newRow("trailing letters are no port") << "COM1x" << QByteArray() << "";
    QTest::newRow("lower case is no port") << "com1" << QByteArray() << "";
}

void tst_ComPort::devicePath()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, mapped);
    QFETCH(QString, path);
    if (!mapped.isNull())
        qputenv(("ZOL_" + name).toLatin1(), mapped);
    PosixComPlatform platform;

    QCOMPARE(QString::fromStdString(platform.devicePath(name.toStdString())), path);
    if (path.isEmpty()) {
        QCOMPARE(platform.CreateFile(name.toStdString()), INVALID_HANDLE_VALUE);
        QCOMPARE(platform.lastErrorCode(), ENOENT);
    }
    qunsetenv(("ZOL_" + name).toLatin1());
}

void tst_ComPort::receivedBytesArriveThroughRead()
{
    PtyPair pty;
    QVERIFY(pty.isOpen());
    useDevice(pty.slavePath());
    QVERIFY(ComOpen(0));
    QByteArray incoming("OK\r\n\0\x13\x11\xff", 8);
    incoming += QByteArray(1500, 'z');

    QVERIFY(pty.writeToMaster(incoming));
    QVERIFY(pty.waitForSlaveInput(incoming.size()));
    char* data = nullptr;
    QCOMPARE(ComRead(&data, 0), 1024);
    QCOMPARE(QByteArray(data, 1024), incoming.left(1024));
    QCOMPARE(data[1024], '\0');
    QCOMPARE(readFromPort(incoming.size() - 1024), incoming.mid(1024));
}

void tst_ComPort::writtenBytesArriveExactly()
{
    PtyPair pty;
    QVERIFY(pty.isOpen());
    useDevice(pty.slavePath());
    const QByteArray text("AT+ZV Bond 0123456789AB 1234\r\n\xe4", 31);

    QCOMPARE(ComWrite(CString(text.constData(), size_t(text.size())), 0), 1);
    QCOMPARE(ComWrite("", 0), 1);
    // A marker after the text shows that nothing, not even a NUL, came between.
    QCOMPARE(ComWrite("#", 0), 1);

    QCOMPARE(pty.readFromMaster(text.size() + 1), text + "#");
}

void tst_ComPort::bytesBeforeOpenArePurged()
{
    PtyPair pty;
    QVERIFY(pty.isOpen());
    useDevice(pty.slavePath());
    QVERIFY(pty.writeToMaster("stale bytes"));
    QVERIFY(pty.waitForSlaveInput(11));

    QVERIFY(ComOpen(0));

    QCOMPARE(pty.slaveInputWaiting(), 0);
    char* data = nullptr;
    QCOMPARE(ComRead(&data, 0), 0);
    QVERIFY(pty.writeToMaster("fresh"));
    QCOMPARE(readFromPort(5), QByteArray("fresh"));
}

void tst_ComPort::appliedSettingsReadBack()
{
    PtyPair pty;
    QVERIFY(pty.isOpen());
    useDevice(pty.slavePath());
    QVERIFY(ComOpen(0));

    const termios tio = pty.slaveSettings();
    QCOMPARE(cfgetospeed(&tio), speed_t(B115200));
    QCOMPARE(cfgetispeed(&tio), speed_t(B115200));
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    QCOMPARE(tio.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    QCOMPARE(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), tcflag_t(0));
    QCOMPARE(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), tcflag_t(0));
    QCOMPARE(tio.c_oflag & OPOST, tcflag_t(0));
    QCOMPARE(int(tio.c_cc[VMIN]), 1);
    QCOMPARE(int(tio.c_cc[VTIME]), 0);
    // Blocking I/O again after the non-blocking open.
    QCOMPARE(::fcntl(int(g_comHandle[0]), F_GETFL) & O_NONBLOCK, 0);
}

void tst_ComPort::settingsAreReadIntoRecord()
{
    PtyPair pty;
    QVERIFY(pty.isOpen());
    useDevice(pty.slavePath());
    PosixComPlatform platform;
    const HANDLE h = platform.CreateFile("COM1");
    QVERIFY(h != INVALID_HANDLE_VALUE);

    DCB dcb;
    dcb.DCBlength = 28;
    QVERIFY(platform.GetCommState(h, dcb));

    QCOMPARE(dcb.DCBlength, 28u);
    QCOMPARE(dcb.BaudRate, 9600u);
    QCOMPARE(int(dcb.ByteSize), 8);
    QCOMPARE(int(dcb.Parity), int(NOPARITY));
    QCOMPARE(int(dcb.fOutxCtsFlow), 1);
    QCOMPARE(int(dcb.fOutX), 1);
    QCOMPARE(int(dcb.fInX), 1);
    QVERIFY(platform.CloseHandle(h));
}

void tst_ComPort::unsupportedRateIsRefused()
{
    PtyPair pty;
    QVERIFY(pty.isOpen());
    useDevice(pty.slavePath());
    PosixComPlatform platform;
    const HANDLE h = platform.CreateFile("COM1");
    QVERIFY(h != INVALID_HANDLE_VALUE);
    DCB dcb;
    QVERIFY(platform.GetCommState(h, dcb));

    dcb.BaudRate = 12345;
    QVERIFY(!platform.SetCommState(h, dcb));
    QCOMPARE(platform.lastErrorCode(), EINVAL);
    const termios tio = pty.slaveSettings();
    QCOMPARE(cfgetospeed(&tio), speed_t(B9600));

    dcb.BaudRate = 115200;
    QVERIFY(platform.SetCommState(h, dcb));
    QVERIFY(platform.CloseHandle(h));
}

void tst_ComPort::portLockedByAnotherProcess()
{
    PtyPair pty;
    QVERIFY(pty.isOpen());
    useDevice(pty.slavePath());
    int locked[2];
    int release[2];
    QVERIFY(::pipe(locked) == 0 && ::pipe(release) == 0);
    const QByteArray path = pty.slavePath();

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Only async-signal-safe calls in the child of a Qt process.
        ::close(release[1]);
        const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        const char result = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
        (void)!::write(locked[1], &result, 1);
        char done;
        (void)!::read(release[0], &done, 1);
        ::_exit(0);
    }
    ::close(locked[1]);
    ::close(release[0]);
    char result = 0;
    QCOMPARE(::read(locked[0], &result, 1), ssize_t(1));
    ::close(locked[0]);

    const bool opened = ComOpen(0);
    const std::string failure = comLastFailure(0);
    ::close(release[1]);
    int status = 0;
    ::waitpid(child, &status, 0);

    QCOMPARE(result, 'y');
    QVERIFY(!opened);
    QCOMPARE(g_comHandle[0], INVALID_HANDLE_VALUE);
    const QByteArray reason = QByteArray::fromStdString(failure);
    QVERIFY2(reason.startsWith("COM1 " + path + ": "), failure.c_str());
    QVERIFY2(reason.contains("in use"), failure.c_str());
    QVERIFY(ComOpen(0));
}

void tst_ComPort::hangUpClosesSlotAndWriteReopens()
{
    auto first = std::make_unique<PtyPair>();
    QVERIFY(first->isOpen());
    useDevice(first->slavePath());
    QVERIFY(ComOpen(0));

    first->closeMaster();
    char* data = nullptr;
    QCOMPARE(ComRead(&data, 0), 0);
    QCOMPARE(g_comHandle[0], INVALID_HANDLE_VALUE);
    QCOMPARE(ComRead(&data, 0), -1);
    first.reset();

    PtyPair second;
    QVERIFY(second.isOpen());
    useDevice(second.slavePath());
    QCOMPARE(ComWrite("AT\r", 0), 1);
    QCOMPARE(second.readFromMaster(3), QByteArray("AT\r"));
    QVERIFY(second.writeToMaster("OK\r\n"));
    QCOMPARE(readFromPort(4), QByteArray("OK\r\n"));
}

void tst_ComPort::writeOnHungUpPortClosesSlot()
{
    PtyPair pty;
    QVERIFY(pty.isOpen());
    useDevice(pty.slavePath());
    QVERIFY(ComOpen(0));

    pty.closeMaster();
    QCOMPARE(ComWrite("AT\r", 0), 0);

    QCOMPARE(g_comHandle[0], INVALID_HANDLE_VALUE);
    QVERIFY2(QByteArray::fromStdString(comLastFailure(0)).endsWith(": Input/output error"),
             comLastFailure(0).c_str());
}

void tst_ComPort::missingDevice()
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("no-such-tty"));
    useDevice(path);

    QVERIFY(!ComOpen(0));

    QCOMPARE(g_comHandle[0], INVALID_HANDLE_VALUE);
    QCOMPARE(QByteArray::fromStdString(comLastFailure(0)),
             "COM1 " + path + ": No such file or directory");
    QCOMPARE(ComWrite("AT\r", 0), 0);
}

QTEST_GUILESS_MAIN(tst_ComPort)
#include "tst_comport.moc"
