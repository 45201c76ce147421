// Hints, keyboard walk and chart actions on the real controller and widget:
// clicks near lines and bars, Alt+arrows, the context menu's items.
#include "hintFixture.h"

#include "common/settings.h"
#include "kpi/kpiDescriptions.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QMenu>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

TEST(hintSearch, windowCandidateAndAsyncSteps)
{
    // Points 50 pixels apart: the window around a click between them holds
    // only the later one; the earlier one is reported.
    const TimeArray t{0, 100, 200, 300};
    const KpiArray v{10, 20, 30, 40};
    // The window is 146 to 154. The first point at or after 146 is index 2 (time 200), so index 1
    // becomes the candidate, while lo and hi hold the later point's value, 30, and not the
    // candidate's 20.
    auto r = scanSeries(t, v, firstAtOrAfter(t, 150 - 4), 150, 4, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->candidate, 1);
    EXPECT_EQ(r->lo, 30);
    EXPECT_EQ(r->hi, 30);
    // Left of the first point: nothing to report.
    EXPECT_FALSE(scanSeries(t, v, firstAtOrAfter(t, -10), -5, 5, false));

    const KpiArray gaps{5, -1, -1, 7, -1};
    // From index 0 the step right passes the two -1 values and lands on 7 at index 3. From 3 the
    // rest is -1, so there is no step and the result is empty.
    EXPECT_EQ(moveAsync("right", gaps, 0), 3);
    EXPECT_EQ(moveAsync("left", gaps, 3), 0);
    EXPECT_FALSE(moveAsync("right", gaps, 3));
    EXPECT_FALSE(moveAsync("left", gaps, 0));
    // An async series reports the last value before the window's end.
    r = scanSeries({0, 10, 20, 30, 40}, gaps, firstAtOrAfter({0, 10, 20, 30, 40}, 22), 25, 3, true);
    ASSERT_TRUE(r);
    // The window ends at 28, so the 7 at time 30 is too late. Indices 2 and 1 are -1, which leaves
    // index 0.
    EXPECT_EQ(r->candidate, 0);

    EXPECT_EQ(walkIndex({0, 10, 20, 30, 40}, gaps, 20), 0) << "steps back over -1";
    EXPECT_EQ(walkIndex({0, 10, 20}, KpiArray{-1, -1, 4}, 5), 2) << "forward from a -1 at index 0";
    // A time past the end is held at the last index.
    EXPECT_EQ(walkIndex({0, 10, 20}, KpiArray{1, 2, 3}, 99), 2);
    // A series of a single point gives no index, even when the time matches it.
    EXPECT_FALSE(walkIndex({0}, KpiArray{1}, 0));

    EXPECT_EQ(valueRow(0, 300, 20, 0, 1.0), 278);
    EXPECT_EQ(valueRow(0.5, 300, 20, 0, 1.0), 278) << "279.5 rounds to even";
    // The row is rounded first and then raised by 2 pixels: 300 - 20 - 0.5 = 279.5 becomes 280,
    // then 278; 300 - 20 - 1.5 = 278.5 becomes 278, then 276. Rounding halves up would give 277
    // here.
    EXPECT_EQ(valueRow(1.5, 300, 20, 0, 1.0), 276) << "278.5 rounds to even";
}

TEST_F(hintFixture, clickReportsValueDeltaAndMisses)
{
    // Between points 10 and 11 of k5, near the later point's row: point 10 is reported.
    click(xOf(10, 0.25), rowOf("k5", 20));
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), QString("db1:30040, k5 = 20  at %1").arg(stamp(kFrom + 6000)));
    EXPECT_EQ(w->toolTip(), status.back());
    EXPECT_EQ(w->highlightedKpi, "k5");
    EXPECT_EQ(w->highlightedPoint, 10);

    // Same KPI again: with the delta; a different KPI: without.
    click(xOf(20, 0.25), rowOf("k1", 40));
    // The click was aimed at the 40 of point 21, and the hint belongs to point 20, whose value is
    // 60. The next click compares against that 60.
    EXPECT_EQ(w->highlightedKpi, "k1");
    EXPECT_FALSE(status.back().contains("delta"));
    click(xOf(19, 0.25), rowOf("k1", 60));
    EXPECT_EQ(w->highlightedPoint, 19);
    // The previous hint was 60 and this one is 50, hence the delta of 10. The tooltip below
    // carries the same text without the delta.
    EXPECT_EQ(status.back(), QString("db1:30040, k1 = 50  at %1, delta: 10").arg(stamp(kFrom + 600 * 19)));
    EXPECT_EQ(w->toolTip(), QString("db1:30040, k1 = 50  at %1").arg(stamp(kFrom + 600 * 19)));

    // The highlighted line is drawn twice as wide with an X on the point.
    click(xOf(40, 0.25), rowOf("k1", 50));
    ASSERT_EQ(w->highlightedPoint, 40);
    const QImage img = w->grab().toImage();
    const int x = xOf(40), y = rowOf("k1", 50);
    // The lines are flat around point 40, so blue pixels 5 above and below the row come from the
    // X's diagonals and not from the line.
    EXPECT_EQ(QColor(img.pixel(x + 5, y + 5)), QColor("#00F"));
    EXPECT_EQ(QColor(img.pixel(x - 5, y - 5)), QColor("#00F"));
    EXPECT_EQ(QColor(img.pixel(x + 5, y - 5)), QColor("#00F"));

    // Nothing around: said so, highlight cleared.
    area->collisionsCurrent = 1;
    click(xOf(30, 0.5), rowOf("k4", 80) - 30);
    EXPECT_EQ(status.back(), "No values around...");
    EXPECT_FALSE(w->highlightedKpi);
    EXPECT_TRUE(w->toolTip().isEmpty());
    EXPECT_FALSE(area->collisionsCurrent);
    // Left of every first point.
    click(xOf(0, -1), rowOf("k1", 50));
    EXPECT_EQ(status.back(), "No values around...");
}

TEST_F(hintFixture, multilineSeriesAndAsyncWalk)
{
    click(xOf(40, 0.25), rowOf("cs-ml", 70));
    ASSERT_EQ(w->highlightedKpi, "cs-ml");
    EXPECT_EQ(w->highlightedGBI, 1);
    EXPECT_TRUE(status.back().startsWith("db1:30040, cs-ml/appB = 70 "));

    // appA has -1 at 31..33: Alt+Right from 30 lands on 34, and back.
    click(xOf(29, 0.25), rowOf("cs-ml", 30));
    // At point 29 the next step is an ordinary neighbour; the step after it has to cross the gap.
    ASSERT_EQ(w->highlightedGBI, 0);
    ASSERT_EQ(w->highlightedPoint, 29);
    key(Qt::Key_Right);
    EXPECT_EQ(w->highlightedPoint, 30);
    key(Qt::Key_Right);
    EXPECT_EQ(w->highlightedPoint, 34);
    EXPECT_TRUE(status.back().endsWith(", delta: 0"));
    key(Qt::Key_Left);
    EXPECT_EQ(w->highlightedPoint, 30);

    // A plain line steps by one and stays at its ends.
    click(xOf(98, 0.25), rowOf("k4", 100));
    ASSERT_EQ(w->highlightedPoint, 98);
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    EXPECT_EQ(w->highlightedPoint, 99);
    // The second key press finds no point after 99 and reports 99 again, compared with itself, so
    // the delta is 0.
    EXPECT_TRUE(status.back().endsWith(", delta: 0")) << status.back().toStdString();

    // The menu copies the highlighted series' name.
    click(xOf(40, 0.25), rowOf("cs-ml", 70));
    std::unique_ptr<QMenu> m(menu(100));
    ASSERT_TRUE(item(m.get(), "Copy highlighted multiline KPI name"));
    item(m.get(), "Copy highlighted multiline KPI name")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "appB");
}

TEST_F(hintFixture, altUpVisitsEveryKpiOnTheRowBeforeMovingUp)
{
    ASSERT_EQ(rowOf("k1", 50), rowOf("k2", 50));
    ASSERT_EQ(rowOf("k1", 50), rowOf("k3", 50));
    click(xOf(50, 0.25), rowOf("k1", 50));
    // k1, k2 and k3 tie on this row, and the hint goes to k1, the first in the KPI list.
    ASSERT_EQ(w->highlightedKpi, "k1");

    QStringList visited;
    for (int i = 0; i < 3; ++i) {
        key(Qt::Key_Up);
        visited << *w->highlightedKpi;
    }
    // Compared as a set because the order within a row does not matter. A KPI visited twice would
    // leave one element and fail.
    EXPECT_EQ(QSet<QString>(visited.begin(), visited.begin() + 2), (QSet<QString>{"k2", "k3"}));
    // cs-ml/appB (70) lies between the row of 50 and k4 (80)
    EXPECT_EQ(visited[2], "cs-ml");
    key(Qt::Key_Up);
    EXPECT_EQ(w->highlightedKpi, "k4");
    key(Qt::Key_Up);
    EXPECT_EQ(status.back(), "Nothing identified up");
    EXPECT_EQ(w->highlightedKpi, "k4");

    // Down again: through the row of three to the lowest line.
    QStringList down;
    // Six steps from k4 (80): appB at 70, three KPIs at 50, appA at 30 and k5 at 20. The series
    // index is appended because both series carry the name cs-ml.
    for (int i = 0; i < 6; ++i) {
        key(Qt::Key_Down);
        down << *w->highlightedKpi + (w->highlightedGBI ? QString("/%1").arg(*w->highlightedGBI) : QString());
    }
    EXPECT_EQ(down[0], "cs-ml/1");
    EXPECT_EQ(QSet<QString>(down.begin() + 1, down.begin() + 4), (QSet<QString>{"k1", "k2", "k3"}));
    EXPECT_EQ(down[4], "cs-ml/0");
    EXPECT_EQ(down[5], "k5");
}

TEST_F(hintFixture, ganttClickWalkAndCopies)
{
    // job1 is entity 1, one row above job0.
    // Find the row by scanning: the bar "near" of job1 at 01:30 after the start.
    const int x = int(w->timeToPos(kFrom + 5400));
    int hitY = -1;
    // Stops at the first hit, which leaves job1's bar highlighted; the key presses below start
    // from that state.
    for (int y = 0; y < w->height() && hitY < 0; ++y) {
        w->checkForHint(QPoint(x, y));
        if (w->highlightedEntity == "job1")
            hitY = y;
    }
    ASSERT_GE(hitY, 0);
    EXPECT_EQ(w->highlightedRange, 1);
    EXPECT_EQ(status.back(), QString("db1:30040, cs-g, job1: [%1 - %2]/0 near")
                                 .arg(QDateTime::fromSecsSinceEpoch(qint64(kFrom + 4800)).toString("HH:mm:ss.zzz"),
                                      QDateTime::fromSecsSinceEpoch(qint64(kFrom + 6000)).toString("HH:mm:ss.zzz")));

    key(Qt::Key_Right);
    EXPECT_EQ(w->highlightedRange, 2);
    key(Qt::Key_Right);
    EXPECT_EQ(w->highlightedRange, 2) << "no bar after the last";
    key(Qt::Key_Left);
    // Down: job0, the bar whose middle (5400) is closest to "near"'s (5400).
    key(Qt::Key_Down);
    EXPECT_EQ(w->highlightedEntity, "job0");
    EXPECT_EQ(w->highlightedRange, 0);
    key(Qt::Key_Up);
    EXPECT_EQ(w->highlightedEntity, "job1");
    // The middles of job1's bars are 1500, 5400 and 7500, so going up from 5400 returns to index
    // 1.
    EXPECT_EQ(w->highlightedRange, 1);

    std::unique_ptr<QMenu> m(menu(x));
    ASSERT_TRUE(item(m.get(), "Hide Gantt Labels"));
    item(m.get(), "Copy highlighted gantt entity")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "job1");
    key(Qt::Key_Down);
    // The menu was built while job1 was highlighted, yet this copies job0's text: the action reads
    // the highlight when triggered. The backslash and n of the description become a real line
    // break.
    item(m.get(), "Copy highlighted gantt details")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "first\nline two");
    item(m.get(), "Hide Gantt Labels")->trigger();
    EXPECT_TRUE(w->hideGanttLabels);
    m.reset(menu(x));
    EXPECT_TRUE(item(m.get(), "Show Gantt Labels"));
}

TEST_F(hintFixture, menuTimesPredicateScreensAndLegend)
{
    QSignalSpy from(w, &myWidget::updateFromTime), to(w, &myWidget::updateToTime);
    const double ten = localEpoch(2023, 9, 3, 10, 0);
    struct {
        double t;
        const char* from;
        const char* to;
    } times[] = {{ten, "2023-09-03 10:00:00", "2023-09-03 10:10:00"},
                 {ten + 299, "2023-09-03 10:00:00", "2023-09-03 10:10:00"},
                 {ten + 601, "2023-09-03 10:10:00", "2023-09-03 10:20:00"}};
    for (const auto& c : times) {
        std::unique_ptr<QMenu> m(menu(int(std::ceil(w->timeToPos(c.t)))));
        const double t = w->posToTime(int(std::ceil(w->timeToPos(c.t))));
        // Rounding up to a whole pixel moves the time by less than one pixel, which is 600 / 16 =
        // 37.5 seconds.
        ASSERT_NEAR(t, c.t, 600.0 / 16);
        EXPECT_EQ(w->fromTimeAt(c.t), c.from);
        // The TO time is one cell after the FROM time even for a time exactly on a grid line:
        // 10:00:00 gives 10:00 to 10:10, and 10:10:01 gives 10:10 to 10:20.
        EXPECT_EQ(w->toTimeAt(c.t), c.to);
    }
    std::unique_ptr<QMenu> m(menu(int(w->timeToPos(ten))));
    item(m.get(), "Make this a FROM time")->trigger();
    item(m.get(), "Make this a TO time")->trigger();
    EXPECT_EQ(from.last().at(0).toString(), "2023-09-03 10:00:00");
    EXPECT_EQ(to.last().at(0).toString(), "2023-09-03 10:10:00");
    EXPECT_EQ(area->toEdit->text(), "2023-09-03 10:10:00");
    EXPECT_EQ(area->toEdit->styleSheet(), "color: blue;");

    // The predicate only with a timestamp on the clipboard; earlier time first.
    QApplication::clipboard()->setText("not a time");
    m.reset(menu(int(w->timeToPos(ten))));
    EXPECT_FALSE(item(m.get(), "Compose between predicate"));
    item(m.get(), "Copy this timestamp")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "2023-09-03 10:00:00");
    // Built after the copy, because the predicate item depends on the clipboard at that moment.
    // The click at 08:30 is earlier than the copied 10:00, so it must come first in the text.
    m.reset(menu(int(w->timeToPos(localEpoch(2023, 9, 3, 8, 30)))));
    QAction* between = item(m.get(), "Compose between predicate");
    ASSERT_TRUE(between);
    EXPECT_TRUE(between->font().bold());
    between->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "between '2023-09-03 08:30:00' and '2023-09-03 10:00:00'");
    EXPECT_EQ(myWidget::betweenPredicate("2023-09-03 10:00:00", "2023-09-03 08:30:00"),
              "between '2023-09-03 08:30:00' and '2023-09-03 10:00:00'");

    // Screens into the configured folder, a second one in the same second kept.
    QTemporaryDir dir;
    // The subfolder does not exist yet; saving has to create it.
    cfgSet("screensFolder", (dir.path() + "/shots").toStdString());
    item(m.get(), "Save screen")->trigger();
    item(m.get(), "Save chart area")->trigger();
    const QStringList files = QDir(dir.path() + "/shots").entryList({"screen_*.png"});
    ASSERT_EQ(files.size(), 2);
    EXPECT_TRUE(status.back().startsWith("Screenshot saved as " + dir.path() + "/shots/screen_"));
    QImage whole(dir.path() + "/shots/" + files.last());
    item(m.get(), "Copy chart area")->trigger();
    // The chart area is the widget at full width, including what is scrolled out of view; the
    // screen copied below is just the visible viewport.
    EXPECT_EQ(QApplication::clipboard()->image().width(), w->width());
    EXPECT_EQ(status.back(), "Clipboard updated");
    item(m.get(), "Copy screen")->trigger();
    EXPECT_EQ(QApplication::clipboard()->image().width(), area->scrollarea->viewport()->width());

    // The legend, shown and hidden from the menu, copied as a bitmap.
    EXPECT_FALSE(item(m.get(), "Copy Legend to clipboard"));
    QSignalSpy legend(w, &myWidget::legendToggled);
    item(m.get(), "Show Legend")->trigger();
    EXPECT_TRUE(w->legendShown());
    // The legend's size is worked out while painting, so a paint is needed before it can be copied
    // and measured.
    w->grab();
    m.reset(menu(10));
    EXPECT_FALSE(item(m.get(), "Show Legend"));
    item(m.get(), "Copy Legend to clipboard")->trigger();
    // An outline drawn with width w covers w + 1 pixels, so the bitmap is one pixel larger each
    // way.
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(w->legendWidth + 1, w->legendHeight + 1));
    EXPECT_EQ(status.back(), "Legend bitmap copied to the clipboard");
    item(m.get(), "Hide Legend")->trigger();
    EXPECT_FALSE(w->legendShown());
    EXPECT_EQ(legend.count(), 2);

    // Development action only with developmentMode.
    EXPECT_FALSE(item(m.get(), "fake disconnection"));
    cfgSet("developmentMode", true);
    m.reset(menu(10));
    EXPECT_TRUE(item(m.get(), "fake disconnection"));
}

TEST_F(hintFixture, scrollKeys)
{
    area->setScrollPosition(500);
    key(Qt::Key_Left, Qt::NoModifier);
    // One key press scrolls 160 pixels, ten grid cells or 100 minutes.
    EXPECT_EQ(area->scrollPosition(), 340);
    key(Qt::Key_Right, Qt::NoModifier);
    EXPECT_EQ(area->scrollPosition(), 500);
    key(Qt::Key_Home, Qt::NoModifier);
    EXPECT_EQ(area->scrollPosition(), 0);
    key(Qt::Key_End, Qt::NoModifier);
    // The scroll bar clamps its value to its maximum, so the expected position is whichever is
    // smaller.
    EXPECT_EQ(area->scrollPosition(), std::min(w->width() - area->width() + 22,
                                               area->scrollarea->horizontalScrollBar()->maximum()));
}
