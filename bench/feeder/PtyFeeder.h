// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "FeederOptions.h"
#include "Pattern.h"

#include <csignal>
#include <cstdio>
#include <string>

// Plays a serial device: holds the master of a pseudo-terminal, links the slave under a path,
// and writes the pattern to the master at the asked rate.
//
// The feeder keeps its own descriptor of the slave, opened before the program under test opens
// the link, so that it can watch the slave's input queue (FIONREAD) while the program holds the
// port's lock: the queue drained means the program has read every byte sent. Bytes written to
// the master pass through the kernel's flip buffer before they reach that queue, so an empty
// queue only counts once it has stayed empty for a millisecond.
class PtyFeeder
{
public:
    PtyFeeder(const FeederOptions& options, const volatile std::sig_atomic_t* stop);
    ~PtyFeeder();
    PtyFeeder(const PtyFeeder&) = delete;
    PtyFeeder& operator=(const PtyFeeder&) = delete;

    bool open(std::string& error);
    // Waits until a program has applied 115200 baud to the device.
    bool waitForOpen(double timeoutSeconds);
    // Waits for one line on standard input; false on end of input or a stop signal.
    bool waitForStdinLine();
    void feed();
    bool drain();
    // Keeps the device until standard input ends or a stop signal comes.
    void hold();

    static double secondsNow();

private:
    bool makeLink(std::string& error);
    long long writeSome(long long count);
    int inputQueue() const;
    void noteQueue();
    void discardInput();
    bool stopped() const { return *m_stop != 0; }

    FeederOptions m_options;
    const volatile std::sig_atomic_t* m_stop;
    Pattern m_pattern;
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
    std::FILE* m_copy = nullptr;
    std::string m_unsent;
    long long m_sent = 0;
    long long m_stalls = 0;
    int m_maxQueue = 0;
    double m_lastByteTime = 0;
};
