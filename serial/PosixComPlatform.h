// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "serial/ComPlatform.h"

#include <map>
#include <termios.h>

// The serial platform layer on POSIX termios. A handle is the file descriptor of the device.
//
// Port names map to device nodes: "COM<n>" is the node named for this run (setPortDevice, from
// --port), else the one named by the environment variable ZOL_COM<n> when it is set and not
// empty, else /dev/ttyS<n-1>. A port is opened without
// waiting for a carrier, locked with flock (as other terminal programs do) and TIOCEXCL, and
// stays non-blocking: the driver only ever reads bytes that are already waiting, and a write
// takes what the port has room for now, so that a slow or stalled device never holds the caller.
//
// Only a serial line is taken: a folder, and the pseudo-terminal multiplexer (/dev/ptmx, which
// makes a new pseudo-terminal that nobody holds at each open), are refused.
//
// Each call that fails records errno and its text for lastErrorCode() and lastErrorText(). A
// failed open adds to the text what the user can do about it: join the device's group (read
// from the node), plug the device in or name another, close the program that holds it.
class PosixComPlatform : public ComPlatform
{
public:
    HANDLE CreateFile(const std::string& name) override;
    bool SetupComm(HANDLE h, std::uint32_t inQueue, std::uint32_t outQueue) override;
    bool PurgeComm(HANDLE h, unsigned flags) override;
    bool GetCommState(HANDLE h, DCB& dcb) override;
    bool SetCommState(HANDLE h, const DCB& dcb) override;
    bool EscapeCommFunction(HANDLE h, unsigned function) override;
    bool GetCommModemStatus(HANDLE h, std::uint32_t& status) override;
    bool ClearCommError(HANDLE h, std::uint32_t& errors, COMSTAT& stat) override;
    bool ReadFile(HANDLE h, void* buffer, std::uint32_t length, std::uint32_t& read) override;
    bool WriteFile(HANDLE h, const void* data, std::uint32_t length,
                   std::uint32_t& written) override;
    // TIOCOUTQ. A pseudo-terminal hands its bytes on at once and always reports 0.
    bool queuedOutput(HANDLE h, std::uint32_t& bytes) override;
    bool CloseHandle(HANDLE h) override;
    // The device's own descriptor: a tty polls readable with input waiting and on a hang-up.
    int eventDescriptor(HANDLE h) const override { return static_cast<int>(h); }

    int lastErrorCode() const override { return m_errorCode; }
    std::string lastErrorText() const override { return m_errorText; }
    // "" for a name that is not "COM" and a number from 1 up without leading zeros.
    std::string devicePath(const std::string& name) const override;

    // The text recorded when another program holds the port.
    static const char* inUseText();
    // Names the device of port name ("COM1") for the rest of the run, before ZOL_COM<n>; an
    // empty path takes the name back.
    static void setPortDevice(const std::string& name, const std::string& path);

    // Clears the exclusive mode of every port open through this layer, with the ioctl alone:
    // safe in a signal handler. The ports stay open and locked. A pseudo-terminal keeps that
    // mode after the process that set it, for as long as its other side is held; once it is
    // clear, a process that ends by any means (SIGKILL too) leaves the port free to open. A
    // port whose open is under way meanwhile is cleared too, once the open has set the mode.
    static void clearExclusiveModes();

private:
    int openDevice(const std::string& name, const std::string& path);
    void addNextStep(const std::string& name, const std::string& path);
    bool refuseNonSerial(int fd);
    bool lockDevice(int fd);
    bool takeExclusiveMode(int fd);
    bool ignoreCarrier(int fd);
    bool readSettings(int fd, termios& tio);
    bool writeSettings(int fd, const termios& tio);
    bool raiseLines(int fd, const DCB& dcb);
    bool changeModemBits(int fd, unsigned long request, int bits);
    bool fail();
    bool fail(int code);
    bool fail(int code, const char* text);

    // The settings last read from each open port; SetCommState edits these.
    std::map<int, termios> m_settings;
    int m_errorCode = 0;
    std::string m_errorText;
};
