/*
 * Generates hosts, KPI styles and sample series without a database. initHosts offers the entries
 * with their KPI lists and styles, and adds the custom KPIs if a scan is installed. getData then
 * builds the time array and the series for one entry from the same clock and base time, so its
 * samples fall into the range that initHosts announced. Series are sine curves or random numbers,
 * while the Gantt bars sit at fixed distances from the base time.
 */
#include "kpi/dpDummy.h"

#include "common/exceptions.h"
#include "common/log.h"
#include "kpi/kpiDescriptions.h"

#include <QDateTime>
#include <cmath>

namespace {
const QString kCpu = QStringLiteral("cpu");
const QString kMem = QStringLiteral("indexserverMemUsed");
// initHosts does not offer this KPI by itself; getData delivers it only when the caller's list
// contains it.
const QString kGantt = QStringLiteral("cs-exp_st");

// Host and service CPU share the name and differ in type, line style and description. They can
// share it because each entry has its own style map.
KpiDefinition cpuDefinition(bool host)
{
    KpiDefinition d;
    d["type"] = host ? "host" : "service";
    d["name"] = "cpu";
    d["label"] = "CPU";
    d["group"] = "cpu";
    d["sUnit"] = "%";
    d["dUnit"] = "%";
    d["color"] = "#F00";
    d["style"] = host ? "dashed" : "solid";
    d["description"] = host ? "Host CPU" : "Service CPU";
    return d;
}

// getData generates the values in the source unit given here, bytes.
KpiDefinition memDefinition()
{
    KpiDefinition d;
    d["type"] = "service";
    d["name"] = "indexserverMemUsed";
    d["label"] = "Memory used";
    d["description"] = "Service Memory Usage";
    d["group"] = "mem";
    d["sUnit"] = "Byte";
    d["dUnit"] = "MB";
    d["color"] = "#0D0";
    d["style"] = "solid";
    return d;
}

int64_t round64(double v)
{
    // nearbyint follows the current rounding mode; by default halves go to the even neighbour, so
    // 2.5 gives 2.
    return static_cast<int64_t>(std::nearbyint(v));
}

QDateTime at(double secs)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(secs * 1000));
}
} // namespace

// The generator gets a new seed for each provider and keeps running between calls, so the random
// CPU series differs from one getData call to the next.
dpDummy::dpDummy(QObject* parent)
    : dataProvider(parent), now([] { return QDateTime::currentSecsSinceEpoch(); }), rng_(std::random_device{}())
{
    dbProperties.dbi = QStringLiteral("DMY");
    log("dummy data provider init()");
}

int64_t dpDummy::baseTime(int64_t now)
{
    const int64_t b = now - 64800;
    // The remainder is made non-negative first, so times before 1970 are rounded down as well. For
    // now = 100000, b is 35200, the remainder 2800 and the result 32400; for b = -800 the
    // remainder is 2800 and the result -3600.
    return b - ((b % 3600) + 3600) % 3600;
}

InitHostsResult dpDummy::initHosts(int dpi)
{
    InitHostsResult r;
    const int64_t t = now();
    const int64_t base = baseTime(t);
    // The empty port marks the host entry, the other two are services. hosts, kpis and styles are
    // parallel lists, so the pushes below must keep this order: the host first, then one per
    // service port.
    for (const char* port : {"", "30040", "30041"}) {
        HostEntry h;
        h.host = QStringLiteral("dummy1");
        h.port = QString::fromLatin1(port);
        h.dpi = dpi;
        h.from = QDateTime::fromSecsSinceEpoch(base);
        h.to = QDateTime::fromSecsSinceEpoch(t);
        r.hosts.push_back(h);
    }

    StyleMap hostStyles;
    hostStyles.set(kCpu, createStyle(cpuDefinition(true)));
    r.kpis.push_back(KpiList{kCpu});
    r.styles.push_back(hostStyles);
    for (int i = 0; i < 2; ++i) {
        StyleMap m;
        m.set(kCpu, createStyle(cpuDefinition(false)));
        m.set(kMem, createStyle(memDefinition()));
        r.kpis.push_back(KpiList{kCpu, kMem});
        r.styles.push_back(m);
    }

    // Custom KPIs from the custom KPI folder.
    if (const CustomKpiScan& scan = customKpiScan()) {
        KpiList hostKPIs, srvcKPIs;
        StyleTable table;
        try {
            scan(hostKPIs, srvcKPIs, table);
        } catch (const std::exception& e) {
            // The handler does not return. What the scan added before it threw is still appended
            // to the entries below, after the lists have been matched against the style tables.
            removeDeadKPIs(hostKPIs, table.host);
            removeDeadKPIs(srvcKPIs, table.service);
            providerMessageBox(nullptr, QStringLiteral("Custom KPIs Error"),
                               QStringLiteral("There were errors during custom KPIs load. Load of the custom KPIs "
                                              "STOPPED because of that.\n\n") +
                                   QString::fromStdString(e.what()));
        }
        // Appending comes after the built-in KPIs, so they stay at the front of each list.
        for (size_t i = 0; i < r.hosts.size(); ++i) {
            const bool isHost = r.hosts[i].isHost();
            r.kpis[i].append(isHost ? hostKPIs : srvcKPIs);
            for (const auto& kv : table[r.hosts[i].type()])
                r.styles[i].set(kv.first, kv.second);
        }
    }
    return r;
}

GanttData dpDummy::sampleBars(const HostEntry& host, int64_t base)
{
    const double b = static_cast<double>(base);
    // Each bar is placed relative to an earlier one so that neighbours overlap. The first runs
    // from 8 to 10 hours after the base and the second starts 900 seconds before that end. In the
    // other group the overlaps are 1600 and 1300 seconds.
    const double t0 = b + 28800, t1 = t0 + 7200, t2 = t1 - 900, t3 = t2 + 10800;
    const double t4 = t0 + 3600, t5 = t4 + 21600, t6 = t5 - 1600, t7 = t6 + 3600;
    const double t8 = t7 - 1300, t9 = t8 + 4500, t10 = b + 33600, t11 = t10 + 7860;
    const QString empty;

    GanttData g;
    if (host.host == QLatin1String("dummy1") && host.port == QLatin1String("30040")) {
        const std::vector<GanttBar> one = {
            {at(t0), at(t1), QStringLiteral("Long running batch\nreading the sales history"), 0,
             QStringLiteral("4gb"), std::nullopt},
            {at(t2), at(t3), QStringLiteral("Short one"), 1, QStringLiteral("x gb"), std::nullopt},
        };
        // The last title here holds a backslash and an n, unlike the real line break in the first
        // list, so both spellings occur in the samples.
        const std::vector<GanttBar> two = {
            {at(t4), at(t5), QStringLiteral("Nightly reload"), 0, empty, std::nullopt},
            {at(t6), at(t7), QStringLiteral("Statistics refresh"), 0, empty, std::nullopt},
            {at(t8), at(t9), QStringLiteral("Delta merge\\nof the order items"), 0, empty, std::nullopt},
        };
        // A copy with the first title emptied, to have a bar without a title.
        std::vector<GanttBar> three = one;
        three[0].title = empty;
        g.set(QStringLiteral("Entity number one"), one);
        g.set(QStringLiteral("entitiy2"), two);
        g.set(QStringLiteral("Entity number three"), three);
        g.set(QStringLiteral("entity4"), two);
    } else {
        g.set(QStringLiteral("Expensive statement"),
              {{at(t10), at(t11), QStringLiteral("select * from ExpensiveView"), 0, empty, std::nullopt}});
    }
    return g;
}

void dpDummy::getData(const HostEntry& host, const FromTo& fromto, KpiList& kpis, DataMap& data, StyleMap& styles,
                      QWidget* window)
{
    const int64_t t = now();
    const int64_t base = baseTime(t);
    // One sample every 10 seconds, the last one before now. The span is 18 to just under 19 hours,
    // which makes 6480 to 6839 samples. The requested range is not used.
    const size_t n = static_cast<size_t>((t - base) / 10);

    TimeArray time(n);
    for (size_t i = 0; i < n; ++i)
        time[i] = static_cast<double>(base + 10 * static_cast<int64_t>(i));
    data.set(QStringLiteral("time"), std::move(time));

    // The host gets its CPU series whether or not the list asks for it; services are filled by
    // request.
    if (host.isHost()) {
        KpiArray cpu(n);
        for (size_t i = 0; i < n; ++i)
            cpu[i] = round64(50 + 50 * std::sin(i / 100.0));
        data.set(kCpu, std::move(cpu));
    } else {
        const bool busy = host.host == QLatin1String("dummy1") && host.port == QLatin1String("30040");
        if (kpis.contains(kCpu)) {
            KpiArray cpu(n);
            std::uniform_int_distribution<int> d80(0, 80), d100(0, 100), d2(0, 2);
            for (size_t i = 0; i < n; ++i) {
                if (busy) {
                    // Mostly idle with rare spikes. i % 5 is at most 4 and the draw goes up to 80,
                    // so even the best case hits only when 0 to 3 is drawn, 4 times in 81.
                    if (static_cast<int>(i % 5) > d80(rng_))
                        cpu[i] = d80(rng_);
                    else if (d100(rng_) < 2)
                        cpu[i] = d2(rng_);
                    else
                        cpu[i] = 0;
                } else {
                    cpu[i] = round64(30 + 30 * std::sin(i / 122.0 + 1));
                }
            }
            data.set(kCpu, std::move(cpu));
        }
        if (kpis.contains(kMem)) {
            KpiArray mem(n);
            // The busy service swings by 100 GiB around 200 GiB, the other by 10 GiB around 120
            // GiB. The i / 12 term adds only a few hundred bytes over the whole series.
            for (size_t i = 0; i < n; ++i)
                mem[i] = busy ? round64(214748364800.0 + i / 12.0 + 107374182400.0 * std::sin(7 + i / 600.0))
                              : round64(128849018880.0 + i / 12.0 + 10737418240.0 * std::sin(7 + i / 800.0));
            data.set(kMem, std::move(mem));
        }
    }

    if (kpis.contains(kGantt))
        data.set(kGantt, sampleBars(host, base));
}
