// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileShim.h"
#include "app/LogCapture.h"
#include "app/ZolFile.h"
#include "support/SmallDisk.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

// The capture file of --log: what it refuses, that it only ever adds, its stamps, how it
// stops when the disk fails it (a real small tmpfs, and the file shim for I/O errors), and that
// no save takes its file from it.
class tst_LogCapture : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before each row and cleanup() after it, also when a check in the row has
    // failed, so what a row leaves behind is undone there and not at the end of the tests.
    void init();
    void cleanup();
    void refusedWhereSaveRefuses_data();
    void refusedWhereSaveRefuses();
    void addsToTheFile_data();
    void addsToTheFile();
    void newFileGetsSavesMode_data();
    void newFileGetsSavesMode();
    void stampsTellEachLinesFirstByte_data();
    void stampsTellEachLinesFirstByte();
    void fullDiskStopsAtWholeLine_data();
    void fullDiskStopsAtWholeLine();
    void failedCallStopsOnce_data();
    void failedCallStopsOnce();
    void flushedToDiskAtStopNotPerWrite();
    void noSaveReplacesTheCapturesFile_data();
    void noSaveReplacesTheCapturesFile();
    void writerNeverTakesTheTerminationSignals_data();
    void writerNeverTakesTheTerminationSignals();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Gives no bytes both for an empty file and for one that cannot be opened, so a comparison
    // with expected text also fails when the file is missing.
    static QByteArray read(const QString& path);
    // Replaces what the file held; false also when fewer bytes than asked went in.
    static bool write(const QString& path, const QByteArray& bytes);

    // A folder of each row's own.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The working directory from before the row, since noSaveReplacesTheCapturesFile() moves into
    // the row's folder.
    QString m_cwd;
};

using Clock = LogCapture::Clock;

namespace {
// Adds lines of the given length (CR LF included) to capture, in pieces of at most piece bytes,
// until it has failed or limit bytes went in; everything added.
QByteArray addUntilFailed(LogCapture& capture, int lineLength, int piece, int limit)
{
    QByteArray added;
    for (int line = 0; added.size() < limit; ++line) {
        // The number makes the lines differ, so a lost or repeated line shows up when the file is
        // compared with what was added.
        QByteArray text = QByteArray::number(line).rightJustified(6, '0') + ' ';
        // Number and space take 7 bytes and CR LF 2, so a line of 80 gets 71 filler letters.
        // lineLength must be at least 9, or the filler's length would be negative.
        text += QByteArray(lineLength - 2 - text.size(), char('a' + line % 26)) + "\r\n";
        // The last piece of a line is what is left over: a line of 97 in pieces of 33 goes in as
        // 33, 33 and 31.
        for (qsizetype from = 0; from < text.size(); from += piece) {
            const QByteArray part = text.mid(from, piece);
            capture.add(part);
            added += part;
        }
        // Looked at between lines, not between pieces, so the result can hold bytes that were
        // added after the failure. The caller may therefore expect the file to be a beginning of
        // the result, not equal to it. For the same reason the result can pass limit by part of a
        // line.
        if (!capture.failure().isEmpty())
            break;
    }
    return added;
}
// The ids of this process's threads.
QStringList threadIds()
{
    // The kernel keeps one folder for each thread here, named by its thread id.
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// The signals that the thread blocks, one bit each (bit n-1 for signal n), as the kernel reports
// them; false when they cannot be read.
bool readBlockedSignals(const QString& threadId, quint64& blocked)
{
    QFile status(QStringLiteral("/proc/self/task/") + threadId + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigBlk:")) {
            bool ok = false;
            // The 7 characters of the label are skipped and the tab after it trimmed; what remains
            // is the mask in hexadecimal. A mask with SIGTERM alone ends in 4000.
            blocked = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok;
        }
    }
    return false;
}

constexpr quint64 bitOf(int signalNumber)
{
    // Signals count from 1 and bits from 0: SIGTERM is 15 on Linux, so its bit is 1 << 14, or
    // 0x4000. The shift is done in 64 bits because the real-time signals go up to 64.
    return quint64(1) << (signalNumber - 1);
}
} // namespace

void tst_LogCapture::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_cwd = QDir::currentPath();
}

void tst_LogCapture::cleanup()
{
    // The shim's watch is process-wide state that would otherwise reach into the next row.
    zolFileShimUnwatch();
    // Out of the row's folder before it is deleted; a process left in a deleted directory has no
    // current path for the next init() to note.
    QDir::setCurrent(m_cwd);
    m_dir.reset();
}

QByteArray tst_LogCapture::read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool tst_LogCapture::write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

void tst_LogCapture::refusedWhereSaveRefuses_data()
{
    // Tells the test what to create at the target; "missing folder" creates nothing.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<QString>("reason");

    QTest::newRow("a folder") << "folder" << false << "is a folder, not a file";
    QTest::newRow("a folder behind a symbolic link")
        << "folder" << true << "is a folder, not a file";
    QTest::newRow("a FIFO, never waited on") << "fifo" << false << "is a FIFO, not a regular file";
    QTest::newRow("a FIFO behind a symbolic link")
        << "fifo" << true << "is a FIFO, not a regular file";
    QTest::newRow("a device node") << "device" << false << "is a device, not a regular file";
    QTest::newRow("a device behind a symbolic link")
        << "device" << true << "is a device, not a regular file";
    QTest::newRow("a read-only file") << "read-only" << false << "Permission denied";
    QTest::newRow("a file in a folder that is not there")
        << "missing folder" << false << "No such file or directory";
}

void tst_LogCapture::refusedWhereSaveRefuses()
{
    QFETCH(QString, kind);
    QFETCH(bool, throughLink);
    QFETCH(QString, reason);

    QString target = path("target");
    if (kind == "folder") {
        QVERIFY(QDir().mkdir(target));
    } else if (kind == "fifo") {
        // Nothing opens the other end, so a plain blocking open for writing would hang here
        // instead of being refused.
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    } else if (kind == "device") {
        // Creating a device node takes privileges, so this kind uses one that is there already,
        // outside the row's folder.
        target = "/dev/null";
    } else if (kind == "read-only") {
        QVERIFY(write(target, "kept\r\n"));
        // The refusal rests on permission bits, which the kernel does not hold against root, so
        // this kind needs an ordinary user.
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup));
    } else {
        target = path("nowhere/log.zol");
    }
    QString named = target;
    if (throughLink) {
        named = path("link.zol");
        // The link is what open() gets, and the reason must still be that of the file it points
        // to.
        QVERIFY(QFile::link(target, named));
    }

    QString told;
    const std::unique_ptr<LogCapture> capture = LogCapture::open(named, false, told);
    QVERIFY(!capture);
    QCOMPARE(told, reason);
    // A refused open must leave the file's content alone, so it may not truncate first and fail
    // later.
    if (kind == "read-only")
        QCOMPARE(read(target), QByteArray("kept\r\n"));
    // Nor may it create the missing folder on the way to failing.
    if (kind == "missing folder")
        QVERIFY(!QFileInfo::exists(path("nowhere")));
}

void tst_LogCapture::addsToTheFile_data()
{
    QTest::addColumn<QByteArray>("before"); // empty: no file before
    QTest::addColumn<QList<QByteArray>>("adds");

    // The last two adds make one line, so a line that comes in two parts is covered in each row
    // that uses this session.
    const QList<QByteArray> session{"OK\r\n", "TX: AT+ZV Version\r\n", "AT+ZV", " 1.0\r\n"};
    QTest::newRow("a new file") << QByteArray() << session;
    QTest::newRow("an existing file is added to") << QByteArray("old\r\nlines\r\n") << session;
    // The capture puts no line break of its own after the old text: the file must go on as
    // "halfOK".
    QTest::newRow("an existing file that ends inside a line")
        << QByteArray("old\r\nhalf") << session;
    QTest::newRow("the last line unfinished")
        << QByteArray("x\r\n") << QList<QByteArray>{"a\r\n", "b"};
}

void tst_LogCapture::addsToTheFile()
{
    QFETCH(QByteArray, before);
    QFETCH(QList<QByteArray>, adds);

    const QString file = path("log.zol");
    if (!before.isEmpty())
        QVERIFY(write(file, before));
    QString reason;
    // With false there are no stamps, so the file must equal the old content followed by the added
    // bytes exactly.
    std::unique_ptr<LogCapture> capture = LogCapture::open(file, false, reason);
    QVERIFY2(capture, qPrintable(reason));
    QByteArray expected = before;
    for (const QByteArray& bytes : adds) {
        capture->add(bytes);
        expected += bytes;
    }
    // The file is read after stop(), by when the unfinished "b" of the last row must be in it too.
    capture->stop();
    QCOMPARE(read(file), expected);
    QVERIFY(capture->failure().isEmpty());
}

void tst_LogCapture::newFileGetsSavesMode_data()
{
    QTest::addColumn<int>("umask");
    // The values are octal, as the leading 0 says. A mask takes bits away from the mode asked for:
    // 0666 under 077 becomes 0600.
    QTest::newRow("umask 022") << 022;
    QTest::newRow("umask 077") << 077;
    QTest::newRow("umask 002") << 002;
}

void tst_LogCapture::newFileGetsSavesMode()
{
    QFETCH(int, umask);
    // The mask belongs to the whole process, so both files are created between setting it and
    // putting it back.
    const mode_t old = ::umask(mode_t(umask));
    QString reason;
    std::unique_ptr<LogCapture> capture = LogCapture::open(path("captured.zol"), false, reason);
    const bool saved = ZolFile::save(path("saved.zol"), "x\r\n", reason);
    ::umask(old);
    // The checks wait until the old mask is back, because a failing one returns at once and would
    // leave the row's mask to the tests after it.
    QVERIFY(capture);
    QVERIFY2(saved, qPrintable(reason));
    struct stat captured
    {
    };
    struct stat bySave
    {
    };
    QCOMPARE(::stat(QFile::encodeName(path("captured.zol")).constData(), &captured), 0);
    QCOMPARE(::stat(QFile::encodeName(path("saved.zol")).constData(), &bySave), 0);
    // 07777 drops the file type and keeps the permission, set-id and sticky bits. The two modes
    // are compared with each other, so the test holds no mode of its own to keep in step with the
    // save.
    QCOMPARE(captured.st_mode & 07777, bySave.st_mode & 07777);
}

void tst_LogCapture::stampsTellEachLinesFirstByte_data()
{
    // Each add: milliseconds after the first, and its bytes. Each line of the file: the
    // milliseconds its stamp must show after the first line's, and its text.
    QTest::addColumn<QList<int>>("addTimes");
    QTest::addColumn<QList<QByteArray>>("adds");
    QTest::addColumn<QList<int>>("lineTimes");
    QTest::addColumn<QList<QByteArray>>("lines");

    QTest::newRow("a line in two adds takes the time of its first byte")
        << QList<int>{0, 700} << QList<QByteArray>{"AT+ZV", " OK\r\n"} << QList<int>{0}
        << QList<QByteArray>{"AT+ZV OK\r\n"};
    QTest::newRow("lines of one add share its time")
        << QList<int>{0, 1500} << QList<QByteArray>{"a\r\nb\r\n", "c\r\n"} << QList<int>{0, 0, 1500}
        << QList<QByteArray>{"a\r\n", "b\r\n", "c\r\n"};
    // "tw" at 40 ms begins the second line, so that line keeps 40 although it ends at 2040.
    // "three" begins within the add of 2040 and takes that time, without a line break at its end.
    QTest::newRow("the line after a break starts with the next add")
        << QList<int>{0, 40, 2040} << QList<QByteArray>{"one\r\n", "tw", "o\r\nthree"}
        << QList<int>{0, 40, 2040} << QList<QByteArray>{"one\r\n", "two\r\n", "three"};
    // 1001 ms always passes a second boundary, wherever in its second the first add falls, so
    // seconds and milliseconds must carry together.
    QTest::newRow("milliseconds across a second")
        << QList<int>{0, 999, 1001} << QList<QByteArray>{"a\r\n", "b\r\n", "c\r\n"}
        << QList<int>{0, 999, 1001} << QList<QByteArray>{"a\r\n", "b\r\n", "c\r\n"};
}

void tst_LogCapture::stampsTellEachLinesFirstByte()
{
    QFETCH(QList<int>, addTimes);
    QFETCH(QList<QByteArray>, adds);
    QFETCH(QList<int>, lineTimes);
    QFETCH(QList<QByteArray>, lines);

    const QString file = path("stamped.zol");
    QString reason;
    const QDateTime opened = QDateTime::currentDateTime();
    std::unique_ptr<LogCapture> capture = LogCapture::open(file, true, reason);
    QVERIFY(capture);
    const Clock::time_point first = Clock::now();
    // The times are handed in with the bytes, so a row that spans two seconds needs no waiting.
    for (int i = 0; i < adds.size(); ++i)
        capture->add(adds.at(i), first + std::chrono::milliseconds(addTimes.at(i)));
    capture->stop();

    // The stamp's date and time are 23 characters; with the brackets and the space the match is 26
    // long, and the line's own text begins right after it.
    static const QRegularExpression stamp(
        QStringLiteral("^\\[(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3})\\] "));
    const QByteArray captured = read(file);
    QList<QByteArray> found;
    // Cuts after each LF and keeps it, so that line ends are compared too. A rest without LF, such
    // as "three", counts as a line of its own.
    for (qsizetype from = 0; from < captured.size();) {
        const qsizetype end = captured.indexOf('\n', from);
        const qsizetype to = end < 0 ? captured.size() : end + 1;
        found << captured.mid(from, to - from);
        from = to;
    }
    QCOMPARE(found.size(), lines.size());
    QDateTime firstStamp;
    for (int i = 0; i < found.size(); ++i) {
        // Latin-1 gives one character for each byte, so the length of the match can be used below
        // as an offset into the bytes.
        const QString line = QString::fromLatin1(found.at(i));
        const QRegularExpressionMatch match = stamp.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        const QDateTime time =
            QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        QVERIFY(time.isValid());
        if (i == 0)
            firstStamp = time;
        // Measured from the first line's stamp, so the row's times hold whatever the clock showed
        // at the start.
        QCOMPARE(firstStamp.msecsTo(time), qint64(lineTimes.at(i)));
        QCOMPARE(found.at(i).mid(match.capturedLength()), lines.at(i));
    }
    // The local wall-clock time, not some other clock's count: within a minute of the open.
    QVERIFY(qAbs(opened.msecsTo(firstStamp)) < 60 * 1000);
}

void tst_LogCapture::fullDiskStopsAtWholeLine_data()
{
    QTest::addColumn<int>("lineLength");
    QTest::addColumn<int>("piece");
    // In this row each add is a whole line; in the next the disk can fill up between two parts of
    // one.
    QTest::newRow("whole lines") << 80 << 80;
    QTest::newRow("lines in pieces, as the polls bring them") << 97 << 33;
    QTest::newRow("long lines") << 3001 << 3001;
}

void tst_LogCapture::fullDiskStopsAtWholeLine()
{
    QFETCH(int, lineLength);
    QFETCH(int, piece);
    // Declared before the capture and so destroyed after it.
    SmallDisk disk(m_dir->path());
    // Where the small disk cannot be mounted the row is skipped, not failed.
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.error()));
    const QString file = disk.filePath("capture.zol");
    QString reason;
    std::unique_ptr<LogCapture> capture = LogCapture::open(file, false, reason);
    QVERIFY(capture);
    QStringList told;
    // Destroyed before the list that the lambda writes to, which cuts the connection, so a late
    // signal cannot reach a list that is gone.
    QObject receiver;
    connect(capture.get(), &LogCapture::stopped, &receiver,
            [&told](const QString& why) { told << why; });

    // Four times the disk's size is more than fits, and it ends the loop even if the capture never
    // reports a failure.
    const QByteArray added = addUntilFailed(*capture, lineLength, piece, 4 * SmallDisk::SIZE);
    // Waits with the event loop running, so that a signal queued from another thread can arrive.
    QTRY_COMPARE(told, QStringList{"No space left on device"});
    // Nothing more goes in after the failure, and it is told once.
    capture->add("after\r\n");
    capture->stop();
    // Lets a second signal that may be queued arrive before the count is checked; without this it
    // would go unseen.
    QCoreApplication::processEvents();
    QCOMPARE(told.size(), 1);
    QCOMPARE(capture->failure(), QString("No space left on device"));

    const QByteArray captured = disk.read("capture.zol");
    // Guards against a capture that gives up early: an almost empty file would pass the two checks
    // below.
    QVERIFY(captured.size() > SmallDisk::SIZE / 2);
    QVERIFY(captured.endsWith("\r\n"));
    // The file must be an unbroken beginning of what was added, so no piece may be missing or out
    // of order before the point where it stopped.
    QCOMPARE(captured, added.left(captured.size()));
}

void tst_LogCapture::failedCallStopsOnce_data()
{
    // The shim's call as an int, cast back to ZolFileCall in the test.
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a write fails: the file system is gone")
        << int(ZOL_FILE_WRITE) << EIO << "Input/output error";
    QTest::newRow("the flush at the end fails")
        << int(ZOL_FILE_FDATASYNC) << EIO << "Input/output error";
    QTest::newRow("a write is refused: the file is too large")
        << int(ZOL_FILE_WRITE) << EFBIG << "File too large";
}

void tst_LogCapture::failedCallStopsOnce()
{
    QFETCH(int, call);
    QFETCH(int, error);
    QFETCH(QString, reason);

    const QString file = path("shimmed.zol");
    QString told;
    std::unique_ptr<LogCapture> capture = LogCapture::open(file, false, told);
    QVERIFY(capture);
    QStringList stops;
    QObject receiver;
    connect(capture.get(), &LogCapture::stopped, &receiver,
            [&stops](const QString& why) { stops << why; });
    // Watched once the file is open, so that the failure meets the capture's later calls and not
    // the opening.
    zolFileShimWatch(QFile::encodeName(m_dir->path()).constData());
    zolFileShimFail(ZolFileCall(call), 1, error);
    capture->add("first line\r\n");
    // This line comes in two adds, so a stop between them must not leave "second" alone at the end
    // of the file.
    capture->add("second");
    capture->add(" line\r\n");
    capture->stop();
    QTRY_COMPARE(stops, QStringList{reason});
    QCOMPARE(capture->failure(), reason);
    // How much got in depends on the call that fails. The checks accept a beginning of the two
    // lines that ends at a line end: 0, 12 or 25 bytes.
    const QByteArray captured = read(file);
    QVERIFY(captured.isEmpty() || captured.endsWith("\r\n"));
    QCOMPARE(captured, QByteArray("first line\r\nsecond line\r\n").left(captured.size()));
}

void tst_LogCapture::flushedToDiskAtStopNotPerWrite()
{
    const QString file = path("synced.zol");
    QString reason;
    std::unique_ptr<LogCapture> capture = LogCapture::open(file, false, reason);
    QVERIFY(capture);
    // Counting starts after the open, so the figures cover the adds and the stop.
    zolFileShimWatch(QFile::encodeName(m_dir->path()).constData());
    constexpr int ADDS = 200;
    for (int i = 0; i < ADDS; ++i)
        capture->add("a line as the module sends it, one a poll\r\n");
    // Taken before stop(), as the measure of how often the adds alone led to a write.
    const int writes = zolFileShimCalls(ZOL_FILE_WRITE);
    capture->stop();
    // Every write reaches the disk by the end; not a flush per write, which would cost a journal
    // commit each.
    QVERIFY(zolFileShimCalls(ZOL_FILE_FDATASYNC) >= 1);
    // With 200 writes fewer than 50 flushes pass. With 11 writes or fewer the bound is 2, which
    // leaves room for exactly the one flush that the check above asks for.
    QVERIFY2(zolFileShimCalls(ZOL_FILE_FDATASYNC) < qMax(2, writes / 4),
             qPrintable(QString::number(zolFileShimCalls(ZOL_FILE_FDATASYNC))));
    // Each line is 41 characters and CR LF, so 200 of them make 8600 bytes.
    QCOMPARE(read(file).size(), qsizetype(ADDS) * 43);
}

void tst_LogCapture::noSaveReplacesTheCapturesFile_data()
{
    // Names in the row's folder, which holds capture.zol, a symbolic link to it, a folder
    // "sub", and only where a row names it a hard link (a file with two names is saved in
    // place, with one it is replaced); a name without a slash is relative to that folder.
    QTest::addColumn<QString>("captureName"); // as --log names it
    QTest::addColumn<QString>("savedName");   // as the save names it
    QTest::addColumn<bool>("closedFirst");    // the capture is closed before the save
    QTest::addColumn<bool>("refused");

    // The leading slash marks a name to be put after the row's folder; it is not an absolute path.
    const QString capture = "/capture.zol";
    QTest::newRow("the same path") << capture << capture << false << true;
    QTest::newRow("a symbolic link to it") << capture << "/link.zol" << false << true;
    QTest::newRow("a hard link to it, which a save overwrites in place")
        << capture << "/hard.zol" << false << true;
    QTest::newRow("a relative path") << capture << "capture.zol" << false << true;
    // Comparing the names as text would miss this one. The folder "sub" has to exist for the path
    // to resolve.
    QTest::newRow("the folder spelled another way")
        << capture << "/sub/.././/capture.zol" << false << true;
    QTest::newRow("captured through a link, saved by the file's own name")
        << "/link.zol" << capture << false << true;
    QTest::newRow("another file in the same folder still saves")
        << capture << "/other.zol" << false << false;
    QTest::newRow("the file saves again once the capture is closed")
        << capture << capture << true << false;
}

void tst_LogCapture::noSaveReplacesTheCapturesFile()
{
    QFETCH(QString, captureName);
    QFETCH(QString, savedName);
    QFETCH(bool, closedFirst);
    QFETCH(bool, refused);

    const QString file = path("capture.zol");
    const QByteArray native = QFile::encodeName(file);
    // The file is there before the capture opens it, so its inode can be noted and compared
    // afterwards.
    QVERIFY(write(file, "an earlier session\r\n"));
    QVERIFY(QFile::link(file, path("link.zol")));
    const bool hardLink = savedName == "/hard.zol";
    if (hardLink)
        QCOMPARE(::link(native.constData(), QFile::encodeName(path("hard.zol")).constData()), 0);
    QVERIFY(QDir(m_dir->path()).mkdir("sub"));
    const auto named = [this](const QString& name) {
        return name.startsWith('/') ? m_dir->path() + name : name;
    };
    // Makes the name without a slash resolve to the captured file.
    QVERIFY(QDir::setCurrent(m_dir->path())); // cleanup() goes back
    struct stat before
    {
    };
    QCOMPARE(::stat(native.constData(), &before), 0);

    QString reason;
    std::unique_ptr<LogCapture> capture = LogCapture::open(named(captureName), false, reason);
    QVERIFY2(capture, qPrintable(reason));
    capture->add("before the save\r\n");
    if (closedFirst)
        capture->stop();
    QString message;
    const bool saved = ZolFile::save(named(savedName), "the log\r\n", message);
    // Once the capture is closed this add must go nowhere and the second stop() must change
    // nothing, since the file is then compared with the save's bytes alone.
    capture->add("after the save\r\n");
    capture->stop();

    QCOMPARE(saved, !refused);
    if (refused) {
        // The message shows the name as the save was given it, not the file that it resolves to.
        QCOMPARE(message, named(savedName) + " is the capture of this session (--log) and cannot "
                                             "be replaced. Choose another name with Save As.");
    }
    // The capture kept its file, and every byte went into it.
    struct stat after
    {
    };
    QCOMPARE(::stat(native.constData(), &after), 0);
    const QByteArray whole = "an earlier session\r\nbefore the save\r\nafter the save\r\n";
    if (closedFirst) {
        // The save has replaced the earlier session and the captured line, and "after the save"
        // must not follow.
        QCOMPARE(read(file), QByteArray("the log\r\n"));
    } else {
        // The same inode shows that no new file was put in place under the name. A replaced file
        // would leave the capture writing to one that the name no longer reaches.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(read(file), whole);
    }
    if (hardLink)
        QCOMPARE(read(path("hard.zol")), read(file));
    // Leaves the row with another file name, where the save must have worked beside the running
    // capture.
    if (!refused && !closedFirst)
        QCOMPARE(read(named(savedName)), QByteArray("the log\r\n"));
}

void tst_LogCapture::writerNeverTakesTheTerminationSignals_data()
{
    QTest::addColumn<QList<int>>("heldBefore");
    // With nothing held, a writer that blocks the four signals cannot have got them from the
    // starting thread's own mask.
    QTest::newRow("none held where the capture starts") << QList<int>{};
    QTest::newRow("SIGHUP and SIGUSR1 held there already") << QList<int>{SIGHUP, SIGUSR1};
}

// So that the signals' handler never runs on the thread that writes to the disk.
void tst_LogCapture::writerNeverTakesTheTerminationSignals()
{
    QFETCH(QList<int>, heldBefore);
    sigset_t held;
    sigemptyset(&held);
    for (const int number : heldBefore)
        sigaddset(&held, number);
    sigset_t previous;
    // A new thread inherits the mask of the thread that creates it, so what is held here must turn
    // up in the writer.
    QCOMPARE(pthread_sigmask(SIG_BLOCK, &held, &previous), 0);
    // Puts the mask back on each way out, a failing check included, so later tests do not run with
    // signals held.
    const auto restoreMask =
        qScopeGuard([&previous] { pthread_sigmask(SIG_SETMASK, &previous, nullptr); });
    // The kernel's thread id, which names the folder under /proc/self/task; a pthread_t would not.
    const QString starter = QString::number(gettid());
    quint64 starterBefore = 0;
    QVERIFY(readBlockedSignals(starter, starterBefore));
    // Taken right before the open, so that the one id that is new afterwards is the writer's.
    const QStringList before = threadIds();

    QString reason;
    std::unique_ptr<LogCapture> capture = LogCapture::open(path("masked.zol"), false, reason);
    QVERIFY(capture);
    QStringList started = threadIds();
    started.removeIf([&before](const QString& id) { return before.contains(id); });
    QCOMPARE(started.size(), 1);
    // Once the writer has written, it runs with its own mask (a thread starts with every
    // signal blocked, until the C library gives it the mask it inherits).
    capture->add("still written\r\n");
    QTRY_COMPARE(read(path("masked.zol")), QByteArray("still written\r\n"));
    quint64 writer = 0;
    QVERIFY(readBlockedSignals(started.first(), writer));
    for (const int number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT})
        QVERIFY2(writer & bitOf(number), strsignal(number));
    // Signals held before must stay held in the writer: the four are added to the inherited mask
    // and do not take its place.
    for (const int number : heldBefore)
        QVERIFY2(writer & bitOf(number), strsignal(number));
    // The thread that started it is as it was.
    quint64 starterAfter = 0;
    QVERIFY(readBlockedSignals(starter, starterAfter));
    // Compares the whole mask, so a signal left blocked and one wrongly released both show.
    QCOMPARE(starterAfter, starterBefore);
}

// Needs no display, yet gives the tests an application object and the event loop that queued
// signals depend on.
QTEST_GUILESS_MAIN(tst_LogCapture)
#include "tst_logcapture.moc"
