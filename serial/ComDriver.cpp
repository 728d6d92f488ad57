// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/ComDriver.h"

#include <cstdio>
#include <utility>

HANDLE g_comHandle[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
std::uint8_t g_lineStatus = 0;
char g_rxBuffer[COM_READ_MAX + 1] = {};
int g_portIndex = 0;

namespace {

constexpr unsigned PURGE_ALL = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
constexpr std::uint32_t DCB_LENGTH = 28;
constexpr std::uint8_t STATUS_RTS = 0x04;
constexpr std::uint8_t STATUS_DTR = 0x08;
constexpr std::uint8_t STATUS_CTS = 0x10;
constexpr std::uint8_t STATUS_CLOSED = 0xFF;

// "COM" and index + 1; long enough for any int.
struct PortName
{
    char text[24];
};

PortName portName(int port)
{
    PortName name;
    std::snprintf(name.text, sizeof name.text, "%s%lld", "COM", static_cast<long long>(port) + 1);
    return name;
}

// What each slot's port has not taken yet of the last ComWrite.
CString g_unwritten[2];

int slotIndex(int port)
{
    return port == 0 ? 0 : 1;
}

HANDLE& slotFor(int port)
{
    return g_comHandle[slotIndex(port)];
}

CString& unwrittenFor(int port)
{
    return g_unwritten[slotIndex(port)];
}

bool isOpen(HANDLE handle)
{
    return handle != INVALID_HANDLE_VALUE;
}

// A port that hung up cannot be used again through its handle; releasing it lets the next send
// open the device afresh (ComOpen), as after a failed start-up open.
void releaseIfHungUp(int port)
{
    ComPlatform& platform = getComPlatform();
    if (!comErrorIsHangUp(platform.lastErrorCode()))
        return;
    HANDLE& slot = slotFor(port);
    platform.CloseHandle(slot);
    slot = INVALID_HANDLE_VALUE;
}

// Hands the port what it takes now of unwritten, which loses what was taken. False on an error.
bool writeWhatFits(int port, std::uint32_t& written)
{
    CString& unwritten = unwrittenFor(port);
    written = 0;
    const bool ok = getComPlatform().WriteFile(
        slotFor(port), unwritten.data(), static_cast<std::uint32_t>(unwritten.size()), written);
    if (!ok) {
        unwritten.clear();
        releaseIfHungUp(port);
        return false;
    }
    unwritten.erase(0, written < unwritten.size() ? written : unwritten.size());
    return true;
}

void applyLineSettings(DCB& dcb)
{
    dcb.BaudRate = 115200;
    dcb.fBinary = 1;
    dcb.fParity = 0;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.XonLim = 100;
    dcb.XoffLim = 100;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
}

bool configure(HANDLE handle)
{
    ComPlatform& platform = getComPlatform();
    platform.SetupComm(handle, COM_QUEUE_SIZE, COM_QUEUE_SIZE);
    platform.PurgeComm(handle, PURGE_ALL);
    DCB dcb;
    dcb.DCBlength = DCB_LENGTH;
    if (!platform.GetCommState(handle, dcb)) {
        // Start from a clean record rather than whatever a failed read left in it.
        dcb = DCB();
        dcb.DCBlength = DCB_LENGTH;
    }
    applyLineSettings(dcb);
    return platform.SetCommState(handle, dcb);
}

void changeLine(int code, HANDLE handle)
{
    ComPlatform& platform = getComPlatform();
    switch (code) {
    case LINE_DTR_OFF:
        platform.EscapeCommFunction(handle, CLRDTR);
        g_lineStatus &= ~STATUS_DTR;
        break;
    case LINE_DTR_ON:
        platform.EscapeCommFunction(handle, SETDTR);
        g_lineStatus |= STATUS_DTR;
        break;
    case LINE_RTS_OFF:
        platform.EscapeCommFunction(handle, CLRRTS);
        g_lineStatus &= ~STATUS_RTS;
        break;
    case LINE_RTS_ON:
        platform.EscapeCommFunction(handle, SETRTS);
        g_lineStatus |= STATUS_RTS;
        break;
    default:
        break;
    }
}

} // namespace

bool ComOpen(int port)
{
    HANDLE& slot = slotFor(port);
    if (isOpen(slot))
        return true;
    const PortName name = portName(port);
    slot = getComPlatform().CreateFile(name.text);
    if (!isOpen(slot))
        return false;
    if (configure(slot))
        return true;
    // Kept open, the port would be used at whatever speed it had while every send reported
    // success. Closed again, as a port that failed to open, it is tried afresh by the next
    // send, whose echo says why it failed.
    getComPlatform().CloseHandle(slot);
    slot = INVALID_HANDLE_VALUE;
    return false;
}

int ComClose(int port)
{
    HANDLE& slot = slotFor(port);
    if (!isOpen(slot))
        return -1;
    ComPlatform& platform = getComPlatform();
    platform.EscapeCommFunction(slot, CLRDTR);
    platform.PurgeComm(slot, PURGE_ALL);
    platform.CloseHandle(slot);
    slot = INVALID_HANDLE_VALUE;
    unwrittenFor(port).clear();
    return 1;
}

int ComWrite(CString text, int port)
{
    CString& unwritten = unwrittenFor(port);
    unwritten.clear();
    if (!ComOpen(port))
        return 0;
    unwritten = std::move(text);
    std::uint32_t written = 0;
    return writeWhatFits(port, written) ? 1 : 0;
}

std::size_t comWriteRemaining(int port)
{
    return unwrittenFor(port).size();
}

bool comIsOpen(int port)
{
    return isOpen(slotFor(port));
}

long comWriteMore(int port)
{
    CString& unwritten = unwrittenFor(port);
    if (unwritten.empty())
        return 0;
    if (!isOpen(slotFor(port))) {
        // The port hung up under the transmission; the reason is the hang-up's.
        unwritten.clear();
        return -1;
    }
    std::uint32_t written = 0;
    return writeWhatFits(port, written) ? long(written) : -1;
}

long comQueuedOutput(int port)
{
    const HANDLE slot = slotFor(port);
    if (!isOpen(slot))
        return -1;
    std::uint32_t bytes = 0;
    if (getComPlatform().queuedOutput(slot, bytes))
        return long(bytes);
    releaseIfHungUp(port);
    return isOpen(slotFor(port)) ? 0 : -1;
}

void comAbortWrite(int port)
{
    unwrittenFor(port).clear();
    const HANDLE slot = slotFor(port);
    if (isOpen(slot))
        getComPlatform().PurgeComm(slot, PURGE_TXABORT | PURGE_TXCLEAR);
}

std::uint8_t ComSetLine(int code, int port)
{
    const HANDLE slot = slotFor(port);
    if (!isOpen(slot))
        return STATUS_CLOSED;
    changeLine(code, slot);
    std::uint32_t modemStatus = 0;
    getComPlatform().GetCommModemStatus(slot, modemStatus);
    if (modemStatus & MS_CTS_ON)
        g_lineStatus |= STATUS_CTS;
    return g_lineStatus;
}

int ComRead(char** data, int port)
{
    HANDLE& slot = slotFor(port);
    if (!isOpen(slot))
        return -1;
    ComPlatform& platform = getComPlatform();
    std::uint32_t errors = 0;
    COMSTAT stat;
    if (!platform.ClearCommError(slot, errors, stat)) {
        // Nothing known to be waiting: read nothing rather than guess a count.
        releaseIfHungUp(port);
        return 0;
    }
    std::uint32_t waiting = stat.cbInQue;
    if (waiting > COM_READ_MAX)
        waiting = COM_READ_MAX;
    if (waiting == 0)
        return 0;
    std::uint32_t count = 0;
    if (!platform.ReadFile(slot, g_rxBuffer, waiting, count)) {
        count = 0;
        releaseIfHungUp(port);
    }
    if (count > waiting)
        count = waiting;
    g_rxBuffer[count] = '\0';
    *data = g_rxBuffer;
    return static_cast<int>(count);
}

int comEventDescriptor(int port)
{
    const HANDLE slot = slotFor(port);
    return isOpen(slot) ? getComPlatform().eventDescriptor(slot) : -1;
}

std::string comLastFailure(int port)
{
    return comFailure(port, comLastReason());
}

std::string comFailure(int port, const std::string& reason)
{
    return comPortLabel(port) + ": " + reason;
}

std::string comPortLabel(int port)
{
    return std::string(portName(port).text) + " " + comDevicePath(port);
}

std::string comDevicePath(int port)
{
    return getComPlatform().devicePath(portName(port).text);
}

std::string comLastReason()
{
    return getComPlatform().lastErrorText();
}

int comLastErrorCode()
{
    return getComPlatform().lastErrorCode();
}
