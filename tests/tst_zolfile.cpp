// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/ZolFile.h"
#include "support/ByteValues.h"
#include "support/SmallDisk.h"
#include "terminal/LogText.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

// Loading and saving log files, byte for byte, and every way that can fail.
class tst_ZolFile : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void roundTrip_data();
    void roundTrip();
    void loadRefused_data();
    void loadRefused();
    void fifoIsRefusedWithoutWaiting();
    void saveIntoMissingFolderFails();
    void saveOverReadOnlyFileIsRefused();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
    void saveInPlaceWritesTheNewLog_data();
    void saveInPlaceWritesTheNewLog();

private:
    bool prepareSmallDisk(SmallDisk& disk, const QByteArray& old, bool inPlace, int failure);
    QString write(const QString& name, const QByteArray& bytes);
    QTemporaryDir m_dir;
};

void tst_ZolFile::init()
{
    QVERIFY(m_dir.isValid());
}

QString tst_ZolFile::write(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the fixture %s", qPrintable(path));
    return path;
}

void tst_ZolFile::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("all 256 byte values") << allByteValues();
    QTest::newRow("CR LF and lone CR and LF") << QByteArray("a\r\nb\rc\nd\r\n");
    QTest::newRow("exactly at the size limit") << QByteArray(LogText::TEXT_LIMIT, 'x');
}

void tst_ZolFile::roundTrip()
{
    QFETCH(QByteArray, bytes);
    const QString path = m_dir.filePath("log.zol");
    QString message;
    QVERIFY2(ZolFile::save(path, bytes, message), qPrintable(message));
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
    write("big", QByteArray(LogText::TEXT_LIMIT + 1, 'x'));
    QDir(m_dir.path()).mkdir("folder");
    const QString path = name.startsWith('/') ? name : m_dir.filePath(name);

    QByteArray bytes;
    QString message;
    QVERIFY(!ZolFile::load(path, bytes, message));
    QCOMPARE(message, expected.arg(path));
}

void tst_ZolFile::fifoIsRefusedWithoutWaiting()
{
    const QString path = m_dir.filePath("pipe");
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QByteArray bytes;
    QString message;
    // A FIFO with no writer would block an ordinary open for ever.
    QVERIFY(!ZolFile::load(path, bytes, message));
    QCOMPARE(message, QString("%1 is not a regular file.").arg(path));
}

void tst_ZolFile::saveIntoMissingFolderFails()
{
    const QString path = m_dir.filePath("gone/log.zol");
    QString message;
    QVERIFY(!ZolFile::save(path, "text", message));
    QVERIFY2(message.contains(path), qPrintable(message));
    QVERIFY(!QFile::exists(path));
}

void tst_ZolFile::saveOverReadOnlyFileIsRefused()
{
    const QString path = write("ro.zol", "old text");
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    QVERIFY(ZolFile::isReadOnly(path));
    QString message;
    QVERIFY(!ZolFile::save(path, "new text", message));
    QCOMPARE(message, QString("Access to %1 was denied.").arg(path));
    QByteArray bytes;
    QVERIFY(ZolFile::load(path, bytes, message));
    QCOMPARE(bytes, QByteArray("old text"));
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
        if (m_active)
            ::setfsuid(OTHER_USER);
    }
    ~ActAsOtherUser()
    {
        if (m_active)
            ::setfsuid(0);
    }
    ActAsOtherUser(const ActAsOtherUser&) = delete;
    ActAsOtherUser& operator=(const ActAsOtherUser&) = delete;

private:
    bool m_active;
};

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
    if (!disk.isMounted() || !disk.write("log.zol", old))
        return false;
    if (inPlace) {
        // The parent folders let the other user through; the disk's folder does not let it
        // write, the file does.
        const QByteArray file = QFile::encodeName(disk.filePath("log.zol"));
        if (::chmod(QFile::encodeName(m_dir.path()).constData(), 0711) != 0 ||
            ::chown(file.constData(), OTHER_USER, OTHER_USER) != 0) {
            return false;
        }
    }
    switch (Failure(failure)) {
    case Failure::DiskFull:
        return disk.fill();
    case Failure::DiskFillsUp:
        return true;
    case Failure::RenameRefused:
        return disk.pinFile("log.zol");
    }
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
    QTest::newRow("log under the write buffer, rename over the old file refused")
        << old << small << false << int(Failure::RenameRefused)
        << "An unexpected error occurred while writing %1.";
    QTest::newRow("in place, log under the write buffer, disk full")
        << old << small << true << full << diskFull;
    QTest::newRow("in place, log over the write buffer, disk full")
        << old << large << true << full << diskFull;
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
    const QStringList before = disk.files();
    const QString path = disk.filePath("log.zol");
    QString message;
    bool ok;
    {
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

    QTest::newRow("shorter log on a full disk")
        << QByteArray(20000, 'o') << QByteArray(300, 'n') << true;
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

QTEST_GUILESS_MAIN(tst_ZolFile)
#include "tst_zolfile.moc"
