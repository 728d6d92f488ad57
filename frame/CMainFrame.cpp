// SPDX-License-Identifier: GPL-3.0-or-later

#include "frame/CMainFrame.h"

#include "app/CZolDoc.h"
#include "frame/LogPrinter.h"
#include "frame/ZolMenuStyle.h"
#include "frame/ZolStatusBar.h"
#include "frame/ZolToolBar.h"
#include "panel/CAtCommandsDlg.h"
#include "res/DocumentString.h"
#include "res/ZolResources.h"
#include "terminal/CZolView.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QShortcut>
#include <QStatusTipEvent>

using namespace ZolResources;

// A bar's View command has the bar's own child-window id, as in the framework, so the command
// finds its bar with findBar(command).
static_assert(ID_VIEW_TOOLBAR == CMainFrame::AFX_IDW_TOOLBAR);
static_assert(ID_VIEW_STATUS_BAR == CMainFrame::AFX_IDW_STATUS_BAR);

CMainFrame::CMainFrame(CZolDoc* document) : m_document(document)
{
    // The caption while the window is created; the document's title replaces it once shown.
    QString appTitle;
    loadString(AFX_IDS_APP_TITLE, appTitle);
    setWindowTitle(appTitle);
    if (m_document)
        connect(m_document, &CZolDoc::titleChanged, this, &CMainFrame::onUpdateFrameTitle);
}

CMainFrame::~CMainFrame()
{
    // The base destroys the view after this object is gone: cut its wires to us first.
    if (m_view) {
        m_view->removeEventFilter(this);
        disconnect(m_view, nullptr, this, nullptr);
    }
    disconnect(QGuiApplication::clipboard(), nullptr, this, nullptr);
    // The menus use a style of ours that is a child of this window: they go first.
    delete menuWidget();
    delete m_toolBar;
    m_toolBar = nullptr;
    delete m_statusBar;
    m_statusBar = nullptr;
}

bool CMainFrame::OnCreate()
{
    createView();
    createCommands();
    createMenuBar();
    createAccelerators();
    if (!createToolBar() || !createStatusBar())
        return false;
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    setWindowIcon(mainIcon());
    connectCommandUpdates();
    onClipboardChanged();
    updateBarChecks();
    return true;
}

QAction* CMainFrame::findAction(int commandId) const
{
    return m_actions.value(commandId, nullptr);
}

QWidget* CMainFrame::findBar(int id) const
{
    const QList<QWidget*> bars = findChildren<QWidget*>();
    for (QWidget* bar : bars) {
        const QVariant ctrlId = bar->property(CTRL_ID_PROPERTY);
        if (ctrlId.isValid() && ctrlId.toInt() == id)
            return bar;
    }
    return nullptr;
}

void CMainFrame::onUpdateFrameTitle()
{
    if (!m_document)
        return;
    setWindowTitle(m_document->getTitle() + QStringLiteral(" - ") +
                   DocumentString::field(DocumentString::WindowTitle));
}

void CMainFrame::onFilePrint()
{
    LogPrinter::printWithDialog(m_view, this);
}

bool CMainFrame::event(QEvent* event)
{
    // Prompts of highlighted menu items and hovered buttons go to the message pane; an empty
    // tip means the item was left, and the pane says "Ready" again.
    if (event->type() == QEvent::StatusTip && m_statusBar) {
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        if (tip.isEmpty())
            m_statusBar->showIdleMessage();
        else
            m_statusBar->setMessageText(tip);
        return true;
    }
    return QMainWindow::event(event);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    // The text area would take Ctrl+Z, Shift+Delete and the like for itself before any window
    // shortcut sees them. Left unclaimed here, they reach the accelerators instead.
    if (watched == m_view && event->type() == QEvent::ShortcutOverride &&
        isAccelerator(static_cast<QKeyEvent*>(event))) {
        event->ignore();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (m_document && !m_document->SaveModified()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void CMainFrame::createView()
{
    m_view = new CZolView(this);
    setCentralWidget(m_view);
    m_view->installEventFilter(this);
    if (m_document)
        m_document->setView(m_view);
    connectPanel(m_view);
}

void CMainFrame::connectPanel(CZolView* view)
{
    StepSequencer* sequencer = &view->sequencer();
    connect(sequencer, &StepSequencer::panelWanted, view, [view] {
        g_atCommandsDlg.Create(view);
        g_atCommandsDlg.ShowWindow();
    });
    connect(&g_atCommandsDlg, &CAtCommandsDlg::stepRequested, sequencer, &StepSequencer::wake);
}

void CMainFrame::createCommands()
{
    for (const MenuItem& item : MENU) {
        if (item.kind != MenuEntry::Item)
            continue;
        QAction* action = addCommand(item.command, QString::fromLatin1(item.text));
        const bool barToggle =
            item.command == ID_VIEW_TOOLBAR || item.command == ID_VIEW_STATUS_BAR;
        action->setCheckable(barToggle);
    }
    // A toolbar button whose command is in no menu (Print) gets an action without a text.
    for (const ToolBarButton& button : TOOL_BAR) {
        if (button.command != ID_SEPARATOR && !m_actions.contains(button.command))
            addCommand(button.command, QString());
    }
}

QAction* CMainFrame::addCommand(int command, const QString& text)
{
    auto* action = new QAction(text, this);
    action->setObjectName(QStringLiteral("command%1").arg(command));
    action->setStatusTip(commandPrompt(command));
    action->setToolTip(commandToolTip(command));
    action->setIconText(commandToolTip(command));
    // Menu items of this program show no pictures; the toolbar's pictures are its own.
    action->setIconVisibleInMenu(false);
    action->setEnabled(false);
    connect(action, &QAction::triggered, this, [this, command] { onCommand(command); });
    m_actions.insert(command, action);
    return action;
}

void CMainFrame::createMenuBar()
{
    auto* style = new ZolMenuStyle;
    style->setParent(this);
    QMenu* popup = nullptr;
    for (const MenuItem& item : MENU) {
        switch (item.kind) {
        case MenuEntry::Popup:
            popup = menuBar()->addMenu(QString::fromLatin1(item.text));
            popup->setStyle(style);
            connect(popup, &QMenu::aboutToShow, this, &CMainFrame::updateCommandStates);
            connect(popup, &QMenu::aboutToShow, this, &CMainFrame::updateBarChecks);
            break;
        case MenuEntry::Separator:
            popup->addSeparator();
            break;
        case MenuEntry::Item:
            popup->addAction(m_actions.value(item.command));
            break;
        }
    }
}

void CMainFrame::createAccelerators()
{
    for (const Accelerator& accelerator : ACCELERATORS) {
        auto* shortcut = new QShortcut(QKeySequence(accelerator.keys), this);
        shortcut->setContext(Qt::WindowShortcut);
        const int command = accelerator.command;
        connect(shortcut, &QShortcut::activated, this, [this, command] { onCommand(command); });
    }
}

bool CMainFrame::createToolBar()
{
    m_toolBar = new ZolToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setProperty(CTRL_ID_PROPERTY, AFX_IDW_TOOLBAR);
    if (!m_toolBar->LoadToolBar(m_actions))
        return false;
    connect(m_toolBar, &ZolToolBar::flyByPrompt, this,
            [this](const QString& prompt) { m_statusBar->setMessageText(prompt); });
    connect(m_toolBar, &ZolToolBar::flyByEnded, this, [this] { m_statusBar->showIdleMessage(); });
    connect(m_toolBar, &QToolBar::visibilityChanged, this, &CMainFrame::updateBarChecks);
    connect(m_toolBar, &ZolToolBar::shownChanged, this, &CMainFrame::updateBarChecks);
    return true;
}

bool CMainFrame::createStatusBar()
{
    m_statusBar = new ZolStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("statusBar"));
    m_statusBar->setProperty(CTRL_ID_PROPERTY, AFX_IDW_STATUS_BAR);
    if (!m_statusBar->SetIndicators(INDICATORS.data(), int(INDICATORS.size())))
        return false;
    setStatusBar(m_statusBar);
    // While the port is not open, the pane's idle text says why, in place of "Ready".
    connect(&m_view->sequencer(), &StepSequencer::portStateChanged, m_statusBar,
            &ZolStatusBar::setPortState);
    return true;
}

void CMainFrame::connectCommandUpdates()
{
    connect(m_view, &LogView::undoAvailable, this, &CMainFrame::updateCommandStates);
    connect(m_view, &LogView::copyAvailable, this, &CMainFrame::updateCommandStates);
    connect(m_view, &LogView::selectionChanged, this, &CMainFrame::updateCommandStates);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            &CMainFrame::onClipboardChanged);
}

void CMainFrame::onCommand(int command)
{
    // An accelerator's command is offered to the same rules as the menu item first.
    if (!isCommandEnabled(command))
        return;
    switch (command) {
    case ID_FILE_SAVE:
        m_document->onFileSave();
        break;
    case ID_FILE_SAVE_AS:
        m_document->onFileSaveAs();
        break;
    case ID_FILE_PRINT:
        onFilePrint();
        break;
    case ID_APP_EXIT:
        close();
        break;
    case ID_EDIT_UNDO:
        m_view->undo();
        break;
    case ID_EDIT_CUT:
        m_view->cut();
        break;
    case ID_EDIT_COPY:
        m_view->copy();
        break;
    case ID_EDIT_PASTE:
        m_view->paste();
        break;
    case ID_VIEW_TOOLBAR:
    case ID_VIEW_STATUS_BAR:
        onBarCheck(command);
        break;
    default:
        break;
    }
}

bool CMainFrame::isCommandEnabled(int command) const
{
    switch (command) {
    case ID_FILE_SAVE:
    case ID_FILE_SAVE_AS:
        return m_document != nullptr;
    case ID_FILE_PRINT:
    case ID_APP_EXIT:
        return true;
    case ID_EDIT_UNDO:
        return m_view && m_view->document()->isUndoAvailable();
    case ID_EDIT_CUT:
    case ID_EDIT_COPY:
        return m_view && m_view->textCursor().hasSelection();
    case ID_EDIT_PASTE:
        return m_clipboardHasText;
    case ID_VIEW_TOOLBAR:
    case ID_VIEW_STATUS_BAR:
        return findBar(command) != nullptr;
    default:
        // New, Open, About, the recent-file item and the panes have no handler anywhere.
        return false;
    }
}

void CMainFrame::updateCommandStates()
{
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it)
        it.value()->setEnabled(isCommandEnabled(it.key()));
}

void CMainFrame::onClipboardChanged()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    m_clipboardHasText = data && data->hasText();
    updateCommandStates();
}

void CMainFrame::onBarCheck(int id)
{
    QWidget* bar = findBar(id);
    if (bar == m_toolBar && m_toolBar)
        m_toolBar->setShown(!m_toolBar->isShown());
    else if (bar)
        bar->setVisible(bar->isHidden());
    updateBarChecks();
}

bool CMainFrame::isBarShown(const QWidget* bar) const
{
    // A floating toolbar is out of the frame, in a window of its own.
    if (bar && bar == m_toolBar)
        return m_toolBar->isShown();
    return bar && !bar->isHidden();
}

void CMainFrame::updateBarChecks()
{
    for (int id : {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR}) {
        QWidget* bar = findBar(id);
        if (QAction* action = findAction(id))
            action->setChecked(isBarShown(bar));
    }
}

bool CMainFrame::isAccelerator(const QKeyEvent* event) const
{
    // A key of the keypad matches the accelerator of the same key.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const QKeyCombination keys(modifiers, Qt::Key(event->key()));
    for (const Accelerator& accelerator : ACCELERATORS) {
        if (accelerator.keys == keys)
            return true;
    }
    return false;
}
