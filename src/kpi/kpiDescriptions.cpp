/*
 * Turns KPI definitions into Style records and keeps the records of a style map consistent.
 * initKPIDescriptions builds a definition from each description row that names a view, passes it
 * to createStyle and files the record under its type, while the KPI lists keep the row order.
 * clarifyGroups works on a filled style map and changes groups and units in place, so the change
 * shows wherever those shared records are used. Value conversion goes by the units of a record,
 * and the key of a KPI's time array by its name and source index.
 */
#include "kpi/kpiDescriptions.h"

#include "common/exceptions.h"
#include "common/log.h"
#include "common/settings.h"

#include <QSet>
#include <cmath>

namespace {

bool has(const KpiDefinition& d, const char* key)
{
    auto it = d.constFind(QLatin1String(key));
    return it != d.constEnd() && it->isValid() && !it->isNull();
}

QString text(const KpiDefinition& d, const char* key, const QString& def = QString())
{
    return has(d, key) ? d.value(QLatin1String(key)).toString() : def;
}

// A definition flag: booleans, numbers (not 0) and texts other than
// "", "false", "no", "off", "0".
bool flag(const KpiDefinition& d, const char* key)
{
    if (!has(d, key))
        return false;
    const QVariant v = d.value(QLatin1String(key));
    if (v.userType() == QMetaType::Bool)
        return v.toBool();
    if (v.userType() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return !(s.isEmpty() || s == "false" || s == "no" || s == "off" || s == "0");
    }
    return v.toDouble() != 0;
}

// Parsed through trimmed text, so 12 and " 12 " both give 12, while 8.5 does not convert and gives
// the default.
int integer(const KpiDefinition& d, const char* key, int def)
{
    if (!has(d, key))
        return def;
    bool ok = false;
    const int v = d.value(QLatin1String(key)).toString().trimmed().toInt(&ok);
    return ok ? v : def;
}

// A definition value kept as given (null when absent).
QVariant any(const KpiDefinition& d, const char* key, const QVariant& def = QVariant())
{
    return has(d, key) ? d.value(QLatin1String(key)) : def;
}

// Text is read as a colour name or hex form. A number supplies red, green and blue in its low 24
// bits and is made opaque, so 255 becomes 0xFF0000FF, pure blue.
QColor colorOf(const QVariant& v)
{
    if (v.userType() == QMetaType::QString || v.userType() == QMetaType::QByteArray)
        return QColor(v.toString());
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (ok)
        return QColor(QRgb(static_cast<unsigned>(n) & 0xFFFFFFu) | 0xFF000000u);
    return QColor(v.toString());
}

// Integer of a description column; 0 and a log line when it does not convert.
long long toInt(const QVariant& v, const char* what, const QString& kpi)
{
    bool ok = false;
    long long n = 0;
    if (v.isValid() && !v.isNull()) {
        n = v.toLongLong(&ok);
        if (!ok) {
            // Text with a fraction fails the integer conversion, so it is retried as a double and
            // truncated: 12.7 gives 12.
            const double d = v.toString().trimmed().toDouble(&ok);
            n = ok ? static_cast<long long>(d) : 0;
        }
    }
    if (!ok)
        log(QStringLiteral("[W] %1 of %2 is not a number (%3), using 0").arg(what, kpi, v.toString()), 2);
    return ok ? n : 0;
}

bool sameGroup(const Style& s, const QString& g)
{
    return s.rawGroup() == g;
}

// Renames group `from` to `to` on every record of the map.
void renameGroup(StyleMap& kpis, const QString from, const QString& to)
{
    // Empty and "0" stand for no group; renaming them would join unrelated KPIs into one group.
    if (from.isEmpty() || from == QLatin1String("0") || from == to)
        return;
    for (auto& kv : kpis)
        if (kv.second && sameGroup(*kv.second, from))
            kv.second->setGroup(to);
}

void renameGroupOf(StyleMap& kpis, const char* kpi, const QString& to)
{
    if (const Style* s = styleOf(kpis, QLatin1String(kpi)))
        renameGroup(kpis, QString(s->rawGroup()), to);
}

void threadsGroup(StyleMap& kpis, const char* anchor, std::initializer_list<const char*> names)
{
    if (!kpis.contains(QLatin1String(anchor)))
        return;
    for (auto& kv : kpis) {
        if (!kv.second)
            continue;
        const QString n = kv.second->name();
        for (const char* m : names)
            if (n == QLatin1String(m)) {
                // Group 33 collects the named KPIs. The rename after the loop moves it to "thr" as
                // a whole, along with any other KPI that already was in group 33.
                kv.second->setGroup(QStringLiteral("33"));
                break;
            }
    }
    renameGroup(kpis, QStringLiteral("33"), QStringLiteral("thr"));
}

void checkUnits(const StyleMap& kpis, const char* field)
{
    const bool stored = QLatin1String(field) == QLatin1String("sUnit");
    std::map<QString, QString> first;
    for (const auto& kv : kpis) {
        const Style* s = kv.second.get();
        if (!s || s->noGroup())
            continue;
        const QString g = s->group();
        const QString unit = stored ? s->sUnit() : s->dUnit();
        auto it = first.find(g);
        if (it == first.end()) {
            first.emplace(g, unit);
            continue;
        }
        if (it->second != unit) {
            const QString msg = QStringLiteral("%1 does not match! group: %2, kpi name: %3\n'%4' != '%5'. "
                                               "Review the KPI definition.\n\n"
                                               "If required, disable this check by setting verifyGroupUnits: False")
                                    .arg(QLatin1String(field), g, s->name(), it->second, unit);
            throw customKPIException(msg.toStdString());
        }
    }
}

// Factor between stored and displayed unit, 0 when the pair does not convert.
double unitFactor(const Style& s)
{
    // The factor is the number of stored units in one displayed unit. Unit names must match
    // exactly, including case; other pairs give 0, on which normalize and denormalize leave the
    // value unchanged.
    const QString su = s.sUnit(), du = s.dUnit();
    if (su == QLatin1String("Byte") && du == QLatin1String("GB"))
        return 1073741824.0;
    if (su == QLatin1String("Byte") && du == QLatin1String("MB"))
        return 1048576.0;
    if (su == QLatin1String("usec") && du == QLatin1String("sec"))
        return 1000000.0;
    return 0;
}

} // namespace

std::optional<Qt::PenStyle> penStyleOf(const QString& name)
{
    // "bar" and "candle" are listed because createStyle looks up the style name before it handles
    // the subtype; without them, Gantt styles would be logged as unknown pen styles.
    static const std::map<QString, Qt::PenStyle> styles = {
        {"solid", Qt::SolidLine},   {"dotted", Qt::DotLine}, {"dashed", Qt::DashLine},
        {"dotline", Qt::DotLine},   {"bar", Qt::DotLine},    {"candle", Qt::DotLine},
        {"unknown", Qt::DashDotDotLine}};
    auto it = styles.find(name);
    if (it == styles.end())
        return std::nullopt;
    return it->second;
}

// Fills the common fields first, then branches on the subtype: gantt, multiline or plain line.
// Returns null for a multiline definition without splitby and throws customKPIException when
// stacked and async are combined, so callers must handle both.
StylePtr createStyle(const KpiDefinition& kpi, bool custom, const std::optional<QString>& source)
{
    auto st = std::make_shared<Style>();
    Style& s = *st;
    // The source index first, so that reads below see the substituted values.
    s.sql = source;

    const QString defType = text(kpi, "type");
    s.setType(defType == QLatin1String("service") ? QStringLiteral("s") : QStringLiteral("h"));
    const QString subtype = text(kpi, "subtype");
    if (!subtype.isEmpty())
        s.setSubtype(subtype);
    const QString baseName = text(kpi, "name");
    // The prefix is what customKpi tests, and it keeps a custom KPI apart from a standard one of
    // the same name.
    s.setName(custom ? QStringLiteral("cs-") + baseName : baseName);
    const QString name = s.name();
    if (custom) {
        s.setSqlname(text(kpi, "sqlname", QString()));
        s.nofilter = flag(kpi, "nofilter");
    }

    // group: 0 when absent, empty or zero
    QString group = text(kpi, "group");
    if (group.trimmed().isEmpty())
        group = QStringLiteral("0");
    else {
        // Zeros in other spellings, such as "0.0", are stored as "0" too, since renameGroup
        // compares with that exact text.
        bool ok = false;
        const double g = group.toDouble(&ok);
        if (ok && g == 0)
            group = QStringLiteral("0");
    }
    s.setGroup(group);
    s.setDesc(text(kpi, "description"));
    s.setLabel(text(kpi, "label"));

    // units: "<unit>/sample" stored and "<unit>/sec" displayed mean per-sample values
    if (has(kpi, "sUnit") && has(kpi, "dUnit")) {
        const QString su = text(kpi, "sUnit"), du = text(kpi, "dUnit");
        const QStringList sp = su.split(QLatin1Char('/')), dp = du.split(QLatin1Char('/'));
        // "Byte/sample" with "Byte/sec" is stored as Byte and Byte plus the perSample flag. Any
        // other pair keeps its full text, slashes included.
        if (sp.size() > 1 && dp.size() > 1 && sp[1] == QLatin1String("sample") && dp[1] == QLatin1String("sec")) {
            s.setSUnit(sp[0]);
            s.setDUnit(dp[0]);
            s.perSample = true;
        } else {
            s.setSUnit(su);
            s.setDUnit(du);
        }
    } else {
        // A single unit is dropped as well: units are kept only as a pair.
        s.setSUnit(QString());
        s.setDUnit(QString());
    }

    const QColor color = has(kpi, "color") ? colorOf(kpi.value(QStringLiteral("color"))) : QColor("#DDD");

    // pen style
    Qt::PenStyle penStyle;
    if (has(kpi, "style")) {
        const QString styleName = text(kpi, "style");
        // The pen style found here is used only by plain KPIs, as the gantt and multiline branches
        // build solid pens of their own.
        if (auto ps = penStyleOf(styleName)) {
            penStyle = *ps;
        } else {
            penStyle = Qt::DashDotDotLine;
            log(QStringLiteral("Unknown pen stile \"%1\" for kpi \"%2\", using weird one to get attention")
                    .arg(styleName, name),
                2);
        }
        if (styleName == QLatin1String("unknown"))
            log(QStringLiteral("[W] pen style unknown: %1 - [%2]").arg(name, styleName), 2);
    } else {
        log(QStringLiteral("Pen style not defined for %1, using default").arg(name), 4);
        penStyle = defType == QLatin1String("service") ? Qt::SolidLine : Qt::DashLine;
    }

    if (subtype == QLatin1String("gantt")) {
        s.width = integer(kpi, "width", 8);
        s.font = integer(kpi, "fontSize", 8);
        // Defaults to one below the font size, 7 for the default 8, so font must be set first.
        s.tfont = integer(kpi, "titleFontSize", *s.font - 1);
        s.shift = integer(kpi, "shift", 2);
        s.setTitle(any(kpi, "title"));
        s.setGradient(any(kpi, "gradient"));
        QString gs = text(kpi, "style", QStringLiteral("bar"));
        if (gs != QLatin1String("bar") && gs != QLatin1String("candle")) {
            log(QStringLiteral("[W] unsupported gantt style (%1), using default").arg(gs), 2);
            gs = QStringLiteral("bar");
        }
        s.setStyle(gs);
        s.brush = color;
        // The outline is the fill colour at three quarters of each channel, rounded down: 200
        // becomes 150. Alpha is not carried over.
        const QColor dark(int(color.red() * 0.75), int(color.green() * 0.75), int(color.blue() * 0.75));
        s.pen = QPen(dark, 1, Qt::SolidLine);
        s.gradientTo = QColor(text(kpi, "gradientTo", QStringLiteral("#F00")));
        const QVariant yr = any(kpi, "y_range");
        const QVariantList yl = yr.toList();
        if ((yr.userType() == QMetaType::QVariantList || yr.userType() == QMetaType::QStringList) && yl.size() == 2) {
            s.setYRange(QStringList{yl[0].toString(), yl[1].toString()});
        } else {
            log(QStringLiteral("[W] unsupported y_range value for %1: %2, using default: 0, 100")
                    .arg(name, yr.isNull() ? QStringLiteral("None") : yr.toString()),
                2);
            s.setYRange(QStringList{QStringLiteral("0"), QStringLiteral("100")});
        }
    } else if (subtype == QLatin1String("multiline")) {
        if (!has(kpi, "splitby")) {
            log(QStringLiteral("[W] multiline KPI (%1) must have splitby definition, skipping!").arg(name), 2);
            return nullptr;
        }
        s.setGroupby(text(kpi, "splitby"));
        s.setStacked(any(kpi, "stacked", false));
        s.multicolor = flag(kpi, "multicolor");
        s.descending = flag(kpi, "desc");
        s.setLegendCount(any(kpi, "legendCount", 5));
        s.setOthers(any(kpi, "others", false));
        if (flag(kpi, "async")) {
            // The stacked option has to be stored on the record before this test, which reads it
            // back from there.
            if (s.stackedOn()) {
                log(QStringLiteral("[E] KPI cannot have async and stacked options enabled at the same time: %1")
                        .arg(source.value_or(QString())),
                    2);
                throw customKPIException(
                    ("Unsupported async mode for stacked multiline KPI: " + name).toStdString());
            }
            s.async = true;
        } else {
            s.async = false;
        }
        const QString orderby = text(kpi, "orderby", QStringLiteral("unknown"));
        if (orderby != QLatin1String("max") && orderby != QLatin1String("avg") && orderby != QLatin1String("name") &&
            orderby != QLatin1String("deviation"))
            log(QStringLiteral("[W] unsupported orderby value %1/%2, using default (max)").arg(name, orderby), 2);
        s.setOrderby(orderby);
        s.pen = QPen(s.isMulticolor() ? QColor("#48f") : color, 1, Qt::SolidLine);
        s.brush = QColor(); // present, null
        s.setStyle(QStringLiteral("multiline"));
    } else {
        s.pen = QPen(color, 1, penStyle);
    }
    return st;
}

QString nsStyle(long long idx)
{
    switch (idx) {
    case 1:
        return QStringLiteral("solid");
    case 2:
        return QStringLiteral("dashed");
    case 3:
        return QStringLiteral("dotted");
    case 4:
        return QStringLiteral("dotline");
    default:
        return QStringLiteral(""); // not null: an unrecognised style name
    }
}

// Rows are read by position: hierarchy, view, name, group, label, description, stored unit,
// displayed unit, colour, style. Names are appended in row order, and a KPI is listed even when
// createStyle returns no record for it.
void initKPIDescriptions(const std::vector<KpiDescRow>& rows, KpiList& hostKPIs, KpiList& srvcKPIs,
                         StyleTable& styles)
{
    for (const KpiDescRow& r : rows) {
        const QString hierarchy = r[0].toString();
        const QString view = r[1].isNull() ? QString() : r[1].toString();
        const bool hostView = view.toLower() == QLatin1String("m_load_history_host");
        const QString type = hostView ? QStringLiteral("host") : QStringLiteral("service");
        QString name;
        // A row without a view is a heading: hierarchy codes of one character are skipped, others
        // enter the list as "." plus the label and get no style record.
        if (view.isEmpty()) {
            if (hierarchy.size() == 1)
                continue;
            name = QLatin1Char('.') + r[4].toString();
        } else {
            // Lower case makes the names match the literals that clarifyGroups looks up.
            name = r[2].toString().toLower();
            KpiDefinition d;
            d["hierarchy"] = hierarchy;
            d["type"] = type;
            d["name"] = name;
            d["group"] = r[3];
            d["label"] = r[4];
            d["description"] = r[5];
            d["sUnit"] = r[6];
            d["dUnit"] = r[7];
            d["color"] = toInt(r[8], "colour", name);
            d["style"] = nsStyle(toInt(r[9], "style", name));
            if (StylePtr s = createStyle(d))
                styles[type].set(name, s);
        }
        if (hostView)
            hostKPIs.append(name);
        else
            srvcKPIs.append(name);
    }
}

// Each rename takes the group of one known KPI and moves that whole group: if cpu is in group 1,
// all records in group 1 move to group cpu. KPIs absent from the map are skipped, which lets both
// naming schemes be listed together.
void clarifyGroups(StyleMap& kpis)
{
    renameGroupOf(kpis, "cpu", QStringLiteral("cpu"));
    renameGroupOf(kpis, "memory_used", QStringLiteral("mem"));
    renameGroupOf(kpis, "cpuused", QStringLiteral("cpu"));
    renameGroupOf(kpis, "indexservercpu", QStringLiteral("cpu"));
    renameGroupOf(kpis, "memoryused", QStringLiteral("mem"));
    renameGroupOf(kpis, "indexservermemused", QStringLiteral("mem"));

    // Must follow the renames, since memory KPIs are recognised by group mem, and precede the unit
    // check, which has to see the changed unit.
    if (cfgTrue("memoryGB", false))
        for (auto& kv : kpis)
            if (kv.second && kv.second->rawGroup() == QLatin1String("mem"))
                kv.second->setDUnit(QStringLiteral("GB"));

    threadsGroup(kpis, "active_thread_count",
                 {"active_thread_count", "waiting_thread_count", "total_thread_count", "active_sql_executor_count",
                  "waiting_sql_executor_count", "total_sql_executor_count"});
    threadsGroup(kpis, "indexserverthreads",
                 {"indexserverthreads", "waitingthreads", "totalthreads", "activesqlexecutors",
                  "waitingsqlexecutors", "totalsqlexecutors"});

    // A mismatch throws from here, after groups and units have been changed; those changes stay on
    // the records.
    if (cfgTrue("verifyGroupUnits", true)) {
        log("check group units...", 5);
        checkUnits(kpis, "sUnit");
        checkUnits(kpis, "dUnit");
        log("no issues detected", 5);
    }
}

QStringList groups(const std::vector<StyleMap>& hostKPIsStyles)
{
    QStringList out;
    QSet<QString> seen;
    for (const StyleMap& m : hostKPIsStyles)
        for (const auto& kv : m) {
            if (!kv.second)
                continue;
            const QString g = kv.second->group();
            if (!seen.contains(g)) {
                seen.insert(g);
                out.append(g);
            }
        }
    return out;
}

double roundHalfEven(double value, int digits)
{
    if (digits <= 0)
        return std::nearbyint(value);
    const double p = std::pow(10.0, digits);
    return std::nearbyint(value * p) / p;
}

double normalize(const Style& style, double value, int digits)
{
    // 1610612736 stored as Byte and shown as GB gives 1.5. Without a conversion the value is
    // returned as it is, not rounded to digits.
    const double f = unitFactor(style);
    if (f == 0)
        return value;
    return roundHalfEven(value / f, digits);
}

// Inverse of normalize except for the rounding there: 1.5 GB gives 1610612736 bytes again, but
// digits rounded away stay lost.
double denormalize(const Style& style, double value)
{
    const double f = unitFactor(style);
    return f == 0 ? value : value * f;
}

QString hType(const QString& port)
{
    return port.isEmpty() ? QStringLiteral("host") : QStringLiteral("service");
}

bool customKpi(const QString& kpi)
{
    return kpi.startsWith(QLatin1String("cs-"));
}

// Custom KPIs with a source index use the time array of that source, so index 2 gives "time:2".
// Other KPIs, and custom ones without a record or index, share the key "time".
QString getTimeKey(const StyleMap& styles, const QString& kpi)
{
    if (customKpi(kpi))
        if (const Style* s = styleOf(styles, kpi); s && s->sql)
            return QStringLiteral("time:") + *s->sql;
    return QStringLiteral("time");
}

void removeDeadKPIs(KpiList& kpis, const StyleMap& styles)
{
    // Runs backwards so that a removal shifts only entries already visited.
    for (int i = kpis.size() - 1; i >= 0; --i) {
        const QString& k = kpis[i];
        // Names with a leading dot are headings, which have no style record, so they are kept
        // without a lookup.
        if (!k.startsWith(QLatin1Char('.')) && !styles.contains(k))
            kpis.removeAt(i);
    }
}
