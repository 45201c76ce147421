#pragma once
// The shared per-host lists of the chart.
//
// ONE object of this class exists per chart; the chart widget, the chart
// controller, the hosts table and the KPI table all hold a reference to it and
// fill and empty its lists in place. It cannot be copied. Every list has one
// entry per host entry, at the same index.
#include "kpi/kpiData.h"
#include "kpi/scaleRecord.h"
#include "kpi/style.h"

#include <QString>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class HostLists {
public:
    HostLists() = default;
    HostLists(const HostLists&) = delete;
    HostLists& operator=(const HostLists&) = delete;

    std::vector<HostEntry> hosts;
    std::vector<KpiList> hostKPIsList;   // available KPIs per host, table order
    std::vector<StyleMap> hostKPIsStyles;// KPI name -> shared style record
    std::vector<KpiList> nkpis;          // enabled KPIs, in order of enabling
    std::vector<DataMap> ndata;          // loaded data
    std::vector<ScaleMap> nscales;       // scale record per data key
    std::vector<SeriesScaleMap> nscalesml; // multiline series figures

    // Manual group scales: group -> (low, high). Lives as long as the chart;
    // clear() keeps it.
    std::map<QString, std::pair<int64_t, int64_t>> manual_scales;

    int size() const { return static_cast<int>(hosts.size()); }

    // Appends `count` empty entries to nkpis, ndata, nscales and nscalesml.
    void allocate(int count)
    {
        for (int i = 0; i < count; ++i) {
            nkpis.emplace_back();
            ndata.emplace_back();
            nscales.emplace_back();
            nscalesml.emplace_back();
        }
    }

    // Inserts a host entry with its KPI list and style map, and empty enabled
    // KPIs, data and scales, at index i.
    void insertAt(int i, HostEntry host, KpiList kpis, StyleMap styles)
    {
        const auto at = [i](auto& v) { return v.begin() + i; };
        hosts.insert(at(hosts), std::move(host));
        hostKPIsList.insert(at(hostKPIsList), std::move(kpis));
        hostKPIsStyles.insert(at(hostKPIsStyles), std::move(styles));
        nkpis.insert(at(nkpis), KpiList{});
        ndata.insert(at(ndata), DataMap{});
        nscales.insert(at(nscales), ScaleMap{});
        nscalesml.insert(at(nscalesml), SeriesScaleMap{});
    }

    // Removes entry i from every per-host list.
    void removeAt(int i)
    {
        const auto at = [i](auto& v) { return v.begin() + i; };
        hosts.erase(at(hosts));
        hostKPIsList.erase(at(hostKPIsList));
        hostKPIsStyles.erase(at(hostKPIsStyles));
        nkpis.erase(at(nkpis));
        ndata.erase(at(ndata));
        nscales.erase(at(nscales));
        nscalesml.erase(at(nscalesml));
    }

    // Empties every per-host list (not manual_scales).
    void clear()
    {
        hosts.clear();
        hostKPIsList.clear();
        hostKPIsStyles.clear();
        nkpis.clear();
        ndata.clear();
        nscales.clear();
        nscalesml.clear();
    }

    // Host type of entry i: "host" or "service".
    QString hType(int i) const { return hosts.at(i).type(); }
};

// Host type of entry i of a hosts list: "host" when its port is empty, else "service".
inline QString hType(int i, const std::vector<HostEntry>& hosts)
{
    return hosts.at(static_cast<size_t>(i)).type();
}
