// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <sys/types.h>

struct stat;

// The files that a capture (--log, LogCapture) is writing to, known by device and inode: the
// same file on the disk by whatever name reaches it (a symbolic link, another hard link, a
// relative path, the folder spelled another way). No save and no print to a file may replace
// one or write over it. A replacing save renames a new file over the name: the capture would go
// on into a file that no name reaches any more, and what it held would give way to the log's
// last megabyte. A save in place would write the log over what the capture holds.
class CapturedFiles
{
public:
    // A capture's file, from the fstat of its descriptor, which stays open until remove: so
    // the inode cannot pass to another file meanwhile.
    static void add(dev_t device, ino_t inode);
    static void remove(dev_t device, ino_t inode);
    // Whether the file that stat or fstat described is one that a capture is writing to.
    static bool contains(const struct stat& info);
    // The same for the file that path names now, through symbolic links; false for none.
    static bool contains(const QString& path);
    // The message that refuses to put something at path, naming the full path, and saying
    // what to do instead (nextStep, a sentence).
    static QString refusal(const QString& path, const QString& nextStep);
};
