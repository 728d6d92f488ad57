// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/ZolFile.h"
#include "support/ByteValues.h"
#include "support/FileAttributesFixture.h"
#include "support/SmallDisk.h"
#include "terminal/LogText.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Loading and saving log files, byte for byte, and every way that can fail.
class tst_ZolFile : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this before each test function, and again for each data row.
    void init();
    void roundTrip_data();
    void roundTrip();
    void loadRefused_data();
    void loadRefused();
    void fifoIsRefusedWithoutWaiting();
    void fileOfSizeZeroIsReadToItsEnd_data();
    void fileOfSizeZeroIsReadToItsEnd();
    void saveToABadPathFails_data();
    void saveToABadPathFails();
    void saveOverReadOnlyFileIsRefused();
    void saveOntoWhatIsNotARegularFileIsRefused_data();
    void saveOntoWhatIsNotARegularFileIsRefused();
    void saveKeepsOwnerModeAndOtherNames_data();
    void saveKeepsOwnerModeAndOtherNames();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
    void saveInPlaceWritesTheNewLog_data();
    void saveInPlaceWritesTheNewLog();
    void writeOnlyFileWithSecondNameIsWrittenInPlace();
    void saveKeepsAccessListAndAttributes_data();
    void saveKeepsAccessListAndAttributes();
    void writeOnlyFileKeepsAccessListAndAttributes_data();
    void writeOnlyFileKeepsAccessListAndAttributes();

private:
    // The failure goes in as an int because the Failure enum is declared further down than this
    // class; the body casts it back.
    bool prepareSmallDisk(SmallDisk& disk, const QByteArray& old, bool inPlace, int failure);
    QString write(const QString& name, const QByteArray& bytes);
    // One folder serves the whole run, so files from earlier rows and tests are still there. A
    // test must overwrite what it reuses or work in a subfolder of its own.
    QTemporaryDir m_dir;
};

void tst_ZolFile::init()
{
    // QTemporaryDir creates its folder in the constructor and reports a failure only here. When
    // init() fails, QtTest does not run the test function, so no test works on a path that was
    // never made.
    QVERIFY(m_dir.isValid());
}

// Creates or empties the named file in the shared folder, fills it and returns its full path. The
// QFile closes as it goes out of scope, so its buffer has been written out by the time the caller
// uses the path.
QString tst_ZolFile::write(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    // QVERIFY ends in a bare return, which a function with a result cannot hold, so a broken
    // fixture stops the whole run through qFatal.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the fixture %s", qPrintable(path));
    return path;
}

void tst_ZolFile::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("all 256 byte values") << allByteValues();
    // Opening in text mode on either side, or any tidying of line ends, would change this row's
    // ten bytes.
    QTest::newRow("CR LF and lone CR and LF") << QByteArray("a\r\nb\rc\nd\r\n");
    // The limit itself still loads; loadRefused has the other side of the boundary with TEXT_LIMIT
    // + 1 bytes.
    QTest::newRow("exactly at the size limit") << QByteArray(LogText::TEXT_LIMIT, 'x');
}

void tst_ZolFile::roundTrip()
{
    QFETCH(QByteArray, bytes);
    // The rows share this path, so in a full run the first one creates the file and each later one
    // saves over the log the row before it left.
    const QString path = m_dir.filePath("log.zol");
    QString message;
    QVERIFY2(ZolFile::save(path, bytes, message), qPrintable(message));
    // The old content shows whether load() replaces the array. Appending to it would fail in every
    // row, and leaving it alone would fail even for the empty file.
    QByteArray loaded("stale");
    QVERIFY2(ZolFile::load(path, loaded, message), qPrintable(message));
    QCOMPARE(loaded, bytes);
}

void tst_ZolFile::loadRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // %1 stands for the full path

    QTest::newRow("one byte over the limit") << "big"
                                             << "The file is too large to open.";
    QTest::newRow("missing file") << "missing.zol"
                                  << "%1 was not found.";
    // A missing folder reads the same as a missing file when loading, whereas saving reports an
    // invalid path for it.
    QTest::newRow("missing folder") << "nowhere/missing.zol"
                                    << "%1 was not found.";
    QTest::newRow("a folder") << "folder"
                              << "%1 is a folder, not a file.";
    QTest::newRow("a device") << "/dev/null"
                              << "%1 is not a regular file.";
}

void tst_ZolFile::loadRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    // The fixtures are made again for each row. From the second row on mkdir() finds the folder
    // already there and returns false, which does not matter here.
    write("big", QByteArray(LogText::TEXT_LIMIT + 1, 'x'));
    QDir(m_dir.path()).mkdir("folder");
    // An absolute name such as /dev/null is used as it stands; the others are placed in the test's
    // folder.
    const QString path = name.startsWith('/') ? name : m_dir.filePath(name);

    QByteArray bytes;
    QString message;
    QVERIFY(!ZolFile::load(path, bytes, message));
    // The message must name the path just as the caller gave it. The "too large" text has no %1,
    // so arg() leaves it unchanged.
    QCOMPARE(message, expected.arg(path));
}

void tst_ZolFile::fifoIsRefusedWithoutWaiting()
{
    const QString path = m_dir.filePath("pipe");
    // Mode 0600 lets the owner read and write, so the refusal has to come from the kind of file
    // and not from its permissions.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QByteArray bytes;
    QString message;
    // A FIFO with no writer would block an ordinary open for ever.
    QVERIFY(!ZolFile::load(path, bytes, message));
    QCOMPARE(message, QString("%1 is not a regular file.").arg(path));
}

void tst_ZolFile::fileOfSizeZeroIsReadToItsEnd_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected"); // empty: the file loads
    // The kernel's text files report a size of 0.
    QTest::newRow("/proc/version") << "/proc/version" << QString();
    QTest::newRow("/proc/self/mountinfo") << "/proc/self/mountinfo" << QString();
    // The size reported up front is 0, so the limit can only be noticed while reading.
    QTest::newRow("/proc/kallsyms, larger than the limit") << "/proc/kallsyms"
                                                           << "The file is too large to open.";
}

void tst_ZolFile::fileOfSizeZeroIsReadToItsEnd()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QFile file(path);
    // Without a reported size of 0 the row would not test what it is for, so it is skipped.
    if (!file.open(QIODevice::ReadOnly) || file.size() != 0)
        QSKIP("this kernel has no such file of size 0");
    const QByteArray content = file.readAll();
    // Skips when the row's expectation and the real length disagree. A row that should load has
    // isEmpty() true and is skipped if the file is over the limit (true == true); the row that
    // should be refused is skipped if the file fits (false == false).
    if (expected.isEmpty() == (content.size() > LogText::TEXT_LIMIT))
        QSKIP("the file's length here does not fit the row");
    QByteArray bytes;
    QString message;
    const bool loaded = ZolFile::load(path, bytes, message);
    // The message starts empty, so for the rows that load this also checks that a successful load
    // leaves it empty.
    QCOMPARE(message, expected);
    QCOMPARE(loaded, expected.isEmpty());
    if (loaded) {
        // Two empty results would compare as equal, so this makes sure that something was read at
        // all.
        QVERIFY(!bytes.isEmpty());
        QCOMPARE(bytes, content);
    }
}

void tst_ZolFile::saveToABadPathFails_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // %1 stands for the full path
    // A missing folder is the path's fault, as a name too long is; the file itself is new.
    const QString invalidPath = "%1 contains an invalid path.";
    QTest::newRow("missing folder") << "gone/log.zol" << invalidPath;
    QTest::newRow("missing folders") << "gone/further/log.zol" << invalidPath;
    // The test writes plain.zol as an ordinary file first, so the lookup of log.zol has to pass
    // through something that is not a folder.
    QTest::newRow("a file used as a folder") << "plain.zol/log.zol" << invalidPath;
    // The name has 304 characters, while the usual Linux file systems allow 255 bytes for one
    // name.
    QTest::newRow("name too long") << QString(300, 'n') + ".zol" << invalidPath;
}

void tst_ZolFile::saveToABadPathFails()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    write("plain.zol", "a file");
    const QString path = m_dir.filePath(name);
    QString message;
    QVERIFY(!ZolFile::save(path, "text", message));
    QCOMPARE(message, expected.arg(path));
    // A refused save must not leave an empty or partial file behind under the new name.
    QVERIFY(!QFile::exists(path));
}

void tst_ZolFile::saveOverReadOnlyFileIsRefused()
{
    const QString path = write("ro.zol", "old text");
    // Mode 0440 takes the write permission from the owner too. The test does not skip for root,
    // whose override would let a plain open for writing succeed, so the refusal has to follow from
    // the mode.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    QVERIFY(ZolFile::isReadOnly(path));
    QString message;
    QVERIFY(!ZolFile::save(path, "new text", message));
    QCOMPARE(message, QString("Access to %1 was denied.").arg(path));
    QByteArray bytes;
    // The message alone does not show that the file was left alone, so the old text is read back
    // as well.
    QVERIFY(ZolFile::load(path, bytes, message));
    QCOMPARE(bytes, QByteArray("old text"));
}

void tst_ZolFile::saveOntoWhatIsNotARegularFileIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected"); // %1 stands for the full path
    const QString notRegular = "%1 is not a regular file.";
    QTest::newRow("FIFO") << "fifo" << notRegular;
    QTest::newRow("character device") << "character device" << notRegular;
    QTest::newRow("block device") << "block device" << notRegular;
    QTest::newRow("folder") << "folder"
                            << "%1 is a folder, not a file.";
    QTest::newRow("link to a FIFO") << "link to a fifo" << notRegular;
    QTest::newRow("link to a character device") << "link to a character device" << notRegular;
}

void tst_ZolFile::saveOntoWhatIsNotARegularFileIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    // Each row gets its own subfolder, so "node" is free to be made and the listings compared
    // below hold nothing from other rows.
    const QTemporaryDir dir(m_dir.filePath("row-XXXXXX"));
    QVERIFY(dir.isValid());
    const QString node = dir.filePath("node");
    const QByteArray native = QFile::encodeName(node);
    // A kind that no branch knows stays at -1 and is skipped, as one is that could not be made.
    int made = -1;
    // Matching the end of the name lets "fifo" and "link to a fifo" share a branch; the link
    // itself is added further down.
    if (kind.endsWith("fifo")) {
        made = ::mkfifo(native.constData(), 0666);
    } else if (kind.endsWith("character device")) {
        made = ::mknod(native.constData(), S_IFCHR | 0666, ::makedev(1, 3)); // as /dev/null
    } else if (kind == "block device") {
        made = ::mknod(native.constData(), S_IFBLK | 0666, ::makedev(7, 0)); // as /dev/loop0
    } else if (kind == "folder") {
        made = ::mkdir(native.constData(), 0777);
    }
    if (made != 0)
        QSKIP(qPrintable("cannot make the " + kind + " (mknod needs root)"));
    QString path = node;
    // For the link rows the save gets the link's path while the checks look at the node behind it.
    // The save must judge the target, and the message must name the link.
    if (kind.startsWith("link to")) {
        path = dir.filePath("link.zol");
        QVERIFY(QFile::link(node, path));
    }
    struct stat before
    {
    };
    QCOMPARE(::lstat(native.constData(), &before), 0);
    // QDir::System is needed for the FIFOs and device nodes to be listed.
    const QStringList entries = QDir(dir.path()).entryList(QDir::AllEntries | QDir::System);

    QString message;
    QVERIFY(!ZolFile::save(path, "new text", message));
    QCOMPARE(message, expected.arg(path));
    struct stat after
    {
    };
    QCOMPARE(::lstat(native.constData(), &after), 0);
    // A save that renamed a new file over the node would change its inode, and st_mode also holds
    // the file type. Together with st_rdev they show that the very same node is still there.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_rdev, before.st_rdev);
    // The same list of names means that no temporary file was left and the link, where there is
    // one, still has its name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System), entries);
}

void tst_ZolFile::saveKeepsOwnerModeAndOtherNames_data()
{
    QTest::addColumn<bool>("secondName");
    QTest::newRow("one name: a new file in its place") << false;
    QTest::newRow("a second hard link: written in place") << true;
}

void tst_ZolFile::saveKeepsOwnerModeAndOtherNames()
{
    // Root saves a log that another user owns and root's group may not read.
    QFETCH(bool, secondName);
    if (::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    const QString path = write("log.zol", "old text");
    const QByteArray native = QFile::encodeName(path);
    // These calls act on the file itself and not on the name, so the second name linked below
    // shares its owner and mode.
    QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(native.constData(), 0640), 0);
    const QString other = m_dir.filePath("other name.zol");
    if (secondName)
        QCOMPARE(::link(native.constData(), QFile::encodeName(other).constData()), 0);
    struct stat before
    {
    };
    QCOMPARE(::stat(native.constData(), &before), 0);

    QString message;
    // The new text has 29 bytes against the old 8, so a save that kept the old length would show
    // in the comparison below.
    QVERIFY2(ZolFile::save(path, "new text, longer than the old", message), qPrintable(message));
    struct stat after
    {
    };
    QCOMPARE(::stat(native.constData(), &after), 0);
    QCOMPARE(after.st_uid, uid_t(65534));
    QCOMPARE(after.st_gid, gid_t(65534));
    QCOMPARE(after.st_mode, before.st_mode);
    // The count is 1 or 2 depending on the row. Putting a new file in place of a file with two
    // names would bring it down to 1.
    QCOMPARE(after.st_nlink, before.st_nlink);
    // The inode must stay the same exactly when there is a second name; with one name a new file,
    // and so another inode, is expected.
    QCOMPARE(after.st_ino == before.st_ino, secondName);
    QByteArray bytes;
    QVERIFY(ZolFile::load(path, bytes, message));
    QCOMPARE(bytes, QByteArray("new text, longer than the old"));
    if (secondName) {
        // A save that replaced only log.zol would leave the old text under this name.
        QVERIFY(ZolFile::load(other, bytes, message));
        QCOMPARE(bytes, QByteArray("new text, longer than the old"));
    }
}

namespace {
// The user a save acts as in the in-place rows: not the owner of the disk's folder.
constexpr uid_t OTHER_USER = 65534;

// Makes this thread check file permissions as OTHER_USER, without root's override, until the
// guard goes: the folder then takes no temporary file, and the save writes in place.
class ActAsOtherUser
{
public:
    explicit ActAsOtherUser(bool active) : m_active(active)
    {
        // setfsuid() changes only the user that this thread's file accesses are checked for.
        // Leaving 0 this way also drops the capabilities that override file permissions, and going
        // back to 0 restores them. The process stays root otherwise.
        if (m_active)
            ::setfsuid(OTHER_USER);
    }
    // Goes back to user 0 whatever came before, so the guard is meant for a thread that runs as
    // root. Being a destructor, it also runs when a check returns early from the test.
    ~ActAsOtherUser()
    {
        if (m_active)
            ::setfsuid(0);
    }
    // A copy would switch back to root when it went away, while the first guard was still meant to
    // hold.
    ActAsOtherUser(const ActAsOtherUser&) = delete;
    ActAsOtherUser& operator=(const ActAsOtherUser&) = delete;

private:
    bool m_active;
};

// DiskFull leaves no room before the save starts. DiskFillsUp leaves the disk as it is and relies
// on a log too large for it. RenameRefused pins the old file so that a new one cannot take its
// name.
enum class Failure
{
    DiskFull,
    DiskFillsUp,
    RenameRefused
};
} // namespace

// Sets up the old log on a small disk, and the way the save fails; the test owns the disk.
bool tst_ZolFile::prepareSmallDisk(SmallDisk& disk, const QByteArray& old, bool inPlace,
                                   int failure)
{
    // The old log must go in before the disk is filled or the file pinned, so the failure is set
    // up last.
    if (!disk.isMounted() || !disk.write("log.zol", old))
        return false;
    if (inPlace) {
        // The parent folders let the other user through; the disk's folder does not let it
        // write, the file does.
        const QByteArray file = QFile::encodeName(disk.filePath("log.zol"));
        // QTemporaryDir makes its folder for the owner alone. 0711 lets others pass through to a
        // known name without listing the folder.
        if (::chmod(QFile::encodeName(m_dir.path()).constData(), 0711) != 0 ||
            ::chown(file.constData(), OTHER_USER, OTHER_USER) != 0) {
            return false;
        }
    }
    switch (Failure(failure)) {
    case Failure::DiskFull:
        return disk.fill();
    // Nothing to prepare, which is why saveInPlaceWritesTheNewLog also uses this value for a disk
    // with room to spare.
    case Failure::DiskFillsUp:
        return true;
    case Failure::RenameRefused:
        return disk.pinFile("log.zol");
    }
    // Reached only for a number that is none of the enum's values; the caller's QVERIFY then
    // fails.
    return false;
}

void tst_ZolFile::failedSaveKeepsOldFile_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("saved");
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("expected"); // %1 stands for the full path

    // QSaveFile buffers up to 16 KiB: a smaller log reaches the disk only in the flush before
    // the commit, a larger one in write() itself.
    const QByteArray old(8000, 'o');
    // One more page than the old log: the disk must give room even when written in place.
    const QByteArray small = old + QByteArray("one more line\r\n").repeated(14);
    const QByteArray large(40 * 1024, 'n');
    const QByteArray besideOld(60 * 1024, 'n'); // fits the empty disk, not beside the old log
    // Written in place, a log can use the old one's space again, so only one larger than the whole
    // disk is sure to run out.
    const QByteArray overDisk(SmallDisk::SIZE + 4096, 'n');
    const QString diskFull = "Disk full while accessing %1.";
    const int full = int(Failure::DiskFull);
    const int fills = int(Failure::DiskFillsUp);

    QTest::newRow("log under the write buffer, disk full")
        << old << small << false << full << diskFull;
    QTest::newRow("log over the write buffer, disk full")
        << old << large << false << full << diskFull;
    QTest::newRow("disk fills up while the log is written")
        << old << besideOld << false << fills << diskFull;
    // There is room for the new log here, so the failure comes only at the commit, and the message
    // is the general one and not the one for a full disk.
    QTest::newRow("log under the write buffer, rename over the old file refused")
        << old << small << false << int(Failure::RenameRefused)
        << "An unexpected error occurred while writing %1.";
    // With 4096-byte pages the old 8000 bytes take two pages, 8192 bytes. The new log has 8000 +
    // 14 * 15 = 8210 bytes and needs a third page, which the full disk cannot give.
    QTest::newRow("in place, log under the write buffer, disk full")
        << old << small << true << full << diskFull;
    QTest::newRow("in place, log over the write buffer, disk full")
        << old << large << true << full << diskFull;
    // Part of the new log may already fit before the space ends, yet the old bytes must all be
    // back afterwards.
    QTest::newRow("in place, disk fills up while the log is written")
        << old << overDisk << true << fills << diskFull;
}

void tst_ZolFile::failedSaveKeepsOldFile()
{
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, saved);
    QFETCH(bool, inPlace);
    QFETCH(int, failure);
    QFETCH(QString, expected);

    SmallDisk disk(m_dir.path());
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.error()));
    QVERIFY(prepareSmallDisk(disk, old, inPlace, failure));
    // Listed after the preparation, so whatever that put on the disk counts as being there before.
    const QStringList before = disk.files();
    const QString path = disk.filePath("log.zol");
    QString message;
    bool ok;
    {
        // The guard covers the save alone; the checks after it run as root again and can read the
        // file whatever its mode.
        const ActAsOtherUser user(inPlace);
        ok = ZolFile::save(path, saved, message);
    }
    QVERIFY(!ok);
    QCOMPARE(message, expected.arg(path));
    QCOMPARE(disk.read("log.zol"), old);
    QCOMPARE(disk.files(), before); // no temporary file left behind
}

void tst_ZolFile::saveInPlaceWritesTheNewLog_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("saved");
    QTest::addColumn<bool>("diskFull");

    // The old 20000 bytes already hold more space than the new 300 need, so a full disk must not
    // stop this save.
    QTest::newRow("shorter log on a full disk")
        << QByteArray(20000, 'o') << QByteArray(300, 'n') << true;
    // 30000 bytes exceed both the old log and the 16 KiB write buffer, so the file has to grow in
    // place.
    QTest::newRow("longer log with room to spare")
        << QByteArray(300, 'o') << QByteArray(30000, 'n') << false;
    QTest::newRow("empty log") << QByteArray(300, 'o') << QByteArray() << true;
}

void tst_ZolFile::saveInPlaceWritesTheNewLog()
{
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, saved);
    QFETCH(bool, diskFull);

    SmallDisk disk(m_dir.path());
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.error()));
    const int failure = int(diskFull ? Failure::DiskFull : Failure::DiskFillsUp);
    QVERIFY(prepareSmallDisk(disk, old, true, failure));
    const QStringList before = disk.files();
    const QString path = disk.filePath("log.zol");
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    // Kept apart because the second stat() below overwrites info.
    const ino_t inode = info.st_ino;
    QString message;
    bool ok;
    {
        const ActAsOtherUser user(true);
        ok = ZolFile::save(path, saved, message);
    }
    QVERIFY2(ok, qPrintable(message));
    QCOMPARE(disk.read("log.zol"), saved);
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(info.st_ino, inode); // written in place, not replaced
    QCOMPARE(disk.files(), before);
}

void tst_ZolFile::writeOnlyFileWithSecondNameIsWrittenInPlace()
{
    // The user may write the file but not read it: nothing of it can be kept to put back, and
    // it is written all the same.
    if (::geteuid() != 0)
        QSKIP("acting as another user needs root");
    const QString path = write("write-only.zol", "old text");
    const QByteArray native = QFile::encodeName(path);
    const QString other = m_dir.filePath("write-only, other name.zol");
    // The second name is what calls for writing in place, since a new file would take over only
    // one of the two names.
    QCOMPARE(::link(native.constData(), QFile::encodeName(other).constData()), 0);
    QCOMPARE(::chown(native.constData(), OTHER_USER, OTHER_USER), 0);
    // Only the owner's write bit is set, so OTHER_USER can open the file for writing but not for
    // reading.
    QCOMPARE(::chmod(native.constData(), 0200), 0);
    QCOMPARE(::chmod(QFile::encodeName(m_dir.path()).constData(), 0711), 0);
    QString message;
    bool ok;
    {
        const ActAsOtherUser user(true);
        ok = ZolFile::save(path, "new", message);
    }
    QVERIFY2(ok, qPrintable(message));
    QByteArray bytes;
    // Root reads it despite mode 0200, and through the other name, which shows that both names
    // still lead to the same file.
    QVERIFY(ZolFile::load(other, bytes, message));
    QCOMPARE(bytes, QByteArray("new"));
}

void tst_ZolFile::saveKeepsAccessListAndAttributes_data()
{
    // setfacl's short form; the folder's default list is the one a new file there inherits.
    QTest::addColumn<QString>("accessList");
    QTest::addColumn<QString>("folderDefault");
    QTest::addColumn<QByteArray>("origin"); // a user.origin attribute; none when null
    QTest::addColumn<bool>("secondName");
    // Whether OTHER_USER (nobody) may read the saved file.
    QTest::addColumn<bool>("otherMayRead");
    // Everyone else may read, and only nobody's own entry withholds it. If the save lost the list
    // and kept just the mode, rw-r--r--, that user could read the file.
    const QString denied = "u::rw-,u:nobody:---,g::r--,m::r--,o::r--";
    QTest::newRow("an access list that denies a user")
        << denied << QString() << QByteArray() << false << false;
    // With no list set the file keeps the mode it was created with, rw-r--r-- under the usual
    // umask of 022, so the other user may read it.
    QTest::newRow("a user attribute")
        << QString() << QString() << QByteArray("bench") << false << true;
    QTest::newRow("both, and a second name: written in place")
        << denied << QString() << QByteArray("bench") << true << false;
    // The file was made there, and its list taken back to its mode (rw-------).
    QTest::newRow("a folder's default access list does not reach a file without one")
        << "u::rw-,g::---,o::---"
        << "u::rwx,u:nobody:rw-,g::r-x,m::rwx,o::r-x" << QByteArray() << false << false;
}

// On the build's own file system, with real access lists: the new file that takes the old
// one's place grants no one what the old one withheld.
void tst_ZolFile::saveKeepsAccessListAndAttributes()
{
    QFETCH(QString, accessList);
    QFETCH(QString, folderDefault);
    QFETCH(QByteArray, origin);
    QFETCH(bool, secondName);
    QFETCH(bool, otherMayRead);
    QTemporaryDir folder(m_dir.filePath("attributes-XXXXXX"));
    QVERIFY(folder.isValid());
    QString why;
    if (!FileAttributesFixture::supported(folder.path(), &why))
        QSKIP(qPrintable(why));
    // The other user gets as far as the file.
    for (const QString& path : {m_dir.path(), folder.path()})
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0755), 0);
    // The default list must be on the folder before the file is created, for a file inherits it
    // only at its creation. The file's own list, set afterwards, then takes the place of the
    // inherited one.
    if (!folderDefault.isEmpty())
        QVERIFY(FileAttributesFixture::setAccessList(folder.path(), folderDefault, true));
    const QString path = folder.filePath("log.zol");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("old text") == 8);
    // Closing flushes the old text, so nothing is still buffered that could land in the file after
    // the save.
    file.close();
    if (!accessList.isEmpty())
        QVERIFY(FileAttributesFixture::setAccessList(path, accessList));
    // The test is for null and not for empty, because an attribute may exist with an empty value.
    if (!origin.isNull())
        QVERIFY(FileAttributesFixture::setAttribute(path, "user.origin", origin));
    const QByteArray native = QFile::encodeName(path);
    const QByteArray other = QFile::encodeName(folder.filePath("other"));
    if (secondName)
        QCOMPARE(::link(native.constData(), other.constData()), 0);
    // Read back and not taken from the row, so the comparison does not depend on how the list is
    // spelled, and rows without a list have a value to compare too.
    const QString listBefore = FileAttributesFixture::accessList(path);
    struct stat before
    {
    };
    QCOMPARE(::stat(native.constData(), &before), 0);

    QString message;
    QVERIFY2(ZolFile::save(path, "new text", message), qPrintable(message));
    struct stat after
    {
    };
    QCOMPARE(::stat(native.constData(), &after), 0);
    QCOMPARE(after.st_ino == before.st_ino, secondName);
    // For a file with an access list the group bits of the mode show the list's mask, so a changed
    // mask would show here as well.
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(FileAttributesFixture::accessList(path), listBefore);
    QCOMPARE(FileAttributesFixture::attribute(path, "user.origin"), origin);
    QByteArray bytes;
    QVERIFY(ZolFile::load(path, bytes, message));
    QCOMPARE(bytes, QByteArray("new text"));
    int readable = -1;
    {
        const ActAsOtherUser other(true);
        // A real open() is needed because access() checks for the real user, which setfsuid()
        // leaves as it was.
        readable = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    }
    // Closed before the comparison, which returns from the test when it fails.
    if (readable >= 0)
        ::close(readable);
    QCOMPARE(readable >= 0, otherMayRead);
}

void tst_ZolFile::writeOnlyFileKeepsAccessListAndAttributes_data()
{
    QTest::addColumn<QByteArray>("origin"); // a user.origin attribute; none when null
    // Whether the save could put a new file in its place.
    QTest::addColumn<bool>("newFile");
    // The access list and the names of the attributes need no read permission.
    QTest::newRow("an access list alone: a new file takes it") << QByteArray() << true;
    // The value of a user.* attribute does: the file is written in place.
    QTest::newRow("an attribute as well: written in place") << QByteArray("bench") << false;
}

// The user may write the file but not read it (its own, in its own folder).
void tst_ZolFile::writeOnlyFileKeepsAccessListAndAttributes()
{
    QFETCH(QByteArray, origin);
    QFETCH(bool, newFile);
    if (::geteuid() != 0)
        QSKIP("acting as another user needs root");
    QTemporaryDir folder(m_dir.filePath("write-only-XXXXXX"));
    QVERIFY(folder.isValid());
    QString why;
    if (!FileAttributesFixture::supported(folder.path(), &why))
        QSKIP(qPrintable(why));
    const QString path = folder.filePath("log.zol");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("old text") == 8);
    file.close();
    // Gives the owner write permission only, plus an entry for root. That entry is what a plain
    // copy of the mode bits would lose.
    QVERIFY(FileAttributesFixture::setAccessList(path, "u::-w-,u:root:r--,g::---,m::r--,o::---"));
    if (!origin.isNull())
        QVERIFY(FileAttributesFixture::setAttribute(path, "user.origin", origin));
    const QByteArray native = QFile::encodeName(path);
    // The folder is handed over along with the file. Without write permission there the user could
    // not create a new file, and the first row could not get its replacement.
    for (const QByteArray& owned : {native, QFile::encodeName(folder.path())})
        QCOMPARE(::chown(owned.constData(), OTHER_USER, OTHER_USER), 0);
    QCOMPARE(::chmod(QFile::encodeName(m_dir.path()).constData(), 0711), 0);
    const QString listBefore = FileAttributesFixture::accessList(path);
    struct stat before
    {
    };
    QCOMPARE(::stat(native.constData(), &before), 0);

    QString message;
    bool saved = false;
    {
        const ActAsOtherUser user(true);
        saved = ZolFile::save(path, "new text", message);
    }
    QVERIFY2(saved, qPrintable(message));
    struct stat after
    {
    };
    QCOMPARE(::stat(native.constData(), &after), 0);
    // The comparison is the other way round than in the tests above: here true means that the
    // inode must have changed.
    QCOMPARE(after.st_ino != before.st_ino, newFile);
    // Holds for both rows: a file written in place keeps its owner, and a new one belongs to the
    // user who made it.
    QCOMPARE(after.st_uid, uid_t(OTHER_USER));
    QCOMPARE(FileAttributesFixture::accessList(path), listBefore);
    QCOMPARE(FileAttributesFixture::attribute(path, "user.origin"), origin);
    QByteArray bytes;
    QVERIFY(ZolFile::load(path, bytes, message));
    QCOMPARE(bytes, QByteArray("new text"));
}

// The guiless main creates a QCoreApplication, so the tests need no display. The moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_ZolFile)
#include "tst_zolfile.moc"
