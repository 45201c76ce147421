// The process-wide colour state: the palette cycled for colorized charts and
// multicoloured multiline KPIs, the user's per-KPI colour overrides and the
// custom SQL map.
#include "kpi/kpiDescriptions.h"

#include "common/log.h"
#include "common/settings.h"

namespace {
std::vector<QColor> g_colors;
std::vector<QPen> g_pens;
// Position of the next pen to hand out. g_colors and g_pens are filled together, so one position
// fits both.
size_t g_index = 0;

// Reads two characters at pos as a hexadecimal number, "80" giving 128. On failure out is 0 and
// must not be used.
bool hexPair(const QString& s, int pos, int& out)
{
    bool ok = false;
    out = s.mid(pos, 2).toInt(&ok, 16);
    return ok;
}
} // namespace

void generateRaduga()
{
    // The old palette goes before the setting is read, so a missing or non-list setting leaves it
    // empty and getRadugaPen then returns nullopt.
    g_colors.clear();
    g_pens.clear();
    g_index = 0;
    const YAML::Node pal = cfgNode("raduga");
    if (!pal.IsDefined() || !pal.IsSequence())
        return;
    for (const auto& n : pal) {
        if (!n.IsScalar())
            continue;
        const QColor c(QString::fromStdString(n.Scalar()));
        // QColor also accepts colour names such as "red", not just "#rrggbb".
        if (!c.isValid()) {
            log(QStringLiteral("[W] raduga: not a colour: %1").arg(QString::fromStdString(n.Scalar())), 2);
            continue;
        }
        g_colors.push_back(c);
        g_pens.emplace_back(c, 1, Qt::SolidLine);
    }
}

std::optional<QPen> getRadugaPen()
{
    if (g_pens.empty())
        return std::nullopt;
    if (g_index >= g_pens.size())
        g_index = 0;
    QPen p = g_pens[g_index];
    // Wraps after the last pen: with three pens the positions run 0, 1, 2, 0.
    g_index = (g_index + 1) % g_pens.size();
    return p;
}

void resetRaduga()
{
    g_index = 0;
}

const std::vector<QColor>& radugaColors()
{
    return g_colors;
}

const std::vector<QPen>& radugaPens()
{
    return g_pens;
}

std::map<QString, RGB>& customColors()
{
    // Created on first use, so it is ready even for callers that run during static initialisation.
    static std::map<QString, RGB> colors;
    return colors;
}

void addCustomColor(const QString& kpiKey, const QColor& color)
{
    customColors()[kpiKey] = RGB{color.red(), color.green(), color.blue()};
}

std::map<QString, QString> colorsHTML(const std::map<QString, RGB>& colors)
{
    std::map<QString, QString> out;
    // Each part is padded to two digits, so 255, 0, 10 becomes "#ff000a".
    for (const auto& kv : colors)
        out[kv.first] = QStringLiteral("#%1%2%3")
                            .arg(kv.second.r & 0xFF, 2, 16, QLatin1Char('0'))
                            .arg(kv.second.g & 0xFF, 2, 16, QLatin1Char('0'))
                            .arg(kv.second.b & 0xFF, 2, 16, QLatin1Char('0'));
    return out;
}

std::map<QString, QString> colorsHTML()
{
    return colorsHTML(customColors());
}

void colorsHTMLinit(const std::map<QString, QString>& colors)
{
    // Entries are merged into the existing overrides; keys not named here keep their colour.
    for (const auto& kv : colors) {
        QString s = kv.second.trimmed();
        if (s.startsWith(QLatin1Char('#')))
            s.remove(0, 1);
        RGB c;
        // The length is checked first so that the three pairs cover the whole text: "ff8000" gives
        // 255, 128, 0. A half-read colour stays in the local c and is not stored.
        if (s.size() != 6 || !hexPair(s, 0, c.r) || !hexPair(s, 2, c.g) || !hexPair(s, 4, c.b)) {
            log(QStringLiteral("[W] custom colour of %1 is not #rrggbb: %2, ignored").arg(kv.first, kv.second), 2);
            continue;
        }
        customColors()[kv.first] = c;
    }
}

QPen customPen(const QString& kpiKey, const QPen& def)
{
    auto it = customColors().find(kpiKey);
    if (it == customColors().end())
        return def;
    // Only the colour is replaced; width and line style come from def.
    QPen p(def);
    p.setColor(QColor(it->second.r, it->second.g, it->second.b));
    return p;
}

QString kpiKey(const QString& host, const QString& port, const QString& kpi)
{
    return host + QLatin1Char(':') + port + QLatin1Char('/') + kpi;
}

std::map<QString, QString>& customSql()
{
    static std::map<QString, QString> sql;
    return sql;
}
