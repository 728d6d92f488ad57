// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>

#include <termios.h>

// A pseudo-terminal for serial tests: the test plays the device on the master side while the
// code under test opens the slave by its path. The slave side starts unlike zol's settings
// (9600 baud, hardware and XON/XOFF flow control, no CLOCAL, CR and LF translated both ways,
// though no echo and no line editing), so that settings applied later can be told apart. The
// pair keeps one slave descriptor open for reading the settings back. A pty has no modem lines.
// Made Raw, the slave starts in raw mode instead, as a device that zol has set up is left.
class PtyPair
{
public:
    enum class Start
    {
        UnlikeZol,
        Raw
    };
    explicit PtyPair(Start start = Start::UnlikeZol);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool isOpen() const { return m_master >= 0 && m_slave >= 0; }
    QByteArray slavePath() const { return m_slavePath; }
    int slaveFd() const { return m_slave; }
    int masterFd() const { return m_master; }

    // Sends bytes towards the slave, as the device would.
    bool writeToMaster(const QByteArray& bytes);
    // Waits until count bytes have arrived from the slave side (or timeoutMs passed) and
    // returns what arrived.
    QByteArray readFromMaster(int count, int timeoutMs = 5000);
    // Waits until at least count bytes wait in the slave's input queue. Bytes written to the
    // master reach it through the kernel's deferred work, not at once.
    bool waitForSlaveInput(int count, int timeoutMs = 5000);
    // Bytes waiting in the slave's input queue.
    int slaveInputWaiting() const;
    // The device goes away: the slave side is hung up.
    void closeMaster();
    termios slaveSettings() const;

private:
    int m_master = -1;
    int m_slave = -1;
    QByteArray m_slavePath;
};
