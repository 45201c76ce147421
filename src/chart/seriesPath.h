#pragma once
// Turns one series (time array + value array) into the whole-pixel points of its
// polyline for the strip being repainted.
//
// The first visible point is found by binary search on the time array. When more
// points fall into the strip than it has pixel columns, consecutive points of one
// pixel column are reduced to the first, the minimum, the maximum and the last of
// that column (in their original order), which paints the same pixels as the full
// polyline.
#include <QPoint>
#include <cstdint>
#include <optional>
#include <vector>

struct seriesPathParams {
    double m = 10;         // side_margin + left_margin
    double origin = 0;     // epoch seconds at the plot's left edge (t_from - delta)
    double xScale = 1;     // pixels per second
    double startX = 0, stopX = 0;
    double H = 0;          // widget height
    double bottom_margin = 0;
    double y_min = 0;
    double yScale = 0;     // pixels per raw unit
    bool async = false;    // leave -1 values out instead of putting them on the axis
    long highlighted = -1; // index of the highlighted point, -1 for none
};

struct seriesPathResult {
    std::optional<QPoint> highlight; // position of the highlighted point when drawn
    bool reduced = false;            // the column reduction was applied
};

// Margin D of the strip: one time step in pixels + 2.
double stripMargin(const double* t, size_t n, double xScale);

// The pixel columns of a strip over one time array, kept for the next series
// on the same array in the same paint (the caller forgets it when the arrays
// may have changed: set t to nullptr).
struct seriesColumns {
    const double* t = nullptr;
    size_t n = 0;
    double m = 0, origin = 0, xScale = 0, startX = 0, stopX = 0;
    std::vector<int> px;          // x of each column
    std::vector<size_t> start;    // first point of each column, then the end
    std::vector<int64_t> values;  // of the series being built: first, last, smallest, largest
    std::vector<int> rows;        // and their rows
    bool matches(const double* times, size_t count, const seriesPathParams& p) const;
};

// Fills `out` (cleared first) with the points of the strip. `shared` keeps the
// column boundaries for the next series on the same time array.
seriesPathResult buildSeriesPath(const double* t, const int64_t* v, size_t n, const seriesPathParams& p,
                                 std::vector<QPoint>& out, seriesColumns* shared = nullptr);

// The y pixel of one value (not for async gaps).
int valueToY(int64_t value, const seriesPathParams& p);

// Paths built on a second thread ahead of the painting, which stays on the UI
// thread: start() hands over the series a paint will draw, in order; take()
// gives job k's path, built by the caller itself when the helper thread has
// not begun it (or the inputs differ from the job's); finish() waits until the
// helper has left the jobs (the arrays must stay unchanged until then).
class seriesPathAhead {
public:
    struct job {
        const double* t = nullptr;
        const int64_t* v = nullptr;
        size_t n = 0;
        seriesPathParams p;
    };
    struct batch;
    seriesPathAhead();
    ~seriesPathAhead();
    seriesPathAhead(const seriesPathAhead&) = delete;
    seriesPathAhead& operator=(const seriesPathAhead&) = delete;

    void start(std::vector<job> jobs);
    bool take(size_t k, const job& want, std::vector<QPoint>& out, seriesPathResult& res, seriesColumns* shared);
    void finish();

private:
    batch* batch_ = nullptr;
};
