#pragma once
// Custom KPI reload and the variables actions of the main window.
#include "kpi/hostLists.h"

#include <optional>

class hslWindow;

// Removes custom KPIs (styles with a source index) from a host's list and map,
// then the group headers left without KPIs.
void removeCustomKpis(KpiList& kpis, StyleMap& styles);
// Replaces the custom KPIs of every host entry by a fresh scan; the error text
// of a failed scan (what was read before the bad file is still added).
std::optional<QString> reloadCustomKpis(HostLists& lists);

// Actions -> "Reload Custom &KPIs" and Variables -> "Show variables".
void menuReloadCustomKPIs(hslWindow& w);
void menuShowVariables(hslWindow& w);

// Installs the custom KPI scan, variable substitution and the providers' message
// box, gives the KPI table its variables access and enables the two actions.
void wireCustomKpis(hslWindow& w);

namespace YAML {
class Node;
}
// Layout keys "variables" and "variablesLO": applied at start (before any scan),
// written at exit.
void restoreVariables(const YAML::Node& lo);
void saveVariables(YAML::Node& lo);
