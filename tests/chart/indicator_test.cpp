// The status indicator: colours, the square, tooltips and clicks.
#include "chart/indicator.h"

#include <QDateTime>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

// These tests check the indicator's colour lookup, where its square sits and how it is painted,
// its click signal, and the runtime text it builds. The text depends on status, on the value
// passed to updateRuntime and on the injected clock. Status and times are therefore set before
// "on", which starts the timer where there is something to count.
TEST(indicator, coloursPerStatus)
{
    struct {
        const char* status;
        const char* fill;
        const char* frame;
    } cases[] = {{"idle", "#CCC", "#888"},        {"sync", "#44F", "#888"},    {"running", "#8F8", "#4A4"},
                 {"render", "#FFF", "#888"},      {"error", "#CCC", "#F00"},   {"disconnected", "#888", "#888"},
                 {"alert", "#FAC", "#888"},       {"autorefresh", "#cfc", "#888"}, {"detach", "#CCC", "#444"},
                 {"whatever", "#F00", "#A00"}};
    for (auto& c : cases) {
        EXPECT_EQ(indicator::fillColor(c.status), QColor(c.fill)) << c.status;
        EXPECT_EQ(indicator::frameColor(c.status), QColor(c.frame)) << c.status;
    }
}

TEST(indicator, squarePositionAndPainting)
{
    // Five extra pixels of height move the square from y 2 to y 5, while x stays at 2.
    EXPECT_EQ(indicator::squareOrigin(15, 20), QPoint(2, 5));
    EXPECT_EQ(indicator::squareOrigin(15, 15), QPoint(2, 2));

    indicator ind;
    EXPECT_EQ(ind.minimumSize(), QSize(15, 15));
    EXPECT_EQ(ind.status, "idle");
    EXPECT_EQ(ind.bkpStatus, "idle");
    ind.resize(15, 20);
    // A status outside the known names takes the fallback pair, #F00 with an #A00 frame.
    ind.status = "unknown";
    const QImage img = ind.grab().toImage();
    EXPECT_EQ(img.pixelColor(2, 5), QColor("#A00")) << "frame corner";
    EXPECT_EQ(img.pixelColor(6, 9), QColor("#F00")) << "fill";
    EXPECT_NE(img.pixelColor(1, 4), QColor("#A00"));

    QSignalSpy clicks(&ind, &indicator::iClicked);
    QTest::mouseClick(&ind, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    EXPECT_EQ(clicks.count(), 1);
}

TEST(indicator, tooltipCountsUpAndDown)
{
    indicator ind;
    double now = 1'700'000'000;
    // The clock reads now by reference, so changing the variable moves time without waiting.
    ind.clock = [&] { return now; };

    // Idle: nothing to count.
    ind.updateRuntime("on");
    EXPECT_FALSE(ind.runtimeTimer);
    EXPECT_FALSE(ind.runtime);

    // Autorefresh with 90 s to go counts down.
    ind.status = "autorefresh";
    ind.nextAutorefresh = QDateTime::fromSecsSinceEpoch(qint64(now) + 90);
    ind.updateRuntime("on");
    ASSERT_TRUE(ind.runtimeTimer);
    EXPECT_EQ(ind.runtimeTimer->interval(), 1000);
    EXPECT_EQ(ind.runtime.value_or(""), "Run in: 01:30");
    now += 48;
    // A call without an argument recomputes the text: 90 - 48 leaves 42, shown in seconds because
    // it is below a minute.
    ind.updateRuntime();
    EXPECT_EQ(ind.runtime.value_or(""), "Run in: 42 sec");

    // The owner's statement ended during autorefresh: the timer goes on.
    ind.updateRuntime("stop");
    EXPECT_TRUE(ind.runtimeTimer);
    EXPECT_FALSE(ind.runtime);
    ind.updateRuntime("off");
    EXPECT_FALSE(ind.runtimeTimer);

    // A running statement counts up; "stop" ends the count.
    ind.status = "running";
    // Started 75 s ago, hence 01:15.
    ind.t0 = now - 75;
    ind.updateRuntime("on");
    EXPECT_EQ(ind.runtime.value_or(""), "01:15");
    ind.updateRuntime("stop");
    EXPECT_FALSE(ind.runtimeTimer);
    EXPECT_FALSE(ind.runtime);
}
