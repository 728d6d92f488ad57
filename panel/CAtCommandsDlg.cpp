// SPDX-License-Identifier: GPL-3.0-or-later

#include "panel/CAtCommandsDlg.h"

#include "panel/OwnerPlacement.h"
#include "panel/OwnerPlacementWatch.h"
#include "panel/SingleLineValidator.h"
#include "panel/WindowManagerHints.h"
#include "res/AtCommandsTemplate.h"
#include "res/ZolResources.h"
#include "terminal/ZolCodec.h"
#include "terminal/ZolSteps.h"

#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

#include <limits>

CAtCommandsDlg g_atCommandsDlg;

namespace {

using AtCommandsTemplate::Control;
using AtCommandsTemplate::ControlKind;
using AtCommandsTemplate::IDC_CLEAR_TEXT;
using AtCommandsTemplate::IDC_COMMAND_EDIT;
using AtCommandsTemplate::IDC_COMMAND_LIST;
using AtCommandsTemplate::IDC_SEND_LINE;

// The smallest size the panel's font takes to fit a screen.
constexpr qreal MIN_FITTED_POINTS = 2;

// Dialog units to pixels, from the dialog font's average character width and height.
struct DialogUnits
{
    explicit DialogUnits(const QFont& font)
    {
        const QFontMetrics metrics(font);
        m_baseX = metrics.averageCharWidth();
        m_baseY = metrics.height();
    }
    int x(int units) const { return units * m_baseX / 4; }
    int y(int units) const { return units * m_baseY / 8; }
    QRect rect(const Control& c) const { return QRect(x(c.x), y(c.y), x(c.width), y(c.height)); }

    int m_baseX;
    int m_baseY;
};

bool isMouseButtonEvent(const QEvent* event)
{
    return event->type() == QEvent::MouseButtonPress ||
           event->type() == QEvent::MouseButtonRelease ||
           event->type() == QEvent::MouseButtonDblClick;
}

// A list box selects with the left button only: Qt's item views select on any button, so a
// right click would change the selection and replace the field's text.
class LeftButtonOnly : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        return isMouseButtonEvent(event) &&
               static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton;
    }
};

// The hint line's text, which is about the list: the bus reads it as the list's description.
QString hintText()
{
    for (const Control& control : AtCommandsTemplate::CONTROLS) {
        if (control.kind == ControlKind::StaticText)
            return QString::fromLatin1(control.text);
    }
    return QString();
}

QWidget* createControl(const Control& control, QWidget* parent)
{
    switch (control.kind) {
    case ControlKind::ListBox: {
        auto* list = new QListWidget(parent);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setSortingEnabled(false);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->viewport()->installEventFilter(new LeftButtonOnly(list));
        list->setAccessibleDescription(hintText());
        return list;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(parent);
        // The field has no length limit of its own (QLineEdit's default is 32767).
        edit->setMaxLength(std::numeric_limits<int>::max());
        edit->setValidator(new SingleLineValidator(edit));
        return edit;
    }
    case ControlKind::PushButton:
        return new QPushButton(QString::fromLatin1(control.text), parent);
    case ControlKind::StaticText:
        return new QLabel(QString::fromLatin1(control.text), parent);
    }
    return nullptr;
}

// The field holds Unicode; the command is 8-bit, by the codec's one rule for that.
CString commandBytes(const QString& text)
{
    const QByteArray bytes = ZolCodec::toLatin1(text);
    return CString(bytes.constData(), size_t(bytes.size()));
}

bool isEnterOrEscape(const QKeyEvent* key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
           key->key() == Qt::Key_Escape;
}

// Enter and Escape that reach the dialog itself would accept or reject it, which hides the
// panel for the rest of the run and leaves no way to send. A focused push button handles Enter
// itself before this, and the field sends on Enter through returnPressed.
class KeepPanelOpen : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && isEnterOrEscape(static_cast<QKeyEvent*>(event)))
            return true;
        if (event->type() == QEvent::Close && watched == parent()) {
            event->ignore();
            return true;
        }
        return false;
    }
};

QFont dialogFont()
{
    QFont font(QString::fromLatin1(AtCommandsTemplate::DIALOG.fontFamily),
               AtCommandsTemplate::DIALOG.fontPointSize);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

QDialog* createDialogWindow(QWidget* parent, const QFont& font)
{
    // A dialog given a parent is a top-level window owned by the parent's window: it stays
    // above the main window and is destroyed with it. Caption only: no close box, no system menu.
    auto* window = new QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window->setObjectName(QStringLiteral("AtCommands"));
    window->setWindowTitle(QString::fromLatin1(AtCommandsTemplate::DIALOG.caption));
    window->setModal(false);
    window->setFont(font);
    window->installEventFilter(new KeepPanelOpen(window));
    return window;
}

QSize panelSize(const QFont& font)
{
    const DialogUnits units(font);
    return QSize(units.x(AtCommandsTemplate::DIALOG.width),
                 units.y(AtCommandsTemplate::DIALOG.height));
}

// The dialog font, or the largest smaller size of it in which the panel fits room. A large
// scale factor (QT_SCALE_FACTOR=3 on a 1280 x 1024 screen) makes the fixed-size panel wider than
// the screen, and no place would bring its buttons, at its right end, into reach.
QFont fontFitting(const QFont& font, const QSize& room)
{
    QFont fitted = font;
    for (qreal points = font.pointSizeF(); points >= MIN_FITTED_POINTS; points -= 0.5) {
        fitted.setPointSizeF(points);
        const QSize size = panelSize(fitted);
        if (size.width() <= room.width() && size.height() <= room.height())
            break;
    }
    return fitted;
}

// Each control where the template puts it in font's dialog units.
void layOutControls(QDialog* window, const QFont& font)
{
    const DialogUnits units(font);
    for (QWidget* widget : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QVariant id = widget->property(ZolResources::CTRL_ID_PROPERTY);
        for (const Control& control : AtCommandsTemplate::CONTROLS) {
            if (id.isValid() && id.toInt() == control.id)
                widget->setGeometry(units.rect(control));
        }
    }
}

// The template's position is that of the panel's client area, counted from the parent's; on a
// screen too small for it the panel moves only as far as it must to be seen whole, and on one
// that cannot hold it whole it takes a smaller font.
void placeWindow(QDialog* window, const QWidget* parent, const QFont& templateFont)
{
    QFont font = templateFont;
    QMargins frame;
    if (parent && parent->screen()) {
        frame = OwnerPlacement::frameMargins(parent->window());
        font =
            fontFitting(templateFont, parent->screen()->availableGeometry().size().shrunkBy(frame));
    }
    window->setFont(font);
    layOutControls(window, font);
    const DialogUnits units(font);
    const auto& dialog = AtCommandsTemplate::DIALOG;
    const QSize size = panelSize(font);
    const QPoint origin = parent ? OwnerPlacement::screenPosition(parent) : QPoint(0, 0);
    QRect client(origin + QPoint(units.x(dialog.x), units.y(dialog.y)), size);
    if (parent && parent->screen()) {
        const QRect kept =
            OwnerPlacement::keptOnScreen(client + frame, parent->screen()->availableGeometry());
        client.moveTopLeft(kept.topLeft() + QPoint(frame.left(), frame.top()));
    }
    window->setFixedSize(size);
    window->setGeometry(client);
}

} // namespace

CAtCommandsDlg::CAtCommandsDlg(QWidget* parent) : m_parent(parent) {}

CAtCommandsDlg::~CAtCommandsDlg()
{
    // The owner normally destroys the window first; a window left over goes with the object.
    delete m_window.data();
}

bool CAtCommandsDlg::Create(QWidget* parent)
{
    if (m_window)
        return false;
    buildWindow(parent ? parent : m_parent);
    OnInitDialog();
    return true;
}

QDialog* CAtCommandsDlg::window() const
{
    return m_window;
}

void CAtCommandsDlg::ShowWindow()
{
    if (!m_window)
        return;
    // Placed from where the owner was created, the panel would open in the wrong place (and
    // then jump, if it followed): it waits until the window manager has placed the owner.
    QWidget* owner = m_anchor ? m_anchor->window() : nullptr;
    if (!owner || !OwnerPlacement::mayBeMoved(owner)) {
        showPlaced();
        return;
    }
    auto* watch = new OwnerPlacementWatch(owner, m_window);
    connect(watch, &OwnerPlacementWatch::placed, this, [this, watch] {
        watch->deleteLater();
        showPlaced();
    });
}

void CAtCommandsDlg::showPlaced()
{
    if (!m_window)
        return;
    placeWindow(m_window, m_anchor, dialogFont());
    WindowManagerHints::setCaptionOnly(m_window);
    m_window->show();
    // Showing a dialog makes its first button the default one; neither is: a button is pressed
    // by Enter only while it has the focus.
    for (QPushButton* button : m_window->findChildren<QPushButton*>())
        button->setDefault(false);
    m_window->raise();
    m_window->activateWindow();
    m_commandList->setFocus(Qt::OtherFocusReason);
}

void CAtCommandsDlg::buildWindow(QWidget* parent)
{
    const QFont font = dialogFont();
    m_window = createDialogWindow(parent, font);
    m_anchor = parent;
    createControls();
    placeWindow(m_window, parent, font);
}

void CAtCommandsDlg::createControls()
{
    QWidget* previous = nullptr;
    for (const Control& control : AtCommandsTemplate::CONTROLS) {
        QWidget* widget = createControl(control, m_window);
        widget->setProperty(ZolResources::CTRL_ID_PROPERTY, control.id);
        widget->setAccessibleName(
            accessibleNameIn(AtCommandsTemplate::ACCESSIBLE_NAMES, control.id));
        if (control.kind != ControlKind::StaticText) {
            if (previous)
                QWidget::setTabOrder(previous, widget);
            previous = widget;
        }
        connectControl(control.id, widget);
    }
}

void CAtCommandsDlg::connectControl(int id, QWidget* widget)
{
    if (id == IDC_COMMAND_LIST) {
        m_commandList = static_cast<QListWidget*>(widget);
        connect(m_commandList, &QListWidget::itemSelectionChanged, this,
                &CAtCommandsDlg::OnSelchangeCommandList);
    } else if (id == IDC_COMMAND_EDIT) {
        m_commandEdit = static_cast<QLineEdit*>(widget);
        m_commandEdit->installEventFilter(this);
        connect(m_commandEdit, &QLineEdit::returnPressed, this, &CAtCommandsDlg::OnSendLine);
    } else if (id == IDC_SEND_LINE) {
        connect(static_cast<QPushButton*>(widget), &QPushButton::clicked, this,
                &CAtCommandsDlg::OnSendLine);
    } else if (id == IDC_CLEAR_TEXT) {
        connect(static_cast<QPushButton*>(widget), &QPushButton::clicked, this,
                &CAtCommandsDlg::OnClearText);
    }
}

bool CAtCommandsDlg::OnInitDialog()
{
    // Runs inside Create, right after the controls were made.
    UpdateData(false);
    m_commandText = AtCommandsTemplate::INITIAL_COMMAND;
    m_commandList->clear();
    for (const char* row : AtCommandsTemplate::COMMAND_ROWS)
        addRow(QString::fromLatin1(row));
    m_commandList->setCurrentRow(-1);
    UpdateData(false);
    return true;
}

void CAtCommandsDlg::addRow(const QString& text)
{
    auto* item = new QListWidgetItem(text, m_commandList);
    const QString spacerName = QString::fromLatin1(AtCommandsTemplate::SPACER_ROW_NAME);
    if (text.trimmed().isEmpty())
        item->setData(Qt::AccessibleTextRole, spacerName);
}

bool CAtCommandsDlg::UpdateData(bool saveAndValidate)
{
    if (!m_commandEdit)
        return false;
    if (saveAndValidate) {
        m_commandText = commandBytes(m_commandEdit->text());
    } else {
        m_commandEdit->setText(
            QString::fromLatin1(m_commandText.data(), qsizetype(m_commandText.size())));
    }
    return true;
}

bool CAtCommandsDlg::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: while the field is destroyed it is no longer a QLineEdit, and the
    // comparison with m_commandEdit would cast it as one.
    if (event->type() != QEvent::KeyPress || watched != m_commandEdit)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad's arrows too; with Shift or Ctrl the keys keep their meaning in the field.
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
        stepHistory(key->key() == Qt::Key_Up);
        return true;
    }
    return false;
}

bool CAtCommandsDlg::stepHistory(bool older)
{
    if (!m_commandEdit)
        return false;
    CString line;
    const CString shown = commandBytes(m_commandEdit->text());
    if (!(older ? m_history.older(shown, line) : m_history.newer(line)))
        return false;
    m_commandText = line;
    UpdateData(false);
    return true;
}

void CAtCommandsDlg::OnSendLine()
{
    UpdateData(true);
    m_history.add(m_commandText);
    g_pendingCommand = m_commandText + '\r';
    g_step = STEP_RTS_OFF;
    emit stepRequested();
}

void CAtCommandsDlg::OnSelchangeCommandList()
{
    if (!m_commandList)
        return;
    const QListWidgetItem* item = m_commandList->currentItem();
    if (!item || !item->isSelected())
        return;
    const QString row = item->text();
    const qsizetype hash = row.indexOf(QLatin1Char('#'));
    m_commandText = ZolCodec::toLatin1(row.left(hash < 0 ? row.size() : hash)).toStdString();
    UpdateData(false);
    m_history.restart();
}

void CAtCommandsDlg::OnClearText()
{
    g_step = STEP_CLEAR;
    emit stepRequested();
}
