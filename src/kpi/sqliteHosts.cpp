/*
 * Turns the result of a driver's host scan into host entries with their KPI lists and styles. The
 * built-in descriptions are first cut down to the columns the scan found, then custom KPIs are
 * added, and last each scanned row receives the host or the service set. That order matters,
 * because the sets are copied per row.
 */
#include "kpi/sqliteHosts.h"

#include "common/log.h"
#include "kpi/kpiDescriptions.h"
#include "kpi/kpis.h"

#include <QDate>
#include <QTime>
#include <set>

namespace {

std::optional<QDateTime> localTime(const std::optional<dbTimestamp>& t)
{
    if (!t)
        return std::nullopt;
    // QTime takes milliseconds, so 123456789 ns becomes 123 ms and the rest is dropped.
    const QDateTime dt(QDate(t->year, t->month, t->day),
                       QTime(t->hour, t->minute, t->second, t->nanosecond / 1000000), Qt::LocalTime);
    if (!dt.isValid())
        return std::nullopt;
    return dt;
}

} // namespace

InitHostsResult sqliteHosts(const dbHostScan& scan, int dpi)
{
    InitHostsResult r;

    // Standard KPIs: built-in descriptions of the columns the tables have.
    std::set<std::pair<QString, QString>> existing;
    // Both sides are lower-cased, so the case used in the database does not matter.
    for (const auto& [table, column] : scan.kpiColumns)
        existing.emplace(QString::fromStdString(table).toLower(), QString::fromStdString(column).toLower());
    std::vector<KpiDescRow> rows;
    for (KpiDescRow& row : kpiDescRows()) {
        const auto key = std::make_pair(row[1].toString().toLower(), row[2].toString().toLower());
        if (existing.count(key))
            rows.push_back(std::move(row));
    }
    KpiList hostKPIs, srvcKPIs;
    StyleTable table;
    initKPIDescriptions(rows, hostKPIs, srvcKPIs, table);

    // Custom KPIs and the well-known groups.
    if (auto error = addCustomKpis(hostKPIs, srvcKPIs, table))
        r.error = *error;

    for (const dbHostRow& row : scan.rows) {
        HostEntry h;
        h.host = QString::fromStdString(row.host);
        h.port = QString::fromStdString(row.port);
        h.dpi = dpi;
        if (scan.db)
            h.db = QString::fromStdString(*scan.db);
        h.from = localTime(row.from);
        h.to = localTime(row.to);
        // kpis, styles and hosts grow together, so one index addresses the same host in all three.
        r.kpis.push_back(h.isHost() ? hostKPIs : srvcKPIs);
        r.styles.push_back(table[h.type()]);
        r.hosts.push_back(std::move(h));
    }
    return r;
}

InitHostsResult initHostsFromDriver(dbDriver& driver, const dbConnectionPtr& conn, int dpi, dbProperties& props)
{
    return sqliteHosts(driver.initHosts(conn, dpi, props), dpi);
}
