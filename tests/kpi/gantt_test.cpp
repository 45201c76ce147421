// Gantt rows into entity bars.
#include "kpi/gantt.h"
#include "kpiTestUtil.h"

#include <gtest/gtest.h>

namespace {

// Reads the text as a local wall-clock time on one fixed day, so two calls differ only in hours
// and minutes.
QDateTime at(const char* hm)
{
    return QDateTime(QDate(2026, 1, 5), QTime::fromString(QString::fromLatin1(hm), "hh:mm"));
}

// Times are stored as milliseconds since the epoch, while the tests compare bars with at(), so the
// conversion back to local time is tested as well.
GanttRow row(const char* entity, const char* from, const char* to, QString details = {},
             std::optional<double> gradient = std::nullopt)
{
    GanttRow r;
    r.entity = entity;
    r.start = at(from).toMSecsSinceEpoch();
    r.stop = at(to).toMSecsSinceEpoch();
    r.details = details;
    r.gradient = gradient;
    return r;
}

// Returns lanes in the order the bars are stored. The entity must be present, because the result
// of get() is dereferenced unchecked.
std::vector<int> lanesOf(const GanttData& d, const QString& entity)
{
    std::vector<int> out;
    for (const GanttBar& b : *d.get(entity))
        out.push_back(b.lane);
    return out;
}

// The parameter goes to ganttFromGanttRows as its third argument, so both lane implementations
// must meet the same expectations.
class GanttLanes : public ::testing::TestWithParam<bool> {};

TEST_P(GanttLanes, OverlapsGoToFreeLanes)
{
    const std::vector<GanttRow> rows{row("T1", "10:00", "11:00"), row("T2", "09:00", "09:30"),
                                     row("T1", "10:30", "10:45"), row("T1", "10:50", "12:00"),
                                     row("T1", "11:00", "11:30")};
    const GanttData d = ganttFromGanttRows(rows, 0, GetParam());
    // 10:30 overlaps the first bar and takes lane 1. 10:50 reuses lane 1, free since 10:45. The
    // bar starting at 11:00 gets lane 0, because a bar ending at that very moment no longer blocks
    // it.
    EXPECT_EQ(lanesOf(d, "T1"), (std::vector<int>{0, 1, 1, 0}));
    EXPECT_EQ(lanesOf(d, "T2"), (std::vector<int>{0}));
    // entities in order of first appearance
    EXPECT_EQ(d.begin()->first, "T1");
}

INSTANTIATE_TEST_SUITE_P(BothImplementations, GanttLanes, ::testing::Values(false, true));

TEST(Gantt, FastAndOldLanesAgreeOnDenseOverlaps)
{
    std::vector<GanttBar> a;
    // Starts are 7 s apart and lengths run from 20 to 109 s, so a bar can still be open when
    // fifteen later ones start, and bars do not end in the order they began.
    for (int i = 0; i < 300; ++i) {
        GanttBar b;
        b.start = at("00:00").addSecs(i * 7);
        b.stop = b.start.addSecs(20 + (i * 37) % 90);
        a.push_back(b);
    }
    // Copied before any lane is set, so both functions start from equal input.
    std::vector<GanttBar> b = a;
    assignLanes(a);
    assignLanesOld(b);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(a[i].lane, b[i].lane) << i;
}

TEST(Gantt, ShiftDurationTitleGradient)
{
    std::vector<GanttRow> rows{row("E", "10:00", "10:01", "took $duration ($duration)", 10.0),
                               row("E", "10:05", "11:05", "$duration", 20.0),
                               row("F", "10:00", "10:00", "$duration", 30.0)};
    // 90000 ms gives a length that at() cannot express, and $duration must show it as 01:30 in
    // both places.
    rows[0].stop = rows[0].start + 90000;
    rows[1].title = QString("T");
    const GanttData d = ganttFromGanttRows(rows, 3600);
    const std::vector<GanttBar>& e = *d.get("E");
    EXPECT_EQ(e[0].start, at("11:00"));
    EXPECT_EQ(e[0].start.toString("hh:mm"), "11:00"); // local wall clock
    EXPECT_EQ(e[0].desc, "took 01:30 (01:30)");
    EXPECT_EQ(e[1].desc, "01:00:00");
    EXPECT_EQ(d.get("F")->at(0).desc, "0.0 s");
    EXPECT_FALSE(e[0].title.has_value());
    EXPECT_EQ(e[1].title.value_or(""), "T");
    EXPECT_DOUBLE_EQ(*e[0].gradient, 0.0);
    // Gradients are scaled over all entities together: with 10, 20 and 30 the middle one gives (20
    // - 10) / (30 - 10) = 0.5.
    EXPECT_DOUBLE_EQ(*e[1].gradient, 0.5);
    EXPECT_DOUBLE_EQ(*d.get("F")->at(0).gradient, 1.0);
}

TEST(Gantt, SingleGradientValueBecomesZeroAndNoRowsGiveEmptyMap)
{
    const GanttData d = ganttFromGanttRows({row("E", "10:00", "10:10", "", 7.0), row("E", "10:20", "10:30", "", 7.0)}, 0);
    // Equal values leave a range of zero, which must give 0.0 and not a division by zero.
    EXPECT_DOUBLE_EQ(*d.get("E")->at(0).gradient, 0.0);
    EXPECT_DOUBLE_EQ(*d.get("E")->at(1).gradient, 0.0);
    EXPECT_TRUE(ganttFromGanttRows({}, 0).empty());
}

TEST(Gantt, DatabaseRowsWithTitleAndGradientColumns)
{
    dbTimestamp s{2026, 1, 5, 10, 0, 0}, e{2026, 1, 5, 10, 1, 30};
    // The gradient may arrive as an integer or a double, and a null title is accepted.
    const dbResultSet rows{{std::string("job"), s, e, std::string("d $duration"), std::string("ttl"), int64_t(4)},
                           {std::string("job"), s, e, std::string("x"), std::monostate{}, 8.0}};
    const GanttData d = ganttFromDbRows(rows, true, true, 0);
    const auto& bars = *d.get("job");
    EXPECT_EQ(bars[0].desc, "d 01:30");
    EXPECT_EQ(bars[0].title.value_or(""), "ttl");
    // Both rows cover the same time, so the second moves to lane 1.
    EXPECT_EQ(bars[1].lane, 1);
    EXPECT_DOUBLE_EQ(*bars[1].gradient, 1.0);
    EXPECT_THROW(ganttFromDbRows({{std::string("short")}}, false, false, 0), dbException);
}

} // namespace
