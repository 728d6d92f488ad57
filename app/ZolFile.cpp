// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/ZolFile.h"

#include "app/CapturedFiles.h"
#include "app/FdGuard.h"
#include "app/FileAttributes.h"
#include "terminal/LogText.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tooLargeMessage()
{
    return QStringLiteral("The file is too large to open.");
}

QString readErrorMessage(const QString& path)
{
    return QStringLiteral("An unexpected error occurred while reading %1.").arg(path);
}

// What an error says of the path itself, the same whether it was read or written; an empty
// string for any other error.
QString pathErrorMessage(int error, const QString& path)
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
    default:
        return QString();
    }
}

QString openErrorMessage(int error, const QString& path)
{
    if (error == EMFILE || error == ENFILE)
        return QStringLiteral("There were too many files open to read %1.").arg(path);
    const QString message = pathErrorMessage(error, path);
    return message.isEmpty() ? readErrorMessage(path) : message;
}

QString writeErrorMessage(int error, const QString& path)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("Disk full while accessing %1.").arg(path);
    case EFBIG:
        // Past the file-size limit (ulimit -f) or the largest file the file system holds.
        return QStringLiteral("File too large while accessing %1.").arg(path);
    case EROFS:
        return pathErrorMessage(EACCES, path);
    case ENOENT:
    case ENOTDIR:
        // A save makes its file: missing is the folder it goes in, unless the file went while
        // it was being written in place.
        if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
            return QStringLiteral("%1 contains an invalid path.").arg(path);
        break;
    default:
        break;
    }
    const QString message = pathErrorMessage(error, path);
    if (message.isEmpty())
        return QStringLiteral("An unexpected error occurred while writing %1.").arg(path);
    return message;
}

QString notRegularMessage(mode_t mode, const QString& path)
{
    if (S_ISDIR(mode))
        return QStringLiteral("%1 is a folder, not a file.").arg(path);
    return QStringLiteral("%1 is not a regular file.").arg(path);
}

// Checks the result of a stat or fstat call and the status it filled: false, with the message
// set, when the call failed or the path is not a regular file.
bool checkRegularFile(int statResult, const struct stat& info, const QString& path,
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

// Reads fd to its end into bytes. More than the log's limit is too large; fewer bytes than the
// size the file reported is a format error.
bool readAll(int fd, qsizetype size, QByteArray& bytes, const QString& path, QString& message)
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
            message = readErrorMessage(path);
            return false;
        }
        if (n == 0)
            break;
        done += n;
    }
    bytes.resize(done);
    if (done > LogText::TEXT_LIMIT) {
        message = tooLargeMessage();
        return false;
    }
    if (done < size) {
        message = QStringLiteral("Unexpected file format.");
        return false;
    }
    return true;
}

// pread of bytes.size() bytes from the start; false with errno set on failure.
bool readAt(int fd, QByteArray& bytes)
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

// pwrite of all bytes from the start; false with errno set on failure.
bool writeAll(int fd, const QByteArray& bytes)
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

// fsync, with the error as a message; false when the disk refused what was written.
bool syncToDisk(int fd, const QString& path, QString& message)
{
    // A file system that reserves room late (a network or quota-limited one) says so here.
    if (::fsync(fd) == 0 || errno == EINVAL || errno == EROFS) {
        return true; // EINVAL, EROFS: a file that cannot be synchronised, nothing lost
    }
    message = writeErrorMessage(errno, path);
    return false;
}

// The old file overwritten in place, as any editor does where the folder takes no temporary
// file or the file has other names. Room for the new text is claimed before the first byte
// changes, so that a full disk leaves the old file as it was; the bytes the new text overwrites
// are kept, to be put back when a later step fails.
class InPlaceSave
{
public:
    InPlaceSave(const QString& path, const QByteArray& bytes, QString& message)
        : m_path(path), m_bytes(bytes), m_message(message),
          m_fd(openForWriting(QFile::encodeName(path), m_readable))
    {
    }

    bool run()
    {
        if (!checkOpenedFile() || !keepOverwritten() || !claimRoom())
            return false;
        if (!writeNewText())
            return false;
        return m_newSize >= m_oldSize || dropOldTail();
    }

private:
    // Opens the file for reading and writing, or for writing alone where it may not be read
    // (readable false); the descriptor, or -1 with errno set.
    static int openForWriting(const QByteArray& native, bool& readable)
    {
        const int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
        int fd = ::open(native.constData(), O_RDWR | flags);
        readable = fd >= 0;
        if (fd < 0 && errno == EACCES) {
            // A file that the user may write but not read is written all the same, with
            // nothing kept to put back.
            fd = ::open(native.constData(), O_WRONLY | flags);
        }
        return fd;
    }

    bool fail(int error)
    {
        m_message = writeErrorMessage(error, m_path);
        return false;
    }

    bool checkOpenedFile()
    {
        struct stat info
        {
        };
        if (m_fd.get() < 0 || ::fstat(m_fd.get(), &info) != 0)
            return fail(errno);
        if (!S_ISREG(info.st_mode)) {
            m_message = notRegularMessage(info.st_mode, m_path);
            return false;
        }
        m_oldSize = info.st_size;
        return true;
    }

    bool keepOverwritten()
    {
        const qsizetype size = m_readable ? qsizetype(qMin(m_oldSize, m_newSize)) : 0;
        m_overwritten = QByteArray(size, Qt::Uninitialized);
        return readAt(m_fd.get(), m_overwritten) || fail(errno);
    }

    bool claimRoom()
    {
        if (m_newSize <= m_oldSize)
            return true;
        const int error = ::posix_fallocate(m_fd.get(), 0, m_newSize);
        if (error == 0)
            return true;
        // Some file systems keep what they had claimed before the failure: the old size comes
        // back.
        const int restored = ::ftruncate(m_fd.get(), m_oldSize);
        Q_UNUSED(restored) // the old bytes are there either way
        return fail(error);
    }

    bool writeNewText()
    {
        if (!writeAll(m_fd.get(), m_bytes)) {
            fail(errno);
            putBack();
            return false;
        }
        if (!syncToDisk(m_fd.get(), m_path, m_message)) {
            putBack();
            return false;
        }
        return true;
    }

    // The old log's tail goes only now that the new text is on the disk: until then the
    // overwritten bytes alone bring the old file back.
    bool dropOldTail()
    {
        if (::ftruncate(m_fd.get(), m_newSize) != 0) {
            fail(errno);
            putBack();
            return false;
        }
        return syncToDisk(m_fd.get(), m_path, m_message);
    }

    // Writes the overwritten bytes back and gives the file its old size again. The failure is
    // what the user hears of; this only undoes what was changed, as far as the disk lets it.
    void putBack()
    {
        const bool written = writeAll(m_fd.get(), m_overwritten);
        const int truncated = ::ftruncate(m_fd.get(), m_oldSize);
        const int synced = ::fsync(m_fd.get());
        Q_UNUSED(written)
        Q_UNUSED(truncated)
        Q_UNUSED(synced)
    }

    const QString& m_path;
    const QByteArray& m_bytes;
    QString& m_message;
    bool m_readable = false;
    const FdGuard m_fd;
    off_t m_oldSize = 0;
    const off_t m_newSize = off_t(m_bytes.size());
    QByteArray m_overwritten;
};

// A new file, written beside the old one, that replaces it once it is whole on the disk, with the
// old one's owner, mode, access list and attributes. Where the folder takes no new file, or the
// new file cannot take the access list or an attribute, the old one is overwritten in place
// instead.
class ReplacingSave
{
public:
    // old is what stat said of the path; exists false when there is no file there yet.
    ReplacingSave(const QString& path, const QByteArray& bytes, const struct stat& old, bool exists,
                  QString& message)
        : m_path(path), m_bytes(bytes), m_old(old), m_exists(exists), m_message(message),
          m_file(path)
    {
    }

    bool run()
    {
        // No direct-write fallback of QSaveFile's: it truncates the file before writing, so a
        // full disk would leave it empty. InPlaceSave keeps the old bytes until the new ones
        // have room.
        errno = 0;
        if (!m_file.open(QIODevice::WriteOnly)) {
            const int error = errno;
            if (error == EACCES && m_exists)
                return InPlaceSave(m_path, m_bytes, m_message).run();
            return fail(error);
        }
        if (m_exists && !keepOwnerAndMode()) {
            m_file.cancelWriting(); // the temporary file goes with the QSaveFile
            return false;
        }
        // After the owner: a change of owner drops some attributes (security.capability).
        if (m_exists && !FileAttributes::copy(QFile::encodeName(m_path), m_old, m_file.handle())) {
            // What the new file cannot take stays with the old one, overwritten in place.
            m_file.cancelWriting();
            return InPlaceSave(m_path, m_bytes, m_message).run();
        }
        if (!writeToDisk()) {
            m_file.cancelWriting();
            return false;
        }
        errno = 0;
        return m_file.commit() || fail(errno);
    }

private:
    bool fail(int error)
    {
        m_message = writeErrorMessage(error, m_path);
        return false;
    }

    // The new file takes the old one's place: it keeps its owner and group, so that they can
    // still read it when root saves, and its mode.
    bool keepOwnerAndMode()
    {
        const int fd = m_file.handle();
        mode_t mode = m_old.st_mode & 07777;
        if (::fchown(fd, m_old.st_uid, m_old.st_gid) != 0) {
            if (errno != EPERM && errno != EINVAL)
                return fail(errno);
            // Only root may give a file away; the group stays where the user is one of it. A
            // set-id bit would now stand for the user saving, so it goes, as with cp -p.
            const int group = ::fchown(fd, uid_t(-1), m_old.st_gid);
            Q_UNUSED(group) // the file is the user's own either way
            mode &= ~mode_t(S_ISUID | S_ISGID);
        }
        return ::fchmod(fd, mode) == 0 || fail(errno);
    }

    // write() may only fill QSaveFile's buffer, and commit() does not report a failed flush of
    // it: the empty temporary file would replace the old one. So everything goes to the disk,
    // and is checked, before the commit.
    bool writeToDisk()
    {
        errno = 0;
        if (m_file.write(m_bytes) != m_bytes.size() || !m_file.flush())
            return fail(errno);
        return syncToDisk(m_file.handle(), m_path, m_message);
    }

    const QString& m_path;
    const QByteArray& m_bytes;
    const struct stat& m_old;
    const bool m_exists;
    QString& m_message;
    QSaveFile m_file;
};

} // namespace

bool ZolFile::load(const QString& path, QByteArray& bytes, QString& message)
{
    const QByteArray native = QFile::encodeName(path);
    // What the path is comes first: opening a serial device would change its modem lines, and
    // a FIFO without a writer would wait.
    struct stat info
    {
    };
    if (!checkRegularFile(::stat(native.constData(), &info), info, path, message))
        return false;
    // O_NONBLOCK as well, in case the path was swapped for something else in between.
    const FdGuard fd(::open(native.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        message = openErrorMessage(errno, path);
        return false;
    }
    if (!checkRegularFile(::fstat(fd.get(), &info), info, path, message))
        return false;
    if (info.st_size > LogText::TEXT_LIMIT) {
        message = tooLargeMessage();
        return false;
    }
    return readAll(fd.get(), qsizetype(info.st_size), bytes, path, message);
}

bool ZolFile::save(const QString& path, const QByteArray& bytes, QString& message)
{
    // What the name stands for now, through any symbolic links: only a regular file is ever
    // replaced, never a FIFO, a device or a folder.
    struct stat old
    {
    };
    const QByteArray native = QFile::encodeName(path);
    const bool exists = ::stat(native.constData(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        message = notRegularMessage(old.st_mode, path);
        return false;
    }
    // The capture's own file, by any name: replaced, the capture would write on into a file
    // without a name; overwritten in place, it would lose what it holds.
    if (exists && CapturedFiles::contains(old)) {
        message = CapturedFiles::refusal(path, QStringLiteral("Choose another name with Save As."));
        return false;
    }
    if (exists && isReadOnly(native, old.st_mode)) {
        message = writeErrorMessage(EACCES, path);
        return false;
    }
    // A new file would leave the other names of the file with the old log.
    if (exists && old.st_nlink > 1)
        return InPlaceSave(path, bytes, message).run();
    return ReplacingSave(path, bytes, old, exists, message).run();
}

bool ZolFile::isReadOnly(const QString& path)
{
    struct stat info
    {
    };
    const QByteArray native = QFile::encodeName(path);
    return ::stat(native.constData(), &info) == 0 && isReadOnly(native, info.st_mode);
}

bool ZolFile::isReadOnly(const QByteArray& native, mode_t mode)
{
    // Root may write anything, so the permission bits decide as well as access().
    return (mode & 0222) == 0 || ::access(native.constData(), W_OK) != 0;
}
