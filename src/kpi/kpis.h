#pragma once
// The built-in copy of the load-history descriptions: 71 rows in hierarchy order
// with the ten columns of the description rows (hierarchy, view name, column name,
// scaling group, display name, description, sample unit, display unit, line colour
// as a decimal RGB number, line style number), all as text. Used where no
// database supplies its own descriptions: the trace import, the SQLite driver's
// description table and the HANA test server.
#include "kpi/kpiDescriptions.h"

#include <array>
#include <vector>

using KpiDescText = std::array<const char*, 10>;

// The 71 rows as texts.
const std::vector<KpiDescText>& kpis();

// The same rows as description rows for initKPIDescriptions.
std::vector<KpiDescRow> kpiDescRows();

// The row of a load-history column in a view ("M_LOAD_HISTORY_HOST" or
// "M_LOAD_HISTORY_SERVICE", compared case-insensitively), or nullptr.
const KpiDescText* kpiDescRow(const QString& view, const QString& column);
