// SPDX-License-Identifier: GPL-3.0-or-later

// zol-simmodule driven from outside, as zol meets it: started as a process, talked to through
// the pseudo-terminal whose path it prints.

#include "support/ProcessLoad.h"
#include "support/TestFiles.h"

#include <QtTest>

#include <QByteArrayList>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Checks the simulated module's replies, their timing, its link and log handling, its exit codes
// and its behaviour on signals. SimModuleRun owns a process and learns the device path from its
// output; DeviceLine opens that path, sends commands ending in CR and cuts what comes back into
// lines ending in CR LF. The command and discovery tests share one long-lived process and one open
// line, so each has to read its replies to the end before the next begins. The other tests start a
// process of their own, because they need particular arguments or stop it.
const int REPLY_TIMEOUT_MS = 5000;
// Joined by the preprocessor, so ZOL_VERSION has to be a string literal macro for this to compile.
const QByteArray VERSION_REPLY = "AT-ZV Version zol simulated module " ZOL_VERSION;
const QByteArray VERSION_COMMAND = "AT+ZV Version\r";
// The count is part of the text, so a discovery that reports another number of devices never
// matches and readUntil() runs into its timeout.
const QByteArray DISCOVERY_DONE = "AT-ZV DiscoveryDone 3";

// ZOL_SIMMODULE wins over the build-tree location; set but empty counts as unset. The fallback
// needs an existing QCoreApplication, so call this from within a test and not from a static
// initialiser.
QString simModuleProgram()
{
    const QString configured = qEnvironmentVariable("ZOL_SIMMODULE");
    if (!configured.isEmpty())
        return configured;
    return QCoreApplication::applicationDirPath() + "/../tools/zol-simmodule";
}

// One run of the program.
class SimModuleRun
{
public:
    // A failing QVERIFY or QCOMPARE returns from the test function at once and skips its stop()
    // call. This ends the process in that case.
    ~SimModuleRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(REPLY_TIMEOUT_MS);
        }
    }

    // Starts the program and waits for the device path on its first output line.
    bool start(const QStringList& args = {})
    {
        m_process.start(simModuleProgram(), args);
        if (!m_process.waitForStarted(REPLY_TIMEOUT_MS))
            return false;
        // Output may arrive in pieces, so wait until a whole line is there. The timeout applies to
        // each wait, not to the loop as a whole.
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(REPLY_TIMEOUT_MS))
                return false;
        }
        // Reading the line also takes it out of the standard output buffer. quietSilencesTraffic()
        // relies on that when it expects the remaining output to be empty.
        m_device = QString::fromLocal8Bit(m_process.readLine()).trimmed();
        return !m_device.isEmpty();
    }

    // Runs the program to its end, for arguments that make it stop by itself.
    bool runToEnd(const QStringList& args)
    {
        // No device path is awaited here, so device() stays empty. The caller gets the exit code
        // and both output streams through process().
        m_process.start(simModuleProgram(), args);
        return m_process.waitForFinished(REPLY_TIMEOUT_MS);
    }

    // Sends sig and returns the exit code, or -1 if the program did not end normally.
    int stop(int sig = SIGTERM)
    {
        ::kill(pid_t(m_process.processId()), sig);
        // A program that ignores the signal gives -1 after the timeout, as does one killed by it.
        // Comparing the result with 0 therefore shows that the signal was handled and the program
        // left by a normal exit.
        if (!m_process.waitForFinished(REPLY_TIMEOUT_MS))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    QProcess& process() { return m_process; }
    const QString& device() const { return m_device; }

private:
    QProcess m_process;
    // Empty until start() has read the first output line.
    QString m_device;
};

// zol's side of the line: the slave device, raw, read line by line.
class DeviceLine
{
public:
    ~DeviceLine() { close(); }

    // Call close() before opening again, since m_fd is simply overwritten. After a failure the
    // descriptor may still be held; close() or the destructor releases it, and the lock with it.
    bool open(const QString& path)
    {
        // O_NOCTTY keeps the device from becoming the controlling terminal of the test process.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY);
        termios settings{};
        // Locked as zol locks its port. A name in /dev/pts comes back with the next terminal
        // opened anywhere: a zol elsewhere whose own device had this name would otherwise open
        // it too, flush it and read the replies.
        if (m_fd < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0 || tcgetattr(m_fd, &settings) != 0)
            return false;
        // Raw mode turns off echo and the translation of CR and LF. Without it the module could
        // get its own replies back as input, and the CR LF that readLine() looks for could arrive
        // altered.
        cfmakeraw(&settings);
        // Drop whatever was answered while nobody listened, as zol's driver does on open.
        return tcsetattr(m_fd, TCSANOW, &settings) == 0 && tcflush(m_fd, TCIFLUSH) == 0;
    }

    // May be called repeatedly, as the destructor does after an explicit close. Clearing m_pending
    // keeps half a line from one session from becoming the start of the first line in the next.
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_pending.clear();
    }

    // A partial write counts as failure, just like an error, because the module would otherwise be
    // left with a cut command.
    bool send(const QByteArray& bytes)
    {
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // Next line ended by CR LF, without the ending; false if none came in time.
    bool readLine(QByteArray& line, int timeoutMs = REPLY_TIMEOUT_MS)
    {
        // One deadline covers the whole line, so a reply trickling in byte by byte cannot extend
        // the wait with each read.
        QDeadlineTimer deadline(timeoutMs);
        // A line that is already buffered is returned without touching the device. A lone CR or LF
        // does not end a line.
        while (!m_pending.contains("\r\n")) {
            if (!waitAndRead(int(deadline.remainingTime())) || deadline.hasExpired())
                return false;
        }
        const qsizetype end = m_pending.indexOf("\r\n");
        line = m_pending.left(end);
        // Bytes after the ending stay for the next call: with "A\r\nB\r\n" pending, end is 1,
        // three bytes go and "B\r\n" remains.
        m_pending.remove(0, end + 2);
        return true;
    }

private:
    bool waitAndRead(int timeoutMs)
    {
        pollfd fd = {m_fd, POLLIN, 0};
        // poll() takes a negative timeout as waiting forever, hence the lower bound of 0.
        if (::poll(&fd, 1, qMax(timeoutMs, 0)) <= 0)
            return false;
        char buffer[4096];
        // Returns what is available, which can be part of a line or several lines; readLine() does
        // the splitting. A hang-up also wakes poll(), and then shows here as a count of 0 or less.
        const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
        if (count <= 0)
            return false;
        m_pending.append(buffer, count);
        return true;
    }

    int m_fd = -1;
    QByteArray m_pending;
};

// Stops at the first timeout and returns what it has, so a missing reply shows up as a shorter
// list in the caller's comparison. The timeout starts afresh for each line.
QByteArrayList readLines(DeviceLine& line, int count)
{
    QByteArrayList lines;
    QByteArray text;
    while (lines.size() < count && line.readLine(text))
        lines << text;
    return lines;
}

// Appends to lines, including the closing line itself, which a caller interested only in the rest
// has to remove. On a timeout lines keeps what had arrived.
bool readUntil(DeviceLine& line, const QByteArray& last, QByteArrayList& lines)
{
    QByteArray text;
    while (line.readLine(text)) {
        lines << text;
        if (text == last)
            return true;
    }
    return false;
}

} // namespace

// Qt Test runs the private slots in the order declared here and feeds a test from the slot of the
// same name ending in _data. initTestCase() runs first, and if it fails the tests are not run.
class tst_SimModule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answersCommand_data();
    void answersCommand();
    void discoveryIsSpreadOverTime_data();
    void discoveryIsSpreadOverTime();
    void answersWhileDiscoveryRuns();
    void servesAgainAfterClientLeaves();
    void deviceLink_data();
    void deviceLink();
    void linkTakenOverIsLeftAlone();
    void refusesToReplaceOtherFiles_data();
    void refusesToReplaceOtherFiles();
    void stopsCleanlyOnSignal_data();
    void stopsCleanlyOnSignal();
    void logAppendsReceivedLines();
    void quietSilencesTraffic_data();
    void quietSilencesTraffic();
    void commandLine_data();
    void commandLine();

private:
    // Shared by answersCommand(), discoveryIsSpreadOverTime() and answersWhileDiscoveryRuns(). A
    // reply left unread by one of them would be taken for the answer to the next one's command.
    SimModuleRun m_module;
    // Declared after m_module and so destroyed before it: the device is closed before the process
    // is killed.
    DeviceLine m_line;
};

// Checks the program file first, so that a wrong path is reported as such and not as a failed
// start.
void tst_SimModule::initTestCase()
{
    QVERIFY2(QFileInfo(simModuleProgram()).isExecutable(), qPrintable(simModuleProgram()));
    QVERIFY(m_module.start({"--quiet"}));
    QVERIFY2(m_line.open(m_module.device()), qPrintable(m_module.device()));
}

// Each entry of chunks is sent as a separate write. The replies are listed in order and without CR
// LF, the way DeviceLine::readLine() returns them.
void tst_SimModule::answersCommand_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArrayList>("replies");

    const QByteArray sim = "0A1B2C3D4E01";
    const QByteArray stranger = "00112233AABB";
    // Gives the braced lists a type to convert to; they could not be passed to the << operator of
    // a row directly.
    const auto row = [](const char* name, const QByteArrayList& chunks,
                        const QByteArrayList& replies) {
        QTest::newRow(name) << chunks << replies;
    };
    row("version names the simulated module", {VERSION_COMMAND}, {VERSION_REPLY});
    row("command in lower case", {"at+zv version\r"}, {VERSION_REPLY});
    row("LF after CR is ignored", {"AT+ZV Version\r\n"}, {VERSION_REPLY});
    row("LF inside a line is ignored", {"AT+ZV Ver\nsion\r"}, {VERSION_REPLY});
    // The LF belongs to the CR of the write before it. Taken as a line of its own it would add an
    // "empty line" error between the two version replies.
    row("LF at the start of the next write is no empty line",
        {"AT+ZV Version\r", "\nAT+ZV Version\r"}, {VERSION_REPLY, VERSION_REPLY});
    row("line split across writes", {"AT+ZV Ver", "sion\r"}, {VERSION_REPLY});
    row("two commands in one write, answered in order",
        {"AT+ZV EnableBond " + sim + " 1\rAT+ZV Version\r"},
        {"AT-ZV EnableBondOk " + sim, VERSION_REPLY});
    row("enable bond, lower-case address answered in upper case",
        {"AT+ZV EnableBond 0a1b2c3d4e02 7590\r"}, {"AT-ZV EnableBondOk 0A1B2C3D4E02"});
    // This PIN and the next mark the limit: ten digits and six letters make 16 and pass, one more
    // letter makes 17 and fails.
    row("16-character PIN is accepted", {"AT+ZV EnableBond " + sim + " 1234567890ABCDEF\r"},
        {"AT-ZV EnableBondOk " + sim});
    row("17-character PIN is too long", {"AT+ZV EnableBond " + sim + " 1234567890ABCDEFG\r"},
        {"AT-ZV Error PIN too long"});
    // The PIN is checked before bonding begins, so the error stands alone without a BondPending
    // before it.
    row("bond PIN too long", {"AT+ZV Bond " + sim + " 1234567890ABCDEFG\r"},
        {"AT-ZV Error PIN too long"});
    row("panel's enable-bond template is a bad address", {"AT+ZV EnableBond BTaddr 7590\r"},
        {"AT-ZV Error bad address"});
    row("panel's bond template is a bad address", {"AT+ZV Bond BTaddr 7590\r"},
        {"AT-ZV Error bad address"});
    row("11 hex digits are a bad address", {"AT+ZV Bond 0A1B2C3D4E0 7590\r"},
        {"AT-ZV Error bad address"});
    row("13 hex digits are a bad address", {"AT+ZV Bond 0A1B2C3D4E011 7590\r"},
        {"AT-ZV Error bad address"});
    // Twelve characters long, so the length is right and only the G can be the cause of the
    // refusal.
    row("non-hex digit is a bad address", {"AT+ZV Bond 0A1B2C3D4EG1 7590\r"},
        {"AT-ZV Error bad address"});
    row("address with colons is a bad address", {"AT+ZV Bond 0A:1B:2C:3D:4E:01 7590\r"},
        {"AT-ZV Error bad address"});
    row("bond without address", {"AT+ZV Bond\r"}, {"AT-ZV Error missing address"});
    row("bond without PIN", {"AT+ZV Bond " + sim + "\r"}, {"AT-ZV Error missing PIN"});
    row("bond with an extra argument", {"AT+ZV Bond " + sim + " 7590 x\r"},
        {"AT-ZV Error too many arguments"});
    row("bond with a simulated device succeeds", {"AT+ZV Bond " + sim + " 7590\r"},
        {"AT-ZV BondPending " + sim, "AT-ZV BondOk " + sim});
    // The address is well formed, so it passes the check and gets the pending reply; the failure
    // follows as a second line.
    row("bond with an unknown device fails", {"AT+ZV Bond " + stranger + " 7590\r"},
        {"AT-ZV BondPending " + stranger, "AT-ZV BondFailed " + stranger});
    row("connect to a simulated device", {"AT+ZV SPPConnect " + sim + "\r"},
        {"AT-ZV SPPConnectPending " + sim, "AT-ZV SPPConnected " + sim});
    row("connect to an unknown device fails", {"AT+ZV SPPConnect " + stranger + "\r"},
        {"AT-ZV SPPConnectPending " + stranger, "AT-ZV SPPConnectFailed " + stranger});
    row("panel's connect template is a bad address", {"AT+ZV SPPConnect BTaddr\r"},
        {"AT-ZV Error bad address"});
    row("discovery with an unknown argument", {"AT+ZV Discovery Some\r"},
        {"AT-ZV Error bad argument"});
    row("version with an argument", {"AT+ZV Version 2\r"}, {"AT-ZV Error too many arguments"});
    row("unknown command word", {"AT+ZV Reset\r"}, {"AT-ZV Error unknown command"});
    row("prefix alone", {"AT+ZV\r"}, {"AT-ZV Error unknown command"});
    row("line without the AT+ZV prefix", {"AT\r"}, {"AT-ZV Error unknown command"});
    // Would read or write stray memory if the received text were ever used as a printf format.
    row("percent signs are plain text", {"AT+ZV %s%n%s\r"}, {"AT-ZV Error unknown command"});
    row("empty line", {"\r"}, {"AT-ZV Error empty line"});
    row("panel's spacer row of eleven spaces", {"           \r"}, {"AT-ZV Error empty line"});
    // One error for the whole line. If the excess were treated as a further command, the version
    // check at the end of answersCommand() would meet an extra reply.
    row("over-long line is refused, not cut", {QByteArray(3000, 'A') + "\r"},
        {"AT-ZV Error line too long"});
}

void tst_SimModule::answersCommand()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArrayList, replies);

    for (const QByteArray& chunk : chunks) {
        QVERIFY(m_line.send(chunk));
        // Gives the module the chance to read a chunk on its own.
        if (chunks.size() > 1)
            QTest::qWait(50);
    }
    // Asks for just the expected number of lines, so surplus replies stay unread here and are
    // caught by the version command below.
    QCOMPARE(readLines(m_line, int(replies.size())), replies);
    // Nothing more was said: the next reply is the one to the next command.
    QVERIFY(m_line.send(VERSION_COMMAND));
    QCOMPARE(readLines(m_line, 1), QByteArrayList{VERSION_REPLY});
}

void tst_SimModule::discoveryIsSpreadOverTime_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("Discovery All, as the panel sends it") << QByteArray("AT+ZV Discovery All\r");
    QTest::newRow("Discovery without All") << QByteArray("AT+ZV Discovery\r");
    QTest::newRow("discovery all in lower case") << QByteArray("at+zv discovery all\r");
}

void tst_SimModule::discoveryIsSpreadOverTime()
{
    QFETCH(QByteArray, command);
    // Twelve upper-case hex digits, one space, then a name that does not begin with white space.
    static const QRegularExpression device("^AT-ZV Device [0-9A-F]{12} \\S.*$");

    QElapsedTimer sinceSent;
    // Started before the command is sent, so the measured time cannot be shorter than the module's
    // own schedule.
    sinceSent.start();
    QVERIFY(m_line.send(command));
    QCOMPARE(readLines(m_line, 1), QByteArrayList{"AT-ZV DiscoveryPending"});
    QByteArrayList lines;
    QVERIFY(readUntil(m_line, DISCOVERY_DONE, lines));
    // The module answers a quarter of a second apart: three devices, then the end. A reply
    // cannot come before it is due, however late it is read, so this holds on a busy machine.
    QVERIFY2(sinceSent.elapsed() >= 4 * 250 - 5, qPrintable(QString::number(sinceSent.elapsed())));
    // Takes off the DiscoveryDone line, leaving only device lines for the pattern check.
    lines.removeLast();
    QSet<QByteArray> addresses;
    for (const QByteArray& line : std::as_const(lines)) {
        QVERIFY2(device.match(QString::fromLatin1(line)).hasMatch(), line.constData());
        // "AT-ZV Device " is 13 characters long, so the address takes positions 13 to 24.
        addresses.insert(line.mid(13, 12));
    }
    // A set drops duplicates: three device lines of which two share an address would give 2 here.
    QCOMPARE(addresses.size(), 3);
}

void tst_SimModule::answersWhileDiscoveryRuns()
{
    QVERIFY(m_line.send("AT+ZV Discovery All\r"));
    QCOMPARE(readLines(m_line, 1), QByteArrayList{"AT-ZV DiscoveryPending"});
    QVERIFY(m_line.send(VERSION_COMMAND));
    // The version reply has to be the very next line, ahead of the first device, so a module that
    // finished the discovery before reading on would fail here.
    QCOMPARE(readLines(m_line, 1), QByteArrayList{VERSION_REPLY});
    QByteArrayList rest;
    // Reads the discovery to its end, so that nothing from it is still to come on the shared line.
    QVERIFY(readUntil(m_line, DISCOVERY_DONE, rest));
}

// zol closes the port at exit and opens it again on the next run; the module must neither spin
// on the hang-up in between nor stop answering.
void tst_SimModule::servesAgainAfterClientLeaves()
{
    SimModuleRun module;
    QVERIFY(module.start({"--quiet"}));
    DeviceLine line;
    QVERIFY(line.open(module.device()));
    // Leaves replies falling due after the close, so the module has to cope with output that
    // nobody is there to read.
    QVERIFY(line.send("AT+ZV Discovery All\r"));
    line.close();

    // Spinning would keep it running or waiting to run all the time, however loaded the machine.
    const ProcessLoad load(module.process().processId());
    // Longer than the discovery, which takes about four times 250 ms, so the measurement also
    // covers a stretch with nothing left to send.
    QTest::qWait(1500);
    const double share = load.runnableShare();
    // A negative share is rejected too, so it cannot pass as a low load.
    QVERIFY2(share >= 0 && share < 0.5,
             qPrintable(QString("ran or waited to run for %1% of the time while idle")
                            .arg(qRound(share * 100))));

    // Opening flushes discovery replies that piled up in the meantime, so the first line read has
    // to be the version reply.
    QVERIFY(line.open(module.device()));
    QVERIFY(line.send(VERSION_COMMAND));
    QCOMPARE(readLines(line, 1), QByteArrayList{VERSION_REPLY});
}

// An empty target means that no link is made beforehand; otherwise the test creates a dangling one
// for the module to replace.
void tst_SimModule::deviceLink_data()
{
    QTest::addColumn<QByteArray>("existingLinkTarget");
    QTest::newRow("link made where nothing was") << QByteArray();
    QTest::newRow("stale link replaced") << QByteArray("/dev/pts/no-such-device");
}

void tst_SimModule::deviceLink()
{
    QFETCH(QByteArray, existingLinkTarget);
    QTemporaryDir dir;
    const QString link = dir.filePath("com1");
    if (!existingLinkTarget.isEmpty())
        QCOMPARE(::symlink(existingLinkTarget.constData(), QFile::encodeName(link)), 0);

    SimModuleRun module;
    // start() returns once the path has been printed, and the link is checked right after, so the
    // module must have created it before printing.
    QVERIFY(module.start({"--quiet", "--link", link}));
    QCOMPARE(QFileInfo(link).symLinkTarget(), module.device());
    DeviceLine line;
    QVERIFY(line.open(link));
    QVERIFY(line.send(VERSION_COMMAND));
    QCOMPARE(readLines(line, 1), QByteArrayList{VERSION_REPLY});

    line.close();
    QCOMPARE(module.stop(), 0);
    // isSymLink() looks at the link itself, so one left behind is noticed even though the device
    // it points to is gone.
    QVERIFY(!QFileInfo(link).isSymLink());
}

// The second run replaces the link while the first is still alive. On stopping, the first must
// leave it, since it now points to another device, and the second must then remove its own.
void tst_SimModule::linkTakenOverIsLeftAlone()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("com1");
    SimModuleRun first;
    SimModuleRun second;
    QVERIFY(first.start({"--quiet", "--link", link}));
    QVERIFY(second.start({"--quiet", "--link", link}));

    QCOMPARE(first.stop(), 0);
    QCOMPARE(QFileInfo(link).symLinkTarget(), second.device());
    QCOMPARE(second.stop(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

void tst_SimModule::refusesToReplaceOtherFiles_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("regular file") << false;
    QTest::newRow("folder") << true;
}

void tst_SimModule::refusesToReplaceOtherFiles()
{
    QFETCH(bool, folder);
    QTemporaryDir dir;
    const QString path = dir.filePath("com1");
    // Both kinds of obstacle get the same name, so the checks below work for either.
    QVERIFY(folder ? QDir(dir.path()).mkdir("com1") : TestFiles::write(path, "keep me"));

    SimModuleRun module;
    // Returns true only if the program gives up by itself; one that went on to serve would run
    // into the timeout.
    QVERIFY(module.runToEnd({"--quiet", "--link", path}));
    QCOMPARE(module.process().exitCode(), 1);
    QVERIFY(module.process().readAllStandardError().contains("refusing to replace " +
                                                             QFile::encodeName(path)));
    // Refusing is not enough: what was there must still be of the same kind and, for a file, hold
    // the same content.
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(QFileInfo(path).isDir(), folder);
    if (!folder)
        QCOMPARE(TestFiles::read(path), QByteArray("keep me"));
}

void tst_SimModule::stopsCleanlyOnSignal_data()
{
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT);
    QTest::newRow("SIGHUP (terminal closed)") << int(SIGHUP);
}

// Uses a link, so that the cleanup can be seen from outside: exit code 0 and no link left,
// whichever signal came.
void tst_SimModule::stopsCleanlyOnSignal()
{
    QFETCH(int, sig);
    QTemporaryDir dir;
    const QString link = dir.filePath("com1");
    SimModuleRun module;
    QVERIFY(module.start({"--quiet", "--link", link}));
    DeviceLine line;
    QVERIFY(line.open(link));
    // Stopped with a reply still waiting for its time.
    QVERIFY(line.send("AT+ZV Discovery All\r"));

    QCOMPARE(module.stop(sig), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

void tst_SimModule::logAppendsReceivedLines()
{
    QTemporaryDir dir;
    const QString log = dir.filePath("received.log");
    QVERIFY(TestFiles::write(log, "earlier run\n"));
    SimModuleRun module;
    QVERIFY(module.start({"--quiet", "--log", log}));
    DeviceLine line;
    QVERIFY(line.open(module.device()));
    // The second line holds a control byte and a backslash, and no command by that name exists, so
    // its reply is an error. The log has to record it nonetheless.
    QVERIFY(line.send("AT+ZV Version\r\nAT+ZV Bo\x01nd\\\r"));
    // Two replies show that both lines have been handled before the module is stopped; their text
    // does not matter here.
    QCOMPARE(readLines(line, 2).size(), 2);

    QCOMPARE(module.stop(), 0);
    // The LF after CR adds no blank entry. Byte 0x01 becomes \x01 and the backslash itself \x5C,
    // so an escape written by the log cannot be confused with the same characters received as
    // text.
    QCOMPARE(TestFiles::read(log),
             QByteArray("earlier run\nAT+ZV Version\nAT+ZV Bo\\x01nd\\x5C\n"));
}

void tst_SimModule::quietSilencesTraffic_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("reported");
    QTest::newRow("traffic reported by default") << QStringList() << true;
    QTest::newRow("--quiet reports nothing") << QStringList{"--quiet"} << false;
}

void tst_SimModule::quietSilencesTraffic()
{
    QFETCH(QStringList, args);
    QFETCH(bool, reported);
    SimModuleRun module;
    QVERIFY(module.start(args));
    DeviceLine line;
    QVERIFY(line.open(module.device()));
    QVERIFY(line.send(VERSION_COMMAND));
    QCOMPARE(readLines(line, 1), QByteArrayList{VERSION_REPLY});

    QCOMPARE(module.stop(), 0);
    const QByteArray errors = module.process().readAllStandardError();
    // An arrow to the left marks a received line and one to the right a reply, both written to
    // standard error without the CR.
    QCOMPARE(errors.contains("<- AT+ZV Version\n"), reported);
    QCOMPARE(errors.contains("-> " + VERSION_REPLY + "\n"), reported);
    QCOMPARE(errors.isEmpty(), !reported);
    // Standard output carries the device path and nothing else.
    QCOMPARE(module.process().readAllStandardOutput(), QByteArray());
}

// The rows expect 0 for help, 2 for arguments that are wrong in themselves, and 1 for well-formed
// arguments whose file or link cannot be created.
void tst_SimModule::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("errors");

    QTest::newRow("--help prints the usage")
        << QStringList{"--help"} << 0 << QByteArray("Usage: zol-simmodule") << QByteArray();
    QTest::newRow("-h prints the usage")
        << QStringList{"-h"} << 0 << QByteArray("--link PATH") << QByteArray();
    QTest::newRow("unknown option")
        << QStringList{"--bogus"} << 2 << QByteArray() << QByteArray("unknown argument: --bogus");
    QTest::newRow("stray argument") << QStringList{"/dev/ttyS0"} << 2 << QByteArray()
                                    << QByteArray("unknown argument: /dev/ttyS0");
    QTest::newRow("--link without a path")
        << QStringList{"--link"} << 2 << QByteArray() << QByteArray("--link needs a value");
    // The form with an equals sign must treat an empty value like a missing one.
    QTest::newRow("--log= with an empty name")
        << QStringList{"--log="} << 2 << QByteArray() << QByteArray("--log needs a value");
    QTest::newRow("log file that cannot be opened")
        << QStringList{"--log", "/nonexistent/dir/received.log"} << 1 << QByteArray()
        << QByteArray("cannot open /nonexistent/dir/received.log");
    QTest::newRow("link in a missing folder")
        << QStringList{"--link", "/nonexistent/dir/com1"} << 1 << QByteArray()
        << QByteArray("cannot create /nonexistent/dir/com1");
}

void tst_SimModule::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, errors);

    SimModuleRun module;
    // Fails if the program accepts the arguments and starts serving, because it would then not end
    // in time.
    QVERIFY(module.runToEnd(args));
    QCOMPARE(module.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(module.process().exitCode(), exitCode);
    const QByteArray standardOutput = module.process().readAllStandardOutput();
    // An empty expectation demands that nothing was printed, so a refused command line may not
    // give out a device path. Otherwise the text need only occur somewhere in the output.
    QVERIFY2(output.isEmpty() ? standardOutput.isEmpty() : standardOutput.contains(output),
             standardOutput.constData());
    QVERIFY(module.process().readAllStandardError().contains(errors));
}

// Creates a QCoreApplication without a GUI, so no display is needed; simModuleProgram() depends on
// that object.
QTEST_GUILESS_MAIN(tst_SimModule)
#include "tst_simmodule.moc"
