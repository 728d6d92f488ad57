// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "terminal/SequencerView.h"

#include <QByteArray>

// A view for the step sequencer without a widget: the text it is handed, byte for byte. The
// sequencer's appends end in CR LF where a line ends, as the log saves them, so text() compares
// with what CZolView::saveBytes would give for the same ticks.
class RecordingLog : public SequencerView
{
public:
    void appendText(const CString& text) override
    {
        m_text.append(text.data(), qsizetype(text.size()));
    }
    void clearText() override
    {
        m_cleared.append(m_text);
        m_text.clear();
    }
    bool isRepaintHeld() const override { return m_repaintHeld; }

    const QByteArray& text() const { return m_text; }
    // What the Clears took away, one after the other.
    const QByteArray& cleared() const { return m_cleared; }
    // Makes the log report a repaint held back (true) or none (false).
    void setRepaintHeld(bool held) { m_repaintHeld = held; }

private:
    QByteArray m_text;
    QByteArray m_cleared;
    bool m_repaintHeld = false;
};
