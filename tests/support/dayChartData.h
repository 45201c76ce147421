#pragma once
// The chart benchmark's day of data, shared with the tests of its drawing: one
// host with service KPIs "kpi0", "kpi1", … at one-second steps.
#include "kpi/hostLists.h"
#include "kpi/kpiData.h"
#include "kpi/kpiDescriptions.h"

#include <cmath>
#include <random>

namespace dayChartData {

constexpr int kPoints = 86400;
constexpr double kFrom = 1700000000; // whole hour

inline HostEntry host()
{
    HostEntry h;
    h.host = "bench";
    h.port = "30040";
    return h;
}

// Colour of KPI k: one of ten.
inline const char* color(int k)
{
    static const char* const colors[] = {"#F00", "#0A0", "#00F", "#C0C", "#0CC", "#880", "#F80", "#08F", "#808", "#444"};
    return colors[k % 10];
}

// KPI k: a service line in MB.
inline KpiDefinition kpi(int k, const char* style = "solid")
{
    const QString name = QString("kpi%1").arg(k);
    return KpiDefinition{{"name", name},   {"type", "service"}, {"label", name}, {"color", color(k)},
                         {"style", style}, {"sUnit", "Byte"},   {"dUnit", "MB"}};
}

inline TimeArray seconds()
{
    TimeArray t(kPoints);
    for (int i = 0; i < kPoints; ++i)
        t[size_t(i)] = kFrom + i;
    return t;
}

// Values of wave k: 100 to 900 MB along a slow sine, with noise drawn from rng
// (series made in the same order from the same seed are the same).
inline KpiArray wave(int k, std::mt19937& rng)
{
    std::uniform_int_distribution<int> noise(-20, 20);
    KpiArray v(kPoints);
    for (int i = 0; i < kPoints; ++i)
        v[size_t(i)] = int64_t((500 + 400 * std::sin(i / (700.0 + 37 * k) + k) + noise(rng)) * 1048576);
    return v;
}

} // namespace dayChartData
