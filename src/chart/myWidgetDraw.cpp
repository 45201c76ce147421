// Drawing of KPI lines and Gantt bars over the grid.
#include "chart/ganttLayout.h"
#include "chart/myWidget.h"
#include "chart/rasterLine.h"
#include "chart/seriesPath.h"

#include "common/log.h"
#include "common/profiler.h"
#include "common/settings.h"
#include "kpi/kpiDescriptions.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

// Sizes below 1 are raised to 1, since Qt does not accept a point size of zero or less.
QFont sansFont(int pointSize, bool bold = false)
{
    QFont f(QStringLiteral("SansSerif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(std::max(1, pointSize));
    f.setBold(bold);
    return f;
}


// Seconds since the epoch with the milliseconds as a fraction: 1500 ms gives 1.5.
double epochOf(const QDateTime& t)
{
    return t.toMSecsSinceEpoch() / 1000.0;
}

} // namespace

// Draws all KPIs of all hosts for one strip, clipped to the plot frame, then the bottom axis, the
// legend and the value axis under the strip's own clip. The per-paint members set at the top are
// read by drawLines, linePen and drawFast, so those depend on being called from here.
void myWidget::drawChart(QPainter& p, int startX, int stopX)
{
    PROFILE_FUNCTION("myWidget.drawChart");
    // With no hosts the strip shows the grid alone; neither the legend nor the value axis is
    // drawn.
    if (lists.hosts.empty())
        return;
    gotGantt = false;
    const bool colorize = cfgTrue("colorize");
    if (colorize)
        resetRaduga();
    // Counting starts at zero in each paint, and each strip walks the same KPIs, so a line has the
    // same colour in neighbouring strips.
    colorizeCounter_ = 0;
    paintColorize_ = colorize;
    paintChartWidth_ = cfg<double>("chartWidth", 1);
    lineTarget_.reset();
    columns_.t = nullptr; // the data may have changed since the last paint
    lineColors_.clear();
    const int H = height(), W = width();
    const double P = plotHeight(H);
    // Lines, bars and their labels stay inside the plot frame.
    const QRect stripClip = p.hasClipping() ? p.clipBoundingRect().toAlignedRect() : QRect();
    // A null stripClip stands for a painter without clipping. Otherwise the plot frame is cut with
    // the strip's clip, so nothing is drawn outside the exposed part.
    p.setClipRect(stripClip.isNull() ? plotFrame() : plotFrame() & stripClip);
    if (fastLines)
        lineTarget_ = rasterPolyline::forTarget(p);
    if (fastLines)
        planLines(startX, stopX, P);
    // The helper thread leaves the arrays before drawChart does, however it ends.
    struct finishAhead {
        seriesPathAhead& ahead;
        // In a normal paint finish() runs twice, once after the loop and once here, so it must
        // tolerate a second call.
        ~finishAhead() { ahead.finish(); }
    } aheadGuard{ahead_};

    // These lists are indexed by host and may differ in length, so only hosts present in all of
    // them are drawn. planLines uses the same limit.
    const int n = std::min({lists.size(), int(lists.ndata.size()), int(lists.nkpis.size()),
                            int(lists.nscales.size()), int(lists.hostKPIsStyles.size())});
    for (int i = 0; i < n; ++i) {
        if (lists.ndata[i].empty())
            continue;
        // A copy, because removeAll below changes the host's own list while this loop is still
        // walking the names.
        const KpiList kpis = lists.nkpis[i];
        for (const QString& kpi : kpis) {
            // Guarantees the scale record that lineParams dereferences without a test of its own.
            if (!lists.ndata[i].contains(kpi) || !lists.nscales[i].contains(kpi))
                continue;
            Style* st = styleOf(lists.hostKPIsStyles[i], kpi);
            // A KPI without a style is taken out of the host's list for good, so later paints no
            // longer meet it.
            if (!st) {
                log(QStringLiteral("[!] kpi removed: %1, skipping in drawChart and removing...").arg(kpi));
                lists.nkpis[i].removeAll(kpi);
                continue;
            }
            if (st->isGantt()) {
                drawGantt(p, i, kpi, startX, stopX, P);
                continue;
            }
            const QString timeKey = getTimeKey(lists.hostKPIsStyles[i], kpi);
            // drawLines dereferences the time array unchecked, so a KPI without one must stop
            // here.
            if (!lists.ndata[i].time(timeKey)) {
                log(QStringLiteral("[!] here --> kpi removed: %1 - %2, skipping!").arg(lists.hosts[i].host, kpi));
                continue;
            }
            drawLines(p, i, kpi, startX, stopX, P);
        }
    }

    ahead_.finish();
    // The axis, the legend and the value axis are not confined to the plot frame, so the clip the
    // strip came with is restored first.
    if (stripClip.isNull())
        p.setClipping(false);
    else
        p.setClipRect(stripClip);
    p.setPen(QColor("#888"));
    const int yAxis = int(H - bottom_margin - 1);
    const QPoint axisFrom(int(margin()), yAxis), axisTo(int(W - side_margin), yAxis);
    // A new target is made because the clip has changed since lineTarget_ was set up.
    rasterPolyline axis = rasterPolyline::forPainter(p);
    if (!fastLines || !axis.ok() || !axis.drawLine(axisFrom, axisTo, true))
        p.drawLine(axisFrom, axisTo);

    const std::optional<int> anchor = anchorOf(startX, stopX);
    // Only a strip that found its own anchor may store it. One drawn with a borrowed stripAnchor_,
    // or a rendering for the clipboard, leaves the stored one alone.
    if (anchor && !stripAnchor_ && !legendRender)
        wideAnchor_ = anchor;
    // Stays empty when no legend is shown, so the box of an earlier drawing is not left behind.
    legendDrawn_ = QRect();
    if (legend)
        drawLegend(p, startX, stopX);
    if (anchor && !legendRender)
        drawValueAxis(p, *anchor);
}

// drawLines calls this once per KPI, so the counter moves by KPI and not by series. The palette
// wraps round: with 8 pens the ninth KPI has counter 8 and gets pen 0 again. Gantt KPIs do not use
// up a colour.
QPen myWidget::linePen(int host, const QString& kpi, const Style& st, bool colorize)
{
    if (colorize) {
        const auto& pens = radugaPens();
        if (!pens.empty())
            return pens[size_t(colorizeCounter_++) % pens.size()];
    }
    return customPen(kpiKey(lists.hosts[host].host, lists.hosts[host].port, kpi), st.pen);
}

// Writes the path now in pathBuffer_ straight into the image. False means that the caller has to
// draw it with the painter.
bool myWidget::drawFast(const QPen& pen)
{
    if (!fastLines || !lineTarget_ || !lineTarget_->ok())
        return false;
    // A copy, so the pen chosen here does not stick to lineTarget_, which serves all lines of the
    // paint.
    rasterPolyline r = *lineTarget_;
    return r.usePen(pen) && r.draw(pathBuffer_.data(), int(pathBuffer_.size()), pen.capStyle() != Qt::FlatCap);
}

// Gathers what the path builder needs for one KPI. planLines and drawLines both go through here,
// so a planned path and the one asked for later are described by the same values. The KPI must
// have a scale record.
seriesPathParams myWidget::lineParams(int host, const QString& kpi, const Style& st, int startX, int stopX,
                                      double P) const
{
    const ScaleRecord& sc = *lists.nscales[host].get(kpi);
    seriesPathParams sp;
    sp.m = margin();
    sp.origin = origin();
    // Pixels per second: step_size 20 and t_scale 60 give a third of a pixel. The cast keeps that
    // fraction.
    sp.xScale = double(step_size) / t_scale;
    sp.startX = startX;
    sp.stopX = stopX;
    sp.H = height();
    sp.bottom_margin = bottom_margin;
    sp.y_min = sc.y_min;
    // Pixels per unit of value: a plot 400 high over a scale from 0 to 200 gives 2. An empty scale
    // gives 0 instead of a division by zero, and drawLines then skips the off-scale marks.
    sp.yScale = (sc.y_max == 0 || sc.y_max == sc.y_min) ? 0 : P / (sc.y_max - sc.y_min);
    sp.async = st.isAsync();
    return sp;
}

// The index of the highlighted point if it belongs to this line, else -1. Without a series only
// host and KPI have to match.
long myWidget::passHighlight(int host, const QString& kpi, std::optional<int> series) const
{
    // An empty optional compares unequal to a plain value, so no separate test for a missing
    // highlight is needed.
    const bool on = highlightedKpiHost == host && highlightedKpi == kpi && (!series || highlightedGBI == *series);
    return on && highlightedPoint ? *highlightedPoint : -1;
}

// Jobs are matched to lines by position: drawLines takes one index per pass. The skips here, and
// the order of hosts, KPIs and series, must therefore follow drawChart and drawLines; a change in
// one place needs the same change in the other.
void myWidget::planLines(int startX, int stopX, double P)
{
    // The series drawChart is about to draw, in its order, for the helper
    // thread (a series found different when drawn is simply built then).
    std::vector<seriesPathAhead::job> jobs;
    const int n = std::min({lists.size(), int(lists.ndata.size()), int(lists.nkpis.size()),
                            int(lists.nscales.size()), int(lists.hostKPIsStyles.size())});
    for (int i = 0; i < n; ++i) {
        if (lists.ndata[i].empty())
            continue;
        for (const QString& kpi : lists.nkpis[i]) {
            if (!lists.ndata[i].contains(kpi) || !lists.nscales[i].contains(kpi))
                continue;
            const Style* st = styleOf(lists.hostKPIsStyles[i], kpi);
            if (!st || st->isGantt())
                continue;
            const TimeArray* t = lists.ndata[i].time(getTimeKey(lists.hostKPIsStyles[i], kpi));
            if (!t)
                continue;
            seriesPathParams sp = lineParams(i, kpi, *st, startX, stopX, P);
            auto add = [&](const KpiArray& values, std::optional<int> series) {
                sp.highlighted = passHighlight(i, kpi, series);
                // The job holds bare pointers into the data arrays, which must stay unchanged
                // until ahead_.finish(). The shorter array sets the count, so each point has both
                // a time and a value.
                jobs.push_back({t->data(), values.data(), std::min(t->size(), values.size()), sp});
            };
            if (const MultilineData* ml = lists.ndata[i].multiline(kpi)) {
                for (size_t s = 0; s < ml->size(); ++s)
                    add((*ml)[s].values, int(s));
            } else if (const KpiArray* v = lists.ndata[i].values(kpi)) {
                add(*v, std::nullopt);
            }
        }
    }
    aheadIndex_ = 0;
    // Worth a second thread only for many points (a handover costs about as
    // much as a few thousand points).
    double points = 0;
    // Estimates the points in the strip from the spacing of the first two samples. At 0.1 pixels
    // per second, 2000 columns span 20000 s; samples 10 s apart make 2000 points, so 50 such
    // series reach the limit below. Series with fewer than two samples, or without a rising first
    // step, add nothing.
    for (const auto& j : jobs)
        if (j.n >= 2 && j.t[1] > j.t[0])
            points += (stopX - startX) / (j.p.xScale * (j.t[1] - j.t[0]));
    if (points >= 100000)
        ahead_.start(std::move(jobs));
}

// Draws one KPI, in one pass or in one pass per series. drawChart has already checked the style,
// the time array and the scale record that are dereferenced here.
void myWidget::drawLines(QPainter& p, int host, const QString& kpi, int startX, int stopX, double P)
{
    const Style& st = *styleOf(lists.hostKPIsStyles[host], kpi);
    const TimeArray& t = *lists.ndata[host].time(getTimeKey(lists.hostKPIsStyles[host], kpi));
    QPen pen = linePen(host, kpi, st, paintColorize_);
    const double chartWidth = paintChartWidth_;
    seriesPathParams sp = lineParams(host, kpi, st, startX, stopX, P);
    // Only a manual scale lets values lie above its top or under its low end.
    const ScaleRecord& sc = *lists.nscales[host].get(kpi);
    // A scale top of 100 with a largest value of 150 sets this, as does a low end above 0.
    const bool offScale = sp.yScale != 0 && (double(sc.max) > sc.y_max || sc.y_min > 0);

    auto drawPass = [&](const KpiArray& values, QPen passPen, std::optional<int> series) {
        const bool passHighlighted =
            highlightedKpiHost == host && highlightedKpi == kpi && (!series || highlightedGBI == *series);
        passPen.setWidthF(passHighlighted ? chartWidth * 2 : chartWidth);
        if (passPen.widthF() == 1)
            passPen.setWidth(0); // the cosmetic one-pixel line: same pixels, fast path
        sp.highlighted = passHighlight(host, kpi, series);
        const size_t count = std::min(t.size(), values.size());
        seriesPathResult r;
        // The index moves on in each pass, whether or not a prepared path is found, which keeps
        // later passes in step with the jobs. Either way pathBuffer_ and r are filled.
        if (!ahead_.take(aheadIndex_++, {t.data(), values.data(), count, sp}, pathBuffer_, r, &columns_))
            r = buildSeriesPath(t.data(), values.data(), count, sp, pathBuffer_, &columns_);
        p.setPen(passPen);
        // A cross reaching 5 pixels each way marks the highlighted point, in the line's own pen.
        if (r.highlight) {
            const QPoint c = *r.highlight;
            p.drawLine(c.x() - 5, c.y() - 5, c.x() + 5, c.y() + 5);
            p.drawLine(c.x() - 5, c.y() + 5, c.x() + 5, c.y() - 5);
        }
        // The painter draws the polyline only if drawFast declined. A single point has no segment
        // and is drawn as a dot; an empty path draws nothing.
        if (pathBuffer_.size() > 1 && !drawFast(passPen)) {
            PROFILE_SCOPE("myWidget.drawPolyline");
            p.drawPolyline(pathBuffer_.data(), int(pathBuffer_.size()));
        }
        else if (pathBuffer_.size() == 1)
            p.drawPoint(pathBuffer_[0]);
        // Recorded even if the strip holds no points of the line.
        lineColors_.push_back({host, kpi, series.value_or(-1), passPen.color().rgba()});
        if (offScale)
            drawOffScale(p, passPen.color(), plotTop(), height() - bottom_margin - 1);
    };

    if (const MultilineData* ml = lists.ndata[host].multiline(kpi)) {
        const bool multicolor = st.isMulticolor();
        // Starts the palette over, so series 0 gets the same colour in each paint. linePen counts
        // with colorizeCounter_, which this does not touch. If no palette pen is returned, the
        // series keeps the KPI's pen.
        if (multicolor)
            resetRaduga();
        for (size_t s = 0; s < ml->size(); ++s) {
            QPen sPen = pen;
            if (multicolor)
                if (auto rp = getRadugaPen())
                    sPen = *rp;
            drawPass((*ml)[s].values, sPen, int(s));
        }
    } else if (const KpiArray* v = lists.ndata[host].values(kpi)) {
        drawPass(*v, pen, std::nullopt);
    }
}

// Draws one Gantt KPI: a row per entity with its bars, then the entity's name, then the
// description of the highlighted bar. Bars outside the strip are still walked, because the bar
// index and the description depend on them.
void myWidget::drawGantt(QPainter& p, int host, const QString& kpi, int startX, int stopX, double P)
{
    gotGantt = true;
    const GanttData* data = lists.ndata[host].gantt(kpi);
    if (!data)
        return;
    const Style& st = *styleOf(lists.hostKPIsStyles[host], kpi);
    const HostEntry& he = lists.hosts[host];
    const QString key = kpiKey(he.host, he.port, kpi);
    const QFont entityFont = sansFont(st.font.value_or(8));
    const QFont titleFont = sansFont(st.tfont.value_or(7));
    const QFontMetrics fmE(entityFont), fmT(titleFont);
    const int F = fmE.height(), TF = fmT.height();
    const double xs = double(step_size) / t_scale;
    const double O = origin();
    const double m = margin();
    const int top = int(plotTop());
    const int W = width();
    const int barWidth = st.width.value_or(8);
    const int shift = st.shift.value_or(2);
    const bool isCandle = st.hasStyle() && st.style() == QLatin1String("candle");
    const bool titles = st.titleEnabled();
    const bool gradient = st.gradientEnabled();
    const int labelWidth = cfg<int>("ganttLabelWidth", 500);

    // A custom colour for this host, port and KPI replaces the fill of the style and, darkened,
    // its outline too.
    const std::optional<QColor> custom = customColorOf(key);
    const QColor base = custom ? *custom : st.brush.value_or(QColor("#DDD"));
    const QColor fade = st.gradientTo.value_or(QColor("#F00"));
    p.setBrush(base);

    const QStringList yr = st.y_range();
    const auto range = ganttRangeOf(yr);
    if (!range)
        log(QStringLiteral("[E] Cannot convert all of the variables to integer! %1 or %2")
                .arg(yr.value(0), yr.value(1)));
    // A y range that cannot be converted is logged and replaced by 0 to 10, so the bars still
    // appear.
    const auto [lo, hi] = range.value_or(std::make_pair(0, 10));
    const ganttBand band = ganttBandOf(P, int(data->size()), lo, hi);

    const QColor barColor = custom ? scaledColor(*custom, 0.75) : st.pen.color();
    // Entity names at the left edge of the visible part: that of a wide strip, or
    // where the last one put them.
    std::optional<int> namesX = stripAnchor_;
    // A strip of 400 pixels or less without a stored anchor draws no names; otherwise they would
    // appear at the edge of each narrow repaint.
    if (!namesX && stopX - startX > 400)
        namesX = startX;

    // Description of the highlighted bar, drawn after each following entity's name.
    QStringList descLines;
    QRect descBox;
    bool haveDesc = false;

    int i = 0;
    for (const auto& entity : *data) {
        const int y = ganttRowY(band, i, barWidth);
        const bool hlEntity = highlightedKpiHost == host && highlightedKpi == kpi && highlightedEntity == entity.first;
        int r = 0;
        for (const GanttBar& bar : entity.second) {
            if (!bar.start.isValid() || !bar.stop.isValid()) {
                log("[w] null instead of timestamp, skip", 2);
                // Skipped bars are counted too, because highlightedRange is the bar's position in
                // the entity's full list.
                ++r;
                continue;
            }
            // Left margin plus the seconds since the origin times pixels per second: margin 50,
            // 600 s and 0.1 give column 110. A bar lasting 300 s is then 30 pixels wide.
            const int x = int(m + (epochOf(bar.start) - O) * xs);
            const int w = int((epochOf(bar.stop) - epochOf(bar.start)) * xs);
            const bool hlBar = hlEntity && highlightedRange == r;
            QPen barPen(barColor);
            barPen.setWidth(hlBar ? 2 : 1);
            p.setPen(barPen);
            // Two spare pixels on each side keep bars whose outline just reaches into the strip.
            const bool visible = x + w >= startX - 2 && x <= stopX + 2;
            if (!isCandle) {
                if (gradient && bar.gradient)
                    p.setBrush(gradientColor(base, fade, *bar.gradient));
                // Each lane lifts the bar by shift pixels, so bars in different lanes do not hide
                // each other fully: lane 2 with shift 2 is 4 pixels higher.
                const int by = y + top - bar.lane * shift;
                if (visible)
                    p.drawRect(x, by, w, barWidth);
                if (titles && visible) {
                    const QString text = bar.title.value_or(QString());
                    const int tw = fmT.horizontalAdvance(text);
                    // The title is drawn only if it fits inside the bar: a bar 60 pixels wide
                    // takes text up to 57. It is centred on the bar.
                    if (tw < w - 2) {
                        p.setFont(titleFont);
                        p.setPen(scaledColor(barColor, 0.75));
                        p.drawText(x + w / 2 - tw / 2,
                                   by + barWidth / 2 + int(TF / 1.625 / 2) + 1, text);
                        p.setPen(barPen);
                    }
                }
            } else if (visible) {
                // A candle is a line rising from lower left to upper right between two uprights of
                // 8 pixels. Bar width and lane play no part in it.
                p.drawLine(x, y + top + 8, x + w, y + top);
                p.drawLine(x + w, y + top + 8, x + w, y + top);
                p.drawLine(x, y + top, x, y + top + 8);
            }
            // Not tied to visible: the description may reach into this strip although its bar lies
            // outside.
            if (hlBar) {
                descLines = descriptionLines(bar.desc);
                const int dw = std::min(labelWidth, fmE.horizontalAdvance(descLines[longestLine(descLines)]));
                const int xo = descriptionBoxOffset(x, dw, W, side_margin);
                const int nLines = int(descLines.size());
                // The box ends 2 pixels above the bar. With a line height of 12 and three lines it
                // starts 38 pixels above the bar's top and is 36 high.
                descBox = QRect(x + xo, y + top - F * nLines - 2 - bar.lane * shift, labelWidth, F * nLines);
                haveDesc = true;
            }
            ++r;
        }
        if (namesX && !hideGanttLabels) {
            // Set for each entity, since the name of the highlighted one is bold. Names come after
            // the row's bars and so lie on top of them.
            p.setFont(sansFont(st.font.value_or(8), hlEntity));
            p.setPen(scaledColor(barColor, 0.6));
            p.drawText(int(*namesX + side_margin + F), y + top + F / 2, entity.first);
        }
        // Once found, the description is drawn again after each later row, because that row's bars
        // and name may have painted over it.
        if (haveDesc) {
            p.setFont(entityFont);
            p.setPen(scaledColor(barColor, 0.6));
            p.drawText(descBox, Qt::AlignLeft | Qt::AlignTop, descLines.join(QLatin1Char('\n')));
        }
        ++i;
    }
}
