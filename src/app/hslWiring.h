#pragma once
// The chart tab's tables and indicator, and the signal wiring between them, the
// chart controller and the main window.
class hslWindow;

// Creates the hosts table, the KPI table (both on the chart's shared lists) and
// the chart's status indicator ("disconnected").
void buildChartTables(hslWindow& w);

// Connects tables, chart, indicator and window (chart errors in red in the status
// bar, "Colorize KPIs", "Adjust Fonts"); puts the chart's indicator first in the
// status bar and emits the chart's scalesUpdated once.
void wireChartTab(hslWindow& w);
