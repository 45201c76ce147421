#pragma once
// KPI descriptions: building style records, load-history description rows, the
// well-known groups and the unit check, unit conversion, the colour palette,
// per-KPI colour overrides and the custom SQL map. The palette, the overrides and
// the custom SQL map are process-wide and used on the UI thread only.
#include "kpi/style.h"

#include <QColor>
#include <QMap>
#include <QPen>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <map>
#include <optional>
#include <vector>

// A KPI definition: the keys of a custom KPI file entry (name, type, subtype,
// group, description, label, sUnit, dUnit, color, style, splitby, ...) or the
// keys initKPIDescriptions builds. Values: text, integer, boolean, list, null.
using KpiDefinition = QVariantMap;

// One load-history description row, ten columns: hierarchy, view name, column
// name, scaling group, display name, description, sample unit, display unit,
// line colour, line style. Null values are allowed.
using KpiDescRow = std::array<QVariant, 10>;

// Builds the style record of one KPI definition. Returns nullptr for a multiline
// definition without `splitby`; throws customKPIException for a multiline
// definition with both `async` and `stacked`. `custom` prefixes the name with
// "cs-" and adds sqlname/nofilter; `source` is the custom KPI file's source index.
StylePtr createStyle(const KpiDefinition& kpi, bool custom = false,
                     const std::optional<QString>& source = std::nullopt);

// Turns description rows into KPI names appended to hostKPIs / srvcKPIs and style
// records in styles["host"] / styles["service"].
void initKPIDescriptions(const std::vector<KpiDescRow>& rows, KpiList& hostKPIs, KpiList& srvcKPIs,
                         StyleTable& styles);

// Load-history line style number -> pen style name: 1 solid, 2 dashed, 3 dotted,
// 4 dotline, anything else "".
QString nsStyle(long long idx);

// Pen style of a style name ("solid", "dotted", "dashed", "dotline", "bar",
// "candle", "unknown"); nullopt for any other name.
std::optional<Qt::PenStyle> penStyleOf(const QString& name);

// Gives well-known groups fixed names ("cpu", "mem", "thr"), applies memoryGB and
// checks that the KPIs of one group share their units (verifyGroupUnits).
// Throws customKPIException on a unit mismatch.
void clarifyGroups(StyleMap& kpis);

// Distinct `group` values over all maps, in order of first appearance.
QStringList groups(const std::vector<StyleMap>& hostKPIsStyles);

// Stored unit -> displayed unit ("Byte" -> "GB"/"MB", "usec" -> "sec"), rounded
// to `digits` decimals, halves to even. Other pairs are returned unchanged.
double normalize(const Style& style, double value, int digits = 0);
// Displayed unit -> stored unit, no rounding.
double denormalize(const Style& style, double value);
// Round to `digits` decimals, halves to even.
double roundHalfEven(double value, int digits = 0);

// Host type of a host entry: "host" when its port is empty, else "service".
QString hType(const QString& port);
// True for custom KPI names ("cs-" prefix).
bool customKpi(const QString& kpi);
// Key of the time array of a KPI in a data map: "time:" + source for custom
// KPIs, "time" otherwise.
QString getTimeKey(const StyleMap& styles, const QString& kpi);

// Removes every non-header name that has no style in `styles`.
void removeDeadKPIs(KpiList& kpis, const StyleMap& styles);

// ---- palette ----
// Rebuilds the palette from the setting `raduga` and resets the cursor.
void generateRaduga();
// The pen at the cursor, advancing it; nullopt when the palette is empty.
std::optional<QPen> getRadugaPen();
void resetRaduga();
const std::vector<QColor>& radugaColors();
const std::vector<QPen>& radugaPens();

// ---- colour overrides: KPI key "host:port/kpi" -> colour ----
struct RGB {
    int r = 0, g = 0, b = 0;
    bool operator==(const RGB& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::map<QString, RGB>& customColors();
void addCustomColor(const QString& kpiKey, const QColor& color);
// Overrides as "#rrggbb" texts (lower case, six digits).
std::map<QString, QString> colorsHTML(const std::map<QString, RGB>& colors);
std::map<QString, QString> colorsHTML();
// Reads "#rrggbb" texts into the overrides; malformed entries are skipped with a log line.
void colorsHTMLinit(const std::map<QString, QString>& colors);
// Copy of `def` with the override colour, or `def` when the key has none.
QPen customPen(const QString& kpiKey, const QPen& def);
// KPI key: host ":" port "/" kpi.
QString kpiKey(const QString& host, const QString& port, const QString& kpi);

// ---- custom SQL map: source index -> SQL text ----
std::map<QString, QString>& customSql();
