// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "frame/ZolToolBarWindow.h"

#include <QHash>
#include <QPointer>
#include <QRect>
#include <QToolBar>

class QAction;
class QMainWindow;
class QToolButton;

// The flat toolbar: one button per command of toolbar 128, each showing a cell of its bitmap.
// While the pointer rests on a button the bar reports that command's prompt, so that the
// message pane can show it, or an empty pane for a command without a string.
//
// Docked, the bar is this QToolBar at an edge of the main window, dragged by its gripper or an
// empty part from edge to edge. Floating, it lives in a ZolToolBarWindow of its own that holds
// a second set of the same buttons (the same commands, pictures, tooltips and prompts), since a
// QToolBar cannot flow into rows; this QToolBar then stays hidden at its last edge. A drag away
// from the edges, or a double-click on a part that is not a button, floats the bar; a
// double-click on the floating window, or a drop of it on an edge, docks it again.
class ZolToolBar : public QToolBar
{
    Q_OBJECT
public:
    // parent is the main window the bar docks in.
    explicit ZolToolBar(QMainWindow* parent);
    ~ZolToolBar() override;

    // Adds the buttons of toolbar 128 for the given command actions. False when a button's
    // command has no action or its picture cannot be loaded.
    bool LoadToolBar(const QHash<int, QAction*>& actions);

    // The button of command where the bar is now (docked or floating), or nullptr.
    QWidget* buttonOf(int command) const;

    // Whether the bar can be seen, docked or floating; showing it puts it back where it was.
    bool isShown() const;
    void setShown(bool shown);

    bool floats() const { return m_floats; }
    // Floats the bar where it last floated; one that never floated, with the window's top-left
    // corner where the bar's is.
    void floatBar();
    // Docks the bar at area.
    void dockBar(Qt::ToolBarArea area);
    ZolToolBarWindow* floatingWindow() const { return m_window; }

signals:
    // The pointer rests on the button of a command: its prompt, possibly empty.
    void flyByPrompt(const QString& prompt);
    // The pointer left the buttons.
    void flyByEnded();
    // The bar was shown or hidden, docked or floating.
    void shownChanged();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* addButton(QAction* action, int command, int cell);
    QToolButton* makeButton(QAction* action, int command);
    void createFloatingWindow(const QList<QToolButton*>& buttons);
    // Qt drags the bar by its gripper alone: a press on an empty part is handed on as a press
    // on the gripper.
    bool forwardAsGripperDrag(QEvent* event);
    void floatInWindowAt(const QPoint& windowTopLeft);
    // Qt floated the bar at the end of a drag away from the edges: the window takes it over.
    void takeOverQtFloat();
    void onDropped(const QPoint& globalPos);
    // The edge of the main window's client area that globalPos is near, or NoToolBarArea.
    Qt::ToolBarArea dockAreaAt(const QPoint& globalPos) const;

    QMainWindow* m_frame;
    QHash<QObject*, int> m_commandOfButton;
    QHash<int, QToolButton*> m_dockedButtons;
    QHash<int, QToolButton*> m_floatingButtons;
    QPointer<ZolToolBarWindow> m_window;
    bool m_floats = false;
    bool m_everFloated = false;
    Qt::ToolBarArea m_lastArea = Qt::TopToolBarArea;
    QPoint m_releasedAt; // where the pointer let go of a drag that Qt floated
};
