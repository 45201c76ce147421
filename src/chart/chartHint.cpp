// A click near a value: the search over lines and Gantt bars, the highlight and
// its report in the status bar and the tooltip.
#include "chart/ganttLayout.h"
#include "chart/hintSearch.h"
#include "chart/myWidget.h"

#include "common/format.h"
#include "common/log.h"
#include "kpi/kpiDescriptions.h"

#include <QMouseEvent>
#include <cmath>

namespace {

// Turns a mouse press into a search: checkForHint asks scanForHint for one host after another and
// stops at the first that accepts the position, while scanForHint passes Gantt KPIs on to
// scanGantt. A hit fills the highlighted members, and the texts are then built from those members
// alone. reportHighlighted and ganttReport can therefore run again later, and they check the
// stored indexes against the current lists each time. A point highlight needs host, KPI and point;
// a bar needs host, KPI, entity and range.
constexpr double kTolerance = 2; // pixels around the pointer

double epochOf(const QDateTime& t)
{
    // Dividing by 1000.0 rather than 1000 keeps the milliseconds: 1500 ms becomes 1.5 seconds.
    return t.toMSecsSinceEpoch() / 1000.0;
}

QString timeOfDayMs(const QDateTime& t)
{
    return t.toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

// The index is not checked here, so the caller must pass a host that exists in lists.hosts.
QString myWidget::hostText(int host) const
{
    const HostEntry& h = lists.hosts[size_t(host)];
    return h.port.isEmpty() ? h.host : h.host + QLatin1Char(':') + h.port;
}

void myWidget::mousePressEvent(QMouseEvent* event)
{
    // The right button leaves the highlight as it is, but the base class still receives the press.
    if (event->button() != Qt::RightButton)
        checkForHint(event->pos());
    QWidget::mousePressEvent(event);
}

void myWidget::checkForHint(const QPoint& pos)
{
    // The lists can differ in length, so only hosts present in all five are searched: 3 hosts with
    // 2 entries in ndata give n = 2. This bound is what makes the unchecked indexing in
    // scanForHint valid.
    const int n = std::min({lists.size(), int(lists.nkpis.size()), int(lists.nscales.size()),
                            int(lists.ndata.size()), int(lists.hostKPIsStyles.size())});
    if (n == 0)
        return;
    // The first hit ends the search, so the order of hosts and KPIs decides between overlapping
    // values, not the distance to the pointer.
    for (int host = 0; host < n; ++host)
        if (scanForHint(pos, host, lists.nkpis[size_t(host)], lists.nscales[size_t(host)], lists.ndata[size_t(host)]))
            return;

    emit hintMissed();
    if (highlightedKpi) {
        clearHighlight();
        setToolTip(QString());
    }
    statusMessage(QStringLiteral("No values around..."));
    update();
}

// Looks for a bar whose time span contains the pointer's time and whose drawn height contains its
// y. On a hit it sets the highlight and reports it itself, so the caller only has to stop.
bool myWidget::scanGantt(const QPoint& pos, int host, const QString& kpi, const Style& st, const DataMap& data)
{
    const GanttData* bars = data.gantt(kpi);
    if (!bars || bars->empty())
        return false;
    const QStringList yr = st.y_range();
    const auto range = ganttRangeOf(yr);
    if (!range)
        log(QStringLiteral("[E] Cannot convert variable to integer! %1 or %2").arg(yr.value(0), yr.value(1)));
    // A range that cannot be read is logged and replaced by 0 to 10, so the bars stay clickable.
    const auto [lo, hi] = range.value_or(std::make_pair(0, 10));
    const double P = plotHeight(height());
    const ganttBand band = ganttBandOf(P, int(bars->size()), lo, hi);
    const double top = plotTop();
    const double T = posToTime(pos.x());
    const int width = st.width.value_or(8);
    const int shift = st.shift.value_or(2);

    int i = 0;
    for (const auto& entity : *bars) {
        // The counter advances for every entity, with or without a hit, because it is the entity's
        // row number in the band.
        const double row = ganttRowExact(band, i++, width) + top;
        int found = -1;
        for (int r = 0; r < int(entity.second.size()); ++r) {
            const GanttBar& bar = entity.second[size_t(r)];
            if (!bar.start.isValid() || !bar.stop.isValid())
                continue;
            // Both ends belong to the bar, and no pixel tolerance is added here, unlike in the
            // search over lines.
            if (epochOf(bar.start) > T || T > epochOf(bar.stop))
                continue;
            // A higher lane moves the bar up. With the defaults, width 8 and shift 2, a row at 100
            // and lane 3 cover y from 94 to 102.
            const double y0 = row - bar.lane * shift;
            // The loop goes on after a match, so of several bars under the pointer the last one in
            // the vector is taken.
            if (pos.y() >= y0 && pos.y() <= y0 + width)
                found = r;
        }
        if (found < 0)
            continue;
        // The four members set below identify the bar together; ganttReport returns an empty text
        // when one of them is unset.
        clearHighlight();
        highlightedKpiHost = host;
        highlightedKpi = kpi;
        highlightedEntity = entity.first;
        highlightedRange = found;
        statusMessage(ganttReport());
        log(QStringLiteral("gantt clicked %1").arg(entity.first), 4);
        update();
        return true;
    }
    return false;
}

QString myWidget::ganttReport() const
{
    if (!highlightedKpiHost || !highlightedKpi || !highlightedEntity || !highlightedRange)
        return {};
    const int host = *highlightedKpiHost;
    if (host >= int(lists.ndata.size()))
        return {};
    const GanttData* bars = lists.ndata[size_t(host)].gantt(*highlightedKpi);
    const std::vector<GanttBar>* entity = bars ? bars->get(*highlightedEntity) : nullptr;
    // The highlight keeps a name and an index, not a pointer, so the bar is looked up anew. If the
    // entity is gone or has fewer bars than before, the result is empty instead of a read past the
    // end.
    if (!entity || *highlightedRange >= int(entity->size()))
        return {};
    const GanttBar& bar = (*entity)[size_t(*highlightedRange)];
    const QString span = QStringLiteral("[%1 - %2]").arg(timeOfDayMs(bar.start), timeOfDayMs(bar.stop));
    return QStringLiteral("%1, %2, %3: %4/%5 %6")
        .arg(hostText(host), *highlightedKpi, *highlightedEntity, span)
        .arg(bar.lane)
        .arg(bar.desc);
}

bool myWidget::scanForHint(const QPoint& pos, int host, const KpiList& kpis, ScaleMap& scales, DataMap& data)
{
    const double T = posToTime(pos.x());
    // Converts the pixel tolerance into seconds: a t_scale of 60 drawn over a step_size of 10
    // gives 2 * 60 / 10 = 12.
    const double d = kTolerance * t_scale / step_size;
    const double H = height();
    const double P = plotHeight(height());
    const StyleMap& styles = lists.hostKPIsStyles[size_t(host)];

    for (const QString& kpi : kpis) {
        if (DataMap::isTimeKey(kpi))
            continue;
        const Style* st = styleOf(styles, kpi);
        if (!st)
            continue;
        if (st->isGantt()) {
            if (scanGantt(pos, host, kpi, *st, data))
                return true;
            continue;
        }
        const TimeArray* t = data.time(getTimeKey(styles, kpi));
        const ScaleRecord* sc = scales.get(kpi);
        if (!t || !sc || !data.contains(kpi))
            continue;
        const size_t i0 = firstAtOrAfter(*t, T - d);
        if (i0 >= t->size())
            continue;

        // Single and multiline KPIs go through the same loop. The position in this vector is also
        // the index in *ml, which is later stored as the highlighted series.
        std::vector<const KpiArray*> series;
        const MultilineData* ml = data.multiline(kpi);
        if (ml)
            for (const Series& s : *ml)
                series.push_back(&s.values);
        else if (const KpiArray* v = data.values(kpi))
            series.push_back(v);

        for (size_t s = 0; s < series.size(); ++s) {
            const auto w = scanSeries(*t, *series[s], i0, T, d, st->isAsync());
            if (!w)
                continue;
            // A flat scale would divide by zero below. All series of the KPI share this record, so
            // the loop is left rather than continued.
            if (sc->y_max - sc->y_min == 0) {
                log(QStringLiteral("delta = %1, skip %2").arg(sc->y_max - sc->y_min).arg(kpi), 4);
                break;
            }
            const double scale = P / (sc->y_max - sc->y_min);
            // Rows grow downwards, so the highest value gives the smaller row. Rows 100 and 140
            // accept a click from y 98 to 142, which includes the steep line between the two
            // values.
            const int yTop = valueRow(double(w->hi), H, bottom_margin, sc->y_min, scale);
            const int yBottom = valueRow(double(w->lo), H, bottom_margin, sc->y_min, scale);
            if (pos.y() < yTop - 2 || pos.y() > yBottom + 2)
                continue;

            // Must be read before highlightPoint replaces the highlight. Another series of the
            // same KPI also counts as the same KPI.
            const bool withDelta = highlightedKpiHost == host && highlightedKpi == kpi;
            const int64_t raw = (*series[s])[size_t(w->candidate)];
            log(QStringLiteral("click on %1(%2).%3%4 = %5, %6")
                    .arg(hostText(host))
                    .arg(w->candidate)
                    .arg(kpi, ml ? QLatin1Char('/') + (*ml)[s].name : QString())
                    .arg(raw)
                    .arg(formatLocal((*t)[size_t(w->candidate)], "%Y-%m-%d %H:%M:%S")),
                4);
            highlightPoint(host, kpi, w->candidate, ml ? std::optional<int>(int(s)) : std::nullopt, withDelta);
            return true;
        }
    }
    return false;
}

// Used by clicks and by the keyboard walk alike. The members must be set before reportHighlighted,
// which takes its input from them.
void myWidget::highlightPoint(int host, const QString& kpi, long point, std::optional<int> series, bool withDelta)
{
    clearHighlight();
    highlightedKpiHost = host;
    highlightedKpi = kpi;
    highlightedPoint = point;
    highlightedGBI = series;
    reportHighlighted(withDelta);
    update();
}

void myWidget::reportHighlighted(bool withDelta)
{
    if (!highlightedKpiHost || !highlightedKpi)
        return;
    // A set entity marks a Gantt highlight, which has its own text and no delta.
    if (highlightedEntity) {
        statusMessage(ganttReport());
        return;
    }
    const int host = *highlightedKpiHost;
    if (!highlightedPoint || host >= int(lists.ndata.size()) || host >= int(lists.nscales.size()))
        return;
    const QString& kpi = *highlightedKpi;
    const DataMap& data = lists.ndata[size_t(host)];
    const Style* st = styleOf(lists.hostKPIsStyles[size_t(host)], kpi);
    const TimeArray* t = data.time(getTimeKey(lists.hostKPIsStyles[size_t(host)], kpi));
    const ScaleRecord* sc = lists.nscales[size_t(host)].get(kpi);
    if (!st || !t || !sc)
        return;
    const KpiArray* values = nullptr;
    QString label = kpi;
    if (const MultilineData* ml = data.multiline(kpi)) {
        // A multiline KPI needs a series number that still exists; otherwise the previous status
        // text stays.
        if (!highlightedGBI || *highlightedGBI < 0 || size_t(*highlightedGBI) >= ml->size())
            return;
        const Series& s = (*ml)[size_t(*highlightedGBI)];
        values = &s.values;
        label += QLatin1Char('/') + s.name;
    } else {
        values = data.values(kpi);
    }
    const size_t i = size_t(*highlightedPoint);
    // The stored index is checked against both arrays, as the data may have changed since the
    // point was highlighted.
    if (!values || i >= values->size() || i >= t->size())
        return;

    const int dec = st->decimal.value_or(0);
    const double value = normalize(*st, double((*values)[i]), dec);
    const QString text = QStringLiteral("%1, %2 = %3 %4 at %5")
                             .arg(hostText(host), label, qs(numberToStr(value, dec)), sc->unit,
                                  formatLocal((*t)[i], "%Y-%m-%d %H:%M:%S"));
    QString deltaText;
    // Measured against the value of the previous report: 12.5 followed by 10 gives 2.5. Without a
    // previous value the difference is 0.
    if (withDelta)
        deltaText = QStringLiteral(", delta: ") +
                    qs(numberToStr(std::fabs(value - highlightedNormVal.value_or(value)), dec));
    statusMessage(text + deltaText);
    setToolTip(text);
    // Stored last, because the delta above still needs the old value.
    highlightedNormVal = value;
}
