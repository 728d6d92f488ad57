// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "CString.h"
#include "serial/ComPlatform.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The serial port driver: the only code that opens, sets up, reads, writes and closes the port.
// The one descriptor it hands up (comEventDescriptor) is for waiting on, not for reading.
//
// Thirteen free functions over a little global state: the driver's five (ComOpen, ComClose,
// ComWrite, ComSetLine, ComRead) and eight of zol's own, which a polled port needs (the rest of a
// line, the output queue, the descriptor to wait on, the reason of a failure). A port is named by
// a zero-based index (0 is COM1); index 0 uses slot 0 of g_comHandle, every other index shares
// slot 1. Each function takes the port index last and reports by its result alone. Nothing waits
// for the line, everything is polled: ComRead takes only the bytes already waiting, at most 1024
// a call, and ComWrite hands the port what it has room for now and keeps the rest, which
// comWriteMore hands on later.
//
// A port that hangs up (the adapter unplugged, the peer of a pseudo-terminal gone) is closed by
// the call that finds it so (ComRead, a write, comQueuedOutput), and stays closed until ComOpen
// opens it again: the sequencer's PortConnection does so once the device is back, and a send
// tries it before it drops RTS.

constexpr int LINE_DTR_OFF = 0;
constexpr int LINE_DTR_ON = 1;
constexpr int LINE_RTS_OFF = 10;
constexpr int LINE_RTS_ON = 11;

constexpr std::uint32_t COM_QUEUE_SIZE = 4096;
constexpr int COM_READ_MAX = 1024;

extern HANDLE g_comHandle[2];
extern std::uint8_t g_lineStatus;
extern char g_rxBuffer[COM_READ_MAX + 1];
extern int g_portIndex;

// Opens and configures the port unless its slot is open already. True when the slot was open or
// the settings were accepted; false when the open failed or the settings were refused (the port
// is then closed again, the slot left closed).
bool ComOpen(int port);
// Drops DTR, purges and releases the port. 1 when an open port was closed, -1 otherwise.
int ComClose(int port);
// Writes what the port takes of text now; the driver keeps the rest (comWriteRemaining) and drops
// any rest of an earlier text. Nonzero when the write went without an error, 0 when it failed or
// the port could not be opened: a closed slot is opened first (ComOpen), though the sequencer
// never asks that of it, since a port opened here would take the line with RTS high.
int ComWrite(CString text, int port);
// Drives DTR or RTS by code and samples CTS. Returns g_lineStatus, or 0xFF on a closed slot.
std::uint8_t ComSetLine(int code, int port);
// Reads what is waiting, at most 1024 bytes, into g_rxBuffer followed by a NUL, and points *data
// at it. Returns the count, 0 when nothing was waiting (*data untouched), -1 on a closed slot.
int ComRead(char** data, int port);

// The bytes of the last ComWrite that the port has not taken yet. A port that hung up keeps them
// until comWriteMore reports the failure.
std::size_t comWriteRemaining(int port);
// True while the slot holds an open port.
bool comIsOpen(int port);
// Hands the port what it takes now of the rest that ComWrite kept. The count it took (0 while the
// port has no room, or nothing is left); -1 when the write failed, which drops the rest.
long comWriteMore(int port);
// The bytes that the port has taken but not yet sent on the line. 0 when the port cannot say;
// -1 on a closed slot.
long comQueuedOutput(int port);
// Ends a transmission: drops the rest that ComWrite kept and purges the port's output queue.
void comAbortWrite(int port);

// A descriptor that polls readable once bytes wait on the port or it hangs up, so that a caller
// can sleep until the next ComRead has something to do. -1 on a closed slot: nothing can arrive
// there until a send opens it. Valid until the slot closes.
int comEventDescriptor(int port);

// Why the last driver call failed, for the log's "TX failed" line: the port's name and device
// node, and the system's reason ("COM1 /dev/ttyS0: Permission denied").
std::string comLastFailure(int port);
// A failure of zol's own finding, in the same form: "COM1 /dev/ttyS0: " and reason.
std::string comFailure(int port, const std::string& reason);
// The port as messages name it, its name and device node: "COM1 /dev/ttyS0".
std::string comPortLabel(int port);
// The device node that the port stands for on this machine ("/dev/ttyS0").
std::string comDevicePath(int port);
// The reason of the last failed call, as comLastFailure gives it after the port, and its errno
// value.
std::string comLastReason();
int comLastErrorCode();
