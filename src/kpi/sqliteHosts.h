#pragma once
// Host entries, KPI lists and styles of a SQLite source.
//
// The SQLite driver only reads (host rows, existing load-history columns, see
// dbHostScan); this turns what it read into what a data provider's initHosts
// returns, with the built-in load-history descriptions for the standard KPIs and
// the custom KPI scan for the rest.
#include "db/dbi.h"
#include "kpi/dataProvider.h"

// One entry per scanned row (db = the scan's database name, service null, from/to
// as local date-times when known, dpi = the provider index). Standard KPIs are the
// built-in description rows whose view and column name an existing (table, column)
// pair, in the table's order; then the custom KPI scan and clarifyGroups. A
// customKPIException from those becomes the error text.
InitHostsResult sqliteHosts(const dbHostScan& scan, int dpi);

// The driver's initHosts followed by sqliteHosts: the delegation point of the
// database provider for drivers that list their own hosts (hasInitHosts()).
InitHostsResult initHostsFromDriver(dbDriver& driver, const dbConnectionPtr& conn, int dpi, dbProperties& props);
