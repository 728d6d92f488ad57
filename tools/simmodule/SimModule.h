// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "DeviceLink.h"
#include "LineAssembler.h"
#include "ModuleResponder.h"
#include "PseudoTerminal.h"
#include "ReplyQueue.h"
#include "SignalPipe.h"
#include "SimOptions.h"
#include "TrafficLog.h"

// The simulated module: one poll() loop over the pseudo-terminal's master and the stop-signal
// pipe. It sleeps until a byte arrives, a timed reply falls due or a stop signal comes, so it
// uses no CPU while idle.
class SimModule
{
public:
    explicit SimModule(const SimOptions& options);

    // Sets up, prints the device path as the first line on standard output and serves until a
    // stop signal. Returns the process exit code.
    int run();

private:
    using Clock = ReplyQueue::Clock;

    bool setUp(std::string& error);
    bool serve();
    int pollTimeoutMs(Clock::time_point now) const;
    void readCommands();
    void answer(const LineAssembler::Line& line, Clock::time_point now);
    void sendDueReplies();
    bool writeReply(const std::string& text);
    void restAfterHangUp();

    SimOptions m_options;
    SignalPipe m_signals;
    PseudoTerminal m_terminal;
    DeviceLink m_link;
    TrafficLog m_log;
    LineAssembler m_assembler;
    ModuleResponder m_responder;
    ReplyQueue m_replies;
    Clock::time_point m_restUntil;
};
