// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/ComDriver.h"

#include <cstdio>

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

HANDLE& slotFor(int port)
{
    return g_comHandle[port == 0 ? 0 : 1];
}

bool isOpen(HANDLE handle)
{
    return handle != INVALID_HANDLE_VALUE;
}

// A port that hung up cannot be used again through its handle; releasing it lets the next
// ComWrite open the device afresh, as after a failed start-up open.
void releaseIfHungUp(HANDLE& slot)
{
    ComPlatform& platform = getComPlatform();
    if (!comErrorIsHangUp(platform.lastErrorCode()))
        return;
    platform.CloseHandle(slot);
    slot = INVALID_HANDLE_VALUE;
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
    return configure(slot);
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
    return 1;
}

int ComWrite(CString text, int port)
{
    if (!ComOpen(port))
        return 0;
    HANDLE& slot = slotFor(port);
    std::uint32_t written = 0;
    const bool ok = getComPlatform().WriteFile(slot, text.data(),
                                               static_cast<std::uint32_t>(text.size()), written);
    if (!ok)
        releaseIfHungUp(slot);
    return ok ? 1 : 0;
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
        releaseIfHungUp(slot);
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
        releaseIfHungUp(slot);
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
    const PortName name = portName(port);
    const ComPlatform& platform = getComPlatform();
    return std::string(name.text) + " " + platform.devicePath(name.text) + ": " +
           platform.lastErrorText();
}
