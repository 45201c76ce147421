// Keys of the chart: Alt+arrows walk the highlight between points, KPIs and
// Gantt bars; Left/Right/Home/End scroll.
#include "chart/chartArea.h"
#include "chart/hintSearch.h"

#include "common/log.h"
#include "kpi/dpDB.h"
#include "kpi/kpiDescriptions.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace {

// Moves an existing highlight by keyboard and scrolls when no highlight takes the key.
// keyPressEventZ picks the walk by what is highlighted: a point goes to movePoint or
// moveHighlight, a bar to moveHighlightGantt. They work directly on the widget's highlighted
// members, which the report reads afterwards. moveHighlight builds one walkCandidate per series at
// the highlighted time and chooses among them; collisionsCurrent and collisionsDirection carry its
// progress from one key press to the next.
struct walkCandidate {
    int host;
    QString kpi;
    // Empty for a KPI without series; it is compared with highlightedGBI, which follows the same
    // rule.
    std::optional<int> series;
    long point;
    // Pixel row in the widget, so a smaller number is higher up.
    int row;
    int r; // running number in the order of hosts, KPIs and series
};

double epochOf(const QDateTime& t)
{
    return t.toMSecsSinceEpoch() / 1000.0;
}

} // namespace

void chartArea::reportHighlighted(bool withDelta)
{
    widget->reportHighlighted(withDelta);
}

void chartArea::fakeDisconnection()
{
    log("fake disconnection flag set: the next keep-alive query fails");
    // Only the first entry of ndp is asked, and only if it is a dpDB; qobject_cast gives null for
    // another type.
    if (!ndp.empty())
        if (auto* db = qobject_cast<dpDB*>(ndp[0]))
            db->fakeDisconnection();
}

// True means that the key has been used up here; false lets the caller handle it further.
bool chartArea::keyPressEventZ(QKeyEvent* event)
{
    myWidget& w = *widget;
    const bool alt = event->modifiers() & Qt::AltModifier;
    const bool point = w.highlightedKpi && w.highlightedPoint;
    const bool bar = w.highlightedKpi && w.highlightedEntity && w.highlightedRange;
    const int key = event->key();
    if (alt && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        const QString dir = key == Qt::Key_Up ? QStringLiteral("up") : QStringLiteral("down");
        if (point)
            moveHighlight(dir);
        else if (bar)
            moveHighlightGantt(dir);
        return false; // the scroll area sees Up and Down too
    }
    // Without a highlight, Alt with Left or Right is not caught here and scrolls like the plain
    // key, as the switch below ignores modifiers.
    if (alt && (key == Qt::Key_Left || key == Qt::Key_Right) && (point || bar)) {
        if (point)
            movePoint(key == Qt::Key_Left ? -1 : 1);
        else
            moveHighlightGantt(key == Qt::Key_Left ? QStringLiteral("left") : QStringLiteral("right"));
        return true;
    }
    // The keypad flag is masked out so that the shortcut also matches from the numeric keypad. It
    // is tested before the switch and therefore wins over the scroll keys.
    if (QKeySequence(int(event->modifiers() & ~Qt::KeypadModifier) | key) == myWidget::fitTimeRangeKey()) {
        fitTimeRange();
        return true;
    }
    switch (key) {
    case Qt::Key_Left:
        setScrollPosition(scrollPosition() - 10 * w.step_size);
        return true;
    case Qt::Key_Right:
        setScrollPosition(scrollPosition() + 10 * w.step_size);
        return true;
    case Qt::Key_Home:
        setScrollPosition(0);
        return true;
    case Qt::Key_End:
        // The part of the widget that does not fit, plus 22 pixels: a widget 3000 wide in an area
        // of 800 gives 2222.
        setScrollPosition(w.width() - width() + 22);
        return true;
    default:
        return false;
    }
}

// Expects host, KPI and point of the highlight to be set, since the host and the KPI are read
// without a test.
void chartArea::movePoint(int step)
{
    myWidget& w = *widget;
    const int host = *w.highlightedKpiHost;
    if (host >= int(lists.ndata.size()))
        return;
    const DataMap& data = lists.ndata[size_t(host)];
    const Style* st = styleOf(lists.hostKPIsStyles[size_t(host)], *w.highlightedKpi);
    const KpiArray* values = nullptr;
    // Series with gaps cannot be walked by adding one to the index, so moveAsync looks for the
    // next point; multiline KPIs are treated the same way.
    bool skipGaps = st && st->isAsync();
    if (const MultilineData* ml = data.multiline(*w.highlightedKpi)) {
        if (w.highlightedGBI && *w.highlightedGBI >= 0 && size_t(*w.highlightedGBI) < ml->size())
            values = &(*ml)[size_t(*w.highlightedGBI)].values;
        skipGaps = true;
    } else {
        values = data.values(*w.highlightedKpi);
    }
    if (!values || values->empty())
        return;
    const long i = *w.highlightedPoint;
    if (skipGaps) {
        // No result means that there is no further point in this direction, and the highlight
        // stays.
        if (auto next = moveAsync(step < 0 ? QStringLiteral("left") : QStringLiteral("right"), *values, i))
            w.highlightedPoint = *next;
    } else {
        // Stops at both ends: with 100 values, a step right from 99 stays at 99.
        w.highlightedPoint = std::clamp(i + step, 0L, long(values->size()) - 1);
    }
    // The delta is measured from the last reported value, so every press shows the change made by
    // that step.
    reportHighlighted(true);
    w.update();
}

void chartArea::moveHighlight(const QString& direction)
{
    myWidget& w = *widget;
    if (!w.highlightedKpiHost || !w.highlightedKpi || !w.highlightedPoint)
        return;
    const bool up = direction == QLatin1String("up");
    const int H = w.height();
    const double P = H - w.top_margin - w.bottom_margin - 3;

    // The reference: time and row of the highlighted point.
    std::optional<double> t0;
    std::vector<walkCandidate> all;
    const int n = std::min({lists.size(), int(lists.nkpis.size()), int(lists.ndata.size()),
                            int(lists.nscales.size()), int(lists.hostKPIsStyles.size())});
    // The first pass only finds the time of the highlighted point, because its series may come
    // after others in the order. The second pass needs that time for every series, and it is
    // reached only if t0 is set.
    for (int pass = 0; pass < 2; ++pass) {
        int r = 0;
        for (int host = 0; host < n; ++host) {
            const StyleMap& styles = lists.hostKPIsStyles[size_t(host)];
            const DataMap& data = lists.ndata[size_t(host)];
            for (const QString& kpi : lists.nkpis[size_t(host)]) {
                const Style* st = styleOf(styles, kpi);
                const ScaleRecord* sc = lists.nscales[size_t(host)].get(kpi);
                const TimeArray* t = data.time(getTimeKey(styles, kpi));
                if (!st || st->isGantt() || !sc || !t)
                    continue;
                std::vector<std::pair<std::optional<int>, const KpiArray*>> series;
                if (const MultilineData* ml = data.multiline(kpi)) {
                    for (size_t s = 0; s < ml->size(); ++s)
                        series.emplace_back(int(s), &(*ml)[s].values);
                } else if (const KpiArray* v = data.values(kpi)) {
                    series.emplace_back(std::nullopt, v);
                }
                // A scale of 0 avoids the division by zero and puts all non-negative values of
                // this KPI on one row.
                const bool flat = sc->y_max == 0 || sc->y_max == sc->y_min;
                const double scale = flat ? 0 : P / (sc->y_max - sc->y_min);
                for (const auto& [s, values] : series) {
                    const bool self = host == *w.highlightedKpiHost && kpi == *w.highlightedKpi &&
                                      s == w.highlightedGBI;
                    if (pass == 0) {
                        // find the reference time
                        if (self && size_t(*w.highlightedPoint) < t->size())
                            t0 = (*t)[size_t(*w.highlightedPoint)];
                        continue;
                    }
                    // A series that has no index for this time cannot be a target.
                    const auto i = walkIndex(*t, *values, *t0);
                    if (!i)
                        continue;
                    // The highlighted series keeps its own point instead of the index found by
                    // time, so y0 is the row of the point the user sees marked.
                    const long idx = self ? *w.highlightedPoint : *i;
                    const int64_t v = (*values)[size_t(idx)];
                    // Negative values are placed just above the bottom margin: a height of 400 and
                    // a margin of 30 give row 369.
                    const int row = v < 0 ? int(H - w.bottom_margin - 1)
                                          : valueRow(double(v), H, w.bottom_margin, sc->y_min, scale);
                    all.push_back(walkCandidate{host, kpi, s, idx, row, ++r});
                }
            }
        }
        if (!t0)
            return; // the highlighted point is gone
    }
    auto isSelf = [&](const walkCandidate& c) {
        return c.host == *w.highlightedKpiHost && c.kpi == *w.highlightedKpi && c.series == w.highlightedGBI;
    };
    const auto selfIt = std::find_if(all.begin(), all.end(), isSelf);
    if (selfIt == all.end())
        return;
    const int y0 = selfIt->row;

    // The walk first visits every other KPI on the highlighted point's row, one
    // per key press, in a fixed order starting after the highlighted one, then
    // moves to the nearest row in the direction. A change of direction starts
    // the count afresh.
    std::vector<walkCandidate> rowMates;
    std::vector<walkCandidate> beyond;
    for (const walkCandidate& c : all) {
        // The highlighted point itself is among the row mates, which is why collisions below
        // subtracts one.
        if (c.row == y0)
            rowMates.push_back(c);
        else if (up ? c.row < y0 : c.row > y0)
            beyond.push_back(c);
    }
    const int collisions = int(rowMates.size()) - 1;
    auto order = [up](const walkCandidate& a, const walkCandidate& b) {
        // Going up sorts descending, so of the rows 150 and 180 above a point at 200 the nearer
        // 180 comes first; going down sorts ascending. Ties on a row are settled by series, then
        // by r, in opposite order for the two directions.
        const auto key = [](const walkCandidate& c) { return std::make_tuple(c.row, -c.series.value_or(0), c.r); };
        return up ? key(a) > key(b) : key(a) < key(b);
    };
    std::sort(rowMates.begin(), rowMates.end(), order);
    std::sort(beyond.begin(), beyond.end(), order);

    if (collisionsDirection != direction)
        collisionsCurrent.reset();
    collisionsDirection = direction;

    const walkCandidate* target = nullptr;
    const int visited = collisionsCurrent.value_or(0);
    // With three series on the row, collisions is 2: the first two presses visit the other two,
    // and the third moves on to the nearest row beyond.
    if (collisions > 0 && visited < collisions) {
        const size_t self = size_t(std::find_if(rowMates.begin(), rowMates.end(), isSelf) - rowMates.begin());
        // The modulo wraps around, so a walk that starts at the last row mate continues with the
        // first.
        target = &rowMates[(self + 1) % rowMates.size()];
        collisionsCurrent = visited + 1;
    } else if (!beyond.empty()) {
        target = &beyond.front();
        collisionsCurrent.reset();
    }
    if (!target) {
        statusMessage(QStringLiteral("Nothing identified ") + direction);
        return;
    }
    // A delta is shown only within one KPI, as the values of different KPIs have different units
    // and scales.
    const bool sameKpi = target->host == *w.highlightedKpiHost && target->kpi == *w.highlightedKpi;
    w.highlightPoint(target->host, target->kpi, target->point, target->series, sameKpi);
}

// Left and right step through the bars of one entity; up and down change to a neighbouring entity
// and take its bar closest in time. At an end nothing changes and nothing is reported.
void chartArea::moveHighlightGantt(const QString& direction)
{
    myWidget& w = *widget;
    if (!w.highlightedKpiHost || !w.highlightedKpi || !w.highlightedEntity || !w.highlightedRange ||
        *w.highlightedKpiHost >= int(lists.ndata.size()))
        return;
    const GanttData* g = lists.ndata[size_t(*w.highlightedKpiHost)].gantt(*w.highlightedKpi);
    if (!g)
        return;
    const auto cur = g->find(*w.highlightedEntity);
    if (cur == g->end())
        return;
    const std::vector<GanttBar>& bars = cur->second;
    const int r = *w.highlightedRange;
    if (direction == QLatin1String("right") || direction == QLatin1String("left")) {
        const int next = r + (direction == QLatin1String("right") ? 1 : -1);
        if (next < 0 || next >= int(bars.size()))
            return;
        w.highlightedRange = next;
    } else {
        if (r < 0 || r >= int(bars.size()) || !bars[size_t(r)].start.isValid() || !bars[size_t(r)].stop.isValid())
            return;
        // The middle of the bar in epoch seconds is the measure of closeness: from 100, a bar
        // centred at 90 is taken before one at 130.
        const double mid = (epochOf(bars[size_t(r)].start) + epochOf(bars[size_t(r)].stop)) / 2;
        // Up means the following entity in the container, down the previous one.
        const long pos = long(cur - g->begin()) + (direction == QLatin1String("up") ? 1 : -1);
        if (pos < 0 || pos >= long(g->size()))
            return;
        const auto& entity = *(g->begin() + pos);
        int best = -1;
        double bestDist = 0;
        for (int k = 0; k < int(entity.second.size()); ++k) {
            const GanttBar& b = entity.second[size_t(k)];
            if (!b.start.isValid() || !b.stop.isValid())
                continue;
            const double dist = std::fabs((epochOf(b.start) + epochOf(b.stop)) / 2 - mid);
            // The strict comparison keeps the earlier bar when two are equally close.
            if (best < 0 || dist < bestDist) {
                best = k;
                bestDist = dist;
            }
        }
        // An entity without a single bar with valid times cannot take the highlight, so it stays
        // where it is.
        if (best < 0)
            return;
        w.highlightedEntity = entity.first;
        w.highlightedRange = best;
    }
    w.update();
    reportHighlighted();
}
