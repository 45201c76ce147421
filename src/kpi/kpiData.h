#pragma once
// Host entries and the per-host data map that data providers fill.
//
// Memory layout: a time array is one contiguous std::vector<double> (seconds since
// the epoch, local wall-clock reading), a regular KPI one contiguous
// std::vector<int64_t> of the same length, -1 meaning "no value". Providers size
// each array once (reserve/resize to the final length) before filling it.
#include "kpi/orderedMap.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

// One chartable object: a host (empty port) or one service on it.
struct HostEntry {
    QString host;
    QString port;                   // "" for the host entry
    int dpi = 0;                    // provider index
    std::optional<QString> db;      // database provider: tenant (SQLite: file path)
    std::optional<QString> service; // database provider: service name
    std::optional<QDateTime> from;  // trace, dummy and SQLite-backed providers
    std::optional<QDateTime> to;

    bool isHost() const { return port.isEmpty(); }
    // "host" or "service".
    QString type() const { return port.isEmpty() ? QStringLiteral("host") : QStringLiteral("service"); }
    // "host:port", the key of enabled KPIs in the layout.
    QString hostKey() const { return host + QLatin1Char(':') + port; }
};

using TimeArray = std::vector<double>;
using KpiArray = std::vector<int64_t>;

// One series of a multiline KPI: split-by value (or "Others") and its values,
// one per point of the KPI's time array.
struct Series {
    QString name;
    KpiArray values;
};
using MultilineData = std::vector<Series>;

// One Gantt bar.
struct GanttBar {
    QDateTime start;
    QDateTime stop;
    QString desc;                   // may hold real line breaks or the two characters "\n"
    int lane = 0;                   // 0 base line, 1, 2... for overlapping bars
    std::optional<QString> title;   // shown inside the bar when the style's title is true
    std::optional<double> gradient; // 0..1 when the style's gradient is true
};
// Entity name -> its bars in order of start, entities in insertion order.
using GanttData = OrderedMap<QString, std::vector<GanttBar>>;

// One value of the data map.
using DataValue = std::variant<TimeArray, KpiArray, MultilineData, GanttData>;

// Per-host data: "time", "time:" + source index, KPI names -> arrays.
class DataMap : public OrderedMap<QString, DataValue> {
public:
    // Typed access; nullptr when the key is absent or holds another shape.
    const TimeArray* time(const QString& key) const { return typed<TimeArray>(key); }
    const KpiArray* values(const QString& key) const { return typed<KpiArray>(key); }
    const MultilineData* multiline(const QString& key) const { return typed<MultilineData>(key); }
    const GanttData* gantt(const QString& key) const { return typed<GanttData>(key); }
    TimeArray* time(const QString& key) { return typed<TimeArray>(key); }
    KpiArray* values(const QString& key) { return typed<KpiArray>(key); }
    MultilineData* multiline(const QString& key) { return typed<MultilineData>(key); }
    GanttData* gantt(const QString& key) { return typed<GanttData>(key); }

    // Keys that begin with "time" are time keys; no KPI name begins with "time".
    static bool isTimeKey(const QString& key) { return key.startsWith(QLatin1String("time")); }

private:
    template <class T>
    T* typed(const QString& key)
    {
        DataValue* v = get(key);
        return v ? std::get_if<T>(v) : nullptr;
    }
    template <class T>
    const T* typed(const QString& key) const
    {
        const DataValue* v = get(key);
        return v ? std::get_if<T>(v) : nullptr;
    }
};

// Time range of a request: "from" empty, "-<hours>" or "%Y-%m-%d %H:%M:%S";
// "to" empty (up to now) or "%Y-%m-%d %H:%M:%S".
struct FromTo {
    QString from;
    QString to;
};
