#include "seriesPath.h"

#include <algorithm>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif
#include <cstdlib>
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

namespace {

// Round half to even of a value well inside +-2^51 under the default rounding mode.
inline double roundEven(double v)
{
    constexpr double magic = 6755399441055744.0; // 1.5 * 2^52
    const double r = v + magic;
    return r - magic;
}

// Smallest and largest of n values, folded into lo and hi.
void columnExtremesScalar(const int64_t* v, size_t n, int64_t& lo, int64_t& hi)
{
    int64_t a = lo, b = hi;
    for (size_t k = 0; k < n; ++k) {
        const int64_t x = v[k];
        a = x < a ? x : a;
        b = x > b ? x : b;
    }
    lo = a;
    hi = b;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CHART_HAVE_AVX2_EXTREMES 1
// Eight values a step with 64-bit compares (the compiler does not vectorize
// the scalar loop: there is no 64-bit min/max before AVX-512).
__attribute__((target("avx2"))) void columnExtremesAvx2(const int64_t* v, size_t n, int64_t& lo, int64_t& hi)
{
    size_t k = 0;
    if (n >= 8) {
        __m256i lo0 = _mm256_set1_epi64x(lo), lo1 = lo0, hi0 = _mm256_set1_epi64x(hi), hi1 = hi0;
        for (; k + 8 <= n; k += 8) {
            const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + k));
            const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + k + 4));
            lo0 = _mm256_blendv_epi8(lo0, x0, _mm256_cmpgt_epi64(lo0, x0));
            lo1 = _mm256_blendv_epi8(lo1, x1, _mm256_cmpgt_epi64(lo1, x1));
            hi0 = _mm256_blendv_epi8(hi0, x0, _mm256_cmpgt_epi64(x0, hi0));
            hi1 = _mm256_blendv_epi8(hi1, x1, _mm256_cmpgt_epi64(x1, hi1));
        }
        lo0 = _mm256_blendv_epi8(lo0, lo1, _mm256_cmpgt_epi64(lo0, lo1));
        hi0 = _mm256_blendv_epi8(hi0, hi1, _mm256_cmpgt_epi64(hi1, hi0));
        alignas(32) int64_t a[4], b[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(a), lo0);
        _mm256_store_si256(reinterpret_cast<__m256i*>(b), hi0);
        columnExtremesScalar(a, 4, lo, hi);
        columnExtremesScalar(b, 4, lo, hi);
    }
    columnExtremesScalar(v + k, n - k, lo, hi);
}
#endif

using extremesFn = void (*)(const int64_t*, size_t, int64_t&, int64_t&);

extremesFn pickColumnExtremes()
{
#ifdef CHART_HAVE_AVX2_EXTREMES
    if (__builtin_cpu_supports("avx2"))
        return columnExtremesAvx2;
#endif
    return columnExtremesScalar;
}

const extremesFn columnExtremes = pickColumnExtremes();

// End of the pixel column that starts at i: the first index in (i, i1) whose
// point lies right of it, or i1. Tried first near i + guess (columns hold about
// the same number of points), then by galloping and binary search.
template <class InColumn>
size_t columnEnd(const double* t, size_t i, size_t i1, size_t guess, InColumn inColumn)
{
    size_t j = std::min(i + std::max<size_t>(guess, 1), i1);
    if (!inColumn(t[j - 1])) {
        // ends before j - 1 (and after i, which is in the column)
        size_t e = j - 1;
        for (int k = 0; k < 3 && e > i + 1; ++k, --e)
            if (inColumn(t[e - 1]))
                return e;
        return size_t(std::partition_point(t + i + 1, t + e, inColumn) - t);
    }
    for (int k = 0; k < 3; ++k, ++j)
        if (j == i1 || !inColumn(t[j]))
            return j;
    const size_t b = j - 1; // in the column
    size_t step = 1;
    while (b + step < i1 && inColumn(t[b + step]))
        step *= 2;
    return size_t(std::partition_point(t + b + step / 2, t + std::min(b + step, i1), inColumn) - t);
}

inline int yOf(int64_t value, const seriesPathParams& p, double base)
{
    if (value < 0)
        return int(p.H - p.bottom_margin - 1);
    return int(roundEven(base - (double(value) - p.y_min) * p.yScale)) - 2;
}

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
    const double base = p.H - p.bottom_margin;

    // First point at or after the origin whose x is not left of the strip.
    const double* first = std::partition_point(t, t + n, [&](double ti) { return ti < p.origin || xOf(ti) < left; });
    // Points right of the strip end the walk.
    const double* last = std::partition_point(first, t + n, [&](double ti) { return xOf(ti) <= right; });
    const size_t i0 = size_t(first - t), i1 = size_t(last - t);

    const double columns = std::max(1.0, right - left);
    res.reduced = double(i1 - i0) > columns;
    if (p.highlighted >= long(i0) && p.highlighted < long(i1) && !(p.async && v[p.highlighted] == -1))
        res.highlight = QPoint(int(xOf(t[p.highlighted])), yOf(v[p.highlighted], p, base));

    if (!res.reduced || p.async || p.y_min > 0) {
        // Point by point (an async gap or a raised scale low end breaks the
        // monotone value-to-pixel mapping that the column pass relies on).
        out.reserve(res.reduced ? size_t(columns) * 4 + 8 : i1 - i0);
        columnReducer reducer{out};
        for (size_t i = i0; i < i1; ++i) {
            if (p.async && v[i] == -1)
                continue;
            const int px = int(xOf(t[i]));
            const int py = yOf(v[i], p, base);
            if (res.reduced)
                reducer.add(long(i), px, py);
            else
                out.emplace_back(px, py);
        }
        reducer.flush();
        return res;
    }

    // Column pass: the points of one pixel column are found by binary search on
    // the time array; only the first, the extremes and the last of each column
    // are mapped to pixels. Larger values lie higher (smaller y), values below 0
    // lie on the axis line, below every value >= 0.
    // Up to four points a column; written through a pointer (the vector is
    // sized once and trimmed to what was written).
    out.resize(size_t(columns + 2) * 4 + 8);
    QPoint* dst = out.data();
    size_t i = i0;
    size_t guess = 1; // points of the previous column: the next one is alike
    while (i < i1) {
        const int px = int(xOf(t[i]));
        auto inColumn = [&](double ti) { return int(xOf(ti)) <= px; };
        const size_t j = columnEnd(t, i, i1, guess, inColumn); // column holds [i, j)
        guess = j - i;
        int64_t vMin = v[i], vMax = v[i];
        columnExtremes(v + i + 1, j - i - 1, vMin, vMax);
        // Within one column the polyline covers every pixel between the column's
        // extremes whatever the order of its points, and only the first and the
        // last point connect to the neighbouring columns. So the extremes are
        // visited in the order that retraces the fewest pixels.
        const int yFirst = yOf(v[i], p, base), yLast = yOf(v[j - 1], p, base);
        const int yTop = yOf(vMax, p, base), yBottom = yOf(vMin, p, base);
        int yA = yTop, yB = yBottom;
        if (std::abs(yFirst - yBottom) + std::abs(yTop - yLast) < std::abs(yFirst - yTop) + std::abs(yBottom - yLast))
            std::swap(yA, yB);
        *dst++ = QPoint(px, yFirst);
        if (yA != yFirst)
            *dst++ = QPoint(px, yA);
        if (yB != yA)
            *dst++ = QPoint(px, yB);
        if (yLast != yB)
            *dst++ = QPoint(px, yLast);
        i = j;
    }
    out.resize(size_t(dst - out.data()));
    return res;
}
