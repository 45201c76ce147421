// The legend: entries and drawing.
#include "chart/chartLegend.h"
#include "chart/ganttLayout.h"
#include "chart/myWidget.h"

#include "common/settings.h"
#include "kpi/kpiDescriptions.h"

#include <QFontMetrics>
#include <QPainter>

// The header declares this extern, so code outside this file can look for the same marker. It is
// cut out of both parts and never painted.
const QString legendBlueMarker = QStringLiteral("<$b$>");

// Cuts at the first marker: "Mem: <$b$>multiline" gives "Mem: " here and "multiline" from
// bluePart().
QString legendEntry::blackPart() const
{
    int i = text.indexOf(legendBlueMarker);
    return i < 0 ? text : text.left(i);
}

QString legendEntry::bluePart() const
{
    int i = text.indexOf(legendBlueMarker);
    return i < 0 ? QString() : text.mid(i + legendBlueMarker.size());
}

namespace {

// Suffix of the host line. It brings its own comma, so an empty result leaves plain host:port.
// With db "H00", service "HXE" and both settings on it is ", H00 HXE"; with only legendServiceName
// on it is ", HXE".
QString tenantInfo(const HostEntry& h)
{
    if (h.port.isEmpty() || !h.db || !h.service)
        return {};
    QString s;
    if (cfgTrue("legendTenantName"))
        s += *h.db + QLatin1Char(' ');
    if (cfgTrue("legendServiceName"))
        s += *h.service;
    return s.isEmpty() ? s : QStringLiteral(", ") + s;
}


} // namespace

std::vector<legendEntry> legendEntries(HostLists& lists, const legendHighlight& hl)
{
    std::vector<legendEntry> out;
    const bool colorize = cfgTrue("colorize");
    if (colorize)
        resetRaduga();
    const double chartWidth = cfg<double>("chartWidth", 1);
    size_t colorizeCounter = 0; // same sequence as the chart's line KPIs
    // The shortest list sets the bound, which keeps the indexing of these lists by i in range.
    // ndata and nscalesml are not part of it and get their own size checks below.
    const int n = std::min({lists.size(), int(lists.nkpis.size()), int(lists.nscales.size()),
                            int(lists.hostKPIsStyles.size())});
    for (int i = 0; i < n; ++i) {
        const HostEntry& h = lists.hosts[i];
        if (lists.nkpis[i].isEmpty())
            continue;
        legendEntry hostLine;
        hostLine.text = QStringLiteral("%1:%2%3").arg(h.host, h.port, tenantInfo(h));
        hostLine.indent = 4;
        out.push_back(hostLine);
        for (const QString& kpi : lists.nkpis[i]) {
            const ScaleRecord* sc = lists.nscales[i].get(kpi);
            const Style* st = styleOf(lists.hostKPIsStyles[i], kpi);
            if (!sc || !st)
                continue;
            const QString key = kpiKey(h.host, h.port, kpi);
            // An unset optional is unequal to any value, so an empty highlight matches no entry.
            const bool highlighted = hl.host == i && hl.kpi == kpi;
            const QString unit = QLatin1Char(' ') + sc->unit;
            if (st->isGantt()) {
                legendEntry e;
                e.text = st->label();
                e.sample = legendEntry::Bar;
                // A user colour fills the bar and, scaled by 0.75, outlines it: (200, 100, 40)
                // gets the outline (150, 75, 30). Otherwise the style's brush and pen apply, with
                // #DDD for a style without a brush.
                auto custom = customColorOf(key);
                e.fill = custom ? *custom : st->brush.value_or(QColor("#DDD"));
                e.outline = custom ? scaledColor(*custom, 0.75) : st->pen.color();
                out.push_back(e);
                continue;
            }
            // Stands after the Gantt branch, so Gantt KPIs are listed even without a scale label,
            // and before the colour counter, so an unscaled KPI uses up no pen.
            if (sc->label.isEmpty())
                continue; // not scaled yet
            QPen kpiPen = customPen(key, st->pen);
            // Overrides a custom pen too. The counter moves once per KPI that gets this far and
            // wraps: with 3 pens the fourth KPI takes pen 0 again.
            if (colorize && !radugaPens().empty())
                kpiPen = radugaPens()[colorizeCounter++ % radugaPens().size()];
            if (st->isMultiline()) {
                resetRaduga();
                legendEntry head;
                head.text = st->label() + QStringLiteral(": ") + sc->label + unit + QStringLiteral(": ") +
                            legendBlueMarker + QStringLiteral("multiline") +
                            (st->stackedOn() ? QStringLiteral(", stacked") : QString());
                head.indent = 20;
                out.push_back(head);
                const MultilineData* ml = lists.ndata.size() > size_t(i) ? lists.ndata[i].multiline(kpi) : nullptr;
                if (!ml)
                    continue;
                bool okCount = false;
                int count = st->legendCount().toInt(&okCount);
                // Text that is not a number counts as 5, and the others series makes that 6. A
                // number is taken as it is, so 0 lists no series unless others is on.
                if (!okCount)
                    count = 5;
                if (st->othersOn())
                    count += 1;
                const auto* records = lists.nscalesml.size() > size_t(i) ? lists.nscalesml[i].get(kpi) : nullptr;
                for (int s = 0; s < int(ml->size()) && s < count; ++s) {
                    const QString& name = (*ml)[size_t(s)].name;
                    const SeriesRecord* rec = records ? records->get(name) : nullptr;
                    legendEntry e;
                    e.text = name + QStringLiteral(": max: ") + (rec ? rec->max_label : QString()) + unit +
                             QStringLiteral(", last: ") + (rec ? rec->last_label : QString()) + unit;
                    e.sample = legendEntry::Line;
                    e.sampleStart = 20;
                    QPen sp = kpiPen;
                    if (st->isMulticolor())
                        if (auto rp = getRadugaPen())
                            sp = *rp;
                    // Set after the pen is chosen, because taking a raduga pen replaces the width
                    // as well.
                    sp.setWidth(highlighted && hl.series == s ? 2 : 1);
                    e.pen = sp;
                    out.push_back(e);
                }
                continue;
            }
            legendEntry e;
            e.text = st->label() + QStringLiteral(": ") + sc->label + unit + QStringLiteral(", max: ") +
                     sc->max_label + unit + QStringLiteral(", last: ") + sc->last_label + unit;
            e.sample = legendEntry::Line;
            e.pen = kpiPen;
            e.pen.setWidthF(highlighted ? chartWidth * 2 : chartWidth);
            out.push_back(e);
        }
    }
    return out;
}

// Measures first, then paints. Size and region are stored ahead of the early return, so
// legendImage() and the context menu have them even when this strip is too narrow for the legend.
void myWidget::drawLegend(QPainter& p, int startX, int stopX)
{
    QFont f(QStringLiteral("SansSerif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(cfg<int>("legend_font", 8));
    const QFontMetrics fm(f);
    const int F = fm.height();

    const std::vector<legendEntry> entries =
        legendEntries(lists, legendHighlight{highlightedKpiHost, highlightedKpi, highlightedGBI});
    int w = 128;
    for (const auto& e : entries)
        w = std::max(w, fm.horizontalAdvance(e.text) + e.indent + 8);
    const int n = int(entries.size());
    const bool timeLine = cfgTrue("legendTimeScale", true);
    // One row per entry, plus one for the time scale: 3 entries at F = 14 give 14 * 4 + 12 = 68,
    // or 14 * 3 + 8 = 50 without it.
    const int h = timeLine ? F * (n + 1) + 12 : F * n + 8;
    legendWidth = w;
    legendHeight = h;
    legendRegion = QRect(int(10 + side_margin), int(10 + top_margin + y_delta), w + 1, h + 1);

    if (!legendRender && stopX - startX < 400)
        return;
    int L;
    // While legendImage() renders, the box has to start at the left edge of legendRegion, since
    // only that region is copied. Otherwise it follows startX, with the side margin added when
    // startX lies inside that margin.
    if (legendRender)
        L = int(10 + side_margin);
    else if (startX < side_margin)
        L = int(10 + side_margin + startX);
    else
        L = 10 + startX;

    p.setFont(f);
    p.setPen(QColor("#888"));
    p.setBrush(QColor("#FFF"));
    p.drawRect(L, int(10 + top_margin + y_delta), w, h);

    for (int k = 0; k < n; ++k) {
        const legendEntry& e = entries[size_t(k)];
        const int base = 10 + int(top_margin + F * (k + 1) + y_delta);
        // The sample sits a quarter row above the text baseline: k = 0 and F = 14, with margin and
        // delta 0, give base 24 and ly 20.
        const int ly = int(10 + top_margin + F * (k + 1) - F / 4.0 + y_delta);
        if (e.sample == legendEntry::Line) {
            p.setPen(e.pen);
            p.drawLine(L + e.sampleStart + 4, ly, L + 40, ly);
        } else if (e.sample == legendEntry::Bar) {
            p.setPen(e.outline);
            p.setBrush(e.fill);
            p.drawRect(L + 4, ly - 2, 36, 4);
        }
        p.setPen(QColor("#000"));
        const QString black = e.blackPart();
        p.drawText(L + e.indent, base, black);
        const QString blue = e.bluePart();
        if (!blue.isEmpty()) {
            p.setPen(QColor("#44E"));
            p.drawText(L + e.indent + fm.horizontalAdvance(black), base, blue);
        }
    }
    if (timeLine) {
        p.setPen(QColor("#000"));
        const int base = 10 + int(top_margin + F * (std::max(n, 1) + 1) + y_delta) + 6;
        p.drawText(L + 4, base, QStringLiteral("Time scale: ") + timeScale);
    }
}
