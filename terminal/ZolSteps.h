// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "CString.h"

#include <cstdint>

// The step sequencer's shared state. StepSequencer's 20 ms tick performs one step of g_step; the
// AT command panel asks for a send or a clear only by writing g_pendingCommand and g_step, and
// then signals (CAtCommandsDlg::stepRequested, which the frame connects to StepSequencer::wake),
// since the tick sleeps while nothing happens. Everything runs on the user-interface thread, so
// nothing here is locked.

constexpr int ID_TICK_TIMER = 1;
constexpr int TICK_PERIOD_MS = 20;

constexpr std::int32_t STEP_IDLE = 0;
constexpr std::int32_t STEP_POLL = 1;
constexpr std::int32_t STEP_RTS_OFF = 10;
constexpr std::int32_t STEP_TRANSMIT = 11;
constexpr std::int32_t STEP_WAIT1 = 12;
constexpr std::int32_t STEP_WAIT2 = 13;
constexpr std::int32_t STEP_RTS_ON = 14;
constexpr std::int32_t STEP_STARTUP = 30;
constexpr std::int32_t STEP_OPEN = 31;
constexpr std::int32_t STEP_TITLE = 32;
constexpr std::int32_t STEP_CLEAR = 40;

extern std::int32_t g_step;
// The line last requested: command text plus one CR. The sequencer reads it, never changes it.
extern CString g_pendingCommand;
