// The legend: entries and drawing.
#include "chart/chartLegend.h"
#include "chart/ganttLayout.h"
#include "chart/myWidget.h"

#include "common/settings.h"
#include "kpi/kpiDescriptions.h"

#include <QFontMetrics>
#include <QPainter>

// Builds the legend in three steps: legendEntries writes the texts and picks the pens,
// layoutLegend finds a font size and rows that fit the width, and drawLegend paints the rows. The
// marker travels inside an entry's text and is removed only by blackPart and bluePart, so text
// meant for the screen must go through them. Building entries also resets and advances the shared
// raduga pens. drawLegend keeps the size, the region and the last full room in the widget for
// later repaints.
const QString legendBlueMarker = QStringLiteral("<$b$>");

QString legendEntry::blackPart() const
{
    int i = text.indexOf(legendBlueMarker);
    // A text without the marker is black as a whole. "load: <$b$>multiline" splits into "load: "
    // and "multiline".
    return i < 0 ? text : text.left(i);
}

QString legendEntry::bluePart() const
{
    int i = text.indexOf(legendBlueMarker);
    return i < 0 ? QString() : text.mid(i + legendBlueMarker.size());
}

namespace {

QString tenantInfo(const HostEntry& h)
{
    // db and service are dereferenced below, so both have to be present first.
    if (h.port.isEmpty() || !h.db || !h.service)
        return {};
    QString s;
    if (cfgTrue("legendTenantName"))
        s += *h.db + QLatin1Char(' ');
    if (cfgTrue("legendServiceName"))
        s += *h.service;
    // The comma is added only when a setting produced some text, so the host line never ends in a
    // lone comma.
    return s.isEmpty() ? s : QStringLiteral(", ") + s;
}


} // namespace

std::vector<legendEntry> legendEntries(HostLists& lists, const legendHighlight& hl, const std::vector<QString>& systems)
{
    std::vector<legendEntry> out;
    const bool colorize = cfgTrue("colorize");
    // Starts the pen sequence afresh, so that repeated calls give a KPI the same colour.
    if (colorize)
        resetRaduga();
    const double chartWidth = cfg<double>("chartWidth", 1);
    size_t colorizeCounter = 0; // same sequence as the chart's line KPIs
    const int n = std::min({lists.size(), int(lists.nkpis.size()), int(lists.nscales.size()),
                            int(lists.hostKPIsStyles.size())});
    for (int i = 0; i < n; ++i) {
        const HostEntry& h = lists.hosts[i];
        // A host without KPIs gets no heading either.
        if (lists.nkpis[i].isEmpty())
            continue;
        legendEntry hostLine;
        hostLine.text = QStringLiteral("%1:%2%3").arg(h.host, h.port, tenantInfo(h));
        if (systems.size() > 1 && h.dpi >= 0 && h.dpi < int(systems.size()) && !systems[size_t(h.dpi)].isEmpty())
            hostLine.text += QStringLiteral(" (%1)").arg(systems[size_t(h.dpi)]);
        hostLine.indent = 4;
        out.push_back(hostLine);
        for (const QString& kpi : lists.nkpis[i]) {
            const ScaleRecord* sc = lists.nscales[i].get(kpi);
            const Style* st = styleOf(lists.hostKPIsStyles[i], kpi);
            if (!sc || !st)
                continue;
            const QString key = kpiKey(h.host, h.port, kpi);
            const bool highlighted = hl.host == i && hl.kpi == kpi;
            const QString unit = QLatin1Char(' ') + sc->unit;
            if (st->isGantt()) {
                legendEntry e;
                e.text = st->label();
                e.sample = legendEntry::Bar;
                auto custom = customColorOf(key);
                e.fill = custom ? *custom : st->brush.value_or(QColor("#DDD"));
                // A custom colour replaces both fill and outline, with the outline derived from
                // it; otherwise both come from the style.
                e.outline = custom ? scaledColor(*custom, 0.75) : st->pen.color();
                out.push_back(e);
                continue;
            }
            if (sc->label.isEmpty())
                continue; // not scaled yet
            QPen kpiPen = customPen(key, st->pen);
            // Gantt and unscaled KPIs have left the loop before this point and use up no pen. With
            // 3 pens, the fourth KPI to get here has the first pen again.
            if (colorize && !radugaPens().empty())
                kpiPen = radugaPens()[colorizeCounter++ % radugaPens().size()];
            if (st->isMultiline()) {
                // Each multiline KPI starts again at the first pen, and getRadugaPen below takes
                // one for each series in turn.
                resetRaduga();
                legendEntry head;
                head.text = st->label() + QStringLiteral(": ") + sc->label + unit + QStringLiteral(": ") +
                            legendBlueMarker + QStringLiteral("multiline") +
                            (st->stackedOn() ? QStringLiteral(", stacked") : QString());
                head.indent = 20;
                out.push_back(head);
                // ndata is not among the lists that bound n, so its size is checked here; the same
                // holds for nscalesml below.
                const MultilineData* ml = lists.ndata.size() > size_t(i) ? lists.ndata[i].multiline(kpi) : nullptr;
                if (!ml)
                    continue;
                bool okCount = false;
                int count = st->legendCount().toInt(&okCount);
                // A count that is not a number becomes 5. The line for the others comes on top of
                // it, which makes 6.
                if (!okCount)
                    count = 5;
                if (st->othersOn())
                    count += 1;
                const auto* records = lists.nscalesml.size() > size_t(i) ? lists.nscalesml[i].get(kpi) : nullptr;
                for (int s = 0; s < int(ml->size()) && s < count; ++s) {
                    const QString& name = (*ml)[size_t(s)].name;
                    // A series without a record still gets its line, with max and last left blank.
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
                    // Overrides the width of the pen taken above: 2 for the highlighted series, 1
                    // for the others.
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

namespace {

QFont legendFont(int pointSize)
{
    QFont f(QStringLiteral("SansSerif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(pointSize);
    return f;
}

// Rows of one entry's text for `room` pixels, broken after blanks (inside a word
// only when the word alone is wider).
void wrapEntry(const legendEntry& e, int index, const QFontMetrics& fm, int room, std::vector<legendRow>& rows)
{
    const QString black = e.blackPart();
    const QString plain = black + e.bluePart();
    // Position in the joined text where blue begins; each row is cut into its two colours by
    // comparing with it.
    const int blueFrom = black.size();
    int s = 0;
    bool first = true;
    while (s < plain.size()) {
        // Continuation rows are indented 8 pixels further, so they have 8 fewer to fill.
        const int avail = first ? room : room - 8;
        int e2 = s, lastBlank = -1;
        while (e2 < plain.size() && fm.horizontalAdvance(plain.mid(s, e2 - s + 1)) <= avail) {
            if (plain[e2] == QLatin1Char(' '))
                lastBlank = e2;
            ++e2;
        }
        // Goes back to just after the last blank if text is left over. When "max: 10 MB" fits only
        // up to the M, the row is "max: 10 " and the next one starts with "MB".
        if (e2 < plain.size() && lastBlank > s)
            e2 = lastBlank + 1;
        // Takes at least one character even if it is too wide; otherwise s would not advance and
        // the loop would never end.
        if (e2 == s)
            e2 = s + 1;
        legendRow r;
        r.entry = index;
        r.first = first;
        r.indent = first ? e.indent : e.indent + 8;
        // A row across the colour change gets both parts: s = 0, blueFrom = 5 and e2 = 9 give 5
        // black and 4 blue characters.
        if (s < blueFrom)
            r.black = plain.mid(s, std::min(e2, blueFrom) - s);
        if (e2 > blueFrom)
            r.blue = plain.mid(std::max(s, blueFrom), e2 - std::max(s, blueFrom));
        rows.push_back(r);
        s = e2;
        // Blanks at the break are dropped, so a continuation row does not look indented further.
        while (s < plain.size() && plain[s] == QLatin1Char(' '))
            ++s;
        first = false;
    }
}

} // namespace

// Tries the full size, then one point less, and wraps only if both are too wide. A maxWidth of 0
// or less means no limit, so the first try is accepted.
legendLayout layoutLegend(const std::vector<legendEntry>& entries, int pointSize, int maxWidth, bool timeLine,
                          const QString& timeText)
{
    legendLayout out;
    auto finish = [&](const QFontMetrics& fm) {
        const int n = int(out.rows.size());
        // The time line adds one row and a little space: 4 rows of height 15 take 87 pixels with
        // it and 68 without.
        out.height = timeLine ? fm.height() * (n + 1) + 12 : fm.height() * n + 8;
        return out;
    };
    // The entries as they are, at the legend's size or one point smaller.
    for (int size : {pointSize, pointSize - 1}) {
        if (size < 1 || (size != pointSize && maxWidth <= 0))
            break;
        const QFontMetrics fm(legendFont(size));
        // The legend is at least 128 wide when its texts are short.
        int w = 128;
        for (const auto& e : entries)
            w = std::max(w, fm.horizontalAdvance(e.text) + e.indent + 8);
        const int timeW = timeLine ? fm.horizontalAdvance(timeText) + 4 + 8 : 0;
        if (maxWidth > 0 && std::max(w, timeW) > maxWidth && size == pointSize && pointSize > 1)
            continue;
        if (maxWidth > 0 && std::max(w, timeW) > maxWidth)
            break;
        out.pointSize = size;
        out.width = w;
        out.rows.clear();
        for (size_t k = 0; k < entries.size(); ++k)
            out.rows.push_back({int(k), true, entries[k].blackPart(), entries[k].bluePart(), entries[k].indent});
        return finish(fm);
    }
    // Wrapped at the smaller size.
    out.pointSize = std::max(1, pointSize - 1);
    const QFontMetrics fm(legendFont(out.pointSize));
    // Starts at 128, or at the limit if that is less, and the loop below widens it to the longest
    // row.
    out.width = std::min(128, maxWidth);
    // The indent and 8 pixels of padding come off the room and are added again when the rows are
    // measured: 300 with an indent of 4 leaves 288.
    for (size_t k = 0; k < entries.size(); ++k)
        wrapEntry(entries[k], int(k), fm, maxWidth - entries[k].indent - 8, out.rows);
    for (const legendRow& r : out.rows)
        out.width = std::max(out.width, fm.horizontalAdvance(r.black + r.blue) + r.indent + 8);
    return finish(fm);
}

void myWidget::drawLegend(QPainter& p, int startX, int stopX)
{
    const std::vector<legendEntry> entries = legendEntries(
        lists, legendHighlight{highlightedKpiHost, highlightedKpi, highlightedGBI}, systemNames);
    const bool timeLine = cfgTrue("legendTimeScale", true);
    const QString timeText = QStringLiteral("Time scale: ") + timeScale;

    // A repaint narrower than 400 pixels only refreshes the stored sizes and returns before
    // painting.
    const bool drawn = legendRender || stripAnchor_ || stopX - startX >= 400;
    const int leftX = stripAnchor_ ? *stripAnchor_ : startX;
    int L;
    if (legendRender)
        L = int(10 + side_margin);
    else if (leftX < side_margin)
        L = int(10 + side_margin + leftX);
    else
        L = 10 + leftX;
    // The room up to the visible part's right edge; the copies and the repaints
    // of parts of it lay it out as the last wide repaint did.
    int room;
    if (!legendRender && !stripAnchor_ && drawn) {
        // The right limit is the repaint's end or the side margin, whichever comes first: stopX
        // 1000 in a chart 3000 wide with L = 40 leaves 958.
        room = int(std::min<double>(stopX, width() - side_margin)) - L - 2;
        legendMaxWidth_ = room;
    } else {
        room = legendMaxWidth_.value_or(int(width() - side_margin) - L - 2);
    }
    // The room is raised to at least 1, because layoutLegend would take 0 or less as no limit.
    const legendLayout lay = layoutLegend(entries, cfg<int>("legend_font", 8), std::max(room, 1), timeLine, timeText);
    const QFont f = legendFont(lay.pointSize);
    const QFontMetrics fm(f);
    const int F = fm.height();
    const int w = lay.width, h = lay.height;
    legendWidth = w;
    legendHeight = h;
    // This region is always at the start of the chart, whereas legendDrawn_ below follows L to
    // where the legend was really painted. The extra pixel is for the outline.
    legendRegion = QRect(int(10 + side_margin), int(10 + top_margin + y_delta), w + 1, h + 1);

    if (!drawn)
        return;
    legendDrawn_ = QRect(L, int(10 + top_margin + y_delta), w + 1, h + 1);

    p.setFont(f);
    p.setPen(QColor("#888"));
    p.setBrush(QColor("#FFF"));
    p.drawRect(L, int(10 + top_margin + y_delta), w, h);

    const int n = int(lay.rows.size());
    for (int k = 0; k < n; ++k) {
        const legendRow& row = lay.rows[size_t(k)];
        const legendEntry& e = entries[size_t(row.entry)];
        const int base = 10 + int(top_margin + F * (k + 1) + y_delta);
        // The sample sits a quarter of the font height above the baseline: with top_margin 20, F =
        // 15 and y_delta 0, the first row has its baseline at 45 and the sample at 41.
        const int ly = int(10 + top_margin + F * (k + 1) - F / 4.0 + y_delta);
        // Only the first row of a wrapped entry gets the sample.
        if (row.first && e.sample == legendEntry::Line) {
            p.setPen(e.pen);
            // The right end is fixed, so a sampleStart of 20 shortens the line from 36 to 16
            // pixels.
            p.drawLine(L + e.sampleStart + 4, ly, L + 40, ly);
        } else if (row.first && e.sample == legendEntry::Bar) {
            p.setPen(e.outline);
            p.setBrush(e.fill);
            p.drawRect(L + 4, ly - 2, 36, 4);
        }
        // The sample and the blue text of the row before have changed the pen, so black is set
        // again for each row.
        p.setPen(QColor("#000"));
        p.drawText(L + row.indent, base, row.black);
        if (!row.blue.isEmpty()) {
            p.setPen(QColor("#44E"));
            p.drawText(L + row.indent + fm.horizontalAdvance(row.black), base, row.blue);
        }
    }
    if (timeLine) {
        p.setPen(QColor("#000"));
        // One row below the last entry and 6 pixels further: 3 rows of 15 put the baseline 66
        // pixels under the box's top, within its height of 72.
        const int base = 10 + int(top_margin + F * (std::max(n, 1) + 1) + y_delta) + 6;
        p.drawText(L + 4, base, timeText);
    }
}
