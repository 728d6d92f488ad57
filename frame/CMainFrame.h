#pragma once

#include <QMainWindow>

class CZolDoc;
class CZolView;
class QAction;
class QLabel;
class QToolBar;

// The program's one top-level window: menu, flat dockable toolbar, status bar with the message
// pane and the CAP, NUM and SCRL panes, and the terminal view filling the rest. Menus,
// accelerators, toolbar and strings are data (res/) built into widgets at creation.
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

    CZolView* GetView() const { return m_view; }
    CZolDoc* GetDocument() const { return m_document; }
    // The action of a command id (57603 for Save...), or nullptr.
    QAction* FindAction(int commandId) const;
    // A bar found by its child-window id (59392, 59393), or nullptr.
    QWidget* FindBar(int id) const;

    // Rebuilds the caption from the document title: "<title> - zol".
    void OnUpdateFrameTitle();

    // Prints the log: the print dialog, then the whole log. Reports "Could not start print job."
    void OnFilePrint();

private:
    CZolDoc* m_document;
    CZolView* m_view = nullptr;
};
