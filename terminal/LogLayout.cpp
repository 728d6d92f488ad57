// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/LogLayout.h"

#include "terminal/LogDocument.h"

#include <QTextCharFormat>
#include <QTextLayout>

#include <algorithm>
#include <limits>
#include <vector>

namespace {
// A control character that the log's unshaped font draws with no width at all, so that it would
// vanish on screen. Tab has its own stops.
bool hiddenUnshaped(QChar c)
{
    return c.category() == QChar::Other_Control && c != QLatin1Char('\t');
}

QTextCharFormat shapedFormat()
{
    QTextCharFormat format;
    format.setFontStyleStrategy(QFont::PreferDefault);
    return format;
}

// Far enough from the limits of int that keys never overflow, near enough to renumber seldom.
constexpr int KEY_BASE_LIMIT = 1 << 30;
} // namespace

LogLayout::LogLayout(LogDocument* document) : m_document(document) {}

LogLayout::~LogLayout() = default;

void LogLayout::setWidth(qreal width)
{
    if (qFuzzyCompare(width + 1, m_width + 1))
        return;
    m_width = width;
    // Every row count changes with the width: each block counts one row again until it is
    // shown, as in QPlainTextEdit.
    forgetAll();
}

void LogLayout::forgetAll()
{
    // A layout that holds the input method's preedit text stays, laid out afresh when next
    // asked for: the preedit lives nowhere else.
    for (auto it = m_layouts.begin(); it != m_layouts.end();) {
        QTextLayout* layout = it->second.get();
        if (layout->preeditAreaText().isEmpty()) {
            it = m_layouts.erase(it);
            continue;
        }
        layout->clearLayout();
        layout->setFont(m_document->defaultFont());
        layout->setTextOption(m_document->defaultTextOption());
        ++it;
    }
    const int blocks = m_document->blockCount();
    for (int number = 0; number < blocks; ++number)
        m_document->findBlockByNumber(number).setLineCount(1);
}

qreal LogLayout::margin() const
{
    return m_document->documentMargin();
}

QTextLayout* LogLayout::layout(const LogBlock& block) const
{
    if (!block.isValid())
        return nullptr;
    const int key = keyOf(block.blockNumber());
    const auto found = m_layouts.find(key);
    if (found != m_layouts.end())
        return found->second.get();
    const QString text = block.text();
    auto layout = std::make_unique<QTextLayout>(text, m_document->defaultFont());
    layout->setTextOption(m_document->defaultTextOption());
    if (std::any_of(text.begin(), text.end(), hiddenUnshaped)) {
        // One format for the whole block: binary traffic has a control character every few
        // bytes, and a format range for each would split the text into a run per character.
        static const QTextCharFormat shaped = shapedFormat();
        layout->setFormats({{0, int(text.size()), shaped}});
    }
    QTextLayout* made = layout.get();
    m_layouts.emplace(key, std::move(layout));
    ++m_layoutsMade;
    return made;
}

void LogLayout::ensureLaidOut(const LogBlock& block) const
{
    QTextLayout* layout = this->layout(block);
    if (layout && layout->lineCount() == 0)
        layOut(block, layout);
}

void LogLayout::relayout(const LogBlock& block) const
{
    QTextLayout* layout = this->layout(block);
    if (!layout)
        return;
    layout->clearLayout();
    layOut(block, layout);
}

void LogLayout::layOut(const LogBlock& block, QTextLayout* layout) const
{
    // The glyphs shaped for the rows are kept until the rows are painted (see
    // releaseAfterDrawing), so that painting does not shape the text once more.
    layout->setCacheEnabled(true);
    const qreal available =
        m_width > 0 ? m_width - 2 * margin() : qreal(std::numeric_limits<int>::max());
    layout->beginLayout();
    for (int row = 0;; ++row) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(qMax<qreal>(available, 1));
        line.setPosition(QPointF(margin(), row * m_rowHeight));
    }
    layout->endLayout();
    block.setLineCount(qMax(1, layout->lineCount()));
}

int LogLayout::rowOfPosition(int position) const
{
    const LogBlock block = m_document->findBlock(position);
    if (!block.isValid())
        return qMax(0, m_document->lineCount() - 1);
    ensureLaidOut(block);
    const QTextLine line = layout(block)->lineForTextPosition(position - block.position());
    return block.firstLineNumber() + (line.isValid() ? line.lineNumber() : 0);
}

void LogLayout::forgetLayoutsOutside(int firstRow, int lastRow)
{
    if (m_layouts.size() <= size_t(KEPT_LAYOUTS))
        return;
    for (auto it = m_layouts.begin(); it != m_layouts.end();) {
        const QTextLayout* layout = it->second.get();
        bool keep = !layout->preeditAreaText().isEmpty();
        if (!keep && layout->lineCount() > 0) {
            const LogBlock block = m_document->findBlockByNumber(numberOf(it->first));
            const int first = block.firstLineNumber();
            keep = first + block.lineCount() > firstRow && first <= lastRow;
        }
        // The row count stays with the block: the text and width are as they were.
        it = keep ? std::next(it) : m_layouts.erase(it);
    }
}

void LogLayout::releaseAfterDrawing(QTextLayout* layout)
{
    layout->setCacheEnabled(false);
}

void LogLayout::blocksChanged(int firstBlock, int removedBlocks, int addedBlocks)
{
    if (m_layouts.empty()) {
        m_keyBase = 0;
        return;
    }
    const int lastKey = keyOf(firstBlock + removedBlocks);
    m_layouts.erase(m_layouts.lower_bound(keyOf(firstBlock)), m_layouts.upper_bound(lastKey));
    const int shift = addedBlocks - removedBlocks;
    if (shift == 0 || m_layouts.empty())
        return;
    const auto after = m_layouts.upper_bound(lastKey);
    if (after == m_layouts.end())
        return; // only blocks before the change have layouts
    if (after == m_layouts.begin() && qAbs(m_keyBase - shift) < KEY_BASE_LIMIT) {
        // Every layout is of a block after the change (a removal at the front): renumber all
        // at once.
        m_keyBase -= shift;
        return;
    }
    std::vector<Layouts::node_type> moved;
    for (auto it = after; it != m_layouts.end();)
        moved.push_back(m_layouts.extract(it++));
    for (Layouts::node_type& node : moved) {
        node.key() += shift;
        m_layouts.insert(std::move(node));
    }
}
