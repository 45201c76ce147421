#pragma once
// The style record of one KPI: how it is named, grouped, scaled, converted and drawn.
//
// Records are built by createStyle (kpiDescriptions.h) and shared between all host
// entries of one type through StylePtr, so a field written on one (disabled, group,
// dUnit, decimal, manual_scale) is seen by every host of that type.
//
// Text fields of custom KPIs are read through accessors that apply the variable
// substitution hook (setStyleSubstitution); the stored value never changes, so a
// new variable value shows at the next read. `sql` is never substituted.
//
// Fields that only some records have are std::optional: test them with has_value()
// (or the has* helpers), read them with need() (logs "[!] Style key missing: %s"
// and throws StyleKeyError when absent) or needOr() (logs the same line and
// returns the default).
#include "kpi/orderedMap.h"

#include <QColor>
#include <QPen>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

// A missing field was read.
class StyleKeyError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// Writes "[!] Style key missing: <key>" at level 1.
void logStyleKeyMissing(const char* key);

// Substitution applied to text reads of custom KPI records: (source index, text) ->
// text with "$name" occurrences replaced. Installed by the variables module; none
// by default. Called only for non-empty texts of records that have a source index.
using StyleSubstitution = std::function<QString(const QString& source, const QString& text)>;
void setStyleSubstitution(StyleSubstitution hook);

class Style {
public:
    // ---- text fields (substituted on read for custom KPIs) ----
    QString type() const { return sub(type_); }          // "h" or "s"
    QString name() const { return sub(name_); }
    QString group() const { return sub(group_); }        // "0" = no group
    QString desc() const { return sub(desc_); }
    QString label() const { return sub(label_); }
    QString sUnit() const { return sub(sUnit_); }
    QString dUnit() const { return sub(dUnit_); }

    void setType(const QString& v) { type_ = v; }
    void setName(const QString& v) { name_ = v; }
    void setGroup(const QString& v) { group_ = v; }
    void setDesc(const QString& v) { desc_ = v; }
    void setLabel(const QString& v) { label_ = v; }
    void setSUnit(const QString& v) { sUnit_ = v; }
    void setDUnit(const QString& v) { dUnit_ = v; }

    // Raw stored values (no substitution): for code that must see the definition
    // as written, e.g. the layout or a definitions editor.
    const QString& rawName() const { return name_; }
    const QString& rawGroup() const { return group_; }

    // True for group 0 given as number or text (also empty): the KPI scales alone.
    bool noGroup() const;

    // ---- optional text fields ----
    // subtype: absent for a regular line KPI, "gantt" or "multiline".
    std::optional<QString> subtype() const { return subOpt(subtype_); }
    bool isGantt() const { return subtype_ && *subtype_ == QLatin1String("gantt"); }
    bool isMultiline() const { return subtype_ && *subtype_ == QLatin1String("multiline"); }
    void setSubtype(std::optional<QString> v) { subtype_ = std::move(v); }

    // Custom KPIs: result column of this KPI. need()-style read.
    QString sqlname() const { return sub(need(sqlname_, "sqlname")); }
    bool hasSqlname() const { return sqlname_.has_value(); }
    void setSqlname(std::optional<QString> v) { sqlname_ = std::move(v); }

    // Gantt "bar"/"candle", multiline "multiline"; absent for regular KPIs.
    bool hasStyle() const { return style_.has_value(); }
    QString style() const { return sub(need(style_, "style")); }
    void setStyle(std::optional<QString> v) { style_ = std::move(v); }

    // Multiline: split-by column and series order ("max", "avg", "name",
    // "deviation"; anything else orders like "max").
    QString groupby() const { return sub(need(groupby_, "groupby")); }
    QString orderby() const { return sub(need(orderby_, "orderby")); }
    void setGroupby(std::optional<QString> v) { groupby_ = std::move(v); }
    void setOrderby(std::optional<QString> v) { orderby_ = std::move(v); }

    // Gantt band [low, high] in percent of the plot height from the bottom.
    QStringList y_range() const;
    void setYRange(std::optional<QStringList> v) { y_range_ = std::move(v); }
    // y_range as numbers; (0, 100) when a bound does not convert.
    std::pair<double, double> yRangeValues() const;

    // ---- "any" fields: boolean, integer or text (texts are substituted) ----
    QVariant title() const { return subVar(need(title_, "title")); }
    QVariant gradient() const { return subVar(need(gradient_, "gradient")); }
    QVariant stacked() const { return subVar(need(stacked_, "stacked")); }
    QVariant legendCount() const { return subVar(need(legendCount_, "legendCount")); }
    QVariant others() const { return subVar(need(others_, "others")); }
    void setTitle(std::optional<QVariant> v) { title_ = std::move(v); }
    void setGradient(std::optional<QVariant> v) { gradient_ = std::move(v); }
    void setStacked(std::optional<QVariant> v) { stacked_ = std::move(v); }
    void setLegendCount(std::optional<QVariant> v) { legendCount_ = std::move(v); }
    void setOthers(std::optional<QVariant> v) { others_ = std::move(v); }
    // Only the boolean value true enables the title / gradient column.
    bool titleEnabled() const;
    bool gradientEnabled() const;
    // stacked / others: true, or a non-empty text other than false/0.
    bool stackedOn() const;
    bool othersOn() const;
    // legendCount as a number; 5 when it does not convert.
    int legendCountValue() const;

    // ---- typed fields ----
    std::optional<bool> nofilter;     // custom
    std::optional<bool> perSample;    // present only when true
    std::optional<int> width;         // gantt: bar height
    std::optional<int> font;          // gantt: entity label size
    std::optional<int> tfont;         // gantt: title size
    std::optional<int> shift;         // gantt: offset per overlap lane
    std::optional<QColor> brush;      // gantt: fill; multiline: present but invalid (null)
    QPen pen;                         // all
    std::optional<QColor> gradientTo; // gantt
    std::optional<bool> multicolor;   // multiline
    std::optional<bool> descending;   // multiline
    std::optional<bool> async;        // multiline
    std::optional<bool> disabled;     // present only when set
    std::optional<int> decimal;       // written by the chart: 0, 1 or 2
    std::optional<std::pair<int64_t, int64_t>> manual_scale; // written by the chart

    // Source index (custom KPI file name); absent for standard KPIs. Never substituted.
    std::optional<QString> sql;

    bool isCustom() const { return sql.has_value(); }
    bool isDisabled() const { return disabled.value_or(false); }
    bool isPerSample() const { return perSample.value_or(false); }
    bool isAsync() const { return async.value_or(false); }
    bool isMulticolor() const { return multicolor.value_or(false); }

    // Read of an optional field that must be present: logs and throws when absent.
    template <class T>
    static const T& need(const std::optional<T>& field, const char* key)
    {
        if (!field) {
            logStyleKeyMissing(key);
            throw StyleKeyError(std::string("Style key missing: ") + key);
        }
        return *field;
    }
    // Read with a default: logs when absent.
    template <class T>
    static T needOr(const std::optional<T>& field, const char* key, const T& def)
    {
        if (!field) {
            logStyleKeyMissing(key);
            return def;
        }
        return *field;
    }

    // Substitution of a text read from this record (identity for standard KPIs).
    QString sub(const QString& text) const;

private:
    std::optional<QString> subOpt(const std::optional<QString>& v) const
    {
        return v ? std::optional<QString>(sub(*v)) : std::nullopt;
    }
    QVariant subVar(const QVariant& v) const;

    QString type_;
    QString name_;
    QString group_ = QStringLiteral("0");
    QString desc_;
    QString label_;
    QString sUnit_;
    QString dUnit_;
    std::optional<QString> subtype_;
    std::optional<QString> sqlname_;
    std::optional<QString> style_;
    std::optional<QString> groupby_;
    std::optional<QString> orderby_;
    std::optional<QStringList> y_range_;
    std::optional<QVariant> title_;
    std::optional<QVariant> gradient_;
    std::optional<QVariant> stacked_;
    std::optional<QVariant> legendCount_;
    std::optional<QVariant> others_;
};

using StylePtr = std::shared_ptr<Style>;
// KPI name -> shared style record, in insertion order.
using StyleMap = OrderedMap<QString, StylePtr>;
// Ordered KPI names; entries starting with "." are group headers.
using KpiList = QStringList;

// The per-type style table: exactly "host" and "service".
struct StyleTable {
    StyleMap host;
    StyleMap service;
    // "host" -> host, anything else -> service.
    StyleMap& operator[](const QString& type) { return type == QLatin1String("host") ? host : service; }
    const StyleMap& operator[](const QString& type) const
    {
        return type == QLatin1String("host") ? host : service;
    }
};

// The style of a KPI in a map, or nullptr.
inline Style* styleOf(const StyleMap& map, const QString& kpi)
{
    const StylePtr* p = map.get(kpi);
    return p ? p->get() : nullptr;
}
