#pragma once
// Gantt KPI data: rows of (entity, start, stop, details[, title][, gradient])
// turned into entity -> bars, with overlapping bars of one entity in separate
// lanes and gradient values scaled to 0..1.
#include "db/dbi.h"
#include "kpi/kpiData.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// One result row, already typed.
struct GanttRow {
    QString entity;
    int64_t start = 0; // milliseconds since the epoch
    int64_t stop = 0;
    QString details;
    std::optional<QString> title;
    std::optional<double> gradient;
};

// Builds the entity map: times shifted by `shift` seconds, "$duration" in the
// details replaced by the bar's length, lanes assigned and gradients scaled.
// `oldLanes` selects the rescanning lane search (same lanes, slower).
GanttData ganttFromGanttRows(const std::vector<GanttRow>& rows, int64_t shift, bool oldLanes = false);

// Database rows in the column order of the Gantt statement: entity, START,
// STOP, details, then title when `titleColumn`, then gradient when
// `gradientColumn`. Reads the setting ganttOldImplementation.
GanttData ganttFromDbRows(const dbResultSet& rows, bool titleColumn, bool gradientColumn, int64_t shift);

// Lanes of a bar list of one entity in order of start (fast and old variants).
void assignLanes(std::vector<GanttBar>& bars);
void assignLanesOld(std::vector<GanttBar>& bars);

// (v - min) / (max - min) for every bar with a gradient value; 0 when max equals min.
void scaleGradients(GanttData& data, double min, double max);

// "$duration" text of a bar length in seconds: "1.5 s", "01:30", "01:00:00".
QString ganttDuration(double seconds);
