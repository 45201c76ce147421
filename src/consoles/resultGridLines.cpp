/*
 * Draws a table view's separators by trimming each dirty rectangle to the area the sections cover,
 * finding the rows and columns it crosses, and filling one strip for each section that is not
 * hidden. The ranges run in visual order, so moved sections are handled too. Each visual index is
 * mapped to a logical one before sizes, positions or hidden state are asked for.
 */
#include "consoles/resultGridLines.h"

#include <QHeaderView>
#include <QPainter>
#include <QRegion>
#include <QTableView>

#include <algorithm>

void fillGridLines(const QTableView& view, QPainter& painter, const QRegion& region, const QColor& color)
{
    const QHeaderView* hh = view.horizontalHeader();
    const QHeaderView* vh = view.verticalHeader();
    if (!view.showGrid() || hh->count() == 0 || vh->count() == 0 || !view.itemDelegate())
        return;
    const bool rtl = view.isRightToLeft();
    // the last pixels the sections cover
    const int x = hh->length() - hh->offset() - (rtl ? 0 : 1);
    const int y = vh->length() - vh->offset() - 1;
    for (QRect dirty : region) {
        dirty.setBottom(std::min(dirty.bottom(), y));
        if (rtl)
            dirty.setLeft(std::max(dirty.left(), view.viewport()->width() - x));
        else
            dirty.setRight(std::min(dirty.right(), x));
        // A rectangle wholly beyond the last row or column is empty after the trimming.
        if (!dirty.isValid())
            continue;
        int left = hh->visualIndexAt(dirty.left()), right = hh->visualIndexAt(dirty.right());
        if (rtl)
            std::swap(left, right);
        // visualIndexAt gives -1 where no section lies; the range then widens to the first or last
        // column.
        if (left == -1)
            left = 0;
        if (right == -1)
            right = hh->count() - 1;
        int bottom = vh->visualIndexAt(dirty.bottom());
        if (bottom == -1)
            bottom = vh->count() - 1;
        const int top = vh->visualIndexAt(dirty.top());
        if (top == -1 || top > bottom)
            continue;
        for (int v = top; v <= bottom; ++v) {
            const int row = vh->logicalIndex(v);
            if (!vh->isSectionHidden(row))
                painter.fillRect(QRect(dirty.left(), view.rowViewportPosition(row) + view.rowHeight(row) - 1,
                                       dirty.width(), 1),
                                 color);
        }
        for (int h = left; h <= right; ++h) {
            const int col = hh->logicalIndex(h);
            if (hh->isSectionHidden(col))
                continue;
            // Left to right, the line is the column's last pixel: a column at 40 that is 100 wide
            // gets it at 139. Right to left it is the first pixel.
            const int at = view.columnViewportPosition(col) + (rtl ? 0 : view.columnWidth(col) - 1);
            painter.fillRect(QRect(at, dirty.top(), 1, dirty.height()), color);
        }
    }
}
