#include "seriesPath.h"

#include <algorithm>
#include <cmath>

double stripMargin(const double* t, size_t n, double xScale)
{
    double step = n >= 2 ? t[1] - t[0] : 3600;
    return step * xScale + 2;
}

int valueToY(int64_t value, const seriesPathParams& p)
{
    if (value < 0)
        return int(p.H - p.bottom_margin - 1);
    return int(std::nearbyint(p.H - p.bottom_margin - (double(value) - p.y_min) * p.yScale)) - 2;
}

namespace {

// Collects points of one pixel column and emits first/min/max/last in order.
struct columnReducer {
    std::vector<QPoint>& out;
    bool open = false;
    int x = 0;
    long iFirst = 0, iMin = 0, iMax = 0, iLast = 0;
    int yFirst = 0, yMin = 0, yMax = 0, yLast = 0;

    void add(long i, int px, int py)
    {
        if (open && px == x) {
            if (py < yMin) { yMin = py; iMin = i; }
            if (py > yMax) { yMax = py; iMax = i; }
            iLast = i;
            yLast = py;
            return;
        }
        flush();
        open = true;
        x = px;
        iFirst = iMin = iMax = iLast = i;
        yFirst = yMin = yMax = yLast = py;
    }
    void flush()
    {
        if (!open)
            return;
        out.emplace_back(x, yFirst);
        long a = iMin, b = iMax;
        int ya = yMin, yb = yMax;
        if (b < a) {
            std::swap(a, b);
            std::swap(ya, yb);
        }
        if (a != iFirst && a != iLast)
            out.emplace_back(x, ya);
        if (b != iFirst && b != iLast && b != a)
            out.emplace_back(x, yb);
        if (iLast != iFirst)
            out.emplace_back(x, yLast);
        open = false;
    }
};

} // namespace

seriesPathResult buildSeriesPath(const double* t, const int64_t* v, size_t n, const seriesPathParams& p,
                                 std::vector<QPoint>& out)
{
    seriesPathResult res;
    out.clear();
    if (n == 0)
        return res;
    const double D = stripMargin(t, n, p.xScale);
    const double left = p.startX - D, right = p.stopX + D;
    auto xOf = [&](double ti) { return p.m + (ti - p.origin) * p.xScale; };

    // First point at or after the origin whose x is not left of the strip.
    const double* first = std::partition_point(t, t + n, [&](double ti) { return ti < p.origin || xOf(ti) < left; });
    // Points right of the strip end the walk.
    const double* last = std::partition_point(first, t + n, [&](double ti) { return xOf(ti) <= right; });
    const size_t i0 = size_t(first - t), i1 = size_t(last - t);

    const double columns = std::max(1.0, right - left);
    res.reduced = double(i1 - i0) > columns;
    out.reserve(res.reduced ? size_t(columns) * 4 + 8 : i1 - i0);
    columnReducer reducer{out};
    for (size_t i = i0; i < i1; ++i) {
        if (p.async && v[i] == -1)
            continue;
        const int px = int(xOf(t[i]));
        const int py = valueToY(v[i], p);
        if (long(i) == p.highlighted)
            res.highlight = QPoint(px, py);
        if (res.reduced)
            reducer.add(long(i), px, py);
        else
            out.emplace_back(px, py);
    }
    reducer.flush();
    return res;
}
