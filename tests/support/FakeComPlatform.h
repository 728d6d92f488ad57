// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "serial/ComPlatform.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <string>

// A serial platform layer for tests: records every call in order as a readable line and plays
// the ports, their input queues and the modem lines as a test scripts them.
//
// Recorded lines, one per call:
//   "CreateFile COM1", "SetupComm 4096 4096", "PurgeComm 0x0f", "GetCommState 28" (the DCBlength
//   passed in), "SetCommState", "EscapeCommFunction CLRRTS", "GetCommModemStatus",
//   "ClearCommError", "ReadFile 5" (the length asked for), "WriteFile AT\r" (the bytes asked
//   to be written, with backslash, CR, LF, NUL and other control bytes escaped; an empty write
//   is "WriteFile "), "queuedOutput", "CloseHandle".
//
// At the start COM1 and COM2 exist and are free; any other name fails with ENOENT. A call on a
// handle that is not open fails with EBADF.
//
// Each port has a real descriptor (an eventfd) for eventDescriptor, readable exactly while bytes
// wait in its input queue or the port is hung up, so that a caller can sleep on it in the event
// loop as on a tty. Handing it out is not recorded.
class FakeComPlatform : public ComPlatform
{
public:
    FakeComPlatform();
    ~FakeComPlatform() override;
    FakeComPlatform(const FakeComPlatform&) = delete;
    FakeComPlatform& operator=(const FakeComPlatform&) = delete;

    // Scripting.
    void addPort(const QString& name);
    void removePort(const QString& name);
    // A busy port fails to open with EBUSY and an "in use by another program" text.
    void setPortBusy(const QString& name, bool busy);
    // The device node that devicePath gives for the port (at the start "/dev/fake/" + name).
    void setDevicePath(const QString& name, const QString& path) { m_devicePaths[name] = path; }
    void setSetCommStateFails(bool fails) { m_setStateFails = fails; }
    // GetCommState fails with EIO, leaving the preset record behind as a half-done read might.
    void setGetCommStateFails(bool fails) { m_getStateFails = fails; }
    void setEscapeFails(bool fails) { m_escapeFails = fails; }
    void setModemStatusFails(bool fails) { m_modemStatusFails = fails; }
    void setCts(bool on) { m_cts = on; }
    // Bytes arriving on a port: they wait in its input queue until read or purged.
    void feed(const QByteArray& bytes, const QString& name = QStringLiteral("COM1"));
    void feed(const std::string& bytes, const QString& name = QStringLiteral("COM1"));
    void feed(const char* text, const QString& name = QStringLiteral("COM1"));
    // Makes ClearCommError fail with code (0: succeed again), e.g. EBADF for a non-hang-up fault.
    void setClearCommErrorError(int code) { m_clearErrorCode = code; }
    // Makes every WriteFile fail with code (0: succeed again).
    void setWriteError(int code) { m_writeErrorCode = code; }
    // Each WriteFile takes at most bytes of what it is given (0: none, a port that takes no
    // more; -1, the start: all of it).
    void setWriteRoom(int bytes) { m_writeRoom = bytes; }
    // What queuedOutput reports: the bytes taken but not yet on the line (0 at the start).
    void setQueuedOutput(std::uint32_t bytes) { m_queuedOutput = bytes; }
    // Makes queuedOutput fail with code (0: succeed again).
    void setQueuedOutputError(int code) { m_queuedOutputErrorCode = code; }
    // Makes every ReadFile fail with code (0: succeed again).
    void setReadError(int code) { m_readErrorCode = code; }
    // The device goes away: ClearCommError, ReadFile and WriteFile on an open handle of the port
    // fail with EIO until it is opened again.
    void hangUp(const QString& name = QStringLiteral("COM1"));
    // The record GetCommState hands out (all but DCBlength, which stays as passed). Preset with
    // odd values in every member.
    void setPresetState(const DCB& dcb) { m_preset = dcb; }
    static DCB oddState();

    // Inspection.
    QStringList calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    // Every byte written, to any port, in order.
    QByteArray written() const { return m_written; }
    QByteArray writtenTo(const QString& name) const { return m_writtenTo.value(name); }
    QByteArray queued(const QString& name = QStringLiteral("COM1")) const;
    bool hasAppliedState() const { return m_hasApplied; }
    DCB appliedState() const { return m_applied; }
    // Line levels as the escapes and an accepted SetCommState (ENABLE) left them.
    bool rtsRaised() const { return m_rts; }
    bool dtrRaised() const { return m_dtr; }
    bool isOpen(const QString& name) const;
    // The port that the last call on a handle went to.
    QString lastPort() const { return m_lastPort; }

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
    bool queuedOutput(HANDLE h, std::uint32_t& bytes) override;
    bool CloseHandle(HANDLE h) override;
    int eventDescriptor(HANDLE h) const override;

    int lastErrorCode() const override { return m_errorCode; }
    std::string lastErrorText() const override { return m_errorText; }
    std::string devicePath(const std::string& name) const override;

    static QString escaped(const QByteArray& bytes);

private:
    void record(const QString& line) { m_calls.append(line); }
    bool fail(int code);
    bool fail(int code, const std::string& text);
    // The port name of an open handle, or empty (after failing with EBADF).
    QString portOf(HANDLE h);
    bool isHungUp(const QString& port) const { return m_hungUp.contains(port); }
    // Makes the port's descriptor readable while bytes wait or it is hung up, and not otherwise.
    void updateReadiness(const QString& port);
    int descriptorOf(const QString& port) const;

    QStringList m_calls;
    QSet<QString> m_ports;
    QSet<QString> m_busy;
    QHash<QString, QString> m_devicePaths;
    QSet<QString> m_hungUp;
    QHash<HANDLE, QString> m_open;
    QHash<QString, QByteArray> m_queues;
    // One eventfd per port, made when first needed; its counter is 1 while it reads ready.
    mutable QHash<QString, int> m_descriptors;
    QSet<QString> m_ready;
    QHash<QString, QByteArray> m_writtenTo;
    QByteArray m_written;
    QString m_lastPort;
    HANDLE m_nextHandle = 100;
    DCB m_preset;
    DCB m_applied;
    bool m_hasApplied = false;
    bool m_setStateFails = false;
    bool m_getStateFails = false;
    bool m_escapeFails = false;
    bool m_modemStatusFails = false;
    bool m_cts = false;
    bool m_rts = false;
    bool m_dtr = false;
    int m_clearErrorCode = 0;
    int m_writeErrorCode = 0;
    int m_writeRoom = -1;
    std::uint32_t m_queuedOutput = 0;
    int m_queuedOutputErrorCode = 0;
    int m_readErrorCode = 0;
    int m_errorCode = 0;
    std::string m_errorText;
};
