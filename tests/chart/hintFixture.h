/*
 * Builds a small data set with known values, shows it in a real chart area, and lets tests act on
 * it by pixel. SetUp fills hosts, styles and data, computes the scales, then creates the area and
 * grabs the widget once. After that, xOf and rowOf turn a point index and a value into the
 * coordinates that click needs, while key and menu drive the other inputs. Messages from both
 * objects collect in status, so its last element is the newest outcome.
 */
#pragma once
// One service on the real controller and widget: line KPIs k1..k5, an async
// multiline KPI and a Gantt KPI over 100 points, one per grid cell.
#include "chart/chartArea.h"
#include "chart/hintSearch.h"
#include "chart/scales.h"
#include "chartTestUtil.h"

#include "common/settings.h"
#include "kpi/kpiDescriptions.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

inline const double kFrom = localEpoch(2023, 9, 3, 8, 0);
inline constexpr int kPoints = 100; // one point per 10 minutes = one grid cell of 16 pixels

inline StylePtr lineStyle(const QString& name)
{
    return createStyle(KpiDefinition{{"name", name}, {"type", "service"}, {"label", name}, {"color", "#00F"},
                                     {"style", "solid"}});
}

// One service with line KPIs k1..k5, an async multiline KPI and a Gantt KPI.
// k1, k2 and k3 lie on one pixel row, k4 above them, k5 below.
struct hintFixture : ::testing::Test {
    // Declared before area, so it is destroyed after it.
    HostLists lists;
    std::unique_ptr<chartArea> area;
    myWidget* w = nullptr;
    std::vector<QString> status;

    void SetUp() override
    {
        cfgReplace({});
        HostEntry h;
        h.host = "db1";
        h.port = "30040";
        lists.hosts.push_back(h);
        StyleMap styles;
        for (const char* k : {"k1", "k2", "k3", "k4", "k5"})
            styles.set(k, lineStyle(k));
        styles.set("cs-ml", createStyle(KpiDefinition{{"name", "ml"}, {"type", "service"}, {"subtype", "multiline"},
                                                      {"label", "Apps"}, {"splitby", "app"}, {"async", true}},
                                        true, QString("ml.yaml")));
        styles.set("cs-g", createStyle(KpiDefinition{{"name", "g"}, {"type", "service"}, {"subtype", "gantt"},
                                                     {"label", "Jobs"}, {"color", "#0C0"}, {"width", 8}},
                                       true, QString("g.yaml")));
        lists.hostKPIsList.push_back({"k1", "k2", "k3", "k4", "k5", "cs-ml", "cs-g"});
        lists.hostKPIsStyles.push_back(styles);
        lists.allocate(1);
        lists.nkpis[0] = KpiList{"k1", "k2", "k3", "k4", "k5", "cs-ml", "cs-g"};

        TimeArray t(kPoints);
        for (int i = 0; i < kPoints; ++i)
            t[size_t(i)] = kFrom + 600.0 * i;
        DataMap& d = lists.ndata[0];
        d.set("time", t);
        // The async KPI looks up its times under its own key; the same array is stored there, so
        // index i means the same moment for all series.
        d.set(getTimeKey(styles, "cs-ml"), t);
        auto flat = [](int64_t v) {
            KpiArray a(kPoints, v);
            a[kPoints - 1] = 100; // the scale's maximum, far right
            return a;
        };
        KpiArray k1 = flat(50);
        // Neighbours of 50 with distinct values: a click just right of point 20 at the row of 40
        // picks point 20 (60), and a following click on point 19 (50) reports a delta of 10.
        k1[20] = 60;
        k1[21] = 40;
        d.set("k1", k1);
        d.set("k2", flat(50));
        d.set("k3", flat(50));
        d.set("k4", flat(80));
        d.set("k5", flat(20));
        KpiArray a = flat(30), b = flat(70);
        // Gaps in appA: a walk to the right from point 30 must land on 34, and a walk back on 30.
        for (int i : {31, 32, 33})
            a[size_t(i)] = -1;
        d.set("cs-ml", MultilineData{{"appA", a}, {"appB", b}});
        GanttData g;
        auto bar = [](double s, double e, const QString& desc, int lane = 0) {
            return GanttBar{QDateTime::fromSecsSinceEpoch(qint64(s)), QDateTime::fromSecsSinceEpoch(qint64(e)),
                            desc, lane, std::nullopt, std::nullopt};
        };
        // The first bar's middle is 5400 s after the start, the same as that of "near" below, so
        // moving down from "near" picks it over "j0b" at 10500. Its text holds a backslash and an
        // n, which copying turns into a real line break.
        g.set("job0", {bar(kFrom + 3600, kFrom + 7200, "first\\nline two"), bar(kFrom + 9000, kFrom + 12000, "j0b")});
        g.set("job1", {bar(kFrom + 600, kFrom + 2400, "early"), bar(kFrom + 4800, kFrom + 6000, "near"),
                       bar(kFrom + 6000, kFrom + 9000, "late")});
        d.set("cs-g", g);
        // Runs once all series are stored, because rowOf reads the resulting scales.
        renewMaxValues(lists, kFrom, kFrom + 600.0 * (kPoints - 1));

        area = std::make_unique<chartArea>(lists);
        w = area->widget;
        area->resize(1000, 400);
        area->show();
        w->t_from = kFrom;
        w->t_to = kFrom + 600.0 * (kPoints - 1);
        w->resizeWidget();
        area->toEdit->setText("2023-09-03 23:00:00");
        QObject::connect(w, &myWidget::statusMessage_, [this](const QString& s, bool) { status.push_back(s); });
        QObject::connect(area.get(), &chartArea::statusMessage_,
                         [this](const QString& s, bool) { status.push_back(s); });
        w->grab(); // lays out the plot (y_delta)
    }
    // Settings outlive the fixture, so values such as developmentMode must not reach the next
    // test.
    void TearDown() override { cfgReplace({}); }

    // A frac of 0.25 is about 4 of the 16 pixels in a cell; -1 with index 0 gives a spot left of
    // all data.
    int xOf(int i, double frac = 0) const { return int(w->timeToPos(kFrom + 600.0 * (i + frac))); }
    // The KPI must have a scale on host 0, since the lookup is dereferenced directly.
    int rowOf(const QString& kpi, int64_t v) const
    {
        const ScaleRecord& sc = *lists.nscales[0].get(kpi);
        const double P = w->plotHeight(w->height());
        return valueRow(double(v), w->height(), w->bottom_margin, sc.y_min, P / (sc.y_max - sc.y_min));
    }
    void click(int x, int y) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(x, y)); }
    // Calls the handler directly, so keyboard focus doesn't matter. Alt walks the highlight; pass
    // NoModifier to scroll.
    void key(int k, Qt::KeyboardModifiers m = Qt::AltModifier)
    {
        QKeyEvent e(QEvent::KeyPress, k, m);
        area->keyPressEventZ(&e);
    }
    // The caller owns the menu. Items are chosen when it is built, so build a new one after
    // changing the clipboard or settings.
    QMenu* menu(int x) { return w->buildContextMenu(x); }
    // Matches the exact text; null means the item is absent, which tests also assert.
    static QAction* item(QMenu* m, const QString& text)
    {
        for (QAction* a : m->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }
    static QString stamp(double t) { return formatLocal(t, "%Y-%m-%d %H:%M:%S"); }
};

