// The time zone dialog: reading cells, showing values, writing the providers,
// and the chart's delta afterwards.
#include "chart/tzDialog.h"
#include "tablesFixture.h"

#include <QTableWidget>

// A sign applies to the whole time, so -1:30:00 is -(3600 + 1800) = -5400. Blank text counts as 0,
// while text that can't be read gives no value; 1:5:00 is refused for its one-digit minutes.
TEST(tzDialog, readsSecondsOrTimes)
{
    struct {
        const char* text;
        std::optional<long long> seconds;
    } cases[] = {{"-1:30:00", -5400}, {"3600", 3600}, {"", 0}, {"  ", 0}, {"-7200", -7200},
                 {"1:00:00", 3600},   {"12:05:09", 43509}, {"abc", std::nullopt}, {"1:5:00", std::nullopt}};
    for (auto& c : cases)
        EXPECT_EQ(tzDialog::parseSeconds(c.text), c.seconds) << c.text;
}

TEST_F(chartTabFixture, tzDialogShowsAndWritesProviders)
{
    attachDummy();
    attachDummy();
    // 25 hours can't be shown in full as a time of day, so the cell reads 01:00:00 while the
    // provider keeps 90000 seconds.
    area->ndp[0]->dbProperties.timeZoneDelta = 25 * 3600;
    area->ndp[1]->dbProperties.timestampShift = -90;

    tzDialog d(nullptr, area->ndp, "https://example.org");
    EXPECT_EQ(d.windowTitle(), "Adjust data provider time zones");
    ASSERT_EQ(d.table->rowCount(), 2);
    EXPECT_EQ(d.table->item(0, 0)->text(), "DMY: ");
    EXPECT_EQ(d.table->item(0, 1)->text(), "01:00:00") << "the day is dropped";
    EXPECT_EQ(d.table->item(1, 1)->text(), "00:00:00");
    EXPECT_EQ(d.table->item(1, 2)->text(), "-00:01:30");

    d.table->item(0, 1)->setText("abc");
    d.table->item(0, 2)->setText("-1:30:00");
    d.table->item(1, 1)->setText("3600");
    d.table->item(1, 2)->setText("");
    // Cells are written one by one: the unreadable one is skipped, the others still reach their
    // providers, and the emptied one sets 0.
    d.apply();
    EXPECT_EQ(area->ndp[0]->dbProperties.timeZoneDelta, 25 * 3600) << "abc keeps the old value";
    EXPECT_EQ(area->ndp[0]->dbProperties.timestampShift, -5400);
    EXPECT_EQ(area->ndp[1]->dbProperties.timeZoneDelta, 3600);
    EXPECT_EQ(area->ndp[1]->dbProperties.timestampShift, 0);
}

TEST_F(chartTabFixture, chartTakesTheSmallestDeltaAfterTheDialog)
{
    attachDummy();
    attachDummy();
    // Stands in for the modal dialog: it edits the cells and accepts without waiting for a user.
    area->tzDialog = [](std::vector<dataProvider*>& dps, int) {
        tzDialog d(nullptr, dps);
        d.table->item(0, 1)->setText("3600");
        d.table->item(1, 1)->setText("-2:00:00");
        d.accept();
        return d.result() == QDialog::Accepted;
    };
    area->adjustTimeZones(hosts->providerOf(4));
    EXPECT_EQ(area->ndp[1]->dbProperties.timeZoneDelta, -7200);
    // The chart has one delta for all its providers; of 3600 and -7200 it takes the smaller.
    EXPECT_EQ(area->widget->timeZoneDelta, -7200);
}
