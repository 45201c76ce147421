// Gantt rows into entity bars: lanes, durations and gradients.
#include "kpi/gantt.h"

#include "common/exceptions.h"
#include "common/format.h"
#include "common/log.h"
#include "common/settings.h"
#include "kpi/dpDB.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

// Local date-times for many instants: the UTC offset is looked up once per hour
// (a local-time QDateTime asks the C library for the zone at every creation).
class LocalStamps {
public:
    QDateTime at(int64_t ms)
    {
        // Rounds down to the hour on both sides of the epoch. Plain integer division would put -1
        // ms in hour 0; here (-1 - 3599999) / 3600000 gives -1.
        const int64_t hour = ms >= 0 ? ms / 3600000 : (ms - 3599999) / 3600000;
        auto it = offsets_.find(hour);
        if (it == offsets_.end())
            it = offsets_.emplace(hour, QDateTime::fromMSecsSinceEpoch(hour * 3600000).offsetFromUtc()).first;
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, it->second);
    }

private:
    std::unordered_map<int64_t, int> offsets_;
};

} // namespace

QString ganttDuration(double seconds)
{
    return QString::fromStdString(formatTime(seconds, true, true));
}

// First-fit search that compares a bar only with the last one in each lane, so the bars must come
// ordered by start. Spans 0-10, 2-5 and 6-8 get lanes 0, 1 and 1: the third is blocked by the 10
// in lane 0 but not by the 5 in lane 1.
void assignLanes(std::vector<GanttBar>& bars)
{
    // per lane: index of its last bar (the one ending latest)
    std::vector<size_t> last;
    for (size_t i = 0; i < bars.size(); ++i) {
        GanttBar& b = bars[i];
        size_t lane = 0;
        // Strict comparison: a bar that starts exactly when another stops can share its lane.
        while (lane < last.size() && bars[last[lane]].stop > b.start)
            ++lane;
        if (lane == last.size())
            last.push_back(i);
        else
            last[lane] = i;
        b.lane = int(lane);
    }
}

// Compares with every earlier bar instead of the last per lane. Those bars already have their
// final lanes, so one full scan without a conflict settles the lane.
void assignLanesOld(std::vector<GanttBar>& bars)
{
    for (size_t i = 0; i < bars.size(); ++i) {
        GanttBar& b = bars[i];
        int lane = 0;
        bool busy = true;
        while (busy) {
            busy = false;
            for (size_t j = 0; j < i; ++j)
                if (bars[j].lane == lane && bars[j].stop > b.start) {
                    ++lane;
                    busy = true;
                    break; // rescan from the start with the next lane
                }
        }
        b.lane = lane;
    }
}

void scaleGradients(GanttData& data, double min, double max)
{
    // With equal bounds the factor only avoids a division by zero, as the stored result is then 0.
    // Otherwise bounds 20 and 60 give k = 2.5, and a value of 30 becomes 10 * 2.5 / 100 = 0.25.
    const double k = max == min ? 1.0 : 100.0 / (max - min);
    const bool dev = cfgTrue("dev");
    for (auto& [entity, bars] : data)
        for (GanttBar& b : bars)
            if (b.gradient) {
                const double v = (*b.gradient - min) * k / 100.0;
                if (dev)
                    log(QStringLiteral("gradient %1: %2 -> %3").arg(entity).arg(*b.gradient).arg(v), 5);
                b.gradient = max == min ? 0.0 : v;
            }
}

GanttData ganttFromGanttRows(const std::vector<GanttRow>& rows, int64_t shift, bool oldLanes)
{
    GanttData out;
    if (rows.empty())
        return out;
    QElapsedTimer timer;
    timer.start();
    // The bounds span all entities, so equal gradient values scale to the same figure whichever
    // entity they belong to.
    std::optional<double> gmin, gmax;
    LocalStamps stamps;
    size_t n = 0;
    for (const GanttRow& r : rows) {
        GanttBar b;
        // epoch arithmetic: local-time QDateTime arithmetic costs a time zone lookup per call
        b.start = stamps.at(r.start + shift * 1000);
        b.stop = stamps.at(r.stop + shift * 1000);
        b.desc = r.details;
        // The length comes from the unshifted row times in milliseconds, so shift does not affect
        // it.
        if (b.desc.contains(QLatin1String("$duration")))
            b.desc.replace(QLatin1String("$duration"), ganttDuration(double(r.stop - r.start) / 1000.0));
        b.title = r.title;
        b.gradient = r.gradient;
        if (r.gradient) {
            gmin = gmin ? std::min(*gmin, *r.gradient) : *r.gradient;
            gmax = gmax ? std::max(*gmax, *r.gradient) : *r.gradient;
        }
        out[r.entity].push_back(std::move(b));
        ++n;
        if (timer.elapsed() > 10000 && n % 1000 == 0)
            log(QStringLiteral("Gantt render time per row: %1 rows, %2 ms").arg(n).arg(timer.elapsed()), 2);
    }
    for (auto& [entity, bars] : out) {
        if (oldLanes)
            assignLanesOld(bars);
        else
            assignLanes(bars);
    }
    // Both bounds are set by the same row, so testing one covers the other; without any gradient
    // there is nothing to scale.
    if (gmin)
        scaleGradients(out, *gmin, *gmax);
    if (timer.elapsed() > 1000)
        log(QStringLiteral("Gantt render time: %1")
                .arg(QString::fromStdString(formatTime(double(timer.elapsed()) / 1000.0))));
    return out;
}

namespace {

QString textOfValue(const dbValue& v)
{
    if (isNull(v))
        return QString();
    return QString::fromStdString(valueToString(v));
}

std::optional<double> numberOf(const dbValue& v)
{
    if (const auto* d = std::get_if<double>(&v))
        return *d;
    if (const auto* i = std::get_if<int64_t>(&v))
        return double(*i);
    if (isNull(v))
        return std::nullopt;
    bool ok = false;
    const double d = textOfValue(v).toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

} // namespace

GanttData ganttFromDbRows(const dbResultSet& rows, bool titleColumn, bool gradientColumn, int64_t shift)
{
    std::vector<GanttRow> typed;
    typed.reserve(rows.size());
    for (const dbRow& r : rows) {
        if (r.size() < 4)
            throw dbException("Gantt result needs entity, start, stop and details");
        GanttRow g;
        g.entity = textOfValue(r[0]);
        // Seconds become whole milliseconds by rounding, because a cast would cut a product such
        // as 1499.9999 down to 1499.
        g.start = std::llround(localEpoch(r[1]) * 1000.0);
        g.stop = std::llround(localEpoch(r[2]) * 1000.0);
        g.details = textOfValue(r[3]);
        // The gradient's position depends on the title: column 5 when a title was read, column 4
        // otherwise. A row too short for a requested column leaves that field unset.
        size_t col = 4;
        if (titleColumn && r.size() > col)
            g.title = textOfValue(r[col++]);
        if (gradientColumn && r.size() > col)
            g.gradient = numberOf(r[col]);
        typed.push_back(std::move(g));
    }
    log(QStringLiteral("Executed okay, %1 rows").arg(rows.size()));
    return ganttFromGanttRows(typed, shift, cfgTrue("ganttOldImplementation", false));
}
