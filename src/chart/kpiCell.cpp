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
        if (multicolor)
            resetRaduga();
        return;
    }
    p.setPen(*pen);
    p.drawLine(4, h / 2, w - 4, h / 2);
}
