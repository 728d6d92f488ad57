// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileShim.h"
#include "app/CZolApp.h"
#include "app/CZolDoc.h"
#include "app/ZolMessageBox.h"
#include "frame/CMainFrame.h"
#include "support/AppFixture.h"
#include "support/FileAttributesFixture.h"
#include "terminal/CZolView.h"
#include "terminal/ZolSteps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Save failing at each of its system calls in turn, made to fail by the file shim beneath zol
// and Qt: the user is told why, the file keeps its old bytes (and its other name too, where it
// is written in place), no temporary file stays behind, and the document keeps its name,
// caption and modified flag.
class tst_ZolSaveFaults : public QObject, private AppFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void failedCallKeepsFileAndDocument_data();
    void failedCallKeepsFileAndDocument();
    void ownerThatCannotBeKeptLeavesTheFileTheUsers();
    void saveBeyondTheFileSizeLimitKeepsTheFile_data();
    void saveBeyondTheFileSizeLimitKeepsTheFile();
    void attributesThatCannotBeCopiedAreKeptInPlace_data();
    void attributesThatCannotBeCopiedAreKeptInPlace();

private:
    struct FileState
    {
        QByteArray bytes;
        ino_t inode = 0;
        mode_t mode = 0;
    };
    FileState stateOf(const QString& path) const;
};

namespace {
// How the log differs from the loaded file when it is saved.
enum class Change
{
    OneMoreLine, // under QSaveFile's 16 KiB buffer: it reaches the disk in the flush
    LargeBurst,  // over the buffer: it reaches the disk in write() itself
    Cleared      // cleared, then one line: shorter than the file
};

const QByteArray OLD_LOG = QByteArray("AT-ZV Version 1.0\r\n").repeated(400); // 7,600 bytes

// A second hard link makes the save write the file in place instead of renaming over it.
bool addSecondName(const QString& path, const QString& otherName)
{
    return ::link(QFile::encodeName(path).constData(), QFile::encodeName(otherName).constData()) ==
           0;
}
} // namespace

void tst_ZolSaveFaults::init()
{
    QVERIFY(m_dir.isValid());
    startApp();
}

void tst_ZolSaveFaults::cleanup()
{
    zolFileShimUnwatch();
    endApp();
    for (const QString& name : QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(m_dir.filePath(name));
}

tst_ZolSaveFaults::FileState tst_ZolSaveFaults::stateOf(const QString& path) const
{
    FileState state;
    QFile file(path);
    state.bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        state.inode = info.st_ino;
        state.mode = info.st_mode;
    }
    return state;
}

void tst_ZolSaveFaults::failedCallKeepsFileAndDocument_data()
{
    QTest::addColumn<bool>("inPlace"); // the file has a second name: it is written in place
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message"); // %1: the file's full path

    const QString unexpected = "An unexpected error occurred while writing %1.";
    const QString diskFull = "Disk full while accessing %1.";
    const QString tooLarge = "File too large while accessing %1.";
    const int line = int(Change::OneMoreLine);
    const int burst = int(Change::LargeBurst);
    const int cleared = int(Change::Cleared);

    QTest::newRow("open of the new file")
        << false << line << int(ZOL_FILE_OPEN) << 1 << EIO << unexpected;
    QTest::newRow("open of the new file, too many files open")
        << false << line << int(ZOL_FILE_OPEN) << 1 << EMFILE << unexpected;
    QTest::newRow("flush of a short log")
        << false << line << int(ZOL_FILE_WRITE) << 1 << ENOSPC << diskFull;
    QTest::newRow("write of a long log")
        << false << burst << int(ZOL_FILE_WRITE) << 1 << EIO << unexpected;
    QTest::newRow("write of a long log past the file-size limit")
        << false << burst << int(ZOL_FILE_WRITE) << 1 << EFBIG << tooLarge;
    QTest::newRow("fsync") << false << line << int(ZOL_FILE_FSYNC) << 1 << EIO << unexpected;
    QTest::newRow("fsync, quota exceeded")
        << false << line << int(ZOL_FILE_FSYNC) << 1 << EDQUOT << diskFull;
    QTest::newRow("link of the new file")
        << false << line << int(ZOL_FILE_LINK) << 1 << EIO << unexpected;
    QTest::newRow("rename over the old file")
        << false << line << int(ZOL_FILE_RENAME) << 1 << EIO << unexpected;
    QTest::newRow("fchown to the old owner")
        << false << line << int(ZOL_FILE_FCHOWN) << 1 << EIO << unexpected;
    // Qt gives its new file the old permissions at once (and goes on when it cannot); ours
    // comes second.
    QTest::newRow("fchmod to the old mode")
        << false << line << int(ZOL_FILE_FCHMOD) << 2 << EIO << unexpected;

    // EPERM: an immutable file, say. (EACCES would make it try again for writing alone.)
    QTest::newRow("in place, open")
        << true << line << int(ZOL_FILE_OPEN) << 1 << EPERM << "Access to %1 was denied.";
    // The file went between the look at it and the open: the file is missing, not its folder.
    QTest::newRow("in place, open of a file that went meanwhile")
        << true << line << int(ZOL_FILE_OPEN) << 1 << ENOENT << "%1 was not found.";
    QTest::newRow("in place, fallocate of a longer log")
        << true << line << int(ZOL_FILE_FALLOCATE) << 1 << ENOSPC << diskFull;
    QTest::newRow("in place, fallocate past the file-size limit")
        << true << line << int(ZOL_FILE_FALLOCATE) << 1 << EFBIG << tooLarge;
    QTest::newRow("in place, write of a longer log")
        << true << burst << int(ZOL_FILE_WRITE) << 1 << EIO << unexpected;
    QTest::newRow("in place, write of a shorter log past the file-size limit")
        << true << cleared << int(ZOL_FILE_WRITE) << 1 << EFBIG << tooLarge;
    QTest::newRow("in place, write of a shorter log")
        << true << cleared << int(ZOL_FILE_WRITE) << 1 << EIO << unexpected;
    QTest::newRow("in place, ftruncate of a shorter log")
        << true << cleared << int(ZOL_FILE_FTRUNCATE) << 1 << EIO << unexpected;
    QTest::newRow("in place, fsync of a longer log")
        << true << line << int(ZOL_FILE_FSYNC) << 1 << EIO << unexpected;
    QTest::newRow("in place, fsync of a shorter log")
        << true << cleared << int(ZOL_FILE_FSYNC) << 1 << ENOSPC << diskFull;
}

void tst_ZolSaveFaults::failedCallKeepsFileAndDocument()
{
    QFETCH(bool, inPlace);
    QFETCH(int, change);
    QFETCH(int, call);
    QFETCH(int, nth);
    QFETCH(int, error);
    QFETCH(QString, message);

    const QString path = writeFile("log.zol", OLD_LOG);
    const QString otherName = m_dir.filePath("other name.zol");
    if (inPlace)
        QVERIFY2(addSecondName(path, otherName), std::strerror(errno));
    QVERIFY(theApp.InitInstance({path}));
    tick(3);
    switch (Change(change)) {
    case Change::OneMoreLine:
        view()->appendText("AT-ZV Device 0A1B2C3D4E01\r\n");
        break;
    case Change::LargeBurst:
        view()->appendText(std::string(40 * 1024, 'x') + "\r\n");
        break;
    case Change::Cleared:
        g_step = STEP_CLEAR;
        tick(1);
        view()->appendText("OK\r\n");
        break;
    }
    const FileState before = stateOf(path);
    const QStringList files = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
    const QString shownCaption = caption();

    zolFileShimWatch(QFile::encodeName(m_dir.path()).constData());
    zolFileShimFail(ZolFileCall(call), nth, error);
    const bool saved = doc()->onFileSave();
    const int calls = zolFileShimCalls(ZolFileCall(call));
    zolFileShimUnwatch();

    QVERIFY2(calls >= nth, "the save never made the call that was to fail");
    QVERIFY(!saved);
    QCOMPARE(m_messages, QStringList{message.arg(path)});
    const FileState after = stateOf(path);
    QCOMPARE(after.bytes, OLD_LOG);
    QCOMPARE(after.inode, before.inode);
    QCOMPARE(after.mode, before.mode);
    if (inPlace)
        QCOMPARE(stateOf(otherName).bytes, OLD_LOG);
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), files);
    QCOMPARE(doc()->getPathName(), path);
    QCOMPARE(doc()->getTitle(), QString("log.zol"));
    QCOMPARE(caption(), shownCaption);
    QVERIFY(doc()->isModified());
}

void tst_ZolSaveFaults::ownerThatCannotBeKeptLeavesTheFileTheUsers()
{
    // A user who may write another user's file and its folder saves it: the new file cannot be
    // given away (only root may), so it is the user's, in the old group, with the old mode less
    // its set-user-id bit.
    const QString path = writeFile("log.zol", OLD_LOG);
    const QByteArray native = QFile::encodeName(path);
    QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(native.constData(), 04664), 0);
    QVERIFY(theApp.InitInstance({path}));
    view()->appendText("OK\r\n");

    zolFileShimWatch(QFile::encodeName(m_dir.path()).constData());
    zolFileShimFail(ZOL_FILE_FCHOWN, 1, EPERM);
    const bool saved = doc()->onFileSave();
    const int fchowns = zolFileShimCalls(ZOL_FILE_FCHOWN);
    zolFileShimUnwatch();

    QVERIFY(saved);
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(fchowns, 2); // the owner and group, then the group alone
    struct stat info
    {
    };
    QCOMPARE(::stat(native.constData(), &info), 0);
    QCOMPARE(info.st_uid, ::geteuid());
    QCOMPARE(info.st_gid, gid_t(65534));
    QCOMPARE(info.st_mode & 07777, mode_t(0664));
    QCOMPARE(stateOf(path).bytes, OLD_LOG + "OK\r\n");
    QVERIFY(!doc()->isModified());
}

void tst_ZolSaveFaults::saveBeyondTheFileSizeLimitKeepsTheFile_data()
{
    QTest::addColumn<bool>("inPlace"); // the file has a second name: it is written in place
    QTest::addColumn<int>("newSize");
    // A log of 12,800 bytes under a limit of 4,096 (ulimit -f 4): the first 4,096 bytes of a new
    // text can be written, the rest cannot.
    QTest::newRow("a new file, shorter text") << false << 11 * 1024;
    QTest::newRow("a new file, longer text") << false << 20 * 1024;
    QTest::newRow("in place, shorter text over the whole log") << true << 11 * 1024;
    QTest::newRow("in place, longer text") << true << 20 * 1024;
}

// The real limit (setrlimit), with SIGXFSZ ignored as zol's start-up does: the write fails with
// EFBIG half way, and the bytes that went over the old ones are put back.
void tst_ZolSaveFaults::saveBeyondTheFileSizeLimitKeepsTheFile()
{
    QFETCH(bool, inPlace);
    QFETCH(int, newSize);
    QByteArray old;
    for (int i = 0; old.size() < 12800; ++i)
        old += "AT-ZV Version " + QByteArray::number(i).rightJustified(4, '0') + "\r\n";
    old.truncate(12800);
    const QString path = writeFile("log.zol", old);
    const QString otherName = m_dir.filePath("other name.zol");
    if (inPlace)
        QVERIFY2(addSecondName(path, otherName), std::strerror(errno));
    QVERIFY(theApp.InitInstance({path}));
    g_step = STEP_CLEAR; // a new text in place of the whole log
    tick(1);
    view()->appendText(std::string(std::size_t(newSize - 2), 'n') + "\r\n");
    const FileState before = stateOf(path);
    const QStringList files = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);

    const auto oldAction = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit small{4096, limit.rlim_max};
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = doc()->onFileSave();
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldAction);

    QVERIFY(!saved);
    QCOMPARE(m_messages, QStringList{QString("File too large while accessing %1.").arg(path)});
    const FileState after = stateOf(path);
    QCOMPARE(after.bytes.size(), old.size());
    QVERIFY2(after.bytes == old, "the old log came back changed");
    QCOMPARE(after.inode, before.inode);
    if (inPlace)
        QVERIFY(stateOf(otherName).bytes == old);
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), files);
    QVERIFY(doc()->isModified());
}

void tst_ZolSaveFaults::attributesThatCannotBeCopiedAreKeptInPlace_data()
{
    // The nth fsetxattr on the new file: the access list first, then the attribute.
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("error");
    QTest::newRow("a file system that takes no access list") << 1 << ENOTSUP;
    QTest::newRow("an attribute the user may not set") << 2 << EPERM;
    QTest::newRow("no room for the attribute") << 2 << ENOSPC;
}

// Where the new file cannot take the old one's access list or attributes, the old file is
// written in place: it keeps them, and the save succeeds with nothing left behind.
void tst_ZolSaveFaults::attributesThatCannotBeCopiedAreKeptInPlace()
{
    QFETCH(int, nth);
    QFETCH(int, error);
    QString why;
    if (!FileAttributesFixture::supported(m_dir.path(), &why))
        QSKIP(qPrintable(why));
    const QString path = writeFile("log.zol", OLD_LOG);
    QVERIFY(FileAttributesFixture::setAccessList(path, "u::rw-,u:nobody:---,g::r--,m::r--,o::r--"));
    QVERIFY(FileAttributesFixture::setAttribute(path, "user.origin", "bench"));
    const QString list = FileAttributesFixture::accessList(path);
    QVERIFY(!list.isEmpty());
    QVERIFY(theApp.InitInstance({path}));
    view()->appendText("OK\r\n");
    const FileState before = stateOf(path);
    const QStringList files = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);

    zolFileShimWatch(QFile::encodeName(m_dir.path()).constData());
    zolFileShimFail(ZOL_FILE_FSETXATTR, nth, error);
    const bool saved = doc()->onFileSave();
    const int calls = zolFileShimCalls(ZOL_FILE_FSETXATTR);
    zolFileShimUnwatch();

    QCOMPARE(calls, nth); // the copy stopped at the failure
    QVERIFY(saved);
    QVERIFY(m_messages.isEmpty());
    const FileState after = stateOf(path);
    QCOMPARE(after.bytes, OLD_LOG + "OK\r\n");
    QCOMPARE(after.inode, before.inode);
    QCOMPARE(after.mode, before.mode);
    QCOMPARE(FileAttributesFixture::accessList(path), list);
    QCOMPARE(FileAttributesFixture::attribute(path, "user.origin"), QByteArray("bench"));
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), files);
    QVERIFY(!doc()->isModified());
}

QTEST_MAIN(tst_ZolSaveFaults)
#include "tst_zolsavefaults.moc"
