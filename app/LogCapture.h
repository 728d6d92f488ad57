// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/types.h>

struct stat;

// The capture of the log to a file (--log FILE): every byte that zol appends to the log, added
// to the end of the file in the log's saved form as it arrives.
//
// The UI thread hands each append to add(); a writer thread of the capture's own writes it to
// the file and flushes the file to the disk (fdatasync) at most every SYNC_INTERVAL while it
// grows, and once more at stop(). add() waits for its bytes to be written, WRITE_WAIT at most,
// and only when the writer was idle: so as a rule a tick's bytes are in the file by the end of
// that tick, and a slow disk holds the tick up no longer than that. On a disk slower than that
// they are in the file with the writer's next write, and a SIGKILL before it loses what the
// writer had not written. The writer catches up with everything that came meanwhile in one write.
//
// The first failure (a full disk, an I/O error, a file system gone) stops the capture for good.
// The file is cut back to the end of its last whole line, so that it never ends in a line that
// a short write broke off, and stopped() says why, once. What add() gets after that is dropped.
class LogCapture : public QObject
{
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds SYNC_INTERVAL{3000};
    static constexpr std::chrono::milliseconds WRITE_WAIT{2};

    // Opens path for appending; a new file gets the mode that a Save gives it (0666 less the
    // umask). Until stop() no save, and no print to a file, replaces the file or writes over it,
    // by whatever name (CapturedFiles). What a Save refuses is refused (a folder, a FIFO, a device,
    // also behind symbolic links; a read-only file), and so is a file that cannot be opened for
    // appending: nullptr, with the reason. With timestamps, each line of the file starts with the
    // local time at which its first byte was added, as "[2027-01-03 14:05:09.123] ".
    static std::unique_ptr<LogCapture> open(const QString& path, bool timestamps, QString& reason);
    ~LogCapture() override;
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Bytes appended to the log, arrived at arrival (the monotonic clock: a stamp is that time
    // mapped to the wall clock once, at open, so that a clock set meanwhile moves no stamp).
    void add(QByteArrayView bytes, Clock::time_point arrival = Clock::now());
    // Writes what waits, flushes the file to the disk and closes it, waiting for the disk as
    // long as it takes. Any number of times.
    void stop();
    // Stops the capture of a session that never began (zol could not start after all): a file
    // that open() created is removed again while it is still empty.
    void discard();
    // The file as named to open.
    QString path() const { return m_path; }
    // Why a failure stopped the capture (as stopped() says it); empty while it goes on.
    QString failure() const;

signals:
    // A failure stopped the capture; reason is the system's word for it ("No space left on
    // device"). Emitted once, from the writer thread.
    void stopped(const QString& reason);

private:
    // file: the fstat of fd.
    LogCapture(int fd, const QString& path, const struct stat& file, bool timestamps, bool created);
    void stopWriter();
    // The local time of arrival as a stamp.
    QByteArray stampFor(Clock::time_point arrival) const;
    // bytes with the stamp of arrival before each line that starts in them.
    QByteArray stampLines(QByteArrayView bytes, Clock::time_point arrival);
    void writerLoop();
    bool isWriteDue() const;
    bool isSyncDue() const;
    // Writes chunk at the end of the file; false, with the error, when not all of it went.
    bool writeChunk(const QByteArray& chunk, int& error);
    // fdatasync; false, with the error, when the disk refused what was written.
    bool syncFile(int& error);
    // Ends the capture after error: what waits is dropped, the file loses any broken-off line.
    void fail(int error, std::unique_lock<std::mutex>& lock);
    void cutBackToLastLine();

    const QString m_path;
    const bool m_timestamps;
    // open() made the file.
    const bool m_created;
    // The file on the disk, whatever its names: kept from saves while the capture has it open.
    const dev_t m_device;
    const ino_t m_inode;
    // The wall clock's time at the monotonic time m_openedAt.
    const Clock::time_point m_openedAt;
    const std::chrono::system_clock::time_point m_openedAtWall;
    // The UI thread's: whether the next byte added starts a line (timestamps).
    bool m_atLineStart = true;

    // The writer's own: the file, its size as written, and the end of its last whole line.
    int m_fd;
    off_t m_size;
    off_t m_lastLineEnd;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;    // for the writer: bytes, a stop, or a flush due
    std::condition_variable m_written; // for add(): the writer has taken the bytes so far
    QByteArray m_pending;
    qint64 m_handedOver = 0; // bytes added so far
    qint64 m_takenOff = 0;   // of those, written (or dropped after a failure)
    bool m_writing = false;
    bool m_unsynced = false;
    Clock::time_point m_lastSync;
    bool m_stopping = false;
    bool m_failed = false;
    QString m_failure;
    std::thread m_writer;
};
