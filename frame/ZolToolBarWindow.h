// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "frame/ToolBarFlow.h"

#include <QList>
#include <QPoint>
#include <QWidget>

class QToolButton;
class QWindow;

// The small window a floating toolbar lives in: a tool window of the main window (it stays
// above it and has no minimise or maximise), with a short caption, a close box and a border.
// The window draws its frame itself, so that it gets every press: its caption and the empty
// parts move it, its edges reshape it into as many rows as the width leaves room for (the
// window always fits its buttons exactly), and a double-click on its caption or an empty part
// asks to dock it again. Closing it only hides it. The window manager raises a window that is
// activated above the other windows of its owner: whenever the main window or the panel is
// activated (a click, or the main window's return from being minimised), the floating bar is
// raised above them again.
class ZolToolBarWindow : public QWidget
{
    Q_OBJECT
public:
    // True when pos in widget is on one of its tool buttons. A disabled button lets its presses
    // through to the widget under it, but it is a button all the same. The docked bar asks this
    // too.
    static bool isButtonAt(const QWidget* widget, const QPoint& pos);
    // The buttons, in the bar's order, with nullptr for a separator; the window takes them.
    ZolToolBarWindow(QWidget* owner, const QList<QToolButton*>& buttons);

    // Reshapes the bar to the narrowest shape with the rows that width leaves room for.
    void reshapeToWidth(int width);
    int rowCount() const;
    // Where the buttons' area begins, from the window's top-left corner.
    QPoint buttonsOffset() const;

signals:
    // Moved by the caption or an empty part, and let go with the pointer at globalPos.
    void dropped(const QPoint& globalPos);
    // A double-click on the caption or an empty part.
    void dockRequested();
    // The close box, or the window manager's close.
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    enum Edge
    {
        NoEdge = 0,
        LeftEdge = 1,
        RightEdge = 2,
        TopEdge = 4,
        BottomEdge = 8
    };

    // Raises the window above its owner's other windows once focus moved to one of them.
    void onFocusWindowChanged(QWindow* window);
    int captionHeight() const;
    QRect captionRect() const;
    int edgesAt(const QPoint& pos) const;
    void layOutButtons();
    void reshapeFromPointer(const QPoint& globalPos);
    void updateCursor(int edges);

    QList<QToolButton*> m_buttons; // nullptr for a separator
    QList<ToolBarFlow::Item> m_items;
    QToolButton* m_closeBox = nullptr;
    int m_areaWidth = 0;
    int m_rows = 1;
    // The press that started a move or a reshape, and what it does.
    int m_dragEdges = NoEdge;
    bool m_pressed = false;
    bool m_moving = false;
    QPoint m_pressGlobal;
    QPoint m_pressOffset;
    QRect m_pressGeometry;
};
