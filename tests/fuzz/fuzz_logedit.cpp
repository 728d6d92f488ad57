// SPDX-License-Identifier: GPL-3.0-or-later

#include "FuzzSupport.h"

#include "terminal/CZolView.h"
#include "terminal/LogCursor.h"
#include "terminal/LogDocument.h"
#include "terminal/LogText.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QList>

#include <fuzzer/FuzzedDataProvider.h>

// The log's bytes under the user's edits: a fresh log view, with a limit the fuzzer picks, gets
// a sequence of loads, appends (some filling the log to its limit), edits, undos and redos that
// the fuzzer picks, at positions it picks, on lines short and long (held in several blocks
// joined by soft breaks). The edits go in two ways: straight into the document, as typing or
// pasting leaves it, where it fits; and through the view as the user makes them, a key, a paste
// or an input method's commit replacing a range (a selection, the break before a block, hard or
// soft, or the caret's empty range), which the view keeps within the limit. Checked after every
// step:
// - the saved bytes never exceed the limit;
// - the log saves what the step should leave: the bytes loaded; the bytes before an append
//   followed by it (or, where the log is full, the newest end of that); the bytes before an
//   edit's range, the edit's text with each line break as CR LF, and the bytes after the range;
//   where the view's edit does not fit, the longest start of its text that does (a key: all of
//   it or nothing);
// - an undo or redo brings back the bytes of a state the log had since the last load or append;
// - the length the view keeps is the length of what it saves.

namespace {

using FuzzSupport::require;

enum Step
{
    LOAD,
    APPEND,
    FILL,
    EDIT,
    KEY,
    PASTE,
    INPUT_METHOD,
    UNDO,
    REDO,
    LAST_STEP = REDO
};

constexpr size_t MAX_BYTES = 3 * LogText::BLOCK_CHARS;
constexpr qsizetype MIN_LIMIT = 16;
constexpr qsizetype MAX_LIMIT = 4 * LogText::BLOCK_CHARS;

// A range of the log's text that an edit through the view replaces, and the saved bytes
// before it, in it and after it.
struct Range
{
    int from = 0;
    int to = 0;
    QByteArray head;
    QByteArray middle;
    QByteArray tail;
};

class EditSession
{
public:
    explicit EditSession(qsizetype limit) : m_limit(limit) { m_view.setTextLimit(limit); }

    void run(FuzzedDataProvider& input)
    {
        m_states = {m_view.saveBytes()};
        while (input.remaining_bytes() > 0) {
            switch (input.ConsumeIntegralInRange<int>(0, LAST_STEP)) {
            case LOAD:
                load(QByteArray::fromStdString(input.ConsumeRandomLengthString(MAX_BYTES)));
                break;
            case APPEND:
                append(input.ConsumeRandomLengthString(MAX_BYTES));
                break;
            case FILL:
                fill(input);
                break;
            case EDIT:
                edit(input);
                break;
            case KEY:
                key(input);
                break;
            case PASTE:
                paste(input);
                break;
            case INPUT_METHOD:
                inputMethod(input);
                break;
            case UNDO:
                m_view.document()->undo();
                checkKnownState("an undo brings back an earlier state");
                break;
            case REDO:
                m_view.document()->redo();
                checkKnownState("a redo brings back a later state");
                break;
            }
            const QByteArray saved = m_view.saveBytes();
            require(saved.size() <= m_limit, "the saved bytes never exceed the limit",
                    QByteArray::number(m_limit), QByteArray::number(saved.size()));
            require(m_view.textLength() == saved.size(), "the kept length is the saved length",
                    QByteArray::number(saved.size()), QByteArray::number(m_view.textLength()));
        }
    }

private:
    void load(QByteArray bytes)
    {
        // The program loads no file larger than the log's limit.
        bytes.truncate(m_limit);
        m_view.loadBytes(bytes);
        require(m_view.saveBytes() == bytes, "a load saves the bytes loaded", bytes,
                m_view.saveBytes());
        m_states = {bytes};
    }

    void append(const CString& text)
    {
        const QByteArray expected = m_view.saveBytes() + QByteArray::fromStdString(text);
        m_view.appendText(text);
        const QByteArray saved = m_view.saveBytes();
        // How a full log is trimmed is fuzz_logtrim's to check.
        if (expected.size() <= m_limit)
            require(saved == expected, "an append follows the bytes before it", expected, saved);
        else
            require(expected.endsWith(saved), "a full log keeps the newest bytes", expected, saved);
        m_states = {saved};
    }

    // Received text up to the limit or just short of it, where every byte an edit adds counts.
    void fill(FuzzedDataProvider& input)
    {
        const qsizetype shortBy = input.ConsumeIntegralInRange<qsizetype>(0, 2);
        const qsizetype missing = m_limit - shortBy - m_view.textLength();
        if (missing > 0)
            append(std::string(size_t(missing), input.ConsumeBool() ? 'f' : '\x85'));
    }

    void edit(FuzzedDataProvider& input)
    {
        // Straight into the document, bypassing the view's rules: only where any edit fits.
        if (m_view.textLength() + FuzzSupport::MAX_EDIT_BYTES > m_limit)
            return;
        const QByteArray expected = FuzzSupport::editAsUser(m_view.document(), input);
        require(m_view.saveBytes() == expected, "an edit replaces its range", expected,
                m_view.saveBytes());
        m_states.append(expected);
    }

    void key(FuzzedDataProvider& input)
    {
        const Range range = select(input);
        // A line break, a Latin-1 character, or one from outside Latin-1 (saved as "?").
        const auto code = input.ConsumeIntegral<uchar>();
        QString text;
        if (code == '\r' || code == '\n')
            text = QStringLiteral("\n");
        else if (code < 0x20 && code != '\t')
            text = QString(QChar(0x20AC));
        else if (QChar(code).isPrint() || code == '\t')
            text = QString(QChar(code));
        else
            text = QStringLiteral("k"); // a key that types nothing is not an edit
        if (text == QLatin1String("\n")) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
            QApplication::sendEvent(&m_view, &press);
        } else {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
            QApplication::sendEvent(&m_view, &press);
        }
        checkReplaced(range, text.at(0).unicode() > 0xFF ? QStringLiteral("?") : text, false);
    }

    void paste(FuzzedDataProvider& input)
    {
        const Range range = select(input);
        const QString text = FuzzSupport::userText(input);
        QGuiApplication::clipboard()->setText(text);
        m_view.paste();
        checkReplaced(range, text, true);
    }

    void inputMethod(FuzzedDataProvider& input)
    {
        // The commit replaces the selection, or a replacement range that ends at the caret.
        const bool selected = input.ConsumeBool();
        const Range range = selected ? select(input) : caretAfter(input);
        const QString text = FuzzSupport::userText(input);
        QInputMethodEvent commit;
        if (selected)
            commit.setCommitString(text);
        else
            commit.setCommitString(text, range.from - range.to, range.to - range.from);
        QApplication::sendEvent(&m_view, &commit);
        // An empty commit over a replacement range deletes the range.
        checkReplaced(range, text, true, !selected);
    }

    // The view's selection over a range that the fuzzer picks.
    Range select(FuzzedDataProvider& input)
    {
        const LogDocument* document = m_view.document();
        const int end = document->characterCount() - 1;
        Range range;
        if (input.ConsumeBool()) {
            range.from = input.ConsumeIntegralInRange<int>(0, end);
            range.to = input.ConsumeIntegralInRange<int>(range.from, end);
        } else {
            // The break before a block: a line break, or a soft break inside a long line, which
            // saves as nothing.
            const int block = input.ConsumeIntegralInRange<int>(0, document->blockCount() - 1);
            range.to = document->findBlockByNumber(block).position();
            range.from = qMax(0, range.to - 1);
        }
        range.head = document->savedBytes(0, range.from);
        range.middle = document->savedBytes(range.from, range.to);
        range.tail = document->savedBytes(range.to, end);
        LogCursor cursor = m_view.textCursor();
        cursor.setPosition(range.from);
        cursor.setPosition(range.to, QTextCursor::KeepAnchor);
        m_view.setTextCursor(cursor);
        return range;
    }

    // The caret at the end of a range that the fuzzer picks, nothing selected.
    Range caretAfter(FuzzedDataProvider& input)
    {
        const Range range = select(input);
        LogCursor cursor = m_view.textCursor();
        cursor.setPosition(range.to);
        m_view.setTextCursor(cursor);
        return range;
    }

    // The log after text replaced range, or, where that would pass the limit, what fits: the
    // longest start of text when it may be cut, else nothing, the range left as it was.
    void checkReplaced(const Range& range, const QString& text, bool cut, bool emptyDeletes = false)
    {
        qsizetype room = m_limit - range.head.size() - range.tail.size();
        QString fitting;
        for (const QChar c : text) {
            room -= c == QLatin1Char('\n') ? 2 : 1;
            if (room < 0)
                break;
            fitting += c;
        }
        if (!cut && fitting.size() < text.size())
            fitting.clear();
        const QByteArray before = range.head + range.middle + range.tail;
        QByteArray expected = range.head + FuzzSupport::savedForm(fitting) + range.tail;
        if (fitting.isEmpty() && !(text.isEmpty() && emptyDeletes))
            expected = before;
        const QByteArray saved = m_view.saveBytes();
        require(saved == expected,
                fitting.size() < text.size() ? "an edit that does not fit keeps what fits"
                                             : "an edit replaces its range",
                expected, saved);
        if (saved != before)
            m_states.append(saved);
    }

    void checkKnownState(const char* property) const
    {
        const QByteArray saved = m_view.saveBytes();
        require(m_states.contains(saved), property, m_states.last(), saved);
    }

    CZolView m_view;
    qsizetype m_limit;
    QList<QByteArray> m_states; // every state since the last load or append
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    EditSession session(input.ConsumeIntegralInRange<qsizetype>(MIN_LIMIT, MAX_LIMIT));
    session.run(input);
    return 0;
}
