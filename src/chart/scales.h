#pragma once
// Chart scales: the scan of the loaded data (maxima, averages, last values) and
// the alignment of scales and labels. Pure logic over the shared HostLists; the
// chart controller and widget call these and repaint / emit scalesUpdated.
#include "kpi/hostLists.h"
#include "kpi/scaleRecord.h"

#include <QString>
#include <cstdint>
#include <map>

// Rounds up to a full-scale value: <5 -> 5, <10 -> 10, else (first digit + 1) *
// 10^(digits - 1). 5 -> 10, 99 -> 100, 100 -> 200, 123 -> 200, 950 -> 1000.
int64_t ceiling(int64_t n);

// Scan of every host with data over the window [t_from, t_to]; fills nscales and
// nscalesml. Does not align (see renewMaxValues).
void scanMaxValues(HostLists& lists, double t_from, double t_to);

// Scan, then alignScales. The controller emits scalesUpdated afterwards.
void renewMaxValues(HostLists& lists, double t_from, double t_to);

// Largest raw max of the KPIs of `group` over all hosts (0 when none). Drops
// scale records of KPIs without a style record.
int64_t getGroupMax(HostLists& lists, const QString& group);

// Group maxima of every group except 0 in one pass (same rules as getGroupMax).
std::map<QString, int64_t> groupMaxima(HostLists& lists);

// Rebuilds y ranges, labels, units and decimals of every host from the scan.
void alignScales(HostLists& lists);

// Sets a manual scale for `kpi` of host `hostIndex`: group 0 -> the style record's
// manual_scale (all hosts of that type), otherwise manual_scales[group] (every
// KPI of the group). yMax == -1 removes it. Then alignScales.
void setScale(HostLists& lists, int hostIndex, const QString& kpi, int64_t yMin, int64_t yMax);
