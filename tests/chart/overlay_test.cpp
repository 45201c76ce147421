// What the chart draws on top of its lines, on the real controller and widget:
// the values under the pointer, the highlighted KPI's value axis, marks where a
// line leaves its manual scale, drawing kept inside the plot frame, a legend that
// fits a narrow chart and names the systems, and fitting the time range.
#include "chart/chartLegend.h"
#include "chart/ganttLayout.h"
#include "hintFixture.h"
#include "tablesFixture.h"

#include "kpi/dpDummy.h"
#include "kpi/dpTrace.h"

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace {

void moveTo(QWidget* w, QPoint pos)
{
    QMouseEvent e(QEvent::MouseMove, pos, Qt::NoButton, Qt::MouseButtons(), Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void leave(QWidget* w)
{
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

bool isBlue(QRgb c)
{
    return qBlue(c) > 150 && qRed(c) < 120 && qGreen(c) < 120;
}

// Pixels of a rectangle that satisfy a test.
template <class F>
int countPixels(const QImage& img, const QRect& r, F test)
{
    int n = 0;
    for (int y = std::max(0, r.top()); y <= std::min(img.height() - 1, r.bottom()); ++y)
        for (int x = std::max(0, r.left()); x <= std::min(img.width() - 1, r.right()); ++x)
            n += test(img.pixel(x, y)) ? 1 : 0;
    return n;
}

} // namespace

TEST_F(hintFixture, hoverListsTheValuesAtThePointerNearestFirst)
{
    const size_t before = status.size();
    // Between points 20 and 21, on k4's row: every line's value of point 20.
    const QPoint pos(xOf(20, 0.5), rowOf("k4", 80));
    moveTo(w, pos);
    ASSERT_EQ(w->hoverPos, pos);
    std::vector<QString> texts;
    for (const auto& v : w->valuesAt(pos))
        texts.push_back(v.text);
    const std::vector<QString> expected = {"db1:30040  k4: 80",        "db1:30040  Apps/appB: 70",
                                           "db1:30040  k1: 60",        "db1:30040  k2: 50",
                                           "db1:30040  k3: 50",        "db1:30040  Apps/appA: 30",
                                           "db1:30040  k5: 20"};
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(w->valuesAt(pos).front().color, QColor("#00F"));

    // The box and the line are drawn; the highlight and the status bar stay as they were.
    QImage img = w->grab().toImage();
    const QRect box = w->hoverBox(pos, w->valuesAt(pos));
    EXPECT_TRUE(w->plotFrame().contains(box)) << "inside the plot";
    EXPECT_GT(box.left(), pos.x()) << "right of the pointer";
    EXPECT_EQ(QColor(img.pixel(box.right() - 2, box.top() + 2)), QColor("#FFFFF0"));
    EXPECT_GT(countPixels(img, box.adjusted(2, 2, -2, -2), isBlue), 20) << "texts in the lines' colour";
    EXPECT_NE(QColor(img.pixel(pos.x(), w->plotFrame().top() + 3)), QColor(Qt::white)) << "the time line";
    EXPECT_FALSE(w->highlightedKpi);
    EXPECT_EQ(status.size(), before);

    // Leaving the chart takes the box away.
    leave(w);
    EXPECT_FALSE(w->hoverPos);
    img = w->grab().toImage();
    EXPECT_NE(QColor(img.pixel(box.right() - 2, box.top() + 2)), QColor("#FFFFF0"));

    // Left of the first point nothing is near; switched off there is no box.
    EXPECT_TRUE(w->valuesAt(QPoint(xOf(0, -0.4), rowOf("k4", 80))).empty());
    cfgSet("hoverValues", false);
    moveTo(w, pos);
    EXPECT_FALSE(w->hoverPos);
}

TEST_F(hintFixture, highlightedKpiShowsItsScaleAtTheGridLines)
{
    const QImage plain = w->grab().toImage();
    ASSERT_TRUE(w->valueAxisLabels().empty());

    click(xOf(10, 0.25), rowOf("k5", 20));
    ASSERT_EQ(w->highlightedKpi, "k5");
    const auto labels = w->valueAxisLabels();
    // k5's scale: 0 to 200 in tenths, bottom to top, on the frame and the grid lines.
    ASSERT_EQ(labels.size(), size_t(11));
    const ScaleRecord& sc = *lists.nscales[0].get("k5");
    ASSERT_EQ(sc.yScale, 200);
    const QRect frame = w->plotFrame();
    for (int k = 0; k <= 10; ++k) {
        EXPECT_EQ(labels[size_t(k)].text, QString::number(20 * k));
        EXPECT_EQ(labels[size_t(k)].y, frame.top() + (10 - k) * (frame.height() - 1) / 10);
    }
    // Written at the visible left edge in the KPI's colour over a light background.
    const QImage img = w->grab().toImage();
    const QRect at(frame.left() + 2, labels[5].y - 6, 30, 12);
    EXPECT_EQ(countPixels(plain, at, isBlue), 0);
    EXPECT_GT(countPixels(img, at, isBlue), 5);

    // Gone with the highlight; a Gantt KPI has no axis.
    click(xOf(5), frame.top() + 2);
    EXPECT_FALSE(w->highlightedKpi);
    EXPECT_TRUE(w->valueAxisLabels().empty());
    w->highlightedKpiHost = 0;
    w->highlightedKpi = "cs-g";
    w->highlightedEntity = "job0";
    w->highlightedRange = 0;
    EXPECT_TRUE(w->valueAxisLabels().empty());
}

TEST_F(hintFixture, lineOffItsManualScaleIsMarkedAtTheEdge)
{
    // k4 (80) above a manual 0-50, k5 (20) under a manual 90-200: triangles at the
    // top and the bottom edge every 200 pixels, none without the manual scale.
    struct offCase {
        const char* kpi;
        int low, high;
        bool top;
    };
    for (const offCase& c : {offCase{"k4", 0, 50, true}, offCase{"k5", 90, 200, false}}) {
        SCOPED_TRACE(c.kpi);
        const QRect frame = w->plotFrame();
        const int x = frame.left() + 200;
        const int apex = c.top ? frame.top() + 1 : frame.bottom() - 1;
        const int dir = c.top ? 1 : -1;
        auto marked = [&](const QImage& img) {
            return isBlue(img.pixel(x, apex + dir)) && isBlue(img.pixel(x - 2, apex + 4 * dir)) &&
                   isBlue(img.pixel(x + 2, apex + 4 * dir));
        };
        EXPECT_FALSE(marked(w->grab().toImage()));
        area->setScale(0, c.kpi, c.low, c.high);
        const QImage img = w->grab().toImage();
        EXPECT_TRUE(marked(img));
        EXPECT_TRUE(isBlue(img.pixel(frame.left() + 600, apex + dir)));
        EXPECT_FALSE(isBlue(img.pixel(frame.left() + 300, apex + dir))) << "only at the marks";
        area->setScale(0, c.kpi, 0, -1);
        EXPECT_FALSE(marked(w->grab().toImage()));
    }
}

TEST_F(hintFixture, drawingStaysInsideThePlotFrame)
{
    // A Gantt bar that starts two hours before the window and one raised by
    // its lanes into the top margin, beside the lines.
    GanttData& g = *const_cast<GanttData*>(lists.ndata[0].gantt("cs-g"));
    const double P = w->plotHeight(w->height());
    const int row = ganttRowY(ganttBandOf(P, 3, 0, 100), 2, 8);
    const int lane = (row + 4) / 2; // 2 pixels per lane: the bar's top 4 pixels above the plot
    g.set("job2", {GanttBar{QDateTime::fromSecsSinceEpoch(qint64(kFrom - 7200)),
                            QDateTime::fromSecsSinceEpoch(qint64(kFrom + 1800)), "early", 0, {}, {}},
                   GanttBar{QDateTime::fromSecsSinceEpoch(qint64(kFrom + 3000)),
                            QDateTime::fromSecsSinceEpoch(qint64(kFrom + 9000)), "high", lane, {}, {}}});
    const QImage img = w->grab().toImage();
    const QRect frame = w->plotFrame();
    const QRgb bg = w->background.rgb();
    auto notBackground = [bg](QRgb c) { return (c | 0xff000000u) != bg; };
    EXPECT_EQ(countPixels(img, QRect(0, 0, img.width(), frame.top()), notBackground), 0) << "top margin";
    EXPECT_EQ(countPixels(img, QRect(0, frame.top(), frame.left(), frame.height()), notBackground), 0) << "left";
    EXPECT_EQ(countPixels(img, QRect(frame.right() + 1, 0, img.width(), frame.bottom()), notBackground), 0)
        << "right";
    // inside the frame both bars are drawn
    const int y0 = ganttRowY(ganttBandOf(P, 3, 0, 100), 2, 8) + frame.top();
    EXPECT_TRUE(notBackground(img.pixel(frame.left() + 3, y0 + 4)));
    EXPECT_TRUE(notBackground(img.pixel(xOf(6), frame.top() + 2)));
}

namespace {

// A chart of one system whose legend is wider than a narrow window.
struct narrowLegend : ::testing::Test {
    HostLists lists;
    std::unique_ptr<chartArea> area;
    myWidget* w = nullptr;

    void SetUp() override
    {
        cfgReplace({});
        lists.hosts.push_back(HostEntry{"hana01", "", 0});
        StyleMap styles;
        KpiList names;
        for (const char* k : {"memory_used", "memory_allocation_limit", "persistence_volume_size"}) {
            names << k;
            styles.set(k, createStyle(KpiDefinition{{"name", k}, {"type", "host"},
                                                    {"label", QString("Long label of %1").arg(k)},
                                                    {"color", "#00F"}, {"style", "solid"}}));
        }
        lists.hostKPIsList.push_back(names);
        lists.hostKPIsStyles.push_back(styles);
        lists.allocate(1);
        lists.nkpis[0] = names;
        for (const QString& k : names) {
            ScaleRecord sc;
            sc.label = "20,000 / 200,000";
            sc.unit = "MB";
            sc.max_label = "123,456";
            sc.last_label = "120,001";
            lists.nscales[0].set(k, sc);
        }
        area = std::make_unique<chartArea>(lists);
        w = area->widget;
        // four hours at 10 minutes: a chart 420 pixels wide
        w->t_from = kFrom;
        w->t_to = kFrom + 4 * 3600;
        w->resizeWidget();
        w->legend = "hosts";
        w->timeScale = "10 minutes";
        area->resize(1000, 300);
        area->show();
        QApplication::processEvents();
    }
    void TearDown() override { cfgReplace({}); }
};

} // namespace

TEST_F(narrowLegend, fitsA420PixelChartAlsoInTheSavedImage)
{
    ASSERT_EQ(w->width(), 420);
    ASSERT_GT(area->scrollarea->viewport()->width(), 420);
    const int L = int(10 + w->side_margin);
    const int top = int(10 + w->top_margin + w->y_delta);
    // It is wider than that in the legend font at full size.
    const auto entries = legendEntries(lists, {});
    const legendLayout natural = layoutLegend(entries, 8, 0, true, "Time scale: 10 minutes");
    ASSERT_GT(L + natural.width, 420);

    // The whole box is in the saved images, the visible part's and the chart's:
    // its right and bottom edges are drawn.
    for (const QImage& img : {w->visibleImage(), w->chartImage()}) {
        EXPECT_LE(L + w->legendWidth, 420 - w->side_margin);
        EXPECT_EQ(QColor(img.pixel(L + w->legendWidth, top + 5)), QColor("#888"));
        EXPECT_EQ(QColor(img.pixel(L + w->legendWidth - 5, top + w->legendHeight)), QColor("#888"));
    }
    // Every row of text fits the box.
    const legendLayout fitted = layoutLegend(entries, 8, 420 - L - 2 - int(w->side_margin), true,
                                             "Time scale: 10 minutes");
    EXPECT_EQ(fitted.width, w->legendWidth);
    for (const legendRow& r : fitted.rows) {
        QFont f("SansSerif");
        f.setPointSize(fitted.pointSize);
        EXPECT_LE(QFontMetrics(f).horizontalAdvance(r.black + r.blue) + r.indent + 8, w->legendWidth)
            << r.black.toStdString();
    }
    // Wide enough, the legend is as before: one row per entry in the legend font.
    const legendLayout wide = layoutLegend(entries, 8, 2000, true, "Time scale: 10 minutes");
    EXPECT_EQ(wide.pointSize, 8);
    EXPECT_EQ(wide.rows.size(), entries.size());
    EXPECT_EQ(wide.width, natural.width);
}

TEST_F(chartTabFixture, legendAndHoverNameTheSystemWithSeveralProviders)
{
    attachDummy();
    myWidget& w = *area->widget;
    lists.nkpis[0] = KpiList{"cpu"};
    EXPECT_EQ(legendEntries(lists, {}, w.systemNames)[0].text, "dummy1:") << "one provider: no name";
    EXPECT_EQ(w.systemOf(0), "");

    attachDummy(); // a secondary of the same kind
    ASSERT_EQ(w.systemNames.size(), size_t(2));
    const int second = 3; // the first host entry of the second provider
    ASSERT_EQ(lists.hosts[second].dpi, 1);
    lists.nkpis[second] = KpiList{"cpu"};
    const auto entries = legendEntries(lists, {}, w.systemNames);
    EXPECT_EQ(entries[0].text, "dummy1: (DMY #1)");
    EXPECT_EQ(entries[1].text, "dummy1: (DMY #2)");

    area->cleanDPs();
    EXPECT_TRUE(w.systemNames.empty());
}

TEST(systemName, idFileOrKind)
{
    dpDummy dummy;
    EXPECT_EQ(systemName(dummy), "DMY");
    dummy.dbProperties.sid = "HX2";
    EXPECT_EQ(systemName(dummy), "HX2");
    dummy.dbProperties.sid = "???"; // a system that did not tell
    EXPECT_EQ(systemName(dummy), "DMY");
    dpTrace trace({"/var/traces/nameserver_history.trc"}, std::nullopt);
    EXPECT_EQ(systemName(trace), "nameserver_history.trc");
}

TEST(fitTimeScale, finestScaleThatFits)
{
    struct fitCase {
        double span;
        int width;
        QString scale;
    };
    const fitCase cases[] = {
        {12 * 3600, 1000, "15 minutes"}, // 10 minutes: 73 cells, 1188 pixels
        {12 * 3600, 1188, "10 minutes"}, // exactly
        {3600, 1000, "1 minute"},        // 61 cells, 996 pixels
        {60, 1000, "1 second"},
        {100 * 86400.0, 1000, "4 hours"}, // nothing fits: the coarsest
    };
    for (const fitCase& c : cases)
        EXPECT_EQ(timeScales()[fitTimeScale(c.span, c.width, 16, 20)].text, c.scale) << c.span << " " << c.width;
}

TEST_F(hintFixture, fitTimeRangeFromTheMenuOrItsKey)
{
    // 16.5 hours into about 1000 pixels: 30 minutes.
    const int view = area->scrollarea->viewport()->width();
    const QString expected = timeScales()[fitTimeScale(*w->t_to - *w->t_from, view, 16, 20)].text;
    ASSERT_NE(expected, area->scaleCB->currentText());
    std::unique_ptr<QMenu> m(menu(100));
    QAction* fit = item(m.get(), "Fit time range to window");
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->shortcut(), QKeySequence("Ctrl+0"));
    fit->trigger();
    EXPECT_EQ(area->scaleCB->currentText(), expected);
    EXPECT_LE(w->width(), view);
    EXPECT_EQ(area->scrollarea->horizontalScrollBar()->value(), 0);

    area->scaleCB->setCurrentText("1 minute");
    ASSERT_GT(w->width(), view);
    key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(area->scaleCB->currentText(), expected);
    EXPECT_LE(w->width(), view);
}

TEST_F(hintFixture, narrowRepaintsKeepTheLegendAndTheAxisInPlace)
{
    // The hover box's columns and strips exposed by scrolling are repainted on
    // their own: what a full repaint put there (legend, axis) comes back the same.
    w->setLegendShown(true);
    click(xOf(10, 0.25), rowOf("k5", 20));
    ASSERT_FALSE(w->valueAxisLabels().empty());
    const QImage full = w->grab().toImage();
    for (const QRect& strip : {QRect(60, 0, 40, w->height()), QRect(0, 0, 30, w->height())}) {
        QImage part = full.copy();
        w->render(&part, strip.topLeft(), QRegion(strip));
        EXPECT_EQ(part, full) << strip.x();
    }
}
