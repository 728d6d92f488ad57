// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "serial/ComPlatform.h"

#include <termios.h>

// Conversions between the driver's settings record and a termios record. Nothing here touches
// a device: the platform layer reads and writes the termios, these helpers only edit it.

// The speed constant for a rate in bits per second, or B0 when the kernel has none for it.
speed_t termiosSpeedForRate(std::uint32_t rate);
// The rate of a speed constant, 0 when it is not one of the known ones.
std::uint32_t termiosRateForSpeed(speed_t speed);

// Fills dcb from tio: speed, data bits, parity, stop bits, flow control and the XON/XOFF and
// EOF characters. DCBlength is kept; the members termios has no notion of are zeroed.
void termiosToDcb(const termios& tio, DCB& dcb);

// Edits tio for dcb: raw byte I/O with CLOCAL and CREAD, reads that return what is waiting
// (VMIN 1, VTIME 0), and speed, data bits, parity, stop bits and flow control from the record.
// False, with tio unchanged, when the record asks for something the line cannot do.
bool dcbToTermios(const DCB& dcb, termios& tio);

// True when actual holds every line setting that dcbToTermios put into wanted. A tty driver may
// silently ignore a request, so a write is confirmed by reading the settings back.
bool termiosLineSettingsMatch(const termios& wanted, const termios& actual);
