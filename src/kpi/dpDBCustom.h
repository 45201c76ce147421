#pragma once
// Custom KPI definitions: YAML files in the custom KPI folder (setting
// customKPIsFolder, default "sql"), each with one SQL statement and the KPIs that
// read its columns. Files directly in the folder form the group "Custom", files
// in a subfolder a group named like it (one level only). The file name is the
// source index of its KPIs.
#include "kpi/kpiDescriptions.h"
#include "kpi/style.h"

#include <QString>

// Scans the folder (entries sorted by name) and appends KPI names (with group
// header entries) to the two lists and styles to the table. A bad file throws
// customKPIException and stops the scan; what was read before it stays added.
// A file with bad variables is skipped and the scan goes on; the first such
// error is thrown as vrsException at the end. Error texts begin with the file's
// path and ": ".
void scanKPIsN(KpiList& hostKPIs, KpiList& srvcKPIs, StyleTable& styles);

// Reads one file of `folder`.
void makeKPIsN(const QString& folder, const QString& file, KpiList& hostKPIs, KpiList& srvcKPIs,
               StyleTable& styles, const QString& group = QStringLiteral("Custom"));

// Forgets which group headers the current scan added (scanKPIsN does it itself).
void resetCustomGroups();

// Installs scanKPIsN as the providers' custom KPI scan and the variable
// substitution of custom styles.
void installCustomKpis();

// The text of the tab error.
extern const char* const customKpiTabMessage;
