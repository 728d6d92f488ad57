// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Reading and writing a log file as raw bytes, with the error messages the user sees. Each
// message names the file's full path. A save takes one of two ways: a new file that replaces
// the old one when complete (ReplacingSave in ZolFile.cpp), or the old file overwritten in place
// with its overwritten bytes kept to put back (InPlaceSave).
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
    // or attribute that cannot be copied, is overwritten in place: room is claimed first, and
    // until the new text is on the disk a failed step puts the overwritten bytes back, except
    // where the user may write the file but not read it: nothing is kept to put back then. A
    // read-only file (isReadOnly), anything that is not a regular file (a FIFO, a device, a
    // folder), and the file that a capture is writing to (CapturedFiles) are refused, never
    // replaced.
    static bool save(const QString& path, const QByteArray& bytes, QString& message);
    // True when the file at path exists but may not be written (no write permission bits, or
    // no write access), which makes Save ask for a new name.
    static bool isReadOnly(const QString& path);
    // The same for a file that exists, with mode from the stat of its encoded name native
    // already made: spares a second stat of the path.
    static bool isReadOnly(const QByteArray& native, mode_t mode);
};
