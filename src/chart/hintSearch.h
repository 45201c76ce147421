#pragma once
// Searching and stepping over the points of one KPI series, without widgets:
// what a click near a line hits, and where the keyboard walk goes next.
#include "kpi/kpiData.h"

#include <QString>
#include <cstddef>
#include <optional>

// First index whose time is >= v; t.size() when there is none.
size_t firstAtOrAfter(const TimeArray& t, double v);

// "left": the nearest index below `index` whose value is not negative; "right":
// the nearest one above it. nullopt when no index qualifies.
std::optional<long> moveAsync(const QString& direction, const KpiArray& values, long index);

// What the click window [T - d, T + d] covers on one series.
struct seriesWindow {
    long candidate = 0; // the point reported
    int64_t lo = 0;     // value range of the points from the window's start
    int64_t hi = 0;     // up to the first point at or after T
};

// i0 is the first index whose time is >= T - d. nullopt when the series is
// passed over (no value at i0, or no point to report).
std::optional<seriesWindow> scanSeries(const TimeArray& t, const KpiArray& v, size_t i0, double T, double d,
                                       bool async);

// Pixel row of a raw value: H - bottom - (value - yMin) * scale, rounded to the
// nearest whole number (halves to even), minus 2.
int valueRow(double value, double H, double bottom, double yMin, double scale);

// The point of a series that the keyboard walk takes for time t0: the first at or
// after t0, stepped back over -1 values (forward when that ends at index 0 on a
// -1), the last one past the end. nullopt for fewer than 2 points.
std::optional<long> walkIndex(const TimeArray& t, const KpiArray& v, double t0);
