#pragma once
// A table view's grid lines as QTableView paints them (one pixel under each row and
// right of each column, within each rectangle of the painted region), but filled
// as one-pixel rectangles: QTableView strokes them with a cosmetic pen, pixel by
// pixel, which took a seventh of the time of a page of a result grid. A view that
// paints its lines so sets its own grid style to Qt::NoPen (QTableView then draws
// no lines) and calls fillGridLines after QTableView::paintEvent.
#include <QColor>

class QPainter;
class QRegion;
class QTableView;

void fillGridLines(const QTableView& view, QPainter& painter, const QRegion& region, const QColor& color);
