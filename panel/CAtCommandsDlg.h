// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "CString.h"
#include "panel/CommandHistory.h"

#include <QObject>
#include <QPointer>

#include <QLineEdit>
#include <QListWidget>

class QDialog;
class QFont;
class QWidget;

// The "AT-Commands" panel: a list of six command templates, the command field and two buttons.
// It drives the terminal only by writing g_pendingCommand and g_step, then signalling
// stepRequested, which the frame connects to the sequencer's wake (StepSequencer::wake).
//
// Like a dialog object of a classic framework, the object exists from static initialisation on
// without a window; Create builds the window from the panel template with the given parent (the
// terminal view, whose top-level window then owns it). The template and the control ids are
// data in res/AtCommandsTemplate.h.
class CAtCommandsDlg : public QObject
{
    Q_OBJECT
public:
    explicit CAtCommandsDlg(QWidget* parent = nullptr);
    ~CAtCommandsDlg() override;

    // Builds the window (hidden) and runs OnInitDialog. False when it exists already.
    bool Create(QWidget* parent);
    void ShowWindow();
    QDialog* window() const;

    // Data exchange between m_commandText and the field: true reads the field, false writes it.
    bool UpdateData(bool saveAndValidate);

    void OnSendLine();
    void OnSelchangeCommandList();
    void OnClearText();

    // Cleared when the window goes with its owner.
    QPointer<QListWidget> m_commandList;
    CString m_commandText;

protected:
    // Up and Down in the field step through the lines sent.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // g_step was written outside the tick: a tick asleep at idle takes the step at once.
    void stepRequested();

private:
    bool OnInitDialog();
    // Shows the line sent before (older) or after the one in the field; false when there is none.
    bool stepHistory(bool older);
    // Appends a row to the list; a row of spaces alone gets a name for the bus.
    void addRow(const QString& text);
    // Places the window from where its owner is now and shows it.
    void showPlaced();
    // Creates the window and its controls from the template, wired and placed.
    void buildWindow(QWidget* parent);
    // Creates the controls of the template; placing the window lays them out.
    void createControls();
    // Keeps the list and the field of the control id, and wires its signals.
    void connectControl(int id, QWidget* widget);

    QWidget* m_parent = nullptr;
    QPointer<QWidget> m_anchor; // the window the template's position counts from
    QPointer<QDialog> m_window;
    QPointer<QLineEdit> m_commandEdit;
    CommandHistory m_history;
};

extern CAtCommandsDlg g_atCommandsDlg;
