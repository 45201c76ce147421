// Canvas geometry: widths, vertical layout, time origin, pixel/time mapping, grid lines.
#include "chart/timeAxis.h"
#include "chartTestUtil.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Switches the process time zone for one test and restores it afterwards.
class ScopedTZ {
public:
    explicit ScopedTZ(const char* tz)
    {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        // Copied at once, because the pointer from getenv may no longer be valid after setenv.
        if (had_)
            old_ = old;
        setenv("TZ", tz, 1);
        // Makes the C library take up the new TZ value, since not every local time function
        // rereads it by itself.
        tzset();
    }
    ~ScopedTZ()
    {
        // An unset TZ is not the same as an empty one, so it's removed again and not set to "".
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
private:
    bool had_ = false;
    std::string old_;
};

} // namespace

TEST(timeAxis, widthFollowsWindowAndScale)
{
    chartGeometry g;
    EXPECT_FALSE(g.widgetWidth()) << "no window yet, no width";
    g.t_from = localEpoch(2024, 5, 1, 0, 0);
    g.t_to = *g.t_from + 12 * 3600;
    g.t_scale = 600;
    // 12 hours in steps of 600 s are 72 intervals, plus one cell. At 16 pixels a cell, 73 cells
    // take 1168 of the 1188 pixels.
    EXPECT_EQ(*g.cells(), 73);
    EXPECT_EQ(*g.widgetWidth(), 1188);

    g.t_to = *g.t_from + 24 * 3600;
    g.t_scale = 1;
    EXPECT_EQ(*g.cells(), 86401);
    EXPECT_GT(*g.widgetWidth(), 1000000);
}

TEST(timeAxis, verticalLayoutKeepsTenWholeCells)
{
    chartGeometry g;
    g.top_margin = 8;
    g.bottom_margin = 20;
    // drawing height = H - 8 - 20 - 1 = 257
    int cell = g.layoutVertical(286);
    // 257 / 10 gives whole cells of 25 pixels. The 7 left over go into y_delta above the grid, so
    // the plot starts at 8 + 7 = 15 and its lower edge stays fixed: 15 + 250 = 265.
    EXPECT_EQ(cell, 25);
    EXPECT_EQ(g.y_delta, 7);
    EXPECT_DOUBLE_EQ(g.plotTop(), 15);
    EXPECT_DOUBLE_EQ(g.plotTop() + 10 * cell, 286 - 20 - 1);
}

TEST(timeAxis, originAndGridCompensation)
{
    {
        ScopedTZ tz("Europe/Berlin"); // whole-hour zone, UTC+2 on 3 Sep 2023
        chartGeometry g;
        g.t_scale = 600;
        g.t_from = localEpoch(2024, 3, 12, 10, 7);
        g.t_to = *g.t_from + 3600;
        // 10:07 lies 420 s after 10:00, the last multiple of the scale, which becomes the origin.
        // The first line returned is one step later, at 10:10.
        EXPECT_DOUBLE_EQ(g.computeDelta(), 420);
        auto lines = g.gridLines(0, 2000);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(formatLocal(lines[0].time, "%H:%M:%S"), "10:10:00");

        // At UTC+2, four-hour steps counted in UTC fall on 02:00, 06:00 and so on in local time. A
        // shift of two hours puts them on local midnight.
        EXPECT_DOUBLE_EQ(gridCompensation(14400), 7200);
        g.t_scale = 14400;
        g.t_from = localEpoch(2023, 9, 1, 0, 0);
        g.t_to = localEpoch(2023, 9, 5, 0, 0);
        g.computeDelta();
        int majors = 0;
        for (const auto& l : g.gridLines(0, 1e6)) {
            if (l.major) {
                ++majors;
                EXPECT_EQ(formatLocal(l.time, "%H:%M"), "00:00");
                EXPECT_TRUE(l.withDate);
            }
        }
        // The midnights of 2, 3, 4 and 5 September; the one at the window's start is the origin
        // and isn't among the lines.
        EXPECT_EQ(majors, 4);

        g.bug795 = true; // lines on UTC multiples of four hours: none at local midnight
        g.computeDelta();
        for (const auto& l : g.gridLines(0, 1e6))
            EXPECT_FALSE(l.major) << formatLocal(l.time, "%H:%M").toStdString();
    }
    {
        // Half-hour zone: the compensation exceeds the window's own remainder; the
        // origin must still lie at or before t_from.
        ScopedTZ tz("Asia/Kolkata");
        chartGeometry g;
        g.t_scale = 3600;
        g.t_from = localEpoch(2024, 3, 12, 10, 0);
        g.t_to = *g.t_from + 6 * 3600;
        // 10:00 in Kolkata is 04:30 UTC, half an hour into a UTC hour. The delta must still wrap
        // into 0 to 3600, and the origin must fall on a whole local hour.
        double d = g.computeDelta();
        EXPECT_GE(d, 0);
        EXPECT_LT(d, 3600);
        EXPECT_LE(g.origin(), *g.t_from);
        EXPECT_EQ(formatLocal(g.origin(), "%M:%S"), "00:00");
    }
}

TEST(timeAxis, posAndTimeAreInverseAtEveryScale)
{
    chartGeometry g;
    g.t_from = localEpoch(2024, 1, 2, 3, 4, 5);
    g.t_to = *g.t_from + 86400;
    for (const auto& s : timeScales()) {
        g.t_scale = s.t_scale;
        g.computeDelta();
        // Takes both ends of the window and times that are not multiples of the scale, so rounding
        // to a cell or pixel in either direction would show.
        for (double t : {*g.t_from, *g.t_from + 1, *g.t_from + 12345, *g.t_to - 7}) {
            EXPECT_DOUBLE_EQ(g.posToTime(g.timeToPos(t)), t) << s.text.toStdString();
        }
        // Grid lines fall on whole multiples of the scale.
        auto lines = g.gridLines(0, 3000);
        ASSERT_FALSE(lines.empty());
        EXPECT_DOUBLE_EQ(g.timeToPos(lines[0].time), lines[0].x);
    }
}

TEST(timeAxis, majorAndDateLinesPerScale)
{
    // With UTC the times of day in the table are also multiples of the scale in epoch seconds, so
    // no zone shift plays a part.
    ScopedTZ tz("UTC");
    chartGeometry g;
    g.t_from = localEpoch(2024, 1, 2, 0, 0);
    g.t_to = *g.t_from + 86400;
    // One scale with three times of day: a major line without a date, a major line with one, and a
    // minor line. For 600 s these are 01:00, 04:00 and 00:50.
    struct Case {
        int scale;
        const char* majorAt;
        const char* dateAt;
        const char* plainAt;
    };
    const Case cases[] = {
        {1, "00:00:10", "00:01:00", "00:00:11"},   {10, "00:01:00", "00:05:00", "00:00:50"},
        {60, "00:05:00", "00:20:00", "00:04:00"},  {300, "00:30:00", "02:00:00", "00:25:00"},
        {600, "01:00:00", "04:00:00", "00:50:00"}, {900, "02:00:00", "08:00:00", "01:45:00"},
        {1800, "02:00:00", "08:00:00", "01:30:00"}, {3600, "04:00:00", "12:00:00", "03:00:00"},
    };
    for (const auto& c : cases) {
        g.t_scale = c.scale;
        g.computeDelta();
        // These start as false, so a line that is absent fails the check just as a wrongly classed
        // one does.
        bool sawMajor = false, sawDate = false, sawPlain = false;
        // Wide enough for the whole day even at one second per cell, which needs about 1.4 million
        // pixels.
        for (const auto& l : g.gridLines(0, 1e7)) {
            QString t = formatLocal(l.time, "%H:%M:%S");
            if (t == c.majorAt) {
                sawMajor = l.major && !l.withDate;
            } else if (t == c.dateAt) {
                sawDate = l.major && l.withDate;
            } else if (t == c.plainAt) {
                sawPlain = !l.major;
            }
        }
        EXPECT_TRUE(sawMajor && sawDate && sawPlain) << c.scale;
    }
}

TEST(timeAxis, gridLinesAreClippedToTheStrip)
{
    chartGeometry g;
    g.font_width3 = 30;
    g.t_from = localEpoch(2024, 1, 2, 0, 0);
    g.t_to = *g.t_from + 86400;
    g.t_scale = 1;
    g.computeDelta();
    // A strip of 64 pixels far inside the canvas, as a partial repaint asks for. Lines up to
    // font_width3 outside it are allowed too.
    auto lines = g.gridLines(500000, 500064);
    ASSERT_FALSE(lines.empty());
    EXPECT_GE(lines.front().x, 500000 - 30);
    EXPECT_LE(lines.back().x, 500064 + 30);
    // 64 pixels plus 30 on either side hold at most 124 / 16 + 1 = 8 lines, so the whole day must
    // not be returned.
    EXPECT_LE(lines.size(), size_t((64 + 60) / 16 + 1));
}

TEST(timeAxis, scaleTexts)
{
    EXPECT_EQ(parseScaleText("10 minutes"), 600);
    EXPECT_EQ(parseScaleText("1 second"), 1);
    EXPECT_EQ(parseScaleText("4 hours"), 14400);
    EXPECT_FALSE(parseScaleText("ten minutes"));
    EXPECT_FALSE(parseScaleText("5 fortnights"));
    // Each offered text must parse back to its own scale, or choosing it would set another one.
    for (const auto& s : timeScales())
        EXPECT_EQ(parseScaleText(s.text), s.t_scale);
}
