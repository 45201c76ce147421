// The hosts table on dummy providers: columns, time ranges, shading, refills.
#include "tablesFixture.h"

#include <QSignalSpy>

TEST_F(chartTabFixture, hostsTableColumnsRangesAndShading)
{
    EXPECT_EQ(hosts->columnCount(), 5);
    EXPECT_EQ(hosts->rowCount(), 1);

    attachDummy();
    ASSERT_EQ(hosts->rowCount(), 3);
    ASSERT_EQ(hosts->columnCount(), 7) << "dummy entries have a time range";
    EXPECT_EQ(hosts->horizontalHeaderItem(5)->text(), "from");
    EXPECT_EQ(hosts->item(0, 2)->text(), "dummy1");
    EXPECT_EQ(hosts->item(0, 3)->text(), "");
    EXPECT_EQ(hosts->item(1, 3)->text(), "30040");
    EXPECT_EQ(hosts->item(1, 5)->text(), lists.hosts[1].from->toString("yyyy-MM-dd HH:mm:ss"));
    EXPECT_EQ(hosts->currentRow(), 0);

    hosts->setCurrentCell(2, 0);
    QSignalSpy changed(hosts.get(), &hostsTable::hostChanged);
    attachDummy(); // second provider: shaded rows
    ASSERT_EQ(hosts->rowCount(), 6);
    EXPECT_EQ(hosts->item(0, 1)->background(), QBrush());
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(hosts->item(4, c)->background().color(), QColor("#e0eff3")) << c;
    ASSERT_GE(changed.count(), 1);
    EXPECT_EQ(changed.last().at(0).toInt(), 0);
    EXPECT_EQ(*kpis->host, 0) << "the KPI table follows the new current row";
    EXPECT_EQ(hosts->providerOf(4), 1);
    EXPECT_EQ(hosts->providerOf(6), -1);

    // Entries without a range: back to five columns.
    for (HostEntry& h : lists.hosts)
        h.from.reset(), h.to.reset();
    hosts->hostsUpdated();
    EXPECT_EQ(hosts->columnCount(), 5);

    // The controller's clean-up empties the list: no current row, empty KPI table.
    area->cleanup();
    hosts->hostsUpdated();
    EXPECT_EQ(hosts->currentRow(), -1);
    EXPECT_FALSE(kpis->host);
    EXPECT_EQ(kpis->rowCount(), 0);
}
