#pragma once
// Scale and series records: what the scan and the alignment of the chart scales
// produce per host and key of the data map, and what the drawing, the hints and
// the KPI table read. Raw values are in the style's stored unit.
#include "kpi/orderedMap.h"

#include <QString>
#include <cstdint>
#include <optional>

struct ScaleRecord {
    int64_t max = 0;                   // largest value in the time window, >= 0
    std::optional<int64_t> avg;        // absent for multiline KPIs and short scans
    std::optional<int64_t> last_value; // value of the last point scanned
    double y_min = 0;                  // raw value at the bottom of the plot
    double y_max = 0;                  // raw value at the top of the plot
    double yScale = 0;                 // full scale in display units
    std::optional<double> yScaleLow;   // low end of a manual scale when not 0
    QString label;                     // "step / full" or "step / low - full"
    QString max_label, avg_label, last_label;
    QString unit;
    bool manual = false;
    // Gantt KPIs only.
    std::optional<int64_t> entities;
    std::optional<int64_t> total;
    // Time keys only: first and last time of the array.
    std::optional<double> timeMin;
    std::optional<double> timeMax;
};

// Per-series figures of a multiline KPI.
struct SeriesRecord {
    int64_t max = 0;
    int64_t last = -1;
    QString max_label, last_label;
    QString avg_label; // always empty
};

// Data map key -> scale record.
using ScaleMap = OrderedMap<QString, ScaleRecord>;
// Multiline KPI -> series name -> series record.
using SeriesScaleMap = OrderedMap<QString, OrderedMap<QString, SeriesRecord>>;
