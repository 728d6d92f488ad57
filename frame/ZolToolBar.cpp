// SPDX-License-Identifier: GPL-3.0-or-later

#include "frame/ZolToolBar.h"

#include "frame/ZolToolBarWindow.h"
#include "res/ZolResources.h"

#include <QAction>
#include <QEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPixmap>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionToolBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>

using namespace ZolResources;

namespace {
// How near an edge of the client area a floating bar must be let go to dock there.
constexpr int DOCK_REACH = 24;
} // namespace

ZolToolBar::ZolToolBar(QMainWindow* parent) : QToolBar(parent), m_frame(parent)
{
    setMovable(true);
    setFloatable(true);
    setAllowedAreas(Qt::AllToolBarAreas);
    setIconSize(QSize(TOOLBAR_IMAGE_WIDTH, TOOLBAR_IMAGE_HEIGHT));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setContentsMargins(0, 0, 0, 0);
    // Unplugging is the start of every drag out of an edge, while the bar is still docked.
    connect(this, &QToolBar::topLevelChanged, this, [this](bool topLevel) {
        if (topLevel && m_frame)
            m_lastArea = m_frame->toolBarArea(this);
    });
}

ZolToolBar::~ZolToolBar()
{
    // The floating window belongs to the main window, so that it stays above it; it goes first.
    delete m_window.data();
}

bool ZolToolBar::LoadToolBar(const QHash<int, QAction*>& actions)
{
    QList<QToolButton*> floating;
    for (const ToolBarButton& button : TOOL_BAR) {
        if (button.command == ID_SEPARATOR) {
            addSeparator();
            floating.append(nullptr);
            continue;
        }
        QAction* action = actions.value(button.command);
        QToolButton* docked = action ? addButton(action, button.command, button.cell) : nullptr;
        if (!docked)
            return false;
        QToolButton* twin = makeButton(action, button.command);
        m_floatingButtons.insert(button.command, twin);
        floating.append(twin);
    }
    createFloatingWindow(floating);
    return true;
}

QWidget* ZolToolBar::buttonOf(int command) const
{
    return (m_floats ? m_floatingButtons : m_dockedButtons).value(command, nullptr);
}

bool ZolToolBar::isShown() const
{
    return m_floats ? m_window && !m_window->isHidden() : !isHidden();
}

void ZolToolBar::setShown(bool shown)
{
    if (m_floats && m_window)
        m_window->setVisible(shown);
    else
        setVisible(shown);
    emit shownChanged();
}

void ZolToolBar::floatBar()
{
    if (m_floats || !m_window)
        return;
    m_lastArea = m_frame->toolBarArea(this);
    if (m_everFloated) {
        m_floats = true;
        m_window->show();
        hide();
        emit shownChanged();
        return;
    }
    // The window's corner where the bar's was: its caption covers the bar's old place, never
    // the menu bar above it.
    floatInWindowAt(mapToGlobal(QPoint(0, 0)));
}

void ZolToolBar::dockBar(Qt::ToolBarArea area)
{
    if (m_window)
        m_window->hide();
    m_floats = false;
    m_lastArea = area;
    m_frame->addToolBar(area, this);
    show();
    emit shownChanged();
}

bool ZolToolBar::event(QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && !isWindow() &&
            !ZolToolBarWindow::isButtonAt(this, mouse->position().toPoint())) {
            floatBar();
            return true;
        }
    }
    const bool handled = forwardAsGripperDrag(event) || QToolBar::event(event);
    if (event->type() == QEvent::MouseButtonRelease && isFloating()) {
        m_releasedAt = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        QTimer::singleShot(0, this, &ZolToolBar::takeOverQtFloat);
    }
    return handled;
}

bool ZolToolBar::eventFilter(QObject* watched, QEvent* event)
{
    const auto it = m_commandOfButton.constFind(watched);
    if (it != m_commandOfButton.cend()) {
        switch (event->type()) {
        case QEvent::Enter:
            emit flyByPrompt(commandPrompt(it.value()));
            break;
        case QEvent::Leave:
            emit flyByEnded();
            break;
        case QEvent::ToolTip:
            // A button would fall back to its action's text; a command without a string has
            // no tooltip at all.
            if (commandToolTip(it.value()).isEmpty())
                return true;
            break;
        default:
            break;
        }
    }
    return QToolBar::eventFilter(watched, event);
}

QToolButton* ZolToolBar::addButton(QAction* action, int command, int cell)
{
    const QPixmap picture = toolBarImage(cell, palette());
    if (picture.isNull())
        return nullptr;
    action->setIcon(QIcon(picture));
    addAction(action);
    auto* button = qobject_cast<QToolButton*>(widgetForAction(action));
    if (!button)
        return nullptr;
    button->setAutoRaise(true);
    button->setFixedSize(TOOLBAR_BUTTON_WIDTH, TOOLBAR_BUTTON_HEIGHT);
    // Print has no string, so nothing for the bus to name it by but this.
    button->setAccessibleName(ZolResources::accessibleName(command));
    button->installEventFilter(this);
    m_commandOfButton.insert(button, command);
    m_dockedButtons.insert(command, button);
    return button;
}

QToolButton* ZolToolBar::makeButton(QAction* action, int command)
{
    // The same action as the docked button: the same picture, tooltip, enabling and command.
    auto* button = new QToolButton;
    button->setDefaultAction(action);
    button->setIconSize(iconSize());
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(true);
    button->setFixedSize(TOOLBAR_BUTTON_WIDTH, TOOLBAR_BUTTON_HEIGHT);
    button->setAccessibleName(ZolResources::accessibleName(command));
    button->installEventFilter(this);
    m_commandOfButton.insert(button, command);
    return button;
}

void ZolToolBar::createFloatingWindow(const QList<QToolButton*>& buttons)
{
    m_window = new ZolToolBarWindow(m_frame, buttons);
    connect(m_window, &ZolToolBarWindow::dropped, this, &ZolToolBar::onDropped);
    connect(m_window, &ZolToolBarWindow::dockRequested, this, [this] { dockBar(m_lastArea); });
    connect(m_window, &ZolToolBarWindow::closed, this, &ZolToolBar::shownChanged);
}

bool ZolToolBar::forwardAsGripperDrag(QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    QStyleOptionToolBar option;
    initStyleOption(&option);
    const QRect gripper = style()->subElementRect(QStyle::SE_ToolBarHandle, &option, this);
    const QPoint pos = mouse->position().toPoint();
    if (mouse->button() != Qt::LeftButton || isWindow() || gripper.isEmpty() ||
        gripper.contains(pos) || ZolToolBarWindow::isButtonAt(this, pos)) {
        return false;
    }
    // The pointer itself, not the gripper, decides where the bar docks: only the press is
    // moved, so the bar jumps to put its gripper under the pointer once the drag begins.
    QMouseEvent onGripper(QEvent::MouseButtonPress, QPointF(gripper.center()),
                          mouse->globalPosition(), mouse->button(), mouse->buttons(),
                          mouse->modifiers(), mouse->pointingDevice());
    QToolBar::event(&onGripper);
    return true;
}

void ZolToolBar::floatInWindowAt(const QPoint& windowTopLeft)
{
    m_floats = true;
    m_everFloated = true;
    m_window->move(windowTopLeft);
    m_window->show();
    hide();
    emit shownChanged();
}

void ZolToolBar::takeOverQtFloat()
{
    if (!isFloating() || !m_window)
        return;
    const QWidget* first = m_dockedButtons.value(TOOL_BAR.front().command);
    // The bar is a window of its own here: its geometry is on the screen.
    const QPoint at = geometry().topLeft() + (first ? first->pos() : QPoint());
    // Qt docks only where the pointer is over a place of its own; near any edge, the bar docks
    // there all the same, as a floating window let go there does.
    const Qt::ToolBarArea area = dockAreaAt(m_releasedAt);
    if (area != Qt::NoToolBarArea) {
        dockBar(area);
        return;
    }
    // Back to its edge, out of sight, where a later dock finds it.
    m_frame->addToolBar(m_lastArea, this);
    floatInWindowAt(at - m_window->buttonsOffset());
}

void ZolToolBar::onDropped(const QPoint& globalPos)
{
    const Qt::ToolBarArea area = dockAreaAt(globalPos);
    if (area != Qt::NoToolBarArea)
        dockBar(area);
}

Qt::ToolBarArea ZolToolBar::dockAreaAt(const QPoint& globalPos) const
{
    // The client area between the menu and the status bar, whatever the bars in it do.
    const QWidget* menu = m_frame->menuWidget();
    // statusBar() would make a status bar where there is none.
    const auto* status = m_frame->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
    const int top = menu && !menu->isHidden() ? menu->geometry().bottom() + 1 : 0;
    const int bottom = status && !status->isHidden() ? status->geometry().top() : m_frame->height();
    const QRect area(m_frame->mapToGlobal(QPoint(0, top)), QSize(m_frame->width(), bottom - top));
    if (!area.adjusted(-DOCK_REACH, -DOCK_REACH, DOCK_REACH, DOCK_REACH).contains(globalPos))
        return Qt::NoToolBarArea;
    const std::pair<int, Qt::ToolBarArea> edges[] = {
        {std::abs(globalPos.x() - area.left()), Qt::LeftToolBarArea},
        {std::abs(globalPos.x() - area.right()), Qt::RightToolBarArea},
        {std::abs(globalPos.y() - area.top()), Qt::TopToolBarArea},
        {std::abs(globalPos.y() - area.bottom()), Qt::BottomToolBarArea}};
    const auto* nearest =
        std::min_element(std::begin(edges), std::end(edges),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    return nearest->first <= DOCK_REACH ? nearest->second : Qt::NoToolBarArea;
}
