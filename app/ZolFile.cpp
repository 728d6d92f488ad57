// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/ZolFile.h"

#include "terminal/LogText.h"

#include <QFileInfo>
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
    bytes.resize(qsizetype(info.st_size));
    return readAll(fd.get(), bytes, path, message);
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

bool ZolFile::readAll(int fd, QByteArray& bytes, const QString& path, QString& message)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            message = QStringLiteral("An unexpected error occurred while reading %1.").arg(path);
            return false;
        }
        if (n == 0) {
            message = QStringLiteral("Unexpected file format.");
            return false;
        }
        done += n;
    }
    return true;
}

bool ZolFile::save(const QString& path, const QByteArray& bytes, QString& message)
{
    if (isReadOnly(path)) {
        message = writeErrorMessage(EACCES, path);
        return false;
    }
    // No direct-write fallback of QSaveFile's: it truncates the file before writing, so a full
    // disk would leave it empty. saveInPlace keeps the old bytes until the new ones have room.
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        const int error = errno;
        if (error == EACCES && QFileInfo(path).isFile())
            return saveInPlace(path, bytes, message);
        message = writeErrorMessage(error, path);
        return false;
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
    // The folder takes no temporary file, but the file may be written: it is overwritten in
    // place, as any editor does there. Room for the new text is claimed before the first byte
    // changes, so that a full disk leaves the old file as it was.
    const FdGuard fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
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
    if (!writeAll(fd.get(), bytes) || (newSize < oldSize && ::ftruncate(fd.get(), newSize) != 0)) {
        message = writeErrorMessage(errno, path);
        return false;
    }
    return syncToDisk(fd.get(), path, message);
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
