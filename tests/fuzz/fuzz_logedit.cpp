// SPDX-License-Identifier: GPL-3.0-or-later

#include "FuzzSupport.h"

#include "terminal/CZolView.h"
#include "terminal/LogText.h"

#include <QList>
#include <QTextDocument>

#include <fuzzer/FuzzedDataProvider.h>

// The log's bytes under the user's edits: a fresh log view gets a sequence of loads, appends,
// typed or pasted text, deletions, undos and redos that the fuzzer picks, at positions it picks,
// on lines short and long (held in several blocks). Checked after every step:
// - the log saves what the step should leave: the bytes loaded; the bytes before an append
//   followed by it; the bytes before an edit's range, the edit's text with each line break as
//   CR LF, and the bytes after the range;
// - an undo or redo brings back the bytes of a state the log had since the last load or append;
// - the length the view keeps is the length of what it saves.

namespace {

using FuzzSupport::require;

enum Step
{
    LOAD,
    APPEND,
    EDIT,
    UNDO,
    REDO,
    LAST_STEP = REDO
};

constexpr size_t MAX_BYTES = 3 * LogText::BLOCK_CHARS;
class EditSession
{
public:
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
            case EDIT:
                edit(input);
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
            require(m_view.textLength() == saved.size(), "the kept length is the saved length",
                    QByteArray::number(saved.size()), QByteArray::number(m_view.textLength()));
        }
    }

private:
    void load(const QByteArray& bytes)
    {
        m_view.loadBytes(bytes);
        require(m_view.saveBytes() == bytes, "a load saves the bytes loaded", bytes,
                m_view.saveBytes());
        m_states = {bytes};
    }

    void append(const CString& text)
    {
        const QByteArray expected = m_view.saveBytes() + QByteArray::fromStdString(text);
        m_view.appendText(text);
        require(m_view.saveBytes() == expected, "an append follows the bytes before it", expected,
                m_view.saveBytes());
        m_states = {expected};
    }

    void edit(FuzzedDataProvider& input)
    {
        const QByteArray expected = FuzzSupport::editAsUser(m_view.document(), input);
        require(m_view.saveBytes() == expected, "an edit replaces its range", expected,
                m_view.saveBytes());
        m_states.append(expected);
    }

    void checkKnownState(const char* property) const
    {
        const QByteArray saved = m_view.saveBytes();
        require(m_states.contains(saved), property, m_states.last(), saved);
    }

    CZolView m_view;
    QList<QByteArray> m_states; // every state since the last load or append
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    EditSession session;
    session.run(input);
    return 0;
}
