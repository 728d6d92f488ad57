// SPDX-License-Identifier: GPL-3.0-or-later

#include "frame/ZolToolBar.h"

#include "res/ZolResources.h"

#include <QAction>
#include <QEvent>
#include <QPixmap>
#include <QToolButton>

using namespace ZolResources;

ZolToolBar::ZolToolBar(QWidget* parent) : QToolBar(parent)
{
    setMovable(true);
    setFloatable(true);
    setAllowedAreas(Qt::AllToolBarAreas);
    setIconSize(QSize(TOOLBAR_IMAGE_WIDTH, TOOLBAR_IMAGE_HEIGHT));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setContentsMargins(0, 0, 0, 0);
}

bool ZolToolBar::LoadToolBar(const QHash<int, QAction*>& actions)
{
    for (const ToolBarButton& button : TOOL_BAR) {
        if (button.command == ID_SEPARATOR) {
            addSeparator();
            continue;
        }
        QAction* action = actions.value(button.command);
        if (!action || !addButton(action, button.command, button.cell))
            return false;
    }
    return true;
}

QWidget* ZolToolBar::buttonOf(int command) const
{
    for (auto it = m_commandOfButton.cbegin(); it != m_commandOfButton.cend(); ++it) {
        if (it.value() == command)
            return static_cast<QWidget*>(it.key());
    }
    return nullptr;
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

bool ZolToolBar::addButton(QAction* action, int command, int cell)
{
    const QPixmap picture = toolBarImage(cell, palette());
    if (picture.isNull())
        return false;
    action->setIcon(QIcon(picture));
    addAction(action);
    auto* button = qobject_cast<QToolButton*>(widgetForAction(action));
    if (!button)
        return false;
    button->setAutoRaise(true);
    button->setFixedSize(TOOLBAR_BUTTON_WIDTH, TOOLBAR_BUTTON_HEIGHT);
    button->installEventFilter(this);
    m_commandOfButton.insert(button, command);
    return true;
}
