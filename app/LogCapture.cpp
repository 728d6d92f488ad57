// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/LogCapture.h"

#include "app/CapturedFiles.h"
#include "app/TerminationSignals.h"
#include "app/ZolFile.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

QString errorText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

// Why a path that exists but is no regular file is not written to.
QString notRegularReason(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("is a folder, not a file");
    if (S_ISFIFO(mode))
        return QStringLiteral("is a FIFO, not a regular file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("is a device, not a regular file");
    return QStringLiteral("is not a regular file");
}

} // namespace

std::unique_ptr<LogCapture> LogCapture::open(const QString& path, bool timestamps, QString& reason)
{
    const QByteArray native = QFile::encodeName(path);
    // What the name stands for comes first, through any symbolic links: opening a serial device
    // would change its modem lines, and a FIFO is no file to keep.
    struct stat info
    {
    };
    const bool existed = ::stat(native.constData(), &info) == 0;
    if (existed && !S_ISREG(info.st_mode)) {
        reason = notRegularReason(info.st_mode);
        return nullptr;
    }
    if (existed && ZolFile::isReadOnly(native, info.st_mode)) {
        reason = errorText(EACCES);
        return nullptr;
    }
    // O_NONBLOCK in case the name was swapped meanwhile: a FIFO without a reader fails at once.
    const int fd = ::open(native.constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        reason = errorText(errno);
        return nullptr;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = S_ISREG(info.st_mode) ? errorText(errno) : notRegularReason(info.st_mode);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<LogCapture>(new LogCapture(fd, path, info, timestamps, !existed));
}

LogCapture::LogCapture(int fd, const QString& path, const struct stat& file, bool timestamps,
                       bool created)
    : m_path(path), m_timestamps(timestamps), m_created(created), m_device(file.st_dev),
      m_inode(file.st_ino), m_openedAt(Clock::now()),
      m_openedAtWall(std::chrono::system_clock::now()), m_fd(fd), m_size(file.st_size),
      m_lastLineEnd(file.st_size), m_lastSync(m_openedAt)
{
    // From here on no save may replace the file or write over it.
    CapturedFiles::add(m_device, m_inode);
    m_writer = TerminationSignals::startThreadWithoutThem([this] { writerLoop(); });
}

LogCapture::~LogCapture()
{
    stop();
}

void LogCapture::stop()
{
    stopWriter();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        CapturedFiles::remove(m_device, m_inode);
    }
}

void LogCapture::discard()
{
    stopWriter();
    struct stat info
    {
    };
    if (m_fd >= 0 && m_created && ::fstat(m_fd, &info) == 0 && info.st_size == 0)
        ::unlink(QFile::encodeName(m_path).constData());
    stop();
}

void LogCapture::stopWriter()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_writer.joinable())
        m_writer.join();
}

QString LogCapture::failure() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}

void LogCapture::add(QByteArrayView bytes, Clock::time_point arrival)
{
    if (bytes.isEmpty())
        return;
    // Stamped before the lock is taken, which the writer waits for.
    const QByteArray stamped = m_timestamps ? stampLines(bytes, arrival) : QByteArray();
    const QByteArrayView text = m_timestamps ? QByteArrayView(stamped) : bytes;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_failed || m_stopping)
        return;
    const bool writerIdle = !m_writing && m_pending.isEmpty();
    m_pending.append(text);
    m_handedOver += text.size();
    const qint64 target = m_handedOver;
    // Notified after the unlock, so that the writer does not wake only to wait for the lock.
    lock.unlock();
    m_wake.notify_one();
    // Only when the writer had nothing to do: a writer still busy with earlier bytes is on a
    // slow disk, and waiting for it would hold up every tick.
    if (!writerIdle)
        return;
    lock.lock();
    m_written.wait_for(lock, WRITE_WAIT, [this, target] { return m_takenOff >= target; });
}

QByteArray LogCapture::stampLines(QByteArrayView bytes, Clock::time_point arrival)
{
    QByteArray stamped;
    QByteArray stamp; // the same for every line that starts in these bytes
    qsizetype from = 0;
    while (from < bytes.size()) {
        if (m_atLineStart) {
            if (stamp.isEmpty())
                stamp = stampFor(arrival);
            stamped.append(stamp);
        }
        const qsizetype lineEnd = bytes.indexOf('\n', from);
        const qsizetype to = lineEnd < 0 ? bytes.size() : lineEnd + 1;
        stamped.append(bytes.sliced(from, to - from));
        m_atLineStart = lineEnd >= 0;
        from = to;
    }
    return stamped;
}

QByteArray LogCapture::stampFor(Clock::time_point arrival) const
{
    using namespace std::chrono;
    const auto wall = m_openedAtWall + duration_cast<system_clock::duration>(arrival - m_openedAt);
    const qint64 ms = duration_cast<milliseconds>(wall.time_since_epoch()).count();
    const std::time_t seconds = std::time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    const int milliseconds = int(ms - qint64(seconds) * 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[48];
    const int length = std::snprintf(text, sizeof text, "[%04d-%02d-%02d %02d:%02d:%02d.%03d] ",
                                     local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                     local.tm_hour, local.tm_min, local.tm_sec, milliseconds);
    return QByteArray(text, qMax(0, qMin(length, int(sizeof text) - 1)));
}

void LogCapture::writerLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        const auto due = [this] { return isWriteDue() || isSyncDue() || m_stopping; };
        if (m_unsynced && !m_failed)
            m_wake.wait_until(lock, m_lastSync + SYNC_INTERVAL, due);
        else
            m_wake.wait(lock, due);
        int error = 0;
        if (isWriteDue()) {
            QByteArray chunk;
            chunk.swap(m_pending);
            m_writing = true;
            lock.unlock();
            const bool written = writeChunk(chunk, error);
            lock.lock();
            m_writing = false;
            m_takenOff += chunk.size();
            m_unsynced = true;
            if (!written) {
                fail(error, lock);
                continue;
            }
            // Notified after the unlock, so that add() does not wake only to wait for the lock.
            lock.unlock();
            m_written.notify_all();
            lock.lock();
            continue;
        }
        if (m_unsynced && !m_failed && (isSyncDue() || m_stopping)) {
            m_unsynced = false;
            lock.unlock();
            const bool synced = syncFile(error);
            lock.lock();
            m_lastSync = Clock::now();
            if (!synced)
                fail(error, lock);
            continue;
        }
        if (m_stopping)
            return;
    }
}

bool LogCapture::isWriteDue() const
{
    return !m_pending.isEmpty() && !m_failed;
}

// At most every SYNC_INTERVAL while the file grows: a sync costs the disk a journal commit.
bool LogCapture::isSyncDue() const
{
    return m_unsynced && !m_failed && Clock::now() >= m_lastSync + SYNC_INTERVAL;
}

bool LogCapture::writeChunk(const QByteArray& chunk, int& error)
{
    const off_t start = m_size;
    qsizetype done = 0;
    bool complete = true;
    while (done < chunk.size()) {
        const ssize_t n = ::write(m_fd, chunk.constData() + done, size_t(chunk.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n == 0 ? ENOSPC : errno;
            complete = false;
            break;
        }
        done += n;
    }
    m_size = start + off_t(done);
    const qsizetype lastBreak = done > 0 ? chunk.lastIndexOf('\n', done - 1) : -1;
    if (lastBreak >= 0)
        m_lastLineEnd = start + off_t(lastBreak) + 1;
    return complete;
}

bool LogCapture::syncFile(int& error)
{
    // EINVAL and EROFS: a file that cannot be synchronised, with nothing lost.
    if (::fdatasync(m_fd) == 0 || errno == EINVAL || errno == EROFS)
        return true;
    error = errno;
    return false;
}

void LogCapture::fail(int error, std::unique_lock<std::mutex>& lock)
{
    m_failed = true;
    m_failure = errorText(error);
    m_takenOff += m_pending.size();
    m_pending.clear();
    m_written.notify_all();
    const QString reason = m_failure;
    lock.unlock();
    cutBackToLastLine();
    emit stopped(reason);
    lock.lock();
}

// A line that a short write broke off goes, so that the file ends with a whole line. Only while
// the file is as this capture left it: bytes that another program appended meanwhile stay.
void LogCapture::cutBackToLastLine()
{
    struct stat info
    {
    };
    if (m_size == m_lastLineEnd || ::fstat(m_fd, &info) != 0 || info.st_size != m_size)
        return;
    if (::ftruncate(m_fd, m_lastLineEnd) == 0) {
        m_size = m_lastLineEnd;
        const int synced = ::fdatasync(m_fd);
        Q_UNUSED(synced) // the failure before is what the user hears of
    }
}
