// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "CString.h"

// What the step sequencer needs of the view that shows the log, and all it uses of it: the
// received text and the echoes are appended, a Clear empties the log, the tick does not sleep
// while a repaint is held back, and zol's own lines look at the log's end. The view implements it
// (CZolView); a test may give a recording one.
class SequencerView
{
public:
    // Appends 8-bit text at the end of the log and puts the caret at the end, in view. Paints
    // may be held back while appends come fast (RepaintHold).
    virtual void appendText(const CString& text) = 0;
    // Empties the log as one undoable step.
    virtual void clearText() = 0;
    // True while an append is not yet painted: the tick stays awake until it is.
    virtual bool isRepaintHeld() const = 0;
    // True when text appended now begins a line: the log is empty or ends in a line break. A
    // loaded file and the user's edits count as much as the appends.
    virtual bool atLineStart() const = 0;

protected:
    ~SequencerView() = default;
};
