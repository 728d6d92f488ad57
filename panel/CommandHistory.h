// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CString.h"

#include <vector>

// The lines sent from the panel in this run, for Up and Down in its field: Up steps to the
// line sent before the one shown, newest first, Down back towards the newest and then to what
// the field held before the first Up. Up passes over a line that the field shows already (the
// line just sent, which the field keeps), so that it always changes the field or does nothing.
// A line sent twice in a row is one step; an empty line is none. Nothing is kept beyond the run.
class CommandHistory
{
public:
    // A line was sent: it becomes the newest, and stepping starts again from the field.
    void add(const CString& line);
    // Stepping ends: the next Up starts from the newest line, keeping what the field then holds.
    void restart();

    // Up, with the field holding shown: the older line other than shown, or false when there is
    // none.
    bool older(const CString& shown, CString& line);
    // Down: the newer line, the field's text from before the first Up after the newest, or false
    // when Up was not pressed since the last send or restart.
    bool newer(CString& line);

private:
    std::vector<CString> m_lines; // oldest first
    // How many lines back from the newest the field shows; 0 while it shows its own text.
    std::size_t m_back = 0;
    CString m_own; // the field's text when stepping began
};
