/*
 * Turns the KPI arrays of each host into axis scales and the labels shown beside them. A scan over
 * a time window stores raw figures (maximum, average, last value) in per-host scale records; an
 * alignment pass then picks the axis limits, giving KPIs of one group a common top across hosts,
 * and formats the labels. The alignment reads only stored figures, so a manual scale can be
 * applied without scanning the arrays again. The raw figures must be renewed first whenever the
 * data or the window changes. Records and styles live in the HostLists passed in and are changed
 * in place.
 */
#include "chart/scales.h"

#include "common/format.h"
#include "common/log.h"
#include "kpi/kpiDescriptions.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

QString num(double v, int digits = 0)
{
    return QString::fromStdString(numberToStr(v, digits));
}

// The part of a time array that the window [t_from, t_to] selects: the points
// from `first` to before `stop` (times are ascending). Maximum and average are
// taken over these points; the last value is the one of the point before `stop`.
struct Window {
    size_t first = 0;
    size_t stop = 0;
};

// Two linear passes give first <= stop. With times 10, 20, 30, 40 and the window 15 to 30, first
// is 1 and stop is 3. A window falling between two points, such as 32 to 38, gives first = stop =
// 3: nothing to sum, yet the point before stop still supplies a last value.
Window windowOf(const TimeArray& t, double t_from, double t_to)
{
    Window w;
    const size_t n = t.size();
    const double* p = t.data();
    size_t i = 0;
    // The test against t_to matters only when t_from lies beyond t_to: it stops the pass at the
    // first point after t_to, so stop cannot end up past the window's end.
    while (i < n && p[i] < t_from && p[i] <= t_to)
        ++i;
    w.first = i;
    while (i < n && p[i] <= t_to)
        ++i;
    w.stop = i;
    return w;
}

// Figures of one value array over a window.
struct ArrayScan {
    int64_t max = 0;
    size_t counted = 0;              // points added to the sum
    std::optional<int64_t> avg;      // when more than one point counted
    std::optional<int64_t> last;     // of the point before the window's end, when it is not the first
    std::optional<int64_t> lastAny;  // value of the point before the window's end (or the first point)
};

// Computes the figures of one array over a window found on its time array. Values 5, 7, 9, 11 with
// first 1 and stop 3 give max 9, avg 8 and last 9. The window is in indexes of the time array, so
// value i must belong to time i.
ArrayScan scanArray(const KpiArray& v, const Window& win, size_t timeLen, int host, const QString& kpi,
                    const QString& timeKey)
{
    ArrayScan r;
    size_t stop = win.stop;
    // An array shorter than the window's end is cut at its own size, which keeps the loop below
    // from reading past it; the missing points simply don't count.
    if (v.size() < timeLen && v.size() < stop) {
        log(QStringLiteral("[!] I am seriously considering crash here, my anti_crash_len=%1, array_size=%2, i = %3! "
                           "host %4, kpi = %5, timeKey = %6")
                .arg(v.size())
                .arg(timeLen)
                .arg(v.size())
                .arg(host)
                .arg(kpi, timeKey),
            1);
        stop = v.size();
    }
    // After the cut, stop may lie before win.first; the min keeps stop - first from wrapping
    // around, as both are unsigned.
    const size_t first = std::min(win.first, stop);
    const int64_t* p = v.data();

    int64_t sum = 0;
    // Starting from 0 means an empty window, or one holding only negative values, reports a
    // maximum of 0.
    int64_t mx = 0;
    for (size_t i = first; i < stop; ++i) {
        sum += p[i];
        mx = std::max(mx, p[i]);
    }

    r.max = mx;
    r.counted = stop - first;
    // Integer division, so the average is truncated: a sum of 15 over 2 points gives 7.
    if (r.counted >= 2)
        r.avg = sum / static_cast<int64_t>(r.counted);
    if (stop >= 2)
        r.last = p[stop - 1];
    if (stop >= 1)
        r.lastAny = p[stop - 1];
    else if (!v.empty())
        r.lastAny = p[0];
    return r;
}

bool isCpu(const Style& s)
{
    return s.group() == QLatin1String("cpu");
}

} // namespace

// Rounds up to a leading digit followed by zeros, with 5 and 10 as the smallest results. The
// result is above n even when n is already round: 10 gives 20, 437 gives 500, 950 gives 1000. For
// 437 the loop leaves first = 4 and p = 100, hence (4 + 1) * 100.
int64_t ceiling(int64_t n)
{
    if (n < 5)
        return 5;
    if (n < 10)
        return 10;
    int64_t p = 1;
    int64_t first = n;
    while (first >= 10) {
        first /= 10;
        p *= 10;
    }
    return (first + 1) * p;
}

// Rebuilds the raw figures of each host that has data; a host with none keeps the records of an
// earlier scan. Labels and axis limits are not filled here, so alignScales has to follow.
void scanMaxValues(HostLists& lists, double t_from, double t_to)
{
    const int hosts = static_cast<int>(lists.ndata.size());
    for (int h = 0; h < hosts; ++h) {
        const DataMap& data = lists.ndata[h];
        if (data.empty())
            continue;
        ScaleMap& scales = lists.nscales.at(h);
        SeriesScaleMap& seriesScales = lists.nscalesml.at(h);
        scales.clear();
        seriesScales.clear();
        // A record is made for each key up front, so the at() lookup below finds one even though
        // KPIs may be skipped for lack of a style, a list entry or times.
        scales.reserve(data.size());
        for (const auto& kv : data)
            scales[kv.first];

        const StyleMap* styles = h < static_cast<int>(lists.hostKPIsStyles.size()) ? &lists.hostKPIsStyles[h] : nullptr;
        const KpiList* available = h < static_cast<int>(lists.hostKPIsList.size()) ? &lists.hostKPIsList[h] : nullptr;
        // KPIs sharing a time key share one window, so the time array is searched once per key and
        // host rather than once per KPI.
        std::unordered_map<std::string, Window> windows; // per time key

        for (const auto& kv : data) {
            const QString& kpi = kv.first;
            if (DataMap::isTimeKey(kpi))
                continue;
            const Style* style = styles ? styleOf(*styles, kpi) : nullptr;
            if (!style)
                continue;
            if (!available || !available->contains(kpi)) {
                log(QStringLiteral("kpi was removed so no renewMaxValues (%1)").arg(kpi), 4);
                continue;
            }
            ScaleRecord& rec = scales.at(kpi);

            // Gantt data is counted whole, without regard to the time window: the number of
            // entities, and the sum of the sizes of their entries.
            if (const GanttData* g = std::get_if<GanttData>(&kv.second)) {
                int64_t total = 0;
                for (const auto& e : *g)
                    total += static_cast<int64_t>(e.second.size());
                rec.entities = static_cast<int64_t>(g->size());
                rec.total = total;
                continue;
            }

            const QString timeKey = getTimeKey(*styles, kpi);
            const TimeArray* time = data.time(timeKey);
            if (!time || time->empty())
                continue;
            // The time key's own record holds the range of the whole time array, not of the
            // window.
            ScaleRecord& trec = scales[timeKey];
            trec.timeMin = time->front();
            trec.timeMax = time->back();

            const std::string wkey = timeKey.toStdString();
            auto wit = windows.find(wkey);
            if (wit == windows.end())
                wit = windows.emplace(wkey, windowOf(*time, t_from, t_to)).first;
            const Window& win = wit->second;

            if (const MultilineData* ml = std::get_if<MultilineData>(&kv.second)) {
                auto& series = seriesScales[kpi];
                int64_t mx = 0;
                std::optional<int64_t> last;
                for (const Series& s : *ml) {
                    const ArrayScan a = scanArray(s.values, win, time->size(), h, kpi, timeKey);
                    mx = std::max(mx, a.max);
                    last = a.last;
                    SeriesRecord& sr = series[s.name];
                    sr.max = a.max;
                    // The looser lastAny is used for a series, so a window ending before the first
                    // point shows the first value; -1 remains only for a series with no values.
                    sr.last = a.lastAny.value_or(-1);
                }
                rec.max = mx;
                rec.last_value = last;
                rec.avg.reset();
            } else if (const KpiArray* v = std::get_if<KpiArray>(&kv.second)) {
                const ArrayScan a = scanArray(*v, win, time->size(), h, kpi, timeKey);
                rec.max = a.max;
                rec.avg = a.avg;
                rec.last_value = a.last;
            }
        }
    }
}

// The order matters: the scan clears the records and stores new maxima, from which the alignment
// derives limits and labels.
void renewMaxValues(HostLists& lists, double t_from, double t_to)
{
    scanMaxValues(lists, t_from, t_to);
    alignScales(lists);
}

// Largest raw maximum of each group over the hosts, before any unit conversion. Known groups start
// at 0, so one without records still has an entry. It also changes lists: records whose KPI has no
// style are removed from nscales.
std::map<QString, int64_t> groupMaxima(HostLists& lists)
{
    std::map<QString, int64_t> gm;
    for (const QString& g : groups(lists.hostKPIsStyles))
        if (!(g.isEmpty() || g == QLatin1String("0")))
            gm[g] = 0;
    const size_t hosts = std::min(lists.nscales.size(), lists.hostKPIsStyles.size());
    for (size_t h = 0; h < hosts; ++h) {
        ScaleMap& scales = lists.nscales[h];
        const StyleMap& styles = lists.hostKPIsStyles[h];
        // Keys are gathered first and erased after the loop, since erasing the current element
        // would invalidate the iteration.
        std::vector<QString> dead;
        for (const auto& kv : scales) {
            if (DataMap::isTimeKey(kv.first))
                continue;
            const Style* s = styleOf(styles, kv.first);
            if (!s) {
                dead.push_back(kv.first);
                continue;
            }
            if (s->noGroup())
                continue;
            int64_t& m = gm[s->group()];
            m = std::max(m, kv.second.max);
        }
        for (const QString& k : dead) {
            log(QStringLiteral("[!] the kpi is disabled... %1, so deleting it from nscales").arg(k), 4);
            scales.erase(k);
        }
    }
    return gm;
}

// Returns 0 for an unknown group. Each call recomputes the maxima of all groups, including the
// removal of records without a style.
int64_t getGroupMax(HostLists& lists, const QString& group)
{
    const auto gm = groupMaxima(lists);
    auto it = gm.find(group);
    return it == gm.end() ? 0 : it->second;
}

// Derives limits, labels and units from the stored raw figures, and sets the decimals in the
// styles as it goes. It can be run repeatedly on the same records, as setScale does, so values
// left from the previous run are reset before a new case is chosen.
void alignScales(HostLists& lists)
{
    const std::map<QString, int64_t> gm = groupMaxima(lists);
    const size_t hosts = std::min(lists.nscales.size(), lists.hostKPIsStyles.size());
    for (size_t h = 0; h < hosts; ++h) {
        const StyleMap& styles = lists.hostKPIsStyles[h];
        SeriesScaleMap* seriesScales = h < lists.nscalesml.size() ? &lists.nscalesml[h] : nullptr;
        for (auto& kv : lists.nscales[h]) {
            const QString& kpi = kv.first;
            if (DataMap::isTimeKey(kpi))
                continue;
            Style* style = styleOf(styles, kpi);
            if (!style) {
                log(QStringLiteral("[!] the kpi is disaaableeed, %1").arg(kpi), 4);
                continue;
            }
            ScaleRecord& rec = kv.second;
            auto* series = seriesScales ? seriesScales->get(kpi) : nullptr;
            rec.manual = false;
            rec.yScaleLow.reset();

            if (style->isGantt()) {
                rec.label = QString::number(rec.entities.value_or(0));
                rec.max_label = QString::number(rec.total.value_or(0));
                rec.last_label.clear();
                rec.avg_label.clear();
                rec.unit.clear();
                rec.yScale = 0;
                rec.y_max = 0;
                rec.avg.reset();
                continue;
            }

            rec.y_min = 0;
            // The cpu group has a fixed 0 to 100 axis and leaves before the manual scales are
            // looked up, so these have no effect on it.
            if (isCpu(*style)) {
                rec.y_max = 100;
                rec.yScale = 100;
                rec.label = QStringLiteral("10 / 100");
                rec.unit = QStringLiteral("%");
                style->decimal = 0;
                rec.max_label = QString::number(rec.max);
                rec.avg_label = rec.avg ? QString::number(*rec.avg) : QString();
                rec.last_label = rec.last_value ? QString::number(*rec.last_value) : QStringLiteral("?");
                if (series)
                    for (auto& sv : *series) {
                        sv.second.max_label = num(normalize(*style, sv.second.max, 0));
                        sv.second.last_label = num(normalize(*style, sv.second.last, 0));
                        sv.second.avg_label.clear();
                    }
                continue;
            }

            style->decimal = 0;
            // L and S are the axis limits in displayed units; M is the raw value that governs the
            // scale and Mn the same after normalize. Mn differing from M means a unit conversion
            // took place, which later decides between dUnit and sUnit.
            int64_t L = 0, S = 0;
            double M = 0, Mn = 0;
            bool manual = false;
            const QString group = style->group();
            auto groupManual = lists.manual_scales.find(group);
            // A KPI outside any group uses its style's own manual scale, else its own maximum; a
            // grouped one uses the group's manual scale, else the group's maximum.
            if (style->noGroup() && style->manual_scale) {
                L = style->manual_scale->first;
                S = style->manual_scale->second;
                M = static_cast<double>(S);
                Mn = normalize(*style, M);
                manual = true;
            } else if (style->noGroup()) {
                M = static_cast<double>(rec.max);
                Mn = normalize(*style, M);
                // Rounded to nearest here, while the group case below truncates: 9.6 becomes 10
                // and gives 20 here, but 9 and thus 10 there. Either way the top stays above the
                // maximum.
                S = ceiling(static_cast<int64_t>(std::nearbyint(Mn)));
            } else if (groupManual != lists.manual_scales.end()) {
                L = groupManual->second.first;
                S = groupManual->second.second;
                M = static_cast<double>(S);
                Mn = normalize(*style, M);
                manual = true;
            } else {
                auto g = gm.find(group);
                M = static_cast<double>(g == gm.end() ? 0 : g->second);
                Mn = normalize(*style, M);
                // Small converted values get decimals so that they stay distinguishable: a raw
                // group maximum normalized to 4.3 is labelled with two decimals and gets the top
                // 5, one normalized to 43 gets one decimal and the top 50.
                if (Mn <= 10 && Mn != M)
                    style->decimal = 2;
                else if (Mn <= 100 && Mn != M)
                    style->decimal = 1;
                S = ceiling(static_cast<int64_t>(Mn));
            }

            const int d = *style->decimal;
            rec.max_label = num(normalize(*style, rec.max, d), d);
            rec.avg_label = rec.avg ? num(normalize(*style, *rec.avg, d), d) : QString();
            rec.last_label = rec.last_value ? num(normalize(*style, *rec.last_value, d), d) : QStringLiteral("-1");
            if (series)
                for (auto& sv : *series) {
                    sv.second.max_label = num(normalize(*style, sv.second.max, d), d);
                    sv.second.last_label = num(normalize(*style, sv.second.last, d), d);
                    sv.second.avg_label.clear();
                }

            // yScale keeps the limit in displayed units, y_max the same limit converted back to
            // the raw units of the data.
            rec.y_max = denormalize(*style, static_cast<double>(S));
            // A lower limit of 0 counts as none: y_min stays 0 and yScaleLow stays unset.
            if (L != 0) {
                rec.y_min = denormalize(*style, static_cast<double>(L));
                rec.yScaleLow = static_cast<double>(L);
            }
            rec.yScale = static_cast<double>(S);
            // The first figure is a tenth of the axis range: limits 0 and 500 give 50, limits 100
            // and 500 give 40.
            if (L == 0)
                rec.label = QStringLiteral("%1 / %2").arg(num(S / 10.0), num(S));
            else
                rec.label = QStringLiteral("%1 / %2 - %3").arg(num((S - L) / 10.0), num(L), num(S));
            rec.manual = manual;
            rec.unit = Mn != M ? style->dUnit() : style->sUnit();
            if (style->isPerSample())
                rec.unit += QStringLiteral("/sec");
        }
    }
}

// Sets a manual scale, or with yMax of -1 returns to the automatic one. For a KPI without a group
// it is kept in that host's style; otherwise under the group's name, so it applies to the group's
// KPIs on all hosts. An unknown host index or a KPI without a style changes nothing.
void setScale(HostLists& lists, int hostIndex, const QString& kpi, int64_t yMin, int64_t yMax)
{
    log(QStringLiteral("setScale signal: %1 -> %2-%3").arg(kpi).arg(yMin).arg(yMax), 4);
    if (hostIndex < 0 || hostIndex >= static_cast<int>(lists.hostKPIsStyles.size()))
        return;
    Style* style = styleOf(lists.hostKPIsStyles[hostIndex], kpi);
    if (!style)
        return;
    if (style->noGroup()) {
        if (yMax == -1)
            style->manual_scale.reset();
        else
            style->manual_scale = std::make_pair(yMin, yMax);
    } else {
        if (yMax == -1)
            lists.manual_scales.erase(style->group());
        else
            lists.manual_scales[style->group()] = {yMin, yMax};
    }
    // The raw figures don't depend on the chosen limits, so aligning again is enough and no new
    // scan is needed.
    alignScales(lists);
}
