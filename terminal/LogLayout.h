// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

#include <map>
#include <memory>

class LogBlock;
class LogDocument;
class QTextLayout;

// The rows of the log: each block of the document wrapped at the view's width, every row of the
// same height, so that a row's place on screen is its number times the height.
//
// Only the blocks asked for (shown, or walked over by the caret) have a layout, held here by
// block number; a change of the text forgets the layouts of the blocks it touched, and the
// document counts each such block as one row until it is laid out again. Row counts live in the
// document's block index, which sums them lazily, so a row's number and the block at a row cost
// little however long the log is. The view paints the rows itself.
//
// Whoever makes the layout owns it (LogDocument::setDocumentLayout does not take it); its
// destructor does not call into the document, which may be gone already.
class LogLayout
{
public:
    explicit LogLayout(LogDocument* document);
    ~LogLayout();
    LogLayout(const LogLayout&) = delete;
    LogLayout& operator=(const LogLayout&) = delete;

    LogDocument* document() const { return m_document; }

    // The width that rows wrap at (0: no limit), and the height of every row.
    void setWidth(qreal width);
    qreal width() const { return m_width; }
    void setRowHeight(qreal height) { m_rowHeight = height; }
    qreal rowHeight() const { return m_rowHeight; }
    // The left margin of every row.
    qreal margin() const;

    // The block's layout, with its text, font, text option and formats set; made when first
    // asked for, laid out or not. A block whose text holds a control character that the log's
    // unshaped font would draw as nothing has one format over all its text that shapes it, so
    // that the character shows as the font's box: add to formats(), never replace them.
    QTextLayout* layout(const LogBlock& block) const;
    // Lays block out at the width, unless it is laid out already.
    void ensureLaidOut(const LogBlock& block) const;
    // Lays block out again, after its preedit text changed.
    void relayout(const LogBlock& block) const;
    // The row of the document that position is on (laying its block out).
    int rowOfPosition(int position) const;
    // Forgets the layouts of blocks outside the rows from firstRow to lastRow, once more blocks
    // have one than KEPT_LAYOUTS: a full log would otherwise keep one for every block that was
    // ever shown.
    void forgetLayoutsOutside(int firstRow, int lastRow);
    // A block's layout keeps the glyphs that laying it out shaped until it is next drawn: the
    // drawing then lets them go (a painted row is seldom painted again, and a long log would
    // keep them all). Called just before the layout is drawn.
    static void releaseAfterDrawing(QTextLayout* layout);

    // How many layouts it has made so far: a block that a change made it forget gets a new one
    // when next asked for. A statistic, for seeing how often the blocks are laid out.
    int layoutsMade() const { return m_layoutsMade; }

    // Called by the document for every change of the text, at once: the blocks numbered
    // firstBlock to firstBlock + removedBlocks (inclusive) before the change are now the blocks
    // firstBlock to firstBlock + addedBlocks (inclusive). Blocks before firstBlock are as they
    // were; blocks after the range are the same blocks, renumbered by addedBlocks -
    // removedBlocks. A removal at the front is firstBlock 0. The document has already set the
    // row count of the new blocks in the range to 1.
    void blocksChanged(int firstBlock, int removedBlocks, int addedBlocks);
    // The document's font or text option changed: every layout goes, and every block counts
    // one row until it is laid out again.
    void forgetAll();

private:
    static constexpr int KEPT_LAYOUTS = 512;
    using Layouts = std::map<int, std::unique_ptr<QTextLayout>>;

    void layOut(const LogBlock& block, QTextLayout* layout) const;
    int keyOf(int number) const { return number + m_keyBase; }
    int numberOf(int key) const { return key - m_keyBase; }

    LogDocument* m_document;
    qreal m_width = 0;
    qreal m_rowHeight = 1;
    // Keyed by block number plus m_keyBase: a change that renumbers every held layout (a
    // removal at the front) moves the base instead of the keys.
    mutable Layouts m_layouts;
    int m_keyBase = 0;
    mutable int m_layoutsMade = 0;
};
