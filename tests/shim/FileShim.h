// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A seam at the system-call boundary for the tests of saving. Linked into a test, the library
// puts its own file calls in front of the C library's, for our code and for Qt's alike. Calls on
// the files of one watched folder are counted by kind, and one of them can be made to fail with
// a chosen error without reaching the system; every other call goes through unchanged.
//
// A call belongs to the watched folder when its path, or the path that the kernel gives for its
// descriptor (/proc/self/fd), lies inside the folder or is the folder itself (where an unnamed
// temporary file is made).

#ifdef __cplusplus
extern "C" {
#endif

enum ZolFileCall
{
    ZOL_FILE_OPEN,      // open, open64, openat, openat64
    ZOL_FILE_WRITE,     // write, pwrite, pwrite64
    ZOL_FILE_FSYNC,     // fsync
    ZOL_FILE_LINK,      // link, linkat
    ZOL_FILE_RENAME,    // rename, renameat, renameat2
    ZOL_FILE_FALLOCATE, // posix_fallocate, posix_fallocate64, fallocate, fallocate64
    ZOL_FILE_FTRUNCATE, // ftruncate, ftruncate64
    ZOL_FILE_FCHOWN,    // fchown
    ZOL_FILE_FCHMOD,    // fchmod
    ZOL_FILE_FDATASYNC, // fdatasync
    ZOL_FILE_FSETXATTR, // fsetxattr (an access list or an extended attribute)
    ZOL_FILE_CALL_KINDS
};

// Watches the files in folder (an absolute path), with every count at 0 and no fault set.
void zolFileShimWatch(const char* folder);
void zolFileShimUnwatch(void);
// The nth call of kind (1 for the first) on a watched file since zolFileShimWatch fails with
// error. One fault at a time: a new one replaces the last.
void zolFileShimFail(enum ZolFileCall kind, int nth, int error);
// How many calls of kind were made on watched files since zolFileShimWatch, the failed one
// included.
int zolFileShimCalls(enum ZolFileCall kind);

#ifdef __cplusplus
}
#endif
