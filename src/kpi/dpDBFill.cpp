// Database provider: turning result rows into time arrays and KPI arrays.
#include "common/log.h"
#include "kpi/dpDB.h"
#include "kpi/gantt.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <numeric>

namespace {

// Local wall-clock -> epoch, with the UTC offset cached per clock hour (rows of
// one fetch share few hours, and mktime is slow).
struct LocalClock {
    // No real hour has this value, so the first call always computes the offset.
    int64_t keyHour = INT64_MIN;
    int64_t offset = 0;
    double epoch(int y, int mo, int d, int h, int mi, int s, int ns)
    {
        std::tm tm{};
        tm.tm_year = y - 1900;
        tm.tm_mon = mo - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        const int64_t asUtc = int64_t(timegm(&tm)); // the hour as if it were UTC
        if (asUtc != keyHour) {
            std::tm lt = tm;
            // Minus one lets mktime decide whether daylight saving applies. It has to be set again
            // because timegm has already normalised the structure.
            lt.tm_isdst = -1;
            const int64_t real = int64_t(mktime(&lt));
            offset = real - asUtc;
            keyHour = asUtc;
        }
        // Minutes and seconds stay out of the cached key, so all rows of an hour share one mktime
        // call. In a zone two hours ahead of UTC, 10:15:30 on 1 January 1970 has asUtc 36000 and
        // offset -7200, which gives 36000 - 7200 + 900 + 30 = 29730.
        return double(asUtc + offset + mi * 60 + s) + ns / 1e9;
    }
};
// One cache per thread, so the offset can change without a lock.
thread_local LocalClock localClock;

// The integer of a KPI value (-1 for null); false when it has none.
bool kpiInt(const dbValue& v, int64_t& out)
{
    if (std::holds_alternative<std::monostate>(v)) {
        out = -1;
        return true;
    }
    if (const auto* i = std::get_if<int64_t>(&v)) {
        out = *i;
        return true;
    }
    if (const auto* d = std::get_if<double>(&v)) {
        if (std::isfinite(*d)) {
            // Fractions are cut toward zero, not rounded: 12.7 gives 12 and -3.9 gives -3.
            // Infinity and NaN fall through to the false at the end.
            out = int64_t(std::trunc(*d));
            return true;
        }
    } else if (const auto* dec = std::get_if<dbDecimal>(&v)) {
        try {
            size_t used = 0;
            const double x = std::stod(dec->text, &used);
            // The whole text must be consumed, so a number followed by other characters is refused
            // instead of being read in part.
            if (used == dec->text.size() && std::isfinite(x)) {
                out = int64_t(std::trunc(x));
                return true;
            }
        } catch (const std::exception&) {
        }
    } else if (const auto* s = std::get_if<std::string>(&v)) {
        try {
            size_t used = 0;
            // Texts must be whole integers: "12" is accepted, but "12.0" stops at the point and is
            // refused. An empty or too large text makes stoll throw, which also ends in false.
            const long long x = std::stoll(*s, &used);
            if (used == s->size()) {
                out = x;
                return true;
            }
        } catch (const std::exception&) {
        }
    }
    return false;
}

// The throwing form of kpiInt, for the paths that hold all rows. The paged path calls kpiInt
// itself, so that it can fall back without an error.
int64_t toKpiInt(const dbValue& v)
{
    int64_t out = -1;
    if (kpiInt(v, out))
        return out;
    log("non-integer kpi value returned: " + valueToString(v), 2);
    throw dbException("Integer only allowed as kpi value");
}

bool sameValue(const dbValue& a, const dbValue& b)
{
    return a == b;
}

// Both passes of fillMultiline build the series name here, so a row finds in the second pass the
// series it created in the first.
QString splitName(const dbValue& v)
{
    if (const auto* s = std::get_if<std::string>(&v))
        return QString::fromStdString(*s);
    return QString::fromStdString(valueToString(v));
}

// What the first pass gathers per split value, taken from the first KPI column only; it decides
// the order of the series for all KPIs.
struct SplitStats {
    QString name;
    int64_t min = 0, max = 0, sum = 0;
    size_t order = 0;
};

// Expects rows of time, the KPI values and then the split value, with equal times next to each
// other. The first pass counts the times and collects the statistics, the second fills arrays of
// that size. Data is changed only at the end, so an exception on the way leaves it as it was.
void fillMultiline(const dbResultSet& rows, const QStringList& kpis, const QString& timeKey, int64_t shift,
                   DataMap& data, const Style& style)
{
    const size_t nk = size_t(kpis.size());
    const size_t splitCol = 1 + nk;
    // statistics pass
    size_t T = 0;
    std::map<QString, size_t> index;
    std::vector<SplitStats> stats;
    const dbValue* prevTime = nullptr;
    for (const dbRow& r : rows) {
        if (r.size() <= splitCol)
            throw dbException("multiline result without the split-by column");
        // A new time slot starts when the time differs from the row before. Rows (10:00, A),
        // (10:00, B), (10:01, A) give T = 2; a time that came back later would get a second slot.
        if (!prevTime || !sameValue(*prevTime, r[0]))
            ++T;
        prevTime = &r[0];
        const QString name = splitName(r[splitCol]);
        const int64_t v = nk ? toKpiInt(r[1]) : -1;
        auto it = index.find(name);
        if (it == index.end()) {
            // The index is the position in stats, which therefore keeps the order in which the
            // names first appear.
            index.emplace(name, stats.size());
            stats.push_back({name, v, v, v > 0 ? v : 0, stats.size()});
            stats.back().sum = v;
            continue;
        }
        SplitStats& s = stats[it->second];
        // Minus one stands for no value and must not pull the minimum down.
        if (v < s.min && v != -1)
            s.min = v;
        if (v > s.max)
            s.max = v;
        if (s.max > 0)
            s.sum += v;
    }
    // order
    const QString orderby = style.orderby();
    const bool desc = style.descending.value_or(false);
    auto key = [&](const SplitStats& s) -> int64_t {
        if (orderby == "avg")
            return s.sum;
        if (orderby == "deviation")
            return s.max - s.min;
        return s.max;
    };
    // Descending swaps the operands instead of reversing the result, so series with equal keys
    // keep their order of first appearance in both directions.
    std::stable_sort(stats.begin(), stats.end(), [&](const SplitStats& a, const SplitStats& b) {
        if (orderby == "name")
            return desc ? b.name < a.name : a.name < b.name;
        return desc ? key(b) < key(a) : key(a) < key(b);
    });
    std::map<QString, size_t> pos;
    for (size_t i = 0; i < stats.size(); ++i)
        pos[stats[i].name] = i;

    TimeArray times(T);
    std::vector<MultilineData> series(nk);
    for (size_t k = 0; k < nk; ++k) {
        series[k].reserve(stats.size());
        // Arrays start at -1, so a split value without a row at some time shows no value there,
        // not zero.
        for (const SplitStats& s : stats)
            series[k].push_back(Series{s.name, KpiArray(T, -1)});
    }
    size_t t = 0;
    prevTime = nullptr;
    for (const dbRow& r : rows) {
        // Must apply the same test as the first pass, or t could run past the T slots reserved
        // there.
        if (prevTime && !sameValue(*prevTime, r[0]))
            ++t;
        prevTime = &r[0];
        times[t] = localEpoch(r[0]) + double(shift);
        const size_t sp = pos[splitName(r[splitCol])];
        for (size_t k = 0; k < nk; ++k)
            series[k][sp].values[t] = toKpiInt(r[1 + k]);
    }

    QElapsedTimer timer;
    timer.start();
    if (style.othersOn()) {
        const int L = style.legendCountValue();
        // With a limit of 2 and five series, the first two in sort order stay and the other three
        // are summed, leaving three. A limit below 1, or one that covers every series, changes
        // nothing.
        if (L >= 1 && size_t(L) < stats.size()) {
            for (MultilineData& ml : series) {
                KpiArray others(T, -1);
                for (size_t i = size_t(L); i < ml.size(); ++i)
                    for (size_t j = 0; j < T; ++j)
                        if (ml[i].values[j] > 0)
                            others[j] = (others[j] < 0 ? 0 : others[j]) + ml[i].values[j];
                ml.resize(size_t(L));
                ml.push_back(Series{QStringLiteral("Others"), std::move(others)});
            }
        }
        log("others processing: " + std::to_string(timer.elapsed() / 1000.0), 4);
    }
    // Runs after the step for Others, which must sum plain values and not running totals; Others
    // then lies on top of the stack.
    if (style.stackedOn()) {
        timer.restart();
        for (MultilineData& ml : series)
            for (size_t j = 0; j < T; ++j) {
                // Each series gets the running total at this time: 3, -1, 4 becomes 3, 3, 7.
                // Series before the first positive value get -1.
                int64_t run = -1;
                for (Series& s : ml) {
                    if (s.values[j] > 0)
                        run = (run < 0 ? 0 : run) + s.values[j];
                    s.values[j] = run;
                }
            }
        log("stacked processing: " + std::to_string(timer.elapsed() / 1000.0), 4);
    }
    data.set(timeKey, std::move(times));
    for (size_t k = 0; k < nk; ++k)
        data.set(kpis[int(k)], std::move(series[k]));
}

} // namespace

// Timestamps go through the cached clock and keep their fraction of a second. Numbers are taken as
// epoch seconds already, and any other value, null included, throws dbException.
double localEpoch(const dbValue& v)
{
    if (const auto* t = std::get_if<dbTimestamp>(&v))
        return localClock.epoch(t->year, t->month, t->day, t->hour, t->minute, t->second, t->nanosecond);
    if (const auto* s = std::get_if<std::string>(&v)) {
        // The first 19 characters cover date and time to the second, so a fraction after them is
        // dropped. A text that does not parse reaches the throw at the end.
        QDateTime dt = QDateTime::fromString(QString::fromStdString(s->substr(0, 19)), "yyyy-MM-dd HH:mm:ss");
        if (dt.isValid())
            return double(dt.toSecsSinceEpoch());
    }
    if (const auto* i = std::get_if<int64_t>(&v))
        return double(*i);
    if (const auto* d = std::get_if<double>(&v))
        return *d;
    throw dbException("Not a time value: " + valueToString(v));
}

namespace {

// Gives each source its own time axis: "-" uses "time", a custom file a.yaml uses "time:a.yaml".
QString timeKeyOf(const QString& source)
{
    return source == "-" ? QStringLiteral("time") : QStringLiteral("time:") + source;
}

// Per-sample KPIs become rates; then the arrays go into data.
void storeTimeSeries(TimeArray times, std::vector<KpiArray> values, const QStringList& kpis, const QString& timeKey,
                     DataMap& data, const StyleMap& styles)
{
    const size_t n = times.size();
    for (int k = 0; k < kpis.size(); ++k) {
        const Style* st = styleOf(styles, kpis[k]);
        if (!st || !st->isPerSample())
            continue;
        KpiArray& a = values[size_t(k)];
        for (size_t r = 0; r < n; ++r) {
            if (a[r] < 0)
                continue;
            // A single row has no neighbour to measure an interval from, so no rate can be given.
            if (n < 2) {
                a[r] = -1;
                continue;
            }
            // The first row has no predecessor and borrows the interval to the second. A value of
            // 300 after 60 seconds becomes 5, and 100 becomes 1, since the fraction is cut.
            const double interval = r > 0 ? times[r] - times[r - 1] : times[1] - times[0];
            // two samples at the same time: no interval to divide by
            a[r] = interval > 0 ? int64_t(std::trunc(double(a[r]) / interval)) : -1;
        }
    }
    // The times are moved away only now, because the rates above still need them.
    data.set(timeKey, std::move(times));
    for (int k = 0; k < kpis.size(); ++k)
        data.set(kpis[k], std::move(values[size_t(k)]));
}

} // namespace

void fillTimeSeries(const dbResultSet& rows, const QStringList& kpis, const QString& source, int64_t shift,
                    DataMap& data, const StyleMap& styles)
{
    const QString timeKey = timeKeyOf(source);
    if (rows.empty()) {
        // Only arrays already present are emptied; a KPI without an entry gets none. This keeps
        // values of an earlier load from staying next to an empty result.
        if (TimeArray* t = data.time(timeKey))
            t->clear();
        for (const QString& k : kpis)
            if (DataValue* v = data.get(k))
                std::visit([](auto& x) { x.clear(); }, *v);
        return;
    }
    // The first KPI decides for the whole source whether the rows are read as multiline.
    const Style* first = kpis.isEmpty() ? nullptr : styleOf(styles, kpis.front());
    if (first && first->isMultiline()) {
        fillMultiline(rows, kpis, timeKey, shift, data, *first);
        return;
    }

    const size_t n = rows.size();
    TimeArray times(n);
    std::vector<KpiArray> values(size_t(kpis.size()), KpiArray(n));
    for (size_t r = 0; r < n; ++r) {
        const dbRow& row = rows[r];
        if (row.size() < size_t(kpis.size()) + 1)
            throw dbException("result row shorter than the requested KPIs");
        times[r] = localEpoch(row[0]) + double(shift);
        for (size_t k = 0; k < values.size(); ++k)
            values[k][r] = toKpiInt(row[k + 1]);
    }
    // All values have been converted by now, so a bad one throws before data is touched.
    storeTimeSeries(std::move(times), std::move(values), kpis, timeKey, data, styles);
}

namespace {

// The time and KPI arrays of a regular source, filled page by page. A value
// that does not fit stops it (the caller then reads all rows at once and
// fillTimeSeries reports the value as it always has).
class TimeSeriesPages : public dbPageSink {
public:
    TimeSeriesPages(size_t kpis, int64_t shift) : values_(kpis), shift_(shift) {}

    // Returns false to stop the reading. A refused row may leave the arrays with unequal lengths,
    // so they must not be used once failed() is true.
    bool rows(dbResultSet& page) override
    {
        for (const dbRow& row : page) {
            if (row.size() < values_.size() + 1)
                return fail();
            double t = 0;
            try {
                t = localEpoch(row[0]);
            } catch (const dbException&) {
                return fail();
            }
            times_.push_back(t + double(shift_));
            for (size_t k = 0; k < values_.size(); ++k) {
                int64_t v = -1;
                if (!kpiInt(row[k + 1], v))
                    return fail();
                values_[k].push_back(v);
            }
        }
        return true;
    }
    // Forgets all rows and an earlier failure, so that reading can begin again from the first row.
    // The number of KPI arrays must stay, since rows() takes the column count from it.
    void restart() override
    {
        failed_ = false;
        times_.clear();
        for (KpiArray& v : values_)
            v.clear();
    }
    bool failed() const { return failed_; }
    size_t size() const { return times_.size(); }
    // The arrays, no larger than their values.
    TimeArray takeTimes()
    {
        // Arrays grown by push_back can hold spare capacity, which would otherwise stay reserved
        // while the data is kept.
        times_.shrink_to_fit();
        return std::move(times_);
    }
    std::vector<KpiArray> takeValues()
    {
        for (KpiArray& v : values_)
            v.shrink_to_fit();
        return std::move(values_);
    }

private:
    bool fail()
    {
        failed_ = true;
        return false;
    }
    TimeArray times_;
    std::vector<KpiArray> values_;
    int64_t shift_;
    bool failed_ = false;
};

} // namespace

bool fillTimeSeriesPaged(dbDriver& dbi, const dbConnectionPtr& conn, const std::string& sql,
                         const dbParams& params, const QStringList& kpis, const QString& source, int64_t shift,
                         DataMap& data, const StyleMap& styles, size_t& rowCount)
{
    const Style* first = kpis.isEmpty() ? nullptr : styleOf(styles, kpis.front());
    if (first && first->isMultiline())
        return false; // its statistics need all rows
    TimeSeriesPages pages(size_t(kpis.size()), shift);
    dbi.execute_query_pages(conn, sql, params, pages);
    // Nothing has been stored yet, so the caller can read the rows again into unchanged data.
    if (pages.failed())
        return false;
    // Must be read before takeTimes moves the array out.
    rowCount = pages.size();
    if (rowCount == 0) {
        // An empty result takes the same path as in the unpaged case, which empties the arrays
        // already in data.
        fillTimeSeries({}, kpis, source, shift, data, styles);
        return true;
    }
    storeTimeSeries(pages.takeTimes(), pages.takeValues(), kpis, timeKeyOf(source), data, styles);
    return true;
}
