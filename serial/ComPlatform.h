// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <string>

// The operations that the serial driver's algorithm calls, one small function each, under the
// names the driver's description gives them (queuedOutput, eventDescriptor and the error and
// name look-ups are ours). The driver holds no device logic of its own below
// this line, so tests can put a recording fake in place of the real layer (setComPlatform).
//
// Every operation returns true on success. On failure the layer records the system's reason,
// which lastErrorCode() and lastErrorText() give back, so that a caller can say why a send failed.

using HANDLE = std::intptr_t;
constexpr HANDLE INVALID_HANDLE_VALUE = -1;

// PurgeComm flags.
constexpr unsigned PURGE_TXABORT = 0x01;
constexpr unsigned PURGE_RXABORT = 0x02;
constexpr unsigned PURGE_TXCLEAR = 0x04;
constexpr unsigned PURGE_RXCLEAR = 0x08;

// EscapeCommFunction codes.
constexpr unsigned SETRTS = 3;
constexpr unsigned CLRRTS = 4;
constexpr unsigned SETDTR = 5;
constexpr unsigned CLRDTR = 6;

// GetCommModemStatus bits.
constexpr unsigned MS_CTS_ON = 0x0010;

constexpr unsigned DTR_CONTROL_DISABLE = 0;
constexpr unsigned DTR_CONTROL_ENABLE = 1;
constexpr unsigned RTS_CONTROL_DISABLE = 0;
constexpr unsigned RTS_CONTROL_ENABLE = 1;
constexpr std::uint8_t NOPARITY = 0;
constexpr std::uint8_t ONESTOPBIT = 0;

// The line-settings record, member for member in the order the driver lists them.
struct DCB
{
    std::uint32_t DCBlength = 0;
    std::uint32_t BaudRate = 0;
    std::uint32_t fBinary : 1;
    std::uint32_t fParity : 1;
    std::uint32_t fOutxCtsFlow : 1;
    std::uint32_t fOutxDsrFlow : 1;
    std::uint32_t fDtrControl : 2;
    std::uint32_t fDsrSensitivity : 1;
    std::uint32_t fTXContinueOnXoff : 1;
    std::uint32_t fOutX : 1;
    std::uint32_t fInX : 1;
    std::uint32_t fErrorChar : 1;
    std::uint32_t fNull : 1;
    std::uint32_t fRtsControl : 2;
    std::uint32_t fAbortOnError : 1;
    std::uint32_t fDummy2 : 17;
    std::uint16_t wReserved = 0;
    std::uint16_t XonLim = 0;
    std::uint16_t XoffLim = 0;
    std::uint8_t ByteSize = 0;
    std::uint8_t Parity = 0;
    std::uint8_t StopBits = 0;
    char XonChar = 0;
    char XoffChar = 0;
    char ErrorChar = 0;
    char EofChar = 0;
    char EvtChar = 0;
    std::uint16_t wReserved1 = 0;

    DCB()
        : fBinary(0), fParity(0), fOutxCtsFlow(0), fOutxDsrFlow(0), fDtrControl(0),
          fDsrSensitivity(0), fTXContinueOnXoff(0), fOutX(0), fInX(0), fErrorChar(0), fNull(0),
          fRtsControl(0), fAbortOnError(0), fDummy2(0)
    {
    }
};
static_assert(sizeof(DCB) == 28, "the settings record is 28 bytes long");

// Queue status filled by ClearCommError.
struct COMSTAT
{
    std::uint32_t cbInQue = 0;
    std::uint32_t cbOutQue = 0;
};

class ComPlatform
{
public:
    virtual ~ComPlatform() = default;

    // Opens the port called name ("COM1") for exclusive reading and writing that never waits.
    // Returns INVALID_HANDLE_VALUE when it is missing, in use or refused.
    virtual HANDLE CreateFile(const std::string& name) = 0;
    virtual bool SetupComm(HANDLE h, std::uint32_t inQueue, std::uint32_t outQueue) = 0;
    virtual bool PurgeComm(HANDLE h, unsigned flags) = 0;
    virtual bool GetCommState(HANDLE h, DCB& dcb) = 0;
    virtual bool SetCommState(HANDLE h, const DCB& dcb) = 0;
    virtual bool EscapeCommFunction(HANDLE h, unsigned function) = 0;
    virtual bool GetCommModemStatus(HANDLE h, std::uint32_t& status) = 0;
    // Clears the port's error condition and reports the bytes waiting in stat.cbInQue.
    // Fails with a hang-up reason (comErrorIsHangUp) when the device has gone away.
    virtual bool ClearCommError(HANDLE h, std::uint32_t& errors, COMSTAT& stat) = 0;
    virtual bool ReadFile(HANDLE h, void* buffer, std::uint32_t length, std::uint32_t& read) = 0;
    // Hands the port what it takes now, without waiting for room: written says how much, which
    // may be less than length, or 0 while its output queue is full. False only on an error.
    virtual bool WriteFile(HANDLE h, const void* data, std::uint32_t length,
                           std::uint32_t& written) = 0;
    // The bytes taken by WriteFile that have not left on the line yet.
    virtual bool queuedOutput(HANDLE h, std::uint32_t& bytes) = 0;
    virtual bool CloseHandle(HANDLE h) = 0;
    // A descriptor that polls readable while bytes wait on the port or after it hung up, for a
    // caller that sleeps until then instead of polling. Valid while h is open; not recorded as an
    // operation on the device.
    virtual int eventDescriptor(HANDLE h) const = 0;

    // The reason of the last failed operation: an errno value and a short text.
    virtual int lastErrorCode() const = 0;
    virtual std::string lastErrorText() const = 0;
    // The device node that a port name stands for on this machine ("COM1" -> "/dev/ttyS0").
    virtual std::string devicePath(const std::string& name) const = 0;
};

// True when an error code means the device hung up or went away (EIO, ENXIO, ENODEV).
bool comErrorIsHangUp(int code);

// The layer the driver calls. Defaults to the POSIX layer; tests install a fake. Passing
// nullptr restores the default.
ComPlatform& getComPlatform();
void setComPlatform(ComPlatform* platform);
