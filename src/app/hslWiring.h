#pragma once
// The chart tab's tables and indicator, and the signal wiring between them, the
// chart controller and the main window.
class hslWindow;

// Creates the hosts table, the KPI table (both on the chart's shared lists) and
// the chart's status indicator ("disconnected").
void buildChartTables(hslWindow& w);

// Connects tables, chart, indicator and window; puts the chart's indicator first
// in the status bar and emits the chart's scalesUpdated once.
void wireChartTab(hslWindow& w);

// Actions -> "Manage Time Zones": the time zone dialog for the data provider of
// the current host row (the last host when no row is current).
void menuTZ(hslWindow& w);
