// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A seam at the system-call boundary for the serial layer's tests. Linked into a test, the
// library puts its own ioctl, tcflush, write and close in front of the C library's. For the one
// watched device they keep a modem-line register (TIOCMGET, TIOCMBIS, TIOCMBIC, TIOCMSET), which
// a pseudo-terminal lacks, record every request in order with the lines at that moment, and can
// make writes come back short, interrupted or refused for want of room (EAGAIN), and can play
// the output queue that TIOCOUTQ reports, and can run a function of the test's at a request, as
// a signal handler that came at that moment would run. Every other descriptor, and the watched
// device's remaining requests, go through to the system unchanged.
//
// A descriptor belongs to the watched device when it is the same character device (st_rdev),
// however it was opened.

#ifdef __cplusplus
extern "C" {
#endif

enum ZolShimKind
{
    ZOL_SHIM_IOCTL,
    ZOL_SHIM_TCFLUSH,
    ZOL_SHIM_WRITE,
    ZOL_SHIM_CLOSE
};

struct ZolShimEvent
{
    enum ZolShimKind kind;
    int fd;
    // ioctl: the request; tcflush: the queue selector; write: the bytes asked for.
    unsigned long request;
    // TIOCMBIS/TIOCMBIC/TIOCMSET: the bits given; write: the result the caller saw.
    long value;
    // The modem lines when the call was made (for TIOCM* changes: after it).
    int lines;
};

// Watches the device at path with all its modem lines low, an empty record and no write faults.
// Returns 0, or -1 when path cannot be examined.
int zolShimWatch(const char* path);
void zolShimUnwatch(void);
// Writes to the device take at most maxChunk bytes each (0: no limit); the first write and every
// eintrEvery-th one after it fail with EINTR before they write anything (0: never; 1 would make
// every write fail).
void zolShimSetWriteFaults(int maxChunk, int eintrEvery);
// Writes to the device take at most room bytes in all, then fail with EAGAIN as on a full output
// queue, until zolShimAddWriteRoom gives more (-1: no limit, the start).
void zolShimSetWriteRoom(long room);
void zolShimAddWriteRoom(long bytes);
// TIOCOUTQ on the device reports bytes, until a purge of the output queue makes it 0 (-1: what
// the system reports, the start).
void zolShimSetOutputQueue(int bytes);
// Calls hook at each of the device's ioctl requests of that number that go through to the system,
// just before the system carries it out (after == 0) or just after (after != 0); nullptr: none
// (the start).
void zolShimSetIoctlHook(unsigned long request, int after, void (*hook)(void));
int zolShimLines(void);
void zolShimSetLines(int lines);
int zolShimEventCount(void);
// Copies event i of the record; returns 0, or -1 when there is no such event.
int zolShimEvent(int i, struct ZolShimEvent* event);
void zolShimClearEvents(void);

#ifdef __cplusplus
}
#endif
