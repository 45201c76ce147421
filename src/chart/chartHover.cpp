// Values under the pointer: a thin line at the pointer's time and a box with the
// value of every KPI near that time, drawn over the chart. Moving the pointer
// repaints only the columns the old and the new overlay cover.
#include "chart/hintSearch.h"
#include "chart/myWidget.h"

#include "common/format.h"
#include "common/settings.h"
#include "kpi/kpiDescriptions.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// Gathers the readings at the pointer twice: setHover does it on a move to find the area to
// repaint, and drawHover does it again when painting. hoverBox computes the geometry for both, so
// a change to the box's rows or padding has to be made there and in drawHover together. hoverPos
// and hoverValues_ hold the state between the events, and an empty hoverPos means that there is no
// overlay.
constexpr int kMaxValues = 12;
constexpr int kGap = 12; // pixels between the line and the box
constexpr int kPad = 4;

QFont hoverFont()
{
    QFont f(QStringLiteral("SansSerif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(cfg<int>("legend_font", 8));
    return f;
}

} // namespace

// A KPI without series is looked up as series -1, so it cannot match series 0 of a multiline KPI.
// The fallback is used when no colour is recorded for the line.
QColor myWidget::lineColorOf(int host, const QString& kpi, std::optional<int> series, const QColor& fallback) const
{
    const int sr = series.value_or(-1);
    for (const lineColor& c : lineColors_)
        if (c.host == host && c.series == sr && c.kpi == kpi)
            return QColor::fromRgba(c.color);
    return fallback;
}

QString myWidget::systemOf(int host) const
{
    // The system's name is given only when there are at least two; with one it would tell nothing
    // apart.
    if (systemNames.size() < 2 || host < 0 || host >= lists.size())
        return {};
    const int dpi = lists.hosts[size_t(host)].dpi;
    return dpi >= 0 && dpi < int(systemNames.size()) ? systemNames[size_t(dpi)] : QString();
}

// The same number of decimals goes into the scaling and the printing. The caller may pass null for
// value if it needs only the text.
QString myWidget::valueText(const Style& st, int64_t raw, double* value) const
{
    const int dec = st.decimal.value_or(0);
    const double v = normalize(st, double(raw), dec);
    if (value)
        *value = v;
    return QString::fromStdString(numberToStr(v, dec));
}

std::vector<myWidget::hoverValue> myWidget::valuesAt(const QPoint& pos) const
{
    std::vector<hoverValue> out;
    const double T = posToTime(pos.x());
    const double d = 2.0 * t_scale / step_size; // the click's tolerance of 2 pixels
    const double H = height();
    const double P = plotHeight(height());
    const int n = std::min({lists.size(), int(lists.nkpis.size()), int(lists.nscales.size()),
                            int(lists.ndata.size()), int(lists.hostKPIsStyles.size())});
    for (int host = 0; host < n; ++host) {
        const StyleMap& styles = lists.hostKPIsStyles[size_t(host)];
        const DataMap& data = lists.ndata[size_t(host)];
        QString hostLabel = hostText(host);
        const QString system = systemOf(host);
        if (!system.isEmpty())
            hostLabel += QStringLiteral(" (%1)").arg(system);
        for (const QString& kpi : lists.nkpis[size_t(host)]) {
            const Style* st = styleOf(styles, kpi);
            if (DataMap::isTimeKey(kpi) || !st || st->isGantt())
                continue;
            const TimeArray* t = data.time(getTimeKey(styles, kpi));
            const ScaleRecord* sc = lists.nscales[size_t(host)].get(kpi);
            if (!t || !sc || t->empty())
                continue;
            const size_t i0 = firstAtOrAfter(*t, T - d);
            if (i0 >= t->size())
                continue; // the pointer is right of the last point
            // A point further left than one time step is no value at the pointer.
            const double reach = std::max(d, t->size() > 1 ? (*t)[1] - (*t)[0] : 3600.0);
            // A flat scale gives 0 instead of a division by zero, so such a KPI is still listed
            // here although a click skips it.
            const double scale = sc->y_max == sc->y_min ? 0 : P / (sc->y_max - sc->y_min);
            auto add = [&](const KpiArray& v, const QString& label, std::optional<int> series) {
                const auto w = scanSeries(*t, v, i0, T, d, st->isAsync());
                // Negative raw values are left out of the box.
                if (!w || v[size_t(w->candidate)] < 0 || T - (*t)[size_t(w->candidate)] > reach)
                    return;
                const int64_t raw = v[size_t(w->candidate)];
                // The row serves only to measure how far the value lies from the pointer, for the
                // sorting below.
                const int row = valueRow(double(raw), H, bottom_margin, sc->y_min, scale);
                const QColor color = lineColorOf(host, kpi, series, st->pen.color());
                QString text = QStringLiteral("%1  %2: %3").arg(hostLabel, label, valueText(*st, raw));
                if (!sc->unit.isEmpty())
                    text += QLatin1Char(' ') + sc->unit;
                out.push_back({text, color, std::abs(row - pos.y())});
            };
            if (const MultilineData* ml = data.multiline(kpi)) {
                for (size_t s = 0; s < ml->size(); ++s)
                    add((*ml)[s].values, st->label() + QLatin1Char('/') + (*ml)[s].name, int(s));
            } else if (const KpiArray* v = data.values(kpi)) {
                add(*v, st->label(), std::nullopt);
            }
        }
    }
    // Sorting comes before the cut, so the values dropped are those furthest from the pointer. The
    // stable sort keeps the order of hosts and KPIs among equal distances.
    std::stable_sort(out.begin(), out.end(),
                     [](const hoverValue& a, const hoverValue& b) { return a.distance < b.distance; });
    if (out.size() > size_t(kMaxValues))
        out.resize(size_t(kMaxValues));
    return out;
}

QRect myWidget::hoverBox(const QPoint& pos, const std::vector<hoverValue>& values) const
{
    const QFontMetrics fm(hoverFont());
    const QString time = formatLocal(std::floor(posToTime(pos.x())), "%Y-%m-%d %H:%M:%S");
    int w = fm.horizontalAdvance(time);
    // The 16 pixels hold the colour sample that drawHover paints in front of each text; the time
    // line has none.
    for (const hoverValue& v : values)
        w = std::max(w, 16 + fm.horizontalAdvance(v.text));
    w += 2 * kPad;
    // One row more than there are values, for the time. A font height of 15 with 3 values gives 15
    // * 4 + 8 = 68.
    const int h = fm.height() * int(values.size() + 1) + 2 * kPad;
    // In a scroll area only part of the widget shows, and the box should stay inside that part.
    // The region is empty while nothing is visible, so the whole widget is used then.
    QRect view = visibleRegion().boundingRect();
    if (view.isEmpty())
        view = rect();
    int x = pos.x() + kGap;
    // The box changes sides only if it overflows on the right and fits on the left. With the
    // pointer at 500, a width of 200 and a view from 0 to 600, 512 + 200 is too far, so x becomes
    // 288.
    if (x + w > view.right() - 2 && pos.x() - kGap - w >= view.left())
        x = pos.x() - kGap - w;
    const QRect frame = plotFrame();
    int y = pos.y() - h / 2;
    // The outer max wins, so a box taller than the frame starts at the frame's top and runs over
    // at the bottom.
    y = std::max(frame.top() + 2, std::min(y, frame.bottom() - 2 - h));
    return QRect(x, y, w, h);
}

QRect myWidget::hoverStrip() const
{
    if (!hoverPos)
        return {};
    const QRect box = hoverBox(*hoverPos, hoverValues_);
    // Covers the line at the pointer and the box, with a small border. A pointer at 100 and a box
    // from 112 to 311 give 99 to 313, which is 215 wide because both ends are included.
    const int left = std::min(hoverPos->x(), box.left()) - 1;
    const int right = std::max(hoverPos->x(), box.right()) + 2;
    return QRect(left, 0, right - left + 1, height());
}

void myWidget::setHover(std::optional<QPoint> pos)
{
    // Has to be taken before the two members change, since hoverStrip reads them; otherwise the
    // old overlay would stay on the screen.
    const QRect before = hoverStrip();
    hoverPos = pos;
    hoverValues_ = pos ? valuesAt(*pos) : std::vector<hoverValue>{};
    const QRect after = hoverStrip();
    if (!before.isNull())
        update(before);
    if (!after.isNull())
        update(after);
}

void myWidget::mouseMoveEvent(QMouseEvent* event)
{
    // Qt sends moves without a pressed button only when mouse tracking is on. Outside the frame a
    // repaint is requested only if an overlay is still showing.
    const bool over = cfgTrue("hoverValues", true) && plotFrame().contains(event->pos()) && !lists.hosts.empty();
    if (over)
        setHover(event->pos());
    else if (hoverPos)
        setHover(std::nullopt);
    QWidget::mouseMoveEvent(event);
}

void myWidget::leaveEvent(QEvent* event)
{
    // No further moves arrive once the pointer has left, so the overlay has to be removed here.
    if (hoverPos)
        setHover(std::nullopt);
    QWidget::leaveEvent(event);
}

void myWidget::drawHover(QPainter& p)
{
    if (!hoverPos)
        return;
    hoverValues_ = valuesAt(*hoverPos); // the data may have been reloaded since the move
    const QRect frame = plotFrame();
    p.setPen(QColor(0, 0, 0, 110));
    p.drawLine(hoverPos->x(), frame.top() + 1, hoverPos->x(), frame.bottom() - 1);

    const QFont f = hoverFont();
    const QFontMetrics fm(f);
    const QRect box = hoverBox(*hoverPos, hoverValues_);
    p.setPen(QColor("#888"));
    p.setBrush(QColor("#FFFFF0"));
    // With a pen one pixel wide, drawRect covers one pixel more than the rectangle's size in each
    // direction; the adjustment keeps the outline inside the box.
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.setFont(f);
    const int F = fm.height();
    // drawText takes the baseline, not the top, hence the ascent. Each further row adds
    // fm.height(), the same step hoverBox counts with.
    int base = box.top() + kPad + fm.ascent();
    p.setPen(Qt::black);
    p.drawText(box.left() + kPad, base,
               formatLocal(std::floor(posToTime(hoverPos->x())), "%Y-%m-%d %H:%M:%S"));
    for (const hoverValue& v : hoverValues_) {
        base += F;
        const int mid = base - fm.ascent() / 2 + 1;
        p.setPen(QPen(v.color, 2));
        p.drawLine(box.left() + kPad, mid, box.left() + kPad + 10, mid);
        p.setPen(readableColor(v.color));
        p.drawText(box.left() + kPad + 16, base, v.text);
    }
    // The painter belongs to the caller, and a brush left set would fill the shapes drawn next.
    p.setBrush(Qt::NoBrush);
}
