/*
 * Finds points in one KPI series, given as parallel arrays with ascending times. scanSeries()
 * expects the start index that firstAtOrAfter() yields for T - d, while walkIndex() does its own
 * search. Both use moveAsync() where negative values must be passed over. Results are indexes, and
 * nothing is kept between calls.
 */
#include "hintSearch.h"

#include <algorithm>
#include <cmath>

size_t firstAtOrAfter(const TimeArray& t, double v)
{
    return size_t(std::lower_bound(t.begin(), t.end(), v) - t.begin());
}

std::optional<long> moveAsync(const QString& direction, const KpiArray& values, long index)
{
    const long n = long(values.size());
    if (direction == QLatin1String("left")) {
        // The clamp to n lets scanSeries() pass an index one past the end.
        for (long i = std::min(index, n) - 1; i >= 0; --i)
            if (values[size_t(i)] >= 0)
                return i;
    } else if (direction == QLatin1String("right")) {
        for (long i = std::max(index + 1, 0L); i < n; ++i)
            if (values[size_t(i)] >= 0)
                return i;
    }
    return std::nullopt;
}

std::optional<seriesWindow> scanSeries(const TimeArray& t, const KpiArray& v, size_t i0, double T, double d,
                                       bool async)
{
    const size_t n = std::min(t.size(), v.size());
    if (i0 >= n || v[i0] == -1)
        return std::nullopt;
    seriesWindow w;
    w.lo = w.hi = v[i0];
    size_t j = i0, i = i0;
    for (; i < n && t[i] <= T + d; ++i) {
        // j trails the window and stops at the first time not below T. For times 10, 20, 30 with T
        // = 25 and d = 15 it ends at index 2, so the non-async candidate is index 1.
        if (t[j] < T && j + 1 < n)
            ++j;
        w.lo = std::min(w.lo, v[j]);
        w.hi = std::max(w.hi, v[j]);
    }
    if (async) {
        // i is the first index past the window
        const auto c = moveAsync(QStringLiteral("left"), v, long(i));
        if (!c)
            return std::nullopt;
        w.candidate = *c;
    } else {
        if (j == 0)
            return std::nullopt;
        w.candidate = long(j) - 1;
    }
    return w;
}

int valueRow(double value, double H, double bottom, double yMin, double scale)
{
    // nearbyint rounds halves to even under the default rounding mode
    return int(std::nearbyint(H - bottom - (value - yMin) * scale)) - 2;
}

std::optional<long> walkIndex(const TimeArray& t, const KpiArray& v, double t0)
{
    const size_t n = std::min(t.size(), v.size());
    if (n < 2)
        return std::nullopt;
    long i = long(std::lower_bound(t.begin(), t.begin() + long(n), t0) - t.begin());
    if (i >= long(n))
        return long(n) - 1;
    // Ends at index 0 at the latest, which may itself hold -1; that case is handled next.
    while (i > 0 && v[size_t(i)] == -1)
        --i;
    if (i == 0 && v[0] == -1) {
        if (auto r = moveAsync(QStringLiteral("right"), v, 0))
            return *r;
        // every value is -1: stay on the first point (rows of -1 lie on the axis)
        return 0;
    }
    return i;
}
