// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame/ToolBarFlow.h"

#include <algorithm>
#include <climits>

// Lays buttons out greedily from left to right and answers the size questions by running that same
// layout. rowCount and singleRowWidth call place with a row height of 1 and read the edges of its
// rectangles; widthForRows and fittedWidth search on top of those two.
QList<QRect> ToolBarFlow::place(const QList<Item>& items, int width, int rowHeight)
{
    QList<QRect> places(items.size());
    int x = 0;
    int y = 0;
    bool rowEmpty = true;
    int pendingSeparator = -1; // a separator waits for a button on its row
    for (int i = 0; i < items.size(); ++i) {
        const Item& item = items.at(i);
        if (item.separator) {
            if (!rowEmpty && pendingSeparator < 0)
                pendingSeparator = i;
            continue;
        }
        const int gap = pendingSeparator >= 0 ? items.at(pendingSeparator).width : 0;
        // Wrapping needs a button already on the row, so a first button that is too wide stays in
        // the top row. On a wrap the pending separator keeps its empty rectangle.
        if (!rowEmpty && x + gap + item.width > width) {
            x = 0;
            y += rowHeight;
        } else if (pendingSeparator >= 0) {
            places[pendingSeparator] = QRect(x, y, gap, rowHeight);
            x += gap;
        }
        pendingSeparator = -1;
        places[i] = QRect(x, y, item.width, rowHeight);
        x += item.width;
        rowEmpty = false;
    }
    return places;
}

int ToolBarFlow::rowCount(const QList<Item>& items, int width)
{
    int bottom = 1;
    for (const QRect& rect : place(items, width, 1))
        bottom = std::max(bottom, rect.isEmpty() ? 0 : rect.bottom() + 1);
    return bottom;
}

int ToolBarFlow::singleRowWidth(const QList<Item>& items)
{
    int width = 0;
    for (const QRect& rect : place(items, INT_MAX / 2, 1))
        width = std::max(width, rect.isEmpty() ? 0 : rect.right() + 1);
    return width;
}

int ToolBarFlow::widthForRows(const QList<Item>& items, int rows)
{
    int widest = 1;
    for (const Item& item : items)
        widest = std::max(widest, item.separator ? 1 : item.width);
    int width = singleRowWidth(items);
    // Three buttons of 20 in two rows narrow from 60 to 40, as 39 would take three rows.
    while (width > widest && rowCount(items, width - 1) <= rows)
        --width;
    return width;
}

int ToolBarFlow::fittedWidth(const QList<Item>& items, int width)
{
    return widthForRows(items, rowCount(items, std::min(width, singleRowWidth(items))));
}
