// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/ZolSteps.h"

// The step begins as STEP_IDLE (0), with no command pending.
std::int32_t g_step = 0;
CString g_pendingCommand;
