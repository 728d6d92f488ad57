// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>

struct stat;

// What a file holds beside its owner, group and mode: its access list (POSIX ACL) and its
// extended attributes (user.* and the like). A save that puts a new file in the old one's place
// copies them, so that the new file grants no one what the old one withheld, and keeps what other
// programs noted on it.
namespace FileAttributes {

// Gives the open file to the access list and extended attributes of the file at path (in the
// file system's encoding), which old describes (stat). False, with errno set, when any of them
// could not be copied, or path is no longer that file; to may then hold some of them, and is for
// the caller to drop.
bool copy(const QByteArray& path, const struct stat& old, int to);

} // namespace FileAttributes
