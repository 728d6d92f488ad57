// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

struct stat;

// Reading and writing a log file as raw bytes, with the error messages the user sees. Each
// message names the file's full path.
class ZolFile
{
public:
    // Reads the whole file at path into bytes. On failure returns false and sets message. A file
    // larger than the log's limit (LogText::TEXT_LIMIT) is refused.
    // Only a regular file is read: a directory, FIFO or device is refused at once, never waited on.
    static bool load(const QString& path, QByteArray& bytes, QString& message);
    // Writes bytes to path through a temporary file that replaces it only when complete, so a
    // failed save leaves the old file whole and no partial file behind; the new file keeps the
    // old one's owner (where permitted), group, mode, access list and extended attributes. A
    // file with more than one name, in a folder that takes no new file, or with an access list
    // or attribute that cannot be copied, is overwritten in place, and still kept whole when a
    // step fails. A read-only file (isReadOnly), and anything that is not a regular file (a
    // FIFO, a device, a folder), is refused, never replaced.
    static bool save(const QString& path, const QByteArray& bytes, QString& message);
    // True when the file at path exists but may not be written (no write permission bits, or
    // no write access), which makes Save ask for a new name.
    static bool isReadOnly(const QString& path);

private:
    // The result of a stat or fstat call and the status it filled: false, with the message,
    // when the call failed or the path is not a regular file.
    static bool isRegularFile(int statResult, const struct stat& info, const QString& path,
                              QString& message);
    // Reads fd to its end into bytes. More than the log's limit is too large; fewer bytes than
    // the size the file reported is a format error.
    static bool readAll(int fd, qsizetype size, QByteArray& bytes, const QString& path,
                        QString& message);
    // Gives the new file at fd the owner, group and mode of the old one (old).
    static bool keepOwnerAndMode(int fd, const struct stat& old, const QString& path,
                                 QString& message);
    static bool saveInPlace(const QString& path, const QByteArray& bytes, QString& message);
    // Opens the file for reading and writing, or for writing alone where it may not be read
    // (readable false); the descriptor, or -1 with errno set.
    static int openInPlace(const QByteArray& native, bool& readable);
    // pread of bytes.size() bytes from the start; false with errno set on failure.
    static bool readAt(int fd, QByteArray& bytes);
    // Writes the overwritten bytes back and gives the file its old size again.
    static void putBack(int fd, const QByteArray& overwritten, off_t oldSize);
    // fsync, with the error as a message; false when the disk refused what was written.
    static bool syncToDisk(int fd, const QString& path, QString& message);
    // pwrite of all bytes from the start; false with errno set on failure.
    static bool writeAll(int fd, const QByteArray& bytes);
    static QString openErrorMessage(int error, const QString& path);
    static QString writeErrorMessage(int error, const QString& path);
};
