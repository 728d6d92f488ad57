// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QHash>
#include <QMainWindow>

class CZolDoc;
class CZolView;
class QAction;
class QKeyEvent;
class ZolStatusBar;
class ZolToolBar;

// The program's one top-level window: menu, flat dockable toolbar, status bar with the message
// pane and the CAP, NUM and SCRL panes, and the terminal view filling the rest. Menus,
// accelerators, toolbar and strings are data (res/) built into widgets at creation.
//
// Every command, from the menu, the toolbar or an accelerator, goes through onCommand, which
// carries it out only while its availability rule enables it; a command without a handler is
// always disabled. The accelerators are window shortcuts; the view's own bindings for the same
// keys are suppressed, so that each key runs its command exactly once.
class CMainFrame : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int AFX_IDW_TOOLBAR = 59392;
    static constexpr int AFX_IDW_STATUS_BAR = 59393;

    explicit CMainFrame(CZolDoc* document);
    ~CMainFrame() override;

    // Creates the view, the bars and the commands. False when a step fails (for instance a
    // string of a status-bar pane is missing); the caller then reports
    // "Failed to create empty document.".
    bool OnCreate();

    CZolView* getView() const { return m_view; }
    // Connects the panel to view's sequencer: it asks for the panel at start-up, which is then
    // created with view as its parent and shown, and the panel's requests wake it.
    static void connectPanel(CZolView* view);
    CZolDoc* getDocument() const { return m_document; }
    // The action of a command id (57603 for Save...), or nullptr.
    QAction* findAction(int commandId) const;
    // A bar found by its child-window id (59392, 59393), or nullptr. The View command that shows
    // and hides a bar has the same id.
    QWidget* findBar(int id) const;

    // Rebuilds the caption from the document title: "<title> - zol".
    void onUpdateFrameTitle();

    // Prints the log: the print dialog, then the whole log. Reports "Could not start print job."
    void onFilePrint();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // No bar menu on a right click: the View menu is the one place to show and hide the bars.
    QMenu* createPopupMenu() override { return nullptr; }

private:
    void createView();
    void createCommands();
    QAction* addCommand(int command, const QString& text);
    void createMenuBar();
    void createAccelerators();
    bool createToolBar();
    bool createStatusBar();
    void connectCommandUpdates();

    void onCommand(int command);
    bool isCommandEnabled(int command) const;
    void updateCommandStates();
    void onClipboardChanged();
    void onBarCheck(int id);
    void updateBarChecks();
    bool isBarShown(const QWidget* bar) const;
    bool isAccelerator(const QKeyEvent* event) const;

    CZolDoc* m_document;
    CZolView* m_view = nullptr;
    ZolStatusBar* m_statusBar = nullptr;
    ZolToolBar* m_toolBar = nullptr;
    QHash<int, QAction*> m_actions;
    bool m_clipboardHasText = false;
};
