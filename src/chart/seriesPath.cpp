#include "seriesPath.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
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

// Smallest and largest value of every column [start[c], start[c + 1]).
void stripExtremesScalar(const int64_t* v, const size_t* start, size_t columns, int64_t* lo, int64_t* hi)
{
    for (size_t c = 0; c < columns; ++c) {
        int64_t a = v[start[c]], b = a;
        for (size_t k = start[c] + 1; k < start[c + 1]; ++k) {
            const int64_t x = v[k];
            a = x < a ? x : a;
            b = x > b ? x : b;
        }
        lo[c] = a;
        hi[c] = b;
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CHART_HAVE_AVX2_EXTREMES 1
// Four values a step with 64-bit compares (the compiler does not vectorize the
// scalar loop: there is no 64-bit min/max before AVX-512). The last four values
// of a column are read once more instead of a scalar tail.
// The loop of both vector forms: MIN and MAX of four 64-bit lanes.
#define load(k) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + (k)))
#define CHART_STRIP_EXTREMES(MIN, MAX)                                                                               \
    for (size_t c = 0; c < columns; ++c) {                                                                           \
        const size_t a = start[c], b = start[c + 1];                                                                 \
        if (b - a < 8) {                                                                                             \
            stripExtremesScalar(v, start + c, 1, lo + c, hi + c);                                                    \
            continue;                                                                                                \
        }                                                                                                            \
        __m256i l = load(a), h = l;                                                                                  \
        __m256i l2 = load(a + 4), h2 = l2;                                                                           \
        size_t k = a + 8;                                                                                            \
        for (; k + 8 <= b; k += 8) {                                                                                 \
            const __m256i x = load(k), y = load(k + 4);                                                              \
            l = MIN(l, x);                                                                                           \
            h = MAX(h, x);                                                                                           \
            l2 = MIN(l2, y);                                                                                         \
            h2 = MAX(h2, y);                                                                                         \
        }                                                                                                            \
        if (k < b) {                                                                                                 \
            const __m256i x = load(b - 8), y = load(b - 4);                                                          \
            l = MIN(l, x);                                                                                           \
            h = MAX(h, x);                                                                                           \
            l2 = MIN(l2, y);                                                                                         \
            h2 = MAX(h2, y);                                                                                         \
        }                                                                                                            \
        l = MIN(l, l2);                                                                                              \
        h = MAX(h, h2);                                                                                              \
        l = MIN(l, _mm256_permute4x64_epi64(l, 0x4e));                                                               \
        h = MAX(h, _mm256_permute4x64_epi64(h, 0x4e));                                                               \
        l = MIN(l, _mm256_shuffle_epi32(l, 0x4e));                                                                   \
        h = MAX(h, _mm256_shuffle_epi32(h, 0x4e));                                                                   \
        lo[c] = _mm_cvtsi128_si64(_mm256_castsi256_si128(l));                                                        \
        hi[c] = _mm_cvtsi128_si64(_mm256_castsi256_si128(h));                                                        \
    }

// AVX2 has 64-bit compares but no 64-bit min/max: compare and blend.
#define CHART_AVX2_MIN(a, b) _mm256_blendv_epi8(a, b, _mm256_cmpgt_epi64(a, b))
#define CHART_AVX2_MAX(a, b) _mm256_blendv_epi8(a, b, _mm256_cmpgt_epi64(b, a))
__attribute__((target("avx2"))) void stripExtremesAvx2(const int64_t* v, const size_t* start, size_t columns,
                                                       int64_t* lo, int64_t* hi)
{
    CHART_STRIP_EXTREMES(CHART_AVX2_MIN, CHART_AVX2_MAX)
}

// AVX-512VL has them on 256-bit registers (one instruction, no frequency drop).
__attribute__((target("avx2,avx512f,avx512vl"))) void stripExtremesAvx512(const int64_t* v, const size_t* start,
                                                                          size_t columns, int64_t* lo, int64_t* hi)
{
    CHART_STRIP_EXTREMES(_mm256_min_epi64, _mm256_max_epi64)
}
#undef CHART_AVX2_MIN
#undef CHART_AVX2_MAX
#undef CHART_STRIP_EXTREMES
#undef load
#endif

using extremesFn = void (*)(const int64_t*, const size_t*, size_t, int64_t*, int64_t*);

extremesFn pickStripExtremes()
{
#ifdef CHART_HAVE_AVX2_EXTREMES
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
        return stripExtremesAvx512;
    if (__builtin_cpu_supports("avx2"))
        return stripExtremesAvx2;
#endif
    return stripExtremesScalar;
}

const extremesFn stripExtremes = pickStripExtremes();

// Rows of n values as yOf maps them (the axis row for values below 0).
__attribute__((noinline)) void valuesToRowsScalar(const int64_t* in, int* out, size_t n, double base, double yMin, double yScale, int axisRow)
{
    for (size_t k = 0; k < n; ++k)
        out[k] = in[k] < 0 ? axisRow : int(roundEven(base - (double(in[k]) - yMin) * yScale)) - 2;
}

#ifdef CHART_HAVE_AVX2_EXTREMES
// Four at a time on 256-bit registers (no frequency drop): the same operations
// in the same order, each rounded on its own (no fused multiply-add), rounding
// half to even, truncation of a whole number, so the rows of the scalar form.
__attribute__((target("avx2,avx512f,avx512dq,avx512vl"), optimize("fp-contract=off"))) void
valuesToRowsAvx512(const int64_t* in, int* out, size_t n, double base, double yMin, double yScale, int axisRow)
{
    const __m256d b = _mm256_set1_pd(base), m = _mm256_set1_pd(yMin), s = _mm256_set1_pd(yScale);
    const __m128i axis = _mm_set1_epi32(axisRow), two = _mm_set1_epi32(2);
    size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k));
        const __mmask8 negative = _mm256_cmplt_epi64_mask(v, _mm256_setzero_si256());
        __m256d d = _mm256_sub_pd(_mm256_cvtepi64_pd(v), m);
        d = _mm256_sub_pd(b, _mm256_mul_pd(d, s));
        d = _mm256_round_pd(d, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        const __m128i y = _mm_sub_epi32(_mm256_cvttpd_epi32(d), two);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_mask_blend_epi32(negative, y, axis));
    }
    valuesToRowsScalar(in + k, out + k, n - k, base, yMin, yScale, axisRow);
}
#endif

using rowsFn = void (*)(const int64_t*, int*, size_t, double, double, double, int);

rowsFn pickValuesToRows()
{
#ifdef CHART_HAVE_AVX2_EXTREMES
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl"))
        return valuesToRowsAvx512;
#endif
    return valuesToRowsScalar;
}

const rowsFn valuesToRows = pickValuesToRows();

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
                                 std::vector<QPoint>& out, seriesColumns* shared)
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
    // the time array (once for all series on it); only the first, the extremes
    // and the last of each column are mapped to pixels. Larger values lie higher
    // (smaller y), values below 0 lie on the axis line, below every value >= 0.
    seriesColumns local;
    seriesColumns& cols = shared ? *shared : local;
    if (!cols.matches(t, n, p)) {
        cols.t = t;
        cols.n = n;
        cols.m = p.m;
        cols.origin = p.origin;
        cols.xScale = p.xScale;
        cols.startX = p.startX;
        cols.stopX = p.stopX;
        cols.px.clear();
        cols.start.clear();
        size_t i = i0;
        size_t guess = 1; // points of the previous column: the next one is alike
        while (i < i1) {
            const int px = int(xOf(t[i]));
            auto inColumn = [&](double ti) { return int(xOf(ti)) <= px; };
            const size_t j = columnEnd(t, i, i1, guess, inColumn); // column holds [i, j)
            guess = j - i;
            cols.px.push_back(px);
            cols.start.push_back(i);
            i = j;
        }
        cols.start.push_back(i1);
    }
    const size_t columnCount = cols.px.size();
    // Per column its first, last, smallest and largest value, then their rows.
    cols.values.resize(columnCount * 4);
    cols.rows.resize(columnCount * 4);
    int64_t* firstV = cols.values.data();
    int64_t* lastV = firstV + columnCount;
    for (size_t c = 0; c < columnCount; ++c) {
        firstV[c] = v[cols.start[c]];
        lastV[c] = v[cols.start[c + 1] - 1];
    }
    stripExtremes(v, cols.start.data(), columnCount, lastV + columnCount, lastV + 2 * columnCount);
    valuesToRows(cols.values.data(), cols.rows.data(), columnCount * 4, base, p.y_min, p.yScale,
                 int(p.H - p.bottom_margin - 1));
    const int* rowFirst = cols.rows.data();
    const int* rowLast = rowFirst + columnCount;
    const int* rowBottom = rowLast + columnCount; // of the smallest value
    const int* rowTop = rowBottom + columnCount;

    // Up to four points a column; written through a pointer (the vector is
    // sized once and trimmed to what was written).
    out.resize(columnCount * 4);
    QPoint* dst = out.data();
    for (size_t c = 0; c < columnCount; ++c) {
        const int px = cols.px[c];
        // Within one column the polyline covers every pixel between the column's
        // extremes whatever the order of its points, and only the first and the
        // last point connect to the neighbouring columns. So the extremes are
        // visited in the order that retraces the fewest pixels.
        const int yFirst = rowFirst[c], yLast = rowLast[c];
        const int yTop = rowTop[c], yBottom = rowBottom[c];
        const bool bottomFirst =
            std::abs(yFirst - yBottom) + std::abs(yTop - yLast) < std::abs(yFirst - yTop) + std::abs(yBottom - yLast);
        const int yA = bottomFirst ? yBottom : yTop, yB = bottomFirst ? yTop : yBottom;
        // Without branches (which way a column goes is noise): every point is
        // written, a repeated one is overwritten by the next.
        dst[0] = QPoint(px, yFirst);
        dst += 1;
        dst[0] = QPoint(px, yA);
        dst += yA != yFirst;
        dst[0] = QPoint(px, yB);
        dst += yB != yA;
        dst[0] = QPoint(px, yLast);
        dst += yLast != yB;
    }
    out.resize(size_t(dst - out.data()));
    return res;
}

bool seriesColumns::matches(const double* times, size_t count, const seriesPathParams& p) const
{
    return t == times && n == count && m == p.m && origin == p.origin && xScale == p.xScale &&
           startX == p.startX && stopX == p.stopX;
}

namespace {

bool sameParams(const seriesPathParams& a, const seriesPathParams& b)
{
    return a.m == b.m && a.origin == b.origin && a.xScale == b.xScale && a.startX == b.startX &&
           a.stopX == b.stopX && a.H == b.H && a.bottom_margin == b.bottom_margin && a.y_min == b.y_min &&
           a.yScale == b.yScale && a.async == b.async && a.highlighted == b.highlighted;
}

} // namespace

struct seriesPathAhead::batch {
    std::vector<job> jobs;
    std::unique_ptr<std::atomic<int>[]> state; // 0 free, 1 being built, 2 built
    std::vector<std::vector<QPoint>> paths;
    std::vector<seriesPathResult> results;
    std::atomic<bool> cancelled{false};

    void work(seriesColumns& columns)
    {
        for (size_t k = 0; k < jobs.size() && !cancelled.load(std::memory_order_relaxed); ++k) {
            int expected = 0;
            if (!state[k].compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
                continue;
            const job& j = jobs[k];
            results[k] = buildSeriesPath(j.t, j.v, j.n, j.p, paths[k], &columns);
            state[k].store(2, std::memory_order_release);
        }
    }
};

namespace {

// The one helper thread, shared by all charts (they paint one after the other
// on the UI thread). It touches only the arrays and its own buffers.
class pathHelper {
public:
    static pathHelper& instance()
    {
        static pathHelper helper;
        return helper;
    }

    void submit(seriesPathAhead::batch* b)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { loop(); });
            } catch (const std::system_error&) {
                return; // no thread to be had: the UI thread builds every path itself
            }
        }
        pending_ = b;
        wake_.notify_one();
    }

    // Returns once the helper is not (and will not be) working on b.
    void retire(seriesPathAhead::batch* b)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (pending_ == b) {
            pending_ = nullptr; // not begun: nothing to wait for
            return;
        }
        idle_.wait(lock, [&] { return active_ != b; });
    }

    ~pathHelper()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            wake_.notify_one();
        }
        if (thread_.joinable())
            thread_.join();
    }

private:
    void loop()
    {
        seriesColumns columns; // this thread's own column cache
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || pending_; });
            if (stop_)
                return;
            active_ = pending_;
            pending_ = nullptr;
            lock.unlock();
            columns.t = nullptr; // arrays may differ from the last paint's
            active_->work(columns);
            lock.lock();
            active_ = nullptr;
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    seriesPathAhead::batch* pending_ = nullptr;
    seriesPathAhead::batch* active_ = nullptr;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace

seriesPathAhead::seriesPathAhead() = default;

seriesPathAhead::~seriesPathAhead()
{
    finish();
}

void seriesPathAhead::start(std::vector<job> jobs)
{
    finish();
    if (jobs.size() < 2 || std::thread::hardware_concurrency() < 2)
        return;
    auto* b = new batch;
    b->state.reset(new std::atomic<int>[jobs.size()]);
    for (size_t k = 0; k < jobs.size(); ++k)
        b->state[k].store(0, std::memory_order_relaxed);
    b->paths.resize(jobs.size());
    b->results.resize(jobs.size());
    b->jobs = std::move(jobs);
    batch_ = b;
    pathHelper::instance().submit(b);
}

bool seriesPathAhead::take(size_t k, const job& want, std::vector<QPoint>& out, seriesPathResult& res,
                           seriesColumns* shared)
{
    if (!batch_ || k >= batch_->jobs.size())
        return false;
    const job& j = batch_->jobs[k];
    if (j.t != want.t || j.v != want.v || j.n != want.n || !sameParams(j.p, want.p))
        return false;
    int expected = 0;
    if (batch_->state[k].compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        res = buildSeriesPath(j.t, j.v, j.n, j.p, out, shared); // the helper has not got this far
        return true;
    }
    while (batch_->state[k].load(std::memory_order_acquire) != 2)
        std::this_thread::yield(); // being built: at most one path's time
    out.swap(batch_->paths[k]);
    res = batch_->results[k];
    return true;
}

void seriesPathAhead::finish()
{
    if (!batch_)
        return;
    batch_->cancelled.store(true, std::memory_order_relaxed);
    pathHelper::instance().retire(batch_);
    delete batch_;
    batch_ = nullptr;
}
