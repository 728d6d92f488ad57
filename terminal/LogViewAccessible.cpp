// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/LogViewAccessible.h"

#include "terminal/LogView.h"

namespace {
// Presents a LogView to assistive tools as an editable text. Once install() has registered the
// factory, a tool's calls become reads of the view's document and cursor, or changes through
// setTextCursor and replaceRange. No text or position is cached here, so an answer reflects the
// view as it is at the call. Offsets that set a cursor or an edit pass through bounded() first,
// and the three edit calls meet in replaceText, which checks for read-only.
QAccessibleInterface* createLogViewAccessible(const QString& key, QObject* object)
{
    // Qt offers the class names up the inheritance chain as the key, so a subclass of LogView can
    // match here too. Null leaves the object to other factories.
    if (key == QLatin1String("LogView") && object && object->isWidgetType())
        return new LogViewAccessible(static_cast<LogView*>(object));
    return nullptr;
}
} // namespace

LogViewAccessible::LogViewAccessible(LogView* view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
}

void LogViewAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(createLogViewAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

LogView* LogViewAccessible::view() const
{
    return static_cast<LogView*>(widget());
}

int LogViewAccessible::bounded(int position) const
{
    // The count itself is a valid position, the one after the last character: with 5 characters, 9
    // becomes 5 and -1 becomes 0.
    return qBound(0, position, characterCount());
}

void* LogViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Each base has its own address within the object, so the pointer must be converted to the
    // very base asked for before it becomes void*.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State LogViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = !view()->isReadOnly();
    state.readOnly = view()->isReadOnly();
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString LogViewAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Value)
        return view()->toPlainText();
    return QAccessibleWidget::text(type);
}

void LogViewAccessible::selection(int index, int* start, int* end) const
{
    *start = *end = 0;
    const LogCursor cursor = view()->textCursor();
    if (index != 0 || !cursor.hasSelection())
        return;
    *start = cursor.selectionStart();
    *end = cursor.selectionEnd();
}

int LogViewAccessible::selectionCount() const
{
    return view()->textCursor().hasSelection() ? 1 : 0;
}

void LogViewAccessible::addSelection(int start, int end)
{
    // There is one selection at most, so adding one replaces it.
    setSelection(0, start, end);
}

void LogViewAccessible::removeSelection(int index)
{
    if (index != 0)
        return;
    LogCursor cursor = view()->textCursor();
    cursor.clearSelection();
    view()->setTextCursor(cursor);
}

void LogViewAccessible::setSelection(int index, int start, int end)
{
    if (index != 0)
        return;
    LogCursor cursor = view()->textCursor();
    cursor.setPosition(bounded(start));
    cursor.setPosition(bounded(end), QTextCursor::KeepAnchor);
    view()->setTextCursor(cursor);
}

int LogViewAccessible::cursorPosition() const
{
    return view()->textCursor().position();
}

void LogViewAccessible::setCursorPosition(int position)
{
    LogCursor cursor = view()->textCursor();
    cursor.setPosition(bounded(position));
    view()->setTextCursor(cursor);
}

QString LogViewAccessible::text(int start, int end) const
{
    LogCursor cursor(view()->document());
    cursor.setPosition(bounded(start));
    cursor.setPosition(bounded(end), QTextCursor::KeepAnchor);
    // Paragraph separators are replaced one for one, so the string's indexes still match the
    // document's offsets.
    return cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

int LogViewAccessible::characterCount() const
{
    return view()->document()->characterCount() - 1;
}

QRect LogViewAccessible::characterRect(int offset) const
{
    LogCursor cursor(view()->document());
    cursor.setPosition(bounded(offset));
    QRect caret = view()->cursorRect(cursor);
    cursor.movePosition(QTextCursor::NextCharacter);
    const QRect next = view()->cursorRect(cursor);
    // The caret's rectangle grows to the character's width only if the next position is further
    // right on the same row; at a row's end it stays as it is. QRect's right edge is inclusive:
    // with lefts of 10 and 18, right becomes 17 and the width 8.
    if (next.top() == caret.top() && next.left() > caret.left())
        caret.setRight(next.left() - 1);
    return QRect(view()->viewport()->mapToGlobal(caret.topLeft()), caret.size());
}

int LogViewAccessible::offsetAtPoint(const QPoint& point) const
{
    return view()->positionAt(view()->viewport()->mapFromGlobal(point));
}

void LogViewAccessible::scrollToSubstring(int start, int)
{
    // Setting the caret is what scrolls, so this moves the caret and drops a selection.
    setCursorPosition(start);
}

QString LogViewAccessible::attributes(int offset, int* start, int* end) const
{
    // One run of the same look: the whole text.
    Q_UNUSED(offset);
    *start = 0;
    *end = characterCount();
    return {};
}

void LogViewAccessible::deleteText(int start, int end)
{
    replaceText(start, end, QString());
}

void LogViewAccessible::insertText(int offset, const QString& text)
{
    replaceText(offset, offset, text);
}

void LogViewAccessible::replaceText(int start, int end, const QString& text)
{
    if (view()->isReadOnly())
        return;
    // The ends are put in order first: 7 and 3 replace the range from 3 to 7. The call is virtual,
    // so a subclass's rules for edits apply.
    view()->replaceRange(bounded(qMin(start, end)), bounded(qMax(start, end)), text);
}
