// SPDX-License-Identifier: GPL-3.0-or-later

#include "terminal/LogLayout.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <limits>

LogLayout::LogLayout(QTextDocument* document) : QAbstractTextDocumentLayout(document) {}

void LogLayout::setWidth(qreal width)
{
    if (qFuzzyCompare(width + 1, m_width + 1))
        return;
    m_width = width;
    // Every row count changes with the width: each block counts one row again until it is
    // shown, as in QPlainTextEdit.
    for (QTextBlock& block : m_laidOut) {
        if (block.isValid())
            forget(block.layout());
    }
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        block.clearLayout();
        block.setLineCount(1);
    }
    m_laidOut.clear();
}

qreal LogLayout::margin() const
{
    return document()->documentMargin();
}

void LogLayout::ensureLaidOut(const QTextBlock& block) const
{
    if (block.isValid() && block.layout()->lineCount() == 0)
        layOut(block);
}

void LogLayout::relayout(const QTextBlock& block) const
{
    if (!block.isValid())
        return;
    block.layout()->clearLayout();
    layOut(block);
}

void LogLayout::layOut(const QTextBlock& block) const
{
    QTextLayout* layout = block.layout();
    layout->setTextOption(document()->defaultTextOption());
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
    QTextBlock counted = block;
    counted.setLineCount(qMax(1, layout->lineCount()));
    m_laidOut.append(block);
}

int LogLayout::rowOfPosition(int position) const
{
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid())
        return qMax(0, document()->lineCount() - 1);
    ensureLaidOut(block);
    const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    return block.firstLineNumber() + (line.isValid() ? line.lineNumber() : 0);
}

void LogLayout::forgetLayoutsOutside(int firstRow, int lastRow)
{
    if (m_laidOut.size() <= KEPT_LAYOUTS)
        return;
    QList<QTextBlock> kept;
    for (QTextBlock& block : m_laidOut) {
        // A handle of a removed block may name a new one: at worst that is laid out again.
        if (!block.isValid() || block.layout()->lineCount() == 0)
            continue;
        const int first = block.firstLineNumber();
        if (first + block.lineCount() > firstRow && first <= lastRow)
            kept.append(block);
        else
            forget(block.layout());
    }
    m_laidOut = kept;
}

void LogLayout::releaseAfterDrawing(QTextLayout* layout)
{
    layout->setCacheEnabled(false);
}

// Without its rows, and without the glyphs kept for them, which clearing the rows alone keeps.
// A layout that was drawn let go of its glyphs then.
void LogLayout::forget(QTextLayout* layout)
{
    if (layout->cacheEnabled()) {
        layout->setCacheEnabled(false);
        layout->beginLayout();
        layout->endLayout();
    }
    layout->clearLayout();
}

void LogLayout::draw(QPainter*, const PaintContext&) {}

int LogLayout::hitTest(const QPointF&, Qt::HitTestAccuracy) const
{
    return -1;
}

QSizeF LogLayout::documentSize() const
{
    return {m_width, document()->lineCount() * m_rowHeight};
}

QRectF LogLayout::frameBoundingRect(QTextFrame*) const
{
    return {QPointF(), documentSize()};
}

QRectF LogLayout::blockBoundingRect(const QTextBlock& block) const
{
    // QTextCursor asks for this to have a block laid out before it moves by rows.
    ensureLaidOut(block);
    return {0, 0, m_width, block.lineCount() * m_rowHeight};
}

void LogLayout::documentChanged(int from, int, int added)
{
    QTextBlock block = document()->findBlock(from);
    const QTextBlock last = document()->findBlock(from + qMax(added, 1) - 1);
    const int end = last.isValid() ? last.blockNumber() : document()->blockCount() - 1;
    for (; block.isValid() && block.blockNumber() <= end; block = block.next()) {
        block.clearLayout();
        block.setLineCount(1);
    }
}
