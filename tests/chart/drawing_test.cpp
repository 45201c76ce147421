// Drawing helpers: series paths (culling, -1 values, column reduction), Gantt
// placement, legend entries, and the widget's paint of a strip.
#include "chart/chartLegend.h"
#include "chart/ganttLayout.h"
#include "chart/myWidget.h"
#include "chart/seriesPath.h"

#include "common/settings.h"
#include "kpi/kpiDescriptions.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <cmath>
#include <random>

namespace {

seriesPathParams params(double startX, double stopX)
{
    seriesPathParams p;
    p.m = 10;
    p.origin = 1000;
    p.xScale = 16.0 / 600;
    p.startX = startX;
    p.stopX = stopX;
    p.H = 300;
    p.bottom_margin = 20;
    p.y_min = 0;
    p.yScale = 250.0 / 100;
    return p;
}

QImage render(const std::vector<QPoint>& pts, int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(QPen(Qt::black, 1));
    if (pts.size() > 1)
        p.drawPolyline(pts.data(), int(pts.size()));
    return img;
}

} // namespace

TEST(seriesPath, columnReductionPaintsTheSamePixels)
{
    // One day at one second, drawn at 10 minutes: ~37 points per pixel column.
    const size_t n = 86400;
    std::vector<double> t(n);
    std::vector<int64_t> v(n);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-15, 15);
    for (size_t i = 0; i < n; ++i) {
        t[i] = 1000 + double(i);
        v[i] = std::clamp<int64_t>(50 + int64_t(40 * std::sin(i / 900.0)) + noise(rng), 0, 100);
        if (i % 5000 == 17)
            v[i] = -1; // on the axis line
    }
    auto p = params(300, 1400);
    std::vector<QPoint> reduced, full;
    auto r = buildSeriesPath(t.data(), v.data(), n, p, reduced);
    ASSERT_TRUE(r.reduced);

    // The full polyline of the same strip, point by point.
    const double D = stripMargin(t.data(), n, p.xScale);
    for (size_t i = 0; i < n; ++i) {
        double x = p.m + (t[i] - p.origin) * p.xScale;
        if (x < p.startX - D || x > p.stopX + D)
            continue;
        full.emplace_back(int(x), valueToY(v[i], p));
    }
    EXPECT_LT(reduced.size() * 5, full.size());
    EXPECT_EQ(render(reduced, 2400, 300), render(full, 2400, 300));
}

TEST(seriesPath, cullsToTheStripAndPlacesValues)
{
    std::vector<double> t;
    std::vector<int64_t> v;
    for (int i = 0; i < 1000; ++i) {
        t.push_back(1000 + 600.0 * i); // one point per cell
        v.push_back(i == 50 ? -1 : 100);
    }
    auto p = params(800, 864); // a 64-pixel scroll strip
    std::vector<QPoint> out;
    buildSeriesPath(t.data(), v.data(), t.size(), p, out);
    ASSERT_FALSE(out.empty());
    const double D = 16 + 2;
    EXPECT_GE(out.front().x(), 800 - D);
    EXPECT_LE(out.back().x(), 864 + D);
    EXPECT_LE(out.size(), size_t(64 / 16 + 3));
    EXPECT_EQ(out.front().y(), 300 - 20 - 250 - 2) << "full scale at the top";

    // -1 lies on the axis line; an async line leaves it out and joins the neighbours.
    p = params(0, 2000);
    buildSeriesPath(t.data(), v.data(), t.size(), p, out);
    EXPECT_EQ(out[50].y(), 300 - 20 - 1);
    p.async = true;
    buildSeriesPath(t.data(), v.data(), t.size(), p, out);
    EXPECT_EQ(out[50].y(), out[49].y());
    EXPECT_EQ(out[50].x(), int(10 + 600 * 51 * p.xScale));

    // Highlighted point is reported for the X mark; a flat scale sits above the axis.
    p.highlighted = 10;
    p.yScale = 0;
    auto r = buildSeriesPath(t.data(), v.data(), t.size(), p, out);
    ASSERT_TRUE(r.highlight);
    EXPECT_EQ(r.highlight->y(), 300 - 20 - 2);
    EXPECT_EQ(r.highlight->x(), int(10 + 600 * 10 * p.xScale));
}

TEST(ganttLayout, rowsBoxesAndColours)
{
    // Default band 0..100: entity 0 is the lowest row, every next one cell higher.
    ganttBand b = ganttBandOf(200, 4, 0, 100);
    EXPECT_EQ(ganttRowY(b, 0, 8), 200 - 25 - 4);
    EXPECT_EQ(ganttRowY(b, 1, 8), 200 - 50 - 25 - 4);
    // Upper half only.
    b = ganttBandOf(200, 1, 50, 100);
    EXPECT_EQ(ganttRowY(b, 0, 0), 50);

    // A box running past the right edge ends 4 + side margin before it; one
    // starting left of 0 starts at half the side margin.
    EXPECT_EQ(descriptionBoxOffset(900, 200, 1000, 10), 1000 - (200 + 900 + 10) - 4);
    EXPECT_EQ(900 + descriptionBoxOffset(900, 200, 1000, 10) + 200, 1000 - 10 - 4);
    EXPECT_EQ(-30 + descriptionBoxOffset(-30, 100, 1000, 10), 5);
    EXPECT_EQ(descriptionBoxOffset(100, 100, 1000, 10), 0);

    QStringList lines = descriptionLines("  first\\nthe longest line\\nthird  ");
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[longestLine(lines)], "the longest line");

    EXPECT_EQ(scaledColor(QColor(200, 100, 3), 0.75), QColor(150, 75, 2));
    EXPECT_EQ(gradientColor(QColor(0, 0, 0), QColor(255, 0, 100), 0.5), QColor(127, 0, 50));
}

namespace {

// Host lists with one service holding a multiline KPI of 12 series and a line KPI.
struct legendFixture {
    HostLists lists;
    legendFixture(bool others)
    {
        HostEntry h;
        h.host = "db1";
        h.port = "30040";
        h.db = "HXE";
        h.service = "indexserver";
        lists.hosts.push_back(h);
        lists.hostKPIsList.push_back({"cs-ml", "mem"});
        StyleMap styles;
        KpiDefinition ml{{"name", "ml"}, {"type", "service"}, {"subtype", "multiline"}, {"label", "Statements"},
                         {"splitby", "app"}, {"legendCount", 5}, {"others", others}, {"stacked", true}};
        styles.set("cs-ml", createStyle(ml, true, QString("ml.yaml")));
        KpiDefinition mem{{"name", "mem"}, {"type", "service"}, {"label", "Memory"}, {"color", "#0D0"},
                          {"style", "solid"}};
        styles.set("mem", createStyle(mem));
        lists.hostKPIsStyles.push_back(styles);
        lists.allocate(1);
        lists.nkpis[0] = KpiList{"cs-ml", "mem"};
        MultilineData series;
        for (int s = 0; s < 12; ++s)
            series.push_back({QString("app%1").arg(s), {1, 2}});
        lists.ndata[0].set("cs-ml", series);
        lists.ndata[0].set("mem", KpiArray{1, 2});
        ScaleRecord sc;
        sc.label = "10 / 100";
        sc.unit = "stmt";
        lists.nscales[0].set("cs-ml", sc);
        sc.unit = "MB";
        sc.max_label = "90";
        sc.last_label = "42";
        lists.nscales[0].set("mem", sc);
    }
};

} // namespace

TEST(legend, entriesPerKind)
{
    legendFixture f(true);
    auto entries = legendEntries(f.lists, {});
    // host line, multiline header, 6 series (5 + Others), the line KPI
    ASSERT_EQ(entries.size(), size_t(1 + 1 + 6 + 1));
    EXPECT_EQ(entries[0].text, "db1:30040");
    EXPECT_EQ(entries[0].indent, 4);
    EXPECT_EQ(entries[1].blackPart(), "Statements: 10 / 100 stmt: ");
    EXPECT_EQ(entries[1].bluePart(), "multiline, stacked");
    EXPECT_EQ(entries[1].indent, 20);
    EXPECT_EQ(entries[2].sampleStart, 20);
    EXPECT_EQ(entries.back().text, "Memory: 10 / 100 MB, max: 90 MB, last: 42 MB");
    EXPECT_EQ(entries.back().pen.color(), QColor("#0D0"));

    legendFixture g(false);
    EXPECT_EQ(legendEntries(g.lists, {}).size(), size_t(1 + 1 + 5 + 1));

    // Highlighted line KPI: double width.
    auto hl = legendEntries(g.lists, legendHighlight{0, QString("mem"), std::nullopt});
    EXPECT_DOUBLE_EQ(hl.back().pen.widthF(), 2 * entries.back().pen.widthF());

    // Tenant information only on request.
    cfgSet("legendServiceName", true);
    EXPECT_EQ(legendEntries(g.lists, {})[0].text, "db1:30040, indexserver");
    cfgSet("legendServiceName", false);
}

TEST(legend, widgetLegendAndNarrowStrips)
{
    HostLists lists;
    myWidget w(lists);
    w.resize(1200, 300);
    w.t_from = 1700000000;
    w.t_to = 1700000000 + 3600;
    w.legend = "hosts";
    w.timeScale = "10 minutes";
    lists.hosts.push_back(HostEntry{"h", "", 0});
    lists.hostKPIsList.push_back({});
    lists.hostKPIsStyles.push_back({});
    lists.allocate(1);

    QImage img(1200, 300, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        w.paintStrip(p, 0, 1200);
    }
    // No enabled KPI: the box holds only the time-scale line.
    const int F = QFontMetrics([] { QFont f("SansSerif"); f.setPointSize(8); return f; }()).height();
    EXPECT_EQ(w.legendHeight, F + 12);
    EXPECT_EQ(w.legendWidth, 128);
    const QPoint corner(int(10 + w.side_margin), int(10 + w.top_margin + w.y_delta));
    EXPECT_EQ(QColor(img.pixel(corner)), QColor("#888"));

    // A 300-pixel strip draws no legend.
    QImage narrow(1200, 300, QImage::Format_RGB32);
    narrow.fill(Qt::white);
    {
        QPainter p(&narrow);
        w.paintStrip(p, 0, 300);
    }
    EXPECT_NE(QColor(narrow.pixel(corner)), QColor("#888"));
}
