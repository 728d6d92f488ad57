// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/ComDriver.h"
#include "serial/PosixComPlatform.h"
#include "support/PortHolder.h"
#include "support/PtyPair.h"

#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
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
    void portHeldByAnotherProcess_data();
    void portHeldByAnotherProcess();
    void hangUpClosesSlotAndWriteReopens();
    void writeOnHungUpPortClosesSlot();
    void missingDevice();
    void refusedOpenSaysWhatToDo_data();
    void refusedOpenSaysWhatToDo();
    void whatIsNoSerialPortIsRefused_data();
    void whatIsNoSerialPortIsRefused();

private:
    // The variable is looked up when a port opens, so a call made while a slot is open takes
    // effect at the next open.
    void useDevice(const QByteArray& path) { qputenv("ZOL_COM1", path); }
    // Reads until count bytes came or the port reports nothing more for a while.
    QByteArray readFromPort(int count);
};

void tst_ComPort::init()
{
    // A ZOL_COM1 set in the tester's shell would break the ttyS0 default rows and could send a
    // test to a real device.
    qunsetenv("ZOL_COM1");
    qunsetenv("ZOL_COM2");
}

void tst_ComPort::cleanup()
{
    // Qt Test runs this after each data row, also when a check failed and left the test function
    // early. A slot may therefore be open or already closed here. Slot 0 is COM1, slot 1 is COM2.
    ComClose(0);
    ComClose(1);
    qunsetenv("ZOL_COM1");
    qunsetenv("ZOL_COM2");
}

// Polls ComRead every 2 ms. The result can be shorter than count, when 5 seconds pass or the slot
// closes, or longer, since a chunk is appended whole. Callers compare the full result, so either
// case shows as a failure.
QByteArray tst_ComPort::readFromPort(int count)
{
    QByteArray received;
    // The deadline covers the whole call and is not extended when bytes arrive.
    QDeadlineTimer deadline(5000);
    while (received.size() < count && !deadline.hasExpired()) {
        char* data = nullptr;
        const int got = ComRead(&data, 0);
        // A negative count means that the slot is closed, so waiting longer would bring nothing.
        // Zero only means that nothing has come yet.
        if (got < 0)
            break;
        if (got > 0)
            received.append(data, got);
        else
            QThread::msleep(2);
    }
    return received;
}

// The port number less one gives the ttyS number: COM10 becomes ttyS9. In the mapped column a null
// QByteArray() leaves the variable unset, while QByteArray("") sets it to an empty value.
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
    // isNull, not isEmpty: the row with the empty variable must really set it, or it would only
    // repeat the default case.
    if (!mapped.isNull())
        qputenv(("ZOL_" + name).toLatin1(), mapped);
    PosixComPlatform platform;

    QCOMPARE(QString::fromStdString(platform.devicePath(name.toStdString())), path);
    // An empty path stands for a name that is no port. Opening such a name must fail with ENOENT
    // and not fall back to some device.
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
    // The length is given because the text holds a NUL, at which a plain literal would end. The
    // bytes 0x13 and 0x11 are XOFF and XON, which software flow control would swallow, and 0xff
    // needs all eight bits.
    QByteArray incoming("OK\r\n\0\x13\x11\xff", 8);
    incoming += QByteArray(1500, 'z');

    QVERIFY(pty.writeToMaster(incoming));
    // All 1508 bytes must be queued before the first read, or that read could return fewer than
    // the 1024 expected.
    QVERIFY(pty.waitForSlaveInput(incoming.size()));
    char* data = nullptr;
    QCOMPARE(ComRead(&data, 0), 1024);
    QCOMPARE(QByteArray(data, 1024), incoming.left(1024));
    // The driver puts a NUL behind the bytes it returns, outside the count, even when the read is
    // a full 1024 bytes.
    QCOMPARE(data[1024], '\0');
    // The second part is 1508 - 1024 = 484 bytes, which shows that nothing is lost or repeated
    // between two reads.
    QCOMPARE(readFromPort(incoming.size() - 1024), incoming.mid(1024));
}

void tst_ComPort::writtenBytesArriveExactly()
{
    PtyPair pty;
    QVERIFY(pty.isOpen());
    useDevice(pty.slavePath());
    // 31 bytes: 28 of command, CR, LF and one byte above 0x7f. Output processing would change the
    // line end, and a text conversion would change the last byte.
    const QByteArray text("AT+ZV Bond 0123456789AB 1234\r\n\xe4", 31);

    QCOMPARE(ComWrite(CString(text.constData(), size_t(text.size())), 0), 1);
    // An empty text counts as a successful write and puts nothing on the line.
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
    // The 11 stale bytes must have reached the slave's queue before the open. Bytes still under
    // way would arrive after the purge and look like fresh ones.
    QVERIFY(pty.waitForSlaveInput(11));

    QVERIFY(ComOpen(0));

    QCOMPARE(pty.slaveInputWaiting(), 0);
    char* data = nullptr;
    // Zero, not -1: the slot is open and merely has nothing to read.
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

    // Terminal settings belong to the terminal, not to one descriptor, so they can be read here
    // although the driver set them through its own handle.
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
    // Still non-blocking after the open: no write may wait for a stalled device.
    QCOMPARE(::fcntl(int(g_comHandle[0]), F_GETFL) & O_NONBLOCK, O_NONBLOCK);
}

// Reads the settings as they stand after CreateFile, before any SetCommState. Flow control is
// still on here, whereas appliedSettingsReadBack finds it off once ComOpen has applied the
// driver's settings.
void tst_ComPort::settingsAreReadIntoRecord()
{
    PtyPair pty;
    QVERIFY(pty.isOpen());
    useDevice(pty.slavePath());
    PosixComPlatform platform;
    const HANDLE h = platform.CreateFile("COM1");
    QVERIFY(h != INVALID_HANDLE_VALUE);

    DCB dcb;
    // The caller's length must come back unchanged: GetCommState fills the other fields and leaves
    // this one alone.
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

    // No termios speed constant exists for 12345. The rate must be refused with EINVAL, not
    // rounded to a neighbour.
    dcb.BaudRate = 12345;
    QVERIFY(!platform.SetCommState(h, dcb));
    QCOMPARE(platform.lastErrorCode(), EINVAL);
    // The refused call must leave the terminal at its old 9600, and the same handle must still
    // accept a valid rate afterwards.
    const termios tio = pty.slaveSettings();
    QCOMPARE(cfgetospeed(&tio), speed_t(B9600));

    dcb.BaudRate = 115200;
    QVERIFY(platform.SetCommState(h, dcb));
    QVERIFY(platform.CloseHandle(h));
}

namespace {

// Exclusive mode belongs to the terminal, so any descriptor of it shows what another process or
// zol has set. A failed ioctl reads as not exclusive.
bool isExclusive(int fd)
{
    int exclusive = 0;
    return ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

} // namespace

// Lets Hold be a column of test data. The macro has to stand at global scope and before the first
// use in addColumn or QFETCH.
Q_DECLARE_METATYPE(Hold)

void tst_ComPort::portHeldByAnotherProcess_data()
{
    QTest::addColumn<Hold>("hold");
    QTest::newRow("lock taken with flock, as tio and picocom do") << Hold::Flock;
    // The kernel keeps everyone but root out of a port in exclusive mode; the tests run as
    // root here, so it is zol that must stay out.
    QTest::newRow("exclusive mode alone, zol run as root") << Hold::ExclusiveMode;
}

void tst_ComPort::portHeldByAnotherProcess()
{
    QFETCH(Hold, hold);
    PtyPair pty;
    QVERIFY(pty.isOpen());
    useDevice(pty.slavePath());
    PortHolder holder(pty.slavePath(), hold);
    // The holder must have the port before ComOpen runs, or zol would simply win it.
    QVERIFY(holder.holds());

    const bool opened = ComOpen(0);
    // The text is copied now because the second ComOpen below may replace it.
    const std::string failure = comLastFailure(0);
    // The holder's exclusive mode is not zol's to clear.
    const bool stillExclusive = isExclusive(pty.slaveFd());
    QVERIFY(!ComOpen(0));
    holder.release();

    QVERIFY(!opened);
    QCOMPARE(g_comHandle[0], INVALID_HANDLE_VALUE);
    const QByteArray reason = QByteArray::fromStdString(failure);
    QCOMPARE(reason, "COM1 " + pty.slavePath() +
                         ": Port is in use by another program; close that program, and zol "
                         "takes the port when it is free");
    // In the flock row this must be false: the refused open may not leave exclusive mode behind.
    // In the other row it must be true, as the holder set it.
    QCOMPARE(stillExclusive, hold == Hold::ExclusiveMode);
    // Once the other program lets go, the port is zol's, and its close leaves it free.
    QVERIFY(ComOpen(0));
    QVERIFY(isExclusive(pty.slaveFd()));
    QCOMPARE(ComClose(0), 1);
    // The test keeps its own slave descriptor open, so the mode would outlast the driver's handle
    // if ComClose did not clear it.
    QVERIFY(!isExclusive(pty.slaveFd()));
}

void tst_ComPort::hangUpClosesSlotAndWriteReopens()
{
    auto first = std::make_unique<PtyPair>();
    QVERIFY(first->isOpen());
    useDevice(first->slavePath());
    QVERIFY(ComOpen(0));

    // Closing the master side is a hang-up for the slave, much like pulling out a USB adapter.
    first->closeMaster();
    char* data = nullptr;
    // The read that meets the hang-up returns 0 and closes the slot. Only the next read returns
    // -1, so a caller learns of the loss one call later.
    QCOMPARE(ComRead(&data, 0), 0);
    QCOMPARE(g_comHandle[0], INVALID_HANDLE_VALUE);
    QCOMPARE(ComRead(&data, 0), -1);
    first.reset();

    PtyPair second;
    QVERIFY(second.isOpen());
    useDevice(second.slavePath());
    // No ComOpen comes before this: ComWrite opens the closed slot itself, and finds the second
    // terminal because the variable is read again.
    QCOMPARE(ComWrite("AT\r", 0), 1);
    QCOMPARE(second.readFromMaster(3), QByteArray("AT\r"));
    QVERIFY(second.writeToMaster("OK\r\n"));
    QCOMPARE(readFromPort(4), QByteArray("OK\r\n"));
}

// No read comes between the hang-up and the write, so the write itself must notice the loss,
// return 0 and close the slot.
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
             "COM1 " + path +
                 ": No such file or directory; plug it in, or name another device with --port "
                 "or ZOL_COM1");
    QCOMPARE(ComWrite("AT\r", 0), 0);
}

namespace {

constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

// What the POSIX layer says when COM1's device refuses to open for a normal user, nobody with no
// supplementary group: the child process gives up root before the open.
QByteArray openFailureAsNobody()
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return "(no pipe)";
    // Giving up root cannot be undone in a process, and the test still needs root for the chown
    // and chmod of later rows. A child therefore does the open and sends its text back through the
    // pipe.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        // The order matters: once the user id is given up, the process may no longer change its
        // groups. If any step fails the child exits with 2, which becomes "(child failed)" and
        // cannot pass for a refused open.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(NOGROUP, NOGROUP, NOGROUP) != 0 ||
            ::setresuid(NOBODY, NOBODY, NOBODY) != 0) {
            ::_exit(2);
        }
        PosixComPlatform platform;
        const HANDLE handle = platform.CreateFile("COM1");
        const std::string said =
            handle == INVALID_HANDLE_VALUE ? platform.lastErrorText() : std::string("(opened)");
        (void)!::write(out[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(out[1]);
    QByteArray said;
    char buffer[512];
    ssize_t count;
    // The loop ends when no write end of the pipe is open any more. That is why the parent closes
    // its own copy first; with it open, read would wait forever.
    while ((count = ::read(out[0], buffer, sizeof buffer)) > 0)
        said.append(buffer, count);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? said : "(child failed)";
}

} // namespace

// The advice to join a group appears only where it would help: the group must have both read and
// write access, and the node must be readable to learn its group.
void tst_ComPort::refusedOpenSaysWhatToDo_data()
{
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("inClosedFolder");
    QTest::addColumn<QByteArray>("said");
    const QByteArray denied = std::strerror(EACCES);
    QTest::newRow("the group may read and write: join it, then log in again")
        << QByteArray("dialout") << 0660 << false
        << denied + "; join the device's group dialout: sudo adduser $USER dialout, then log in "
                    "again";
    QTest::newRow("the group is the node's own, not a fixed name")
        << QByteArray("uucp") << 0660 << false
        << denied + "; join the device's group uucp: sudo adduser $USER uucp, then log in again";
    QTest::newRow("a group that may only write would not help")
        << QByteArray("dialout") << 0620 << false << denied;
    QTest::newRow("a folder on the way refuses: the node cannot be read")
        << QByteArray("dialout") << 0660 << true << denied;
}

void tst_ComPort::refusedOpenSaysWhatToDo()
{
    QFETCH(QByteArray, group);
    QFETCH(int, mode);
    QFETCH(bool, inClosedFolder);
    QFETCH(QByteArray, said);
    PtyPair pty;
    QVERIFY(pty.isOpen());
    // The group has to exist on the machine that runs the test, or the row fails here.
    const ::group* entry = ::getgrnam(group.constData());
    QVERIFY(entry);
    QCOMPARE(::chown(pty.slavePath().constData(), 0, entry->gr_gid), 0);
    QCOMPARE(::chmod(pty.slavePath().constData(), mode_t(mode)), 0);
    QTemporaryDir folder;
    const QByteArray link = QFile::encodeName(folder.filePath("ttyZOL1"));
    QVERIFY(QFile::link(QString::fromLocal8Bit(pty.slavePath()), QFile::decodeName(link)));
    // QTemporaryDir makes its folder with mode 0700, so nobody could not pass through it. 0755
    // opens the way to the link, and the closed folder row keeps 0700.
    QCOMPARE(::chmod(QFile::encodeName(folder.path()).constData(), inClosedFolder ? 0700 : 0755),
             0);
    // Set before the fork, so that the child inherits it.
    useDevice(link);

    QCOMPARE(openFailureAsNobody(), said);
}

void tst_ComPort::whatIsNoSerialPortIsRefused_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("a folder") << QByteArray("/tmp") << QByteArray("a folder is not a serial port");
    // Each open of the multiplexer makes a new pseudo-terminal whose other side nobody holds.
    QTest::newRow("the pseudo-terminal multiplexer")
        << QByteArray("/dev/ptmx")
        << QByteArray("the pseudo-terminal multiplexer is not a serial port");
    QTest::newRow("the multiplexer of the pts file system")
        << QByteArray("/dev/pts/ptmx")
        << QByteArray("the pseudo-terminal multiplexer is not a serial port");
}

void tst_ComPort::whatIsNoSerialPortIsRefused()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, reason);
    useDevice(path);
    // Taken just before the open. Listing the folder adds the same entries to both counts, so a
    // difference means a descriptor left open.
    const qsizetype openBefore = QDir("/proc/self/fd").count();

    QVERIFY(!ComOpen(0));

    QCOMPARE(g_comHandle[0], INVALID_HANDLE_VALUE);
    QCOMPARE(QByteArray::fromStdString(comLastFailure(0)), "COM1 " + path + ": " + reason);
    // The write tries the closed slot again and must meet the same refusal, with the reason
    // unchanged.
    QCOMPARE(ComWrite("AT\r", 0), 0);
    QCOMPARE(QByteArray::fromStdString(comLastFailure(0)), "COM1 " + path + ": " + reason);
    QCOMPARE(QDir("/proc/self/fd").count(), openBefore); // nothing of it is kept open
}

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_ComPort)
#include "tst_comport.moc"
