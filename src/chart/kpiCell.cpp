/*
 * Paints two kinds of table cell: a sample of a KPI's drawing style and a check box. paintSample
 * draws nothing without a pen; "bar" and "multiline" have their own shapes, and other styles,
 * "candle" included, come out as a plain line. Both painters work from the current widget size.
 */
#include "chart/kpiCell.h"

#include "kpi/kpiDescriptions.h"

#include <QPainter>

kpiCell::kpiCell(std::optional<QPen> pen, std::optional<QColor> brush, QString style, bool multicolor,
                 QWidget* parent)
    : QWidget(parent), pen(std::move(pen)), brush(std::move(brush)), style(std::move(style)),
      multicolor(multicolor)
{
}

void kpiCell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintSample(p, width(), height());
}

void kpiCell::paintSample(QPainter& p, int w, int h) const
{
    if (!pen)
        return;
    if (style == QLatin1String("bar")) {
        p.setPen(*pen);
        p.setBrush(brush && brush->isValid() ? QBrush(*brush) : QBrush());
        // A 30 x 10 cell gets a rectangle at (4, 3), 22 wide and 4 high.
        p.drawRect(4, h / 2 - 2, w - 8, 4);
        return;
    }
    if (style == QLatin1String("multiline")) {
        const int ys[3] = {h / 2 + 3, h / 2, h / 2 - 3};
        if (multicolor)
            resetRaduga();
        for (int y : ys) {
            QPen linePen = *pen;
            if (multicolor)
                if (auto rp = getRadugaPen())
                    linePen = *rp;
            p.setPen(linePen);
            p.drawLine(4, y, w - 4, y);
        }
        // Reset again, because the pens fetched above come from a sequence kept outside this cell.
        if (multicolor)
            resetRaduga();
        return;
    }
    p.setPen(*pen);
    p.drawLine(4, h / 2, w - 4, h / 2);
}

void myCheckBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Side 9 plus the one-pixel pen covers 10 pixels, exactly a 10-pixel row.
    const QRect box((width() - 10) / 2, (height() - 10) / 2, 9, 9);
    p.setPen(QColor(isEnabled() ? 0x70 : 0xb0, isEnabled() ? 0x70 : 0xb0, isEnabled() ? 0x70 : 0xb0));
    p.setBrush(underMouse() ? QColor(0xe8, 0xf0, 0xfc) : QColor(Qt::white));
    p.drawRect(box);
    // A partially checked box gets the same tick as a checked one.
    if (checkState() == Qt::Unchecked)
        return;
    p.setRenderHint(QPainter::Antialiasing, true);
    QPen tick(QColor(0x20, 0x50, 0xa0), 1.6);
    tick.setCapStyle(Qt::RoundCap);
    tick.setJoinStyle(Qt::RoundJoin);
    p.setPen(tick);
    const QPointF o = box.topLeft();
    const QPointF pts[3] = {o + QPointF(2, 4.5), o + QPointF(4, 7), o + QPointF(7.5, 2)};
    p.drawPolyline(pts, 3);
}
