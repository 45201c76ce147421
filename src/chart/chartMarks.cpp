// Marks drawn over the lines: the highlighted KPI's value axis and the triangles
// where a line leaves the plot above its scale's top or below its low end.
#include "chart/myWidget.h"

#include "common/format.h"
#include "kpi/kpiDescriptions.h"

#include <QPainter>
#include <cmath>

namespace {

constexpr int kMarkEvery = 200; // pixels between the marks of a line that stays off the scale
constexpr int kMarkHalf = 4;
constexpr int kMarkHeight = 5;

QFont axisLabelFont()
{
    QFont f(QStringLiteral("SansSerif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(7);
    return f;
}

// Decimals that show every tenth of the range between low and full scale.
int stepDecimals(double low, double full)
{
    const double step = (full - low) / 10;
    for (int d = 0; d < 2; ++d)
        if (std::fabs(step * std::pow(10, d) - std::round(step * std::pow(10, d))) < 1e-9)
            return d;
    return 2;
}

} // namespace

QRect myWidget::plotFrame() const
{
    const int top = int(plotTop());
    return QRect(int(margin()), top, int(width() - 2 * side_margin - left_margin) + 1,
                 int(height() - top - bottom_margin - 1) + 1);
}

std::optional<int> myWidget::anchorOf(int startX, int stopX)
{
    if (stripAnchor_)
        return stripAnchor_;
    if (stopX - startX < 400)
        return std::nullopt;
    return startX;
}

void myWidget::drawOffScale(QPainter& p, const QColor& color, double top, double bottom)
{
    // pathBuffer_ holds the pass just drawn; rows at or above the frame's top
    // line lie above the scale, rows below the axis line under its low end.
    auto side = [&](const QPoint& q) { return q.y() <= top ? -1 : q.y() > bottom ? 1 : 0; };
    std::vector<std::pair<int, int>> marks; // x, side
    const int m = int(margin());
    for (size_t i = 1; i < pathBuffer_.size(); ++i) {
        const QPoint &a = pathBuffer_[i - 1], &b = pathBuffer_[i];
        const int sa = side(a), sb = side(b);
        if (sb != 0 && sa != sb) {
            // where the segment leaves the plot
            const double edge = sb < 0 ? top : bottom;
            const double f = (edge - a.y()) / double(b.y() - a.y());
            marks.emplace_back(int(std::lround(a.x() + f * (b.x() - a.x()))), sb);
        } else if (sb != 0) {
            // a stretch off the scale: marks at every kMarkEvery pixels of the plot
            for (int k = (a.x() - m) / kMarkEvery + 1; m + k * kMarkEvery <= b.x(); ++k)
                marks.emplace_back(m + k * kMarkEvery, sb);
        }
    }
    if (marks.empty())
        return;
    p.setPen(color);
    p.setBrush(color);
    for (const auto& [x, s] : marks) {
        const int y = s < 0 ? int(top) + 1 : int(bottom) - 1;
        const int base = s < 0 ? y + kMarkHeight : y - kMarkHeight;
        const QPoint tri[3] = {{x, y}, {x - kMarkHalf, base}, {x + kMarkHalf, base}};
        p.drawPolygon(tri, 3);
    }
    p.setBrush(Qt::NoBrush);
}

QColor myWidget::readableColor(const QColor& c)
{
    // perceived brightness; a light colour is darkened to about 110 of 255
    const double luma = 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue();
    return luma > 140 ? c.darker(int(100 * luma / 110)) : c;
}

std::vector<myWidget::axisLabel> myWidget::valueAxisLabels() const
{
    if (!highlightedKpiHost || !highlightedKpi || highlightedEntity)
        return {};
    const int host = *highlightedKpiHost;
    if (host < 0 || host >= int(lists.nscales.size()) || host >= int(lists.hostKPIsStyles.size()))
        return {};
    const Style* st = styleOf(lists.hostKPIsStyles[size_t(host)], *highlightedKpi);
    const ScaleRecord* sc = lists.nscales[size_t(host)].get(*highlightedKpi);
    if (!st || !sc || st->isGantt() || sc->label.isEmpty())
        return {};
    const double low = sc->yScaleLow.value_or(0), full = sc->yScale;
    const int dec = stepDecimals(low, full);
    const int top = int(plotTop());
    const int cell = int(height() - bottom_margin - 1 - top) / 10;
    std::vector<axisLabel> out;
    for (int k = 0; k <= 10; ++k)
        out.push_back({QString::fromStdString(numberToStr(low + (full - low) * k / 10, dec)), top + (10 - k) * cell});
    return out;
}

void myWidget::drawValueAxis(QPainter& p, int anchor)
{
    const std::vector<axisLabel> labels = valueAxisLabels();
    if (labels.empty())
        return;
    const QColor color =
        lineColorOf(*highlightedKpiHost, *highlightedKpi, highlightedGBI,
                    lineColorOf(*highlightedKpiHost, *highlightedKpi, std::nullopt, QColor(Qt::black)));
    const QFont f = axisLabelFont();
    const QFontMetrics fm(f);
    p.setFont(f);
    const int x0 = int(anchor < side_margin ? side_margin + anchor : anchor) + 3;
    const int top = labels.back().y, bottom = labels.front().y;
    const QRect legendBox = legend && legendWidth > 0 ? legendDrawn_ : QRect();
    // the top label under the frame's line, the bottom one above it, the others centred
    auto rectOf = [&](const axisLabel& l, int x) {
        const int w = fm.horizontalAdvance(l.text) + 4, h = fm.height();
        return QRect(x, l.y == top ? l.y + 2 : l.y == bottom ? l.y - h - 1 : l.y - h / 2, w, h);
    };
    // one column: right of the legend when the legend covers any of them
    int x = x0;
    for (const axisLabel& l : labels)
        if (rectOf(l, x0).intersects(legendBox))
            x = legendBox.right() + 4;
    for (const axisLabel& l : labels) {
        const QRect r = rectOf(l, x);
        p.fillRect(r, QColor(255, 255, 255, 210));
        p.setPen(readableColor(color));
        p.drawText(r, Qt::AlignCenter, l.text);
    }
}
