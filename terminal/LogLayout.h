// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QAbstractTextDocumentLayout>

class QTextBlock;
class QTextLayout;

// The rows of the log: each block of the document wrapped at the view's width, every row of the
// same height, so that a row's place on screen is its number times the height.
//
// A block is laid out only when it is asked for (shown, or walked over by the caret); a change
// of the text forgets the layouts of the blocks it touched and counts each as one row until it
// is laid out again. Row counts live in the document's own block map (QTextBlock::lineCount),
// which sums them in O(log n), so a row's number and the block at a row cost little however long
// the log is. The view paints the rows itself: draw() is not used.
class LogLayout : public QAbstractTextDocumentLayout
{
public:
    explicit LogLayout(QTextDocument* document);

    // The width that rows wrap at (0: no limit), and the height of every row.
    void setWidth(qreal width);
    qreal width() const { return m_width; }
    void setRowHeight(qreal height) { m_rowHeight = height; }
    qreal rowHeight() const { return m_rowHeight; }
    // The left margin of every row.
    qreal margin() const;

    // Lays block out at the width, unless it is laid out already.
    void ensureLaidOut(const QTextBlock& block) const;
    // Lays block out again, after its preedit text changed.
    void relayout(const QTextBlock& block) const;
    // The row of the document that position is on (laying its block out).
    int rowOfPosition(int position) const;
    // Forgets the layouts of blocks outside the rows from firstRow to lastRow, once more blocks
    // are laid out than KEPT_LAYOUTS: a full log would otherwise keep one for every block that
    // was ever shown.
    void forgetLayoutsOutside(int firstRow, int lastRow);
    // A block's layout keeps the glyphs that laying it out shaped until it is next drawn: the
    // drawing then lets them go (a painted row is seldom painted again, and a long log would
    // keep them all). Called just before the layout is drawn.
    static void releaseAfterDrawing(QTextLayout* layout);

    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

protected:
    void documentChanged(int from, int removed, int added) override;

private:
    static constexpr int KEPT_LAYOUTS = 512;
    void layOut(const QTextBlock& block) const;
    static void forget(QTextLayout* layout);

    qreal m_width = 0;
    qreal m_rowHeight = 1;
    mutable QList<QTextBlock> m_laidOut;
};
