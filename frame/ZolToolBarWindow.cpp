// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame/ZolToolBarWindow.h"

#include "res/ZolResources.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {
// Lays toolbar buttons out in rows inside a self-drawn frame and turns mouse input into moves,
// reshapes and signals. Size changes go through reshapeToWidth, which fits the width, counts the
// rows, fixes the window size and then places the buttons. A press records the edges hit, the
// pointer and the geometry; later moves are worked out from that record, and the release ends it.
constexpr int FRAME = 3;      // the border, drawn and taken by the reshaping edges
constexpr int EDGE_REACH = 4; // how far in from the outline a press takes an edge
constexpr int ROW_HEIGHT = ZolResources::TOOLBAR_BUTTON_HEIGHT;
} // namespace

ZolToolBarWindow::ZolToolBarWindow(QWidget* owner, const QList<QToolButton*>& buttons)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      m_buttons(buttons)
{
    setObjectName(QStringLiteral("floatingToolBar"));
    // Clicking a button must leave the keyboard with the text area.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMouseTracking(true);
    // Each item takes the room it takes docked, the spacing after it included, so that a bar
    // floated in one row has its buttons where they were.
    const int separator = style()->pixelMetric(QStyle::PM_ToolBarSeparatorExtent);
    const int spacing = style()->pixelMetric(QStyle::PM_ToolBarItemSpacing);
    for (QToolButton* button : m_buttons) {
        m_items.append({(button ? button->width() : separator) + spacing, button == nullptr});
        if (button)
            button->setParent(this);
    }
    m_closeBox = new QToolButton(this);
    m_closeBox->setObjectName(QStringLiteral("closeBox"));
    m_closeBox->setAutoRaise(true);
    m_closeBox->setFocusPolicy(Qt::NoFocus);
    m_closeBox->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_closeBox->setAccessibleName(QStringLiteral("Close"));
    connect(m_closeBox, &QToolButton::clicked, this, &QWidget::close);
    reshapeToWidth(ToolBarFlow::singleRowWidth(m_items));
    connect(qApp, &QGuiApplication::focusWindowChanged, this,
            &ZolToolBarWindow::onFocusWindowChanged);
}

void ZolToolBarWindow::onFocusWindowChanged(QWindow* window)
{
    const QWidget* owner = parentWidget();
    if (!window || !owner || !isVisible() || window == windowHandle())
        return;
    // The owner, or a window it owns (the panel); no menu, and no dialog that waits for an
    // answer, which must stay on top.
    const QWindow* ownerWindow = owner->windowHandle();
    const bool ours = window == ownerWindow || window->transientParent() == ownerWindow;
    const bool plain = window->modality() == Qt::NonModal && window->type() != Qt::Popup &&
                       window->type() != Qt::ToolTip;
    if (ours && plain)
        raise();
}

void ZolToolBarWindow::reshapeToWidth(int width)
{
    // The row count depends on the fitted width, not on the width asked for, so the fit comes
    // first.
    m_areaWidth = ToolBarFlow::fittedWidth(m_items, width);
    m_rows = ToolBarFlow::rowCount(m_items, m_areaWidth);
    // The size must be set before layOutButtons, which finds the close box's place from width().
    setFixedSize(2 * FRAME + m_areaWidth, 2 * FRAME + captionHeight() + m_rows * ROW_HEIGHT);
    layOutButtons();
}

int ZolToolBarWindow::rowCount() const
{
    return m_rows;
}

QPoint ZolToolBarWindow::buttonsOffset() const
{
    return QPoint(FRAME, FRAME + captionHeight());
}

int ZolToolBarWindow::captionHeight() const
{
    // The floor of 12 keeps the caption at least 14 high, however small the font.
    return std::max(fontMetrics().height(), 12) + 2;
}

QRect ZolToolBarWindow::captionRect() const
{
    return QRect(FRAME, FRAME, width() - 2 * FRAME, captionHeight());
}

void ZolToolBarWindow::layOutButtons()
{
    const QList<QRect> places = ToolBarFlow::place(m_items, m_areaWidth, ROW_HEIGHT);
    for (int i = 0; i < m_buttons.size(); ++i) {
        // A separator has its own rectangle in places but no widget to move.
        if (m_buttons.at(i))
            m_buttons.at(i)->move(places.at(i).topLeft() + buttonsOffset());
    }
    const int box = captionHeight() - 2;
    // The box leaves one caption pixel free above, below and to its right. With a window 106 wide
    // and a caption 17 high, the caption ends at x 102 and the box, 15 wide, covers 87 to 101.
    m_closeBox->setGeometry(captionRect().right() - box, FRAME + 1, box, box);
}

void ZolToolBarWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.lineWidth = FRAME;
    frame.state |= QStyle::State_Raised;
    style()->drawPrimitive(QStyle::PE_FrameDockWidget, &frame, &painter, this);
    painter.fillRect(captionRect(), palette().color(QPalette::Dark));
}

int ZolToolBarWindow::edgesAt(const QPoint& pos) const
{
    // One horizontal and one vertical edge can combine into a corner: (2, 1) gives LeftEdge |
    // TopEdge, which is 5.
    int edges = NoEdge;
    if (pos.x() < EDGE_REACH)
        edges |= LeftEdge;
    else if (pos.x() >= width() - EDGE_REACH)
        edges |= RightEdge;
    if (pos.y() < EDGE_REACH)
        edges |= TopEdge;
    else if (pos.y() >= height() - EDGE_REACH)
        edges |= BottomEdge;
    return edges;
}

bool ZolToolBarWindow::isButtonAt(const QWidget* widget, const QPoint& pos)
{
    return qobject_cast<QToolButton*>(widget->childAt(pos)) != nullptr;
}

void ZolToolBarWindow::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() != Qt::LeftButton || isButtonAt(this, pos)) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_moving = false;
    m_dragEdges = edgesAt(pos);
    m_pressGlobal = event->globalPosition().toPoint();
    m_pressOffset = pos;
    m_pressGeometry = geometry();
}

void ZolToolBarWindow::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint global = event->globalPosition().toPoint();
    if (!m_pressed) {
        updateCursor(isButtonAt(this, event->position().toPoint())
                         ? NoEdge
                         : edgesAt(event->position().toPoint()));
        return;
    }
    if (m_dragEdges != NoEdge) {
        reshapeFromPointer(global);
        return;
    }
    if (!m_moving && (global - m_pressGlobal).manhattanLength() < QApplication::startDragDistance())
        return;
    m_moving = true;
    move(global - m_pressOffset);
}

void ZolToolBarWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    if (m_moving) {
        m_moving = false;
        // Both flags are cleared before the signal, so a slot finds the drag already over.
        emit dropped(event->globalPosition().toPoint());
    }
}

void ZolToolBarWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() != Qt::LeftButton || isButtonAt(this, pos) || edgesAt(pos) != NoEdge) {
        event->ignore();
        return;
    }
    m_pressed = false;
    emit dockRequested();
}

void ZolToolBarWindow::closeEvent(QCloseEvent* event)
{
    // The bar goes out of sight and comes back the same through View > Toolbar.
    event->ignore();
    // Ignoring the event stops Qt from closing the window, so it is hidden here, before closed
    // tells the listeners.
    hide();
    emit closed();
}

void ZolToolBarWindow::reshapeFromPointer(const QPoint& globalPos)
{
    const QRect from = m_pressGeometry;
    // Horizontal edges come first, so a corner reshapes by width alone.
    if (m_dragEdges & (LeftEdge | RightEdge)) {
        const bool left = m_dragEdges & LeftEdge;
        const int outline = left ? from.right() - globalPos.x() : globalPos.x() - from.left();
        // QRect's right() is the last pixel inside, hence the + 1. With the left at 100 and the
        // pointer at 305, the outline is 206 wide and the buttons' area 200.
        reshapeToWidth(outline + 1 - 2 * FRAME);
        // The fitted width can differ from the one dragged to, so the move uses the new width() to
        // hold the opposite edge still: a right edge at 399 and a width of 150 put the left at
        // 250.
        move(left ? from.right() + 1 - width() : from.left(), from.top());
        return;
    }
    const bool top = m_dragEdges & TopEdge;
    const int outline = top ? from.bottom() - globalPos.y() : globalPos.y() - from.top();
    // The height dragged to is rounded to the nearest row: 1.4 gives one row, 1.6 gives two, and
    // anything smaller, even negative, still gives one.
    const double rows = double(outline + 1 - 2 * FRAME - captionHeight()) / ROW_HEIGHT;
    reshapeToWidth(ToolBarFlow::widthForRows(m_items, std::max(1, int(std::lround(rows)))));
    move(from.left(), top ? from.bottom() + 1 - height() : from.top());
}

void ZolToolBarWindow::updateCursor(int edges)
{
    if ((edges & (LeftEdge | RightEdge)) && (edges & (TopEdge | BottomEdge))) {
        // Top-left and bottom-right share one diagonal: both tests are true or both false. The
        // other two corners make them differ.
        setCursor(((edges & LeftEdge) != 0) == ((edges & TopEdge) != 0) ? Qt::SizeFDiagCursor
                                                                        : Qt::SizeBDiagCursor);
    } else if (edges & (LeftEdge | RightEdge)) {
        setCursor(Qt::SizeHorCursor);
    } else if (edges & (TopEdge | BottomEdge)) {
        setCursor(Qt::SizeVerCursor);
    } else {
        unsetCursor();
    }
}
