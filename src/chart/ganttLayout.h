#pragma once
// Placement of Gantt rows and of the highlighted bar's description box.
#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

struct ganttBand {
    double shift0 = 0; // offset of entity 0's band from the plot top
    double band = 0;   // signed step between entity rows
};

// Band of N entities over plot height P for the y_range (lo, hi) in percent.
ganttBand ganttBandOf(double P, int N, int lo, int hi);
// The y_range bounds (lo, hi) as whole numbers; nullopt when one does not convert.
std::optional<std::pair<int, int>> ganttRangeOf(const QStringList& yRange);

// Row y (relative to the plot top) of entity i for a bar thickness `width`.
int ganttRowY(const ganttBand& b, int i, int width);
// The same row without truncation (the click search).
double ganttRowExact(const ganttBand& b, int i, int width);

// x offset of the description box of width dw for a bar at x in a widget of width W.
int descriptionBoxOffset(int x, int dw, int W, double side_margin);

// Description lines: trimmed, the two characters backslash-n turned into breaks.
QStringList descriptionLines(const QString& desc);
// Index of the longest line (most characters, the first of equals).
int longestLine(const QStringList& lines);

// Every channel multiplied by f, truncated.
QColor scaledColor(const QColor& c, double f);
// base + (fade - base) * v per channel, truncated.
QColor gradientColor(const QColor& base, const QColor& fade, double v);

// The user's colour override of a KPI key, if any.
std::optional<QColor> customColorOf(const QString& kpiKey);
