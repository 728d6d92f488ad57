// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/ZolFile.h"

#include "app/FileAttributes.h"
#include "terminal/LogText.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor on every way out of load.
class FdGuard
{
public:
    explicit FdGuard(int fd) : m_fd(fd) {}
    ~FdGuard()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

QString notRegularMessage(mode_t mode, const QString& path)
{
    if (S_ISDIR(mode))
        return QStringLiteral("%1 is a folder, not a file.").arg(path);
    return QStringLiteral("%1 is not a regular file.").arg(path);
}

} // namespace

bool ZolFile::load(const QString& path, QByteArray& bytes, QString& message)
{
    const QByteArray native = QFile::encodeName(path);
    // What the path is comes first: opening a serial device would change its modem lines, and
    // a FIFO without a writer would wait.
    struct stat info
    {
    };
    if (!isRegularFile(::stat(native.constData(), &info), info, path, message))
        return false;
    // O_NONBLOCK as well, in case the path was swapped for something else in between.
    const FdGuard fd(::open(native.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        message = openErrorMessage(errno, path);
        return false;
    }
    if (!isRegularFile(::fstat(fd.get(), &info), info, path, message))
        return false;
    if (info.st_size > LogText::TEXT_LIMIT) {
        message = QStringLiteral("The file is too large to open.");
        return false;
    }
    return readAll(fd.get(), qsizetype(info.st_size), bytes, path, message);
}

bool ZolFile::isRegularFile(int statResult, const struct stat& info, const QString& path,
                            QString& message)
{
    if (statResult != 0) {
        message = openErrorMessage(errno, path);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        message = notRegularMessage(info.st_mode, path);
        return false;
    }
    return true;
}

bool ZolFile::readAll(int fd, qsizetype size, QByteArray& bytes, const QString& path,
                      QString& message)
{
    // To the end of the file, not to its size: the files of /proc report a size of 0 and hold
    // text all the same. One byte past the limit is enough to know that a file is too large.
    constexpr qsizetype CAPACITY = LogText::TEXT_LIMIT + 1;
    constexpr qsizetype FIRST_CHUNK = 64 * 1024;
    bytes.resize(qMin(CAPACITY, size + FIRST_CHUNK));
    qsizetype done = 0;
    while (done < CAPACITY) {
        if (done == bytes.size())
            bytes.resize(qMin(CAPACITY, 2 * bytes.size()));
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            message = QStringLiteral("An unexpected error occurred while reading %1.").arg(path);
            return false;
        }
        if (n == 0)
            break;
        done += n;
    }
    bytes.resize(done);
    if (done > LogText::TEXT_LIMIT) {
        message = QStringLiteral("The file is too large to open.");
        return false;
    }
    if (done < size) {
        message = QStringLiteral("Unexpected file format.");
        return false;
    }
    return true;
}

bool ZolFile::save(const QString& path, const QByteArray& bytes, QString& message)
{
    // What the name stands for now, through any symbolic links: only a regular file is ever
    // replaced, never a FIFO, a device or a folder.
    struct stat old
    {
    };
    const bool exists = ::stat(QFile::encodeName(path).constData(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        message = notRegularMessage(old.st_mode, path);
        return false;
    }
    if (isReadOnly(path)) {
        message = writeErrorMessage(EACCES, path);
        return false;
    }
    // A new file would leave the other names of the file with the old log.
    if (exists && old.st_nlink > 1)
        return saveInPlace(path, bytes, message);
    // No direct-write fallback of QSaveFile's: it truncates the file before writing, so a full
    // disk would leave it empty. saveInPlace keeps the old bytes until the new ones have room.
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        const int error = errno;
        if (error == EACCES && exists)
            return saveInPlace(path, bytes, message);
        message = writeErrorMessage(error, path);
        return false;
    }
    if (exists && !keepOwnerAndMode(file.handle(), old, path, message)) {
        file.cancelWriting();
        return false;
    }
    if (exists && !FileAttributes::copy(QFile::encodeName(path), old, file.handle())) {
        // An access list or attribute that the new file cannot take stays with the old file,
        // which is written in place instead.
        file.cancelWriting();
        return saveInPlace(path, bytes, message);
    }
    // write() may only fill QSaveFile's buffer, and commit() does not report a failed flush of
    // it: the empty temporary file would replace the old one. So everything goes to the disk,
    // and is checked, before the commit.
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const int error = errno;
        file.cancelWriting(); // the temporary file goes with the QSaveFile
        message = writeErrorMessage(error, path);
        return false;
    }
    if (!syncToDisk(file.handle(), path, message)) {
        file.cancelWriting();
        return false;
    }
    errno = 0;
    if (!file.commit()) {
        message = writeErrorMessage(errno, path);
        return false;
    }
    return true;
}

bool ZolFile::keepOwnerAndMode(int fd, const struct stat& old, const QString& path,
                               QString& message)
{
    // The new file takes the old one's place: it keeps its owner and group, so that they can
    // still read it when root saves, and its mode.
    mode_t mode = old.st_mode & 07777;
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        if (errno != EPERM && errno != EINVAL) {
            message = writeErrorMessage(errno, path);
            return false;
        }
        // Only root may give a file away; the group stays where the user is one of it. A
        // set-id bit would now stand for the user saving, so it goes, as with cp -p.
        const int group = ::fchown(fd, uid_t(-1), old.st_gid);
        Q_UNUSED(group) // the file is the user's own either way
        mode &= ~mode_t(S_ISUID | S_ISGID);
    }
    if (::fchmod(fd, mode) != 0) {
        message = writeErrorMessage(errno, path);
        return false;
    }
    return true;
}

bool ZolFile::syncToDisk(int fd, const QString& path, QString& message)
{
    // A file system that reserves room late (a network or quota-limited one) says so here.
    if (::fsync(fd) == 0 || errno == EINVAL || errno == EROFS) {
        return true; // EINVAL, EROFS: a file that cannot be synchronised, nothing lost
    }
    message = writeErrorMessage(errno, path);
    return false;
}

bool ZolFile::saveInPlace(const QString& path, const QByteArray& bytes, QString& message)
{
    // The file is overwritten in place, as any editor does where the folder takes no temporary
    // file or the file has other names. Room for the new text is claimed before the first byte
    // changes, so that a full disk leaves the old file as it was; the bytes the new text
    // overwrites are kept, to be put back when a later step fails.
    bool readable = false;
    const FdGuard fd(openInPlace(QFile::encodeName(path), readable));
    struct stat info
    {
    };
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
        message = writeErrorMessage(errno, path);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        message = notRegularMessage(info.st_mode, path);
        return false;
    }
    const off_t oldSize = info.st_size;
    const off_t newSize = off_t(bytes.size());
    QByteArray overwritten(readable ? qsizetype(qMin(oldSize, newSize)) : 0, Qt::Uninitialized);
    if (!readAt(fd.get(), overwritten)) {
        message = writeErrorMessage(errno, path);
        return false;
    }
    if (newSize > oldSize) {
        const int error = ::posix_fallocate(fd.get(), 0, newSize);
        if (error != 0) {
            // Some file systems keep what they had claimed before the failure: the old size
            // comes back.
            const int restored = ::ftruncate(fd.get(), oldSize);
            Q_UNUSED(restored) // the old bytes are there either way
            message = writeErrorMessage(error, path);
            return false;
        }
    }
    if (!writeAll(fd.get(), bytes)) {
        message = writeErrorMessage(errno, path);
        putBack(fd.get(), overwritten, oldSize);
        return false;
    }
    if (!syncToDisk(fd.get(), path, message)) {
        putBack(fd.get(), overwritten, oldSize);
        return false;
    }
    if (newSize >= oldSize)
        return true;
    // The old log's tail goes only now that the new text is on the disk: until then the
    // overwritten bytes alone bring the old file back.
    if (::ftruncate(fd.get(), newSize) != 0) {
        message = writeErrorMessage(errno, path);
        putBack(fd.get(), overwritten, oldSize);
        return false;
    }
    return syncToDisk(fd.get(), path, message);
}

int ZolFile::openInPlace(const QByteArray& native, bool& readable)
{
    const int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(native.constData(), O_RDWR | flags);
    readable = fd >= 0;
    if (fd < 0 && errno == EACCES) {
        // A file that the user may write but not read is written all the same, with nothing
        // kept to put back.
        fd = ::open(native.constData(), O_WRONLY | flags);
    }
    return fd;
}

bool ZolFile::readAt(int fd, QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pread(fd, bytes.data() + done, size_t(bytes.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0) {
                errno = EIO; // the file shrank meanwhile
            }
            return false;
        }
        done += n;
    }
    return true;
}

void ZolFile::putBack(int fd, const QByteArray& overwritten, off_t oldSize)
{
    // The failure is what the user hears of; this only undoes what was changed, as far as the
    // disk lets it.
    const bool written = writeAll(fd, overwritten);
    const int truncated = ::ftruncate(fd, oldSize);
    const int synced = ::fsync(fd);
    Q_UNUSED(written)
    Q_UNUSED(truncated)
    Q_UNUSED(synced)
}

bool ZolFile::writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

bool ZolFile::isReadOnly(const QString& path)
{
    struct stat info
    {
    };
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &info) != 0)
        return false;
    // Root may write anything, so the permission bits decide as well as access().
    return (info.st_mode & 0222) == 0 || ::access(native.constData(), W_OK) != 0;
}

QString ZolFile::openErrorMessage(int error, const QString& path)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("%1 was not found.").arg(path);
    case EACCES:
    case EPERM:
        return QStringLiteral("Access to %1 was denied.").arg(path);
    case ENAMETOOLONG:
    case ELOOP:
        return QStringLiteral("%1 contains an invalid path.").arg(path);
    case EMFILE:
    case ENFILE:
        return QStringLiteral("There were too many files open to read %1.").arg(path);
    default:
        return QStringLiteral("An unexpected error occurred while reading %1.").arg(path);
    }
}

QString ZolFile::writeErrorMessage(int error, const QString& path)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("Disk full while accessing %1.").arg(path);
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral("Access to %1 was denied.").arg(path);
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("%1 was not found.").arg(path);
    case ENAMETOOLONG:
    case ELOOP:
        return QStringLiteral("%1 contains an invalid path.").arg(path);
    default:
        return QStringLiteral("An unexpected error occurred while writing %1.").arg(path);
    }
}
