// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "CString.h"
#include "terminal/LogView.h"
#include "terminal/SequencerView.h"
#include "terminal/StepSequencer.h"

#include <QByteArray>

#include <utility>

class LogText;
class RepaintHold;

// The terminal's view: the text area that shows the log, the user's edits of it, and the owner
// of the step sequencer (StepSequencer), whose text it shows through SequencerView.
//
// What the log allows (its limit, edits across long lines) is LogText's; the view applies it to
// typing, pasting and input methods. RepaintHold spaces out the repaints of a busy log, and
// frame/LogPrinter prints it.
class CZolView : public LogView, public SequencerView
{
    Q_OBJECT
public:
    explicit CZolView(QWidget* parent = nullptr);
    ~CZolView() override; // OnDestroy: the sequencer closes the port

    // Starts the sequencer's 20 ms tick (StepSequencer::start). Called once, after the frame
    // exists.
    void OnInitialUpdate();
    // One tick of the sequencer (StepSequencer::onTimer).
    void OnTimer(int nIDEvent);
    StepSequencer& sequencer() { return m_sequencer; }

    // Appends 8-bit text at the end of the log: caret to the end, selection dropped, scrolled
    // into view, not undoable. The oldest whole lines go first when the log would pass its limit.
    void appendText(const CString& text) override;
    // Empties the log as one undoable step, like the edit control's clear.
    void clearText() override;
    bool isRepaintHeld() const override;
    bool atLineStart() const override;
    // The log's number of characters in its saved form (a line break counts two). O(1).
    qsizetype textLength() const;
    // The log's limit in saved characters, LogText::TEXT_LIMIT; tests may ask for a smaller one.
    void setTextLimit(qsizetype limit);

    // The log's bytes, as saved: the whole text, line breaks as CR LF.
    QByteArray saveBytes() const;
    // Replaces the whole text by the bytes of a file; clears the modified flag and undo.
    void loadBytes(const QByteArray& bytes);

protected:
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void replaceRange(int from, int to, const QString& text) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setUpLook();
    void updateTabStops();
    void moveCaretToEnd();
    void stepOverSoftBreak(const QKeyEvent* event);
    void showCaption(const QString& caption);
    // Typed or pasted text at the caret.
    void insertAtCaret(const QString& text);
    // The positions that an input method's commit replaces.
    std::pair<int, int> inputMethodRange(const QInputMethodEvent* event) const;
    bool replaceFitted(int from, int to, const QString& text);

    LogText* m_log;
    RepaintHold* m_repaintHold;
    // Last, as it is given the view as constructed; it goes first, closing the port.
    StepSequencer m_sequencer{*this};
};
