// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QRect>

// How the buttons of a floating toolbar flow into rows: in their order, left to right, and on
// to a new row where the next button would not fit the width. A separator is a gap between two
// buttons of one row; at the start or the end of a row it takes no room.
namespace ToolBarFlow {

struct Item
{
    int width;
    bool separator;
};

// The place of each item in the area; a separator that takes no room gets an empty rectangle.
QList<QRect> place(const QList<Item>& items, int width, int rowHeight);
// The number of rows the items take at width (at least one; a button wider than the width
// gets a row of its own).
int rowCount(const QList<Item>& items, int width);
// The width of one row holding every item.
int singleRowWidth(const QList<Item>& items);
// The narrowest width at which the items take no more than rows rows.
int widthForRows(const QList<Item>& items, int rows);
// The width the items really take at width: the narrowest one with the same number of rows.
int fittedWidth(const QList<Item>& items, int width);

} // namespace ToolBarFlow
