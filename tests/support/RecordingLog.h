// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "terminal/SequencerView.h"

#include <QByteArray>

// A view for the step sequencer without a widget: the text it is handed, byte for byte. The
// sequencer's appends end in CR LF where a line ends, as the log saves them, so text() compares
// with what CZolView::saveBytes would give for the same ticks. setText() stands for what a loaded
// file or the user's edits leave in the log.
class RecordingLog : public SequencerView
{
public:
    void appendText(const CString& text) override
    {
        m_text.append(text.data(), qsizetype(text.size()));
        m_handed.append(text.data(), qsizetype(text.size()));
    }
    void clearText() override
    {
        m_cleared.append(m_text);
        m_text.clear();
    }
    bool isRepaintHeld() const override { return m_repaintHeld; }
    bool atLineStart() const override { return m_text.isEmpty() || m_text.endsWith("\r\n"); }

    const QByteArray& text() const { return m_text; }
    // What the Clears took away, one after the other.
    const QByteArray& cleared() const { return m_cleared; }
    // Everything appendText was handed, whatever became of it since.
    const QByteArray& handed() const { return m_handed; }
    // The log holds text, put there by a load or the user, not by an append.
    void setText(const QByteArray& text) { m_text = text; }
    // Makes the log report a repaint held back (true) or none (false).
    void setRepaintHeld(bool held) { m_repaintHeld = held; }

private:
    QByteArray m_text;
    QByteArray m_cleared;
    QByteArray m_handed;
    bool m_repaintHeld = false;
};
