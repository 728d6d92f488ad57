// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "CString.h"

// Turns the bytes of one poll into the text appended to the log. Each run of CR and LF bytes
// becomes exactly one CR LF, even when a poll boundary cuts the run in two: the translator
// remembers whether the last byte it saw ended a line. NUL bytes are dropped; every other byte
// is copied unchanged.
class ReceiveTranslator
{
public:
    CString translate(const char* data, int count);

private:
    bool m_inLineEnd = false;
};
