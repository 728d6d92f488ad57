#include "app/ZolFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// Loading and saving log files, byte for byte, and every way that can fail.
class TestZolFile : public QObject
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
    void saveOnFullDiskKeepsOldFile();

private:
    QString write(const QString& name, const QByteArray& bytes);
    QTemporaryDir m_dir;
};

void TestZolFile::init()
{
    QVERIFY(m_dir.isValid());
}

QString TestZolFile::write(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write the fixture %s", qPrintable(path));
    }
    return path;
}

static QByteArray allByteValues()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i) {
        bytes.append(char(i));
    }
    return bytes;
}

void TestZolFile::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("all 256 byte values") << allByteValues();
    QTest::newRow("CR LF and lone CR and LF") << QByteArray("a\r\nb\rc\nd\r\n");
    QTest::newRow("exactly at the size limit") << QByteArray(ZolFile::MAX_LOAD_SIZE, 'x');
}

void TestZolFile::roundTrip()
{
    QFETCH(QByteArray, bytes);
    const QString path = m_dir.filePath("log.zol");
    QString message;
    QVERIFY2(ZolFile::Save(path, bytes, message), qPrintable(message));
    QByteArray loaded("stale");
    QVERIFY2(ZolFile::Load(path, loaded, message), qPrintable(message));
    QCOMPARE(loaded, bytes);
}

void TestZolFile::loadRefused_data()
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

void TestZolFile::loadRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    write("big", QByteArray(ZolFile::MAX_LOAD_SIZE + 1, 'x'));
    QDir(m_dir.path()).mkdir("folder");
    const QString path = name.startsWith('/') ? name : m_dir.filePath(name);

    QByteArray bytes;
    QString message;
    QVERIFY(!ZolFile::Load(path, bytes, message));
    QCOMPARE(message, expected.arg(path));
}

void TestZolFile::fifoIsRefusedWithoutWaiting()
{
    const QString path = m_dir.filePath("pipe");
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QByteArray bytes;
    QString message;
    // A FIFO with no writer would block an ordinary open for ever.
    QVERIFY(!ZolFile::Load(path, bytes, message));
    QCOMPARE(message, QString("%1 is not a regular file.").arg(path));
}

void TestZolFile::saveIntoMissingFolderFails()
{
    const QString path = m_dir.filePath("gone/log.zol");
    QString message;
    QVERIFY(!ZolFile::Save(path, "text", message));
    QVERIFY2(message.contains(path), qPrintable(message));
    QVERIFY(!QFile::exists(path));
}

void TestZolFile::saveOverReadOnlyFileIsRefused()
{
    const QString path = write("ro.zol", "old text");
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    QVERIFY(ZolFile::IsReadOnly(path));
    QString message;
    QVERIFY(!ZolFile::Save(path, "new text", message));
    QCOMPARE(message, QString("Access to %1 was denied.").arg(path));
    QByteArray bytes;
    QVERIFY(ZolFile::Load(path, bytes, message));
    QCOMPARE(bytes, QByteArray("old text"));
}

void TestZolFile::saveOnFullDiskKeepsOldFile()
{
    const QString mountPoint = m_dir.filePath("small");
    QDir(m_dir.path()).mkdir("small");
    if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=64k") != 0) {
        QSKIP("mounting a small tmpfs needs root");
    }
    const QString path = mountPoint + "/log.zol";
    QString message;
    QVERIFY(ZolFile::Save(path, QByteArray(20 * 1024, 'a'), message));
    const bool saved = ZolFile::Save(path, QByteArray(200 * 1024, 'b'), message);
    QByteArray bytes;
    QString loadMessage;
    const bool loaded = ZolFile::Load(path, bytes, loadMessage);
    const QStringList left = QDir(mountPoint).entryList(QDir::Files | QDir::Hidden);
    ::umount(QFile::encodeName(mountPoint).constData());

    QVERIFY(!saved);
    QCOMPARE(message, QString("Disk full while accessing %1.").arg(path));
    QVERIFY(loaded);
    QCOMPARE(bytes, QByteArray(20 * 1024, 'a'));
    QCOMPARE(left, QStringList{"log.zol"});
}

QTEST_GUILESS_MAIN(TestZolFile)
#include "tst_zolfile.moc"
