// A result cut at resultSize reads on: "Fetch next N" and "Fetch all" against
// hanasim, then sorting and filtering the whole result, and the export of the whole
// result reading the rest first.
#include "consoleTestUtil.h"
#include "hanasimServer.h"

#include "common/settings.h"
#include "consoles/resultExportJob.h"
#include "consoles/resultExportUi.h"
#include "consoles/resultFetch.h"
#include "consoles/resultFilterBar.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Starts a console against hanasim whose select over a 5,000 row table is cut at 1,000 rows, then
// reads on from there. SetUp creates and fills the table, runs the select and keeps the last grid
// in g. The tests drive the grid's resultMoreBar and wait through waitRows or a signal spy until
// the fetched rows have arrived. Fetching has to come to rest before the grid is sorted, filtered
// or exported, since those steps are checked against the full row count.
class FetchMoreTest : public HanasimTest {
protected:
    void SetUp() override
    {
        HanasimTest::SetUp();
        // Has to be set before the select runs: it is what cuts the result at 1,000 of 5,000 rows
        // and so leaves something to fetch.
        cfgSet("resultSize", 1000);
        c = std::make_unique<sqlConsole>(nullptr, hanasimConfig(server->port()), "sql");
        c->show();
        // The ids run downwards: i = 1 gives 5000 and i = 5000 gives 1. The server's order thus
        // differs from the sorted one, and a later sort has a visible effect.
        runSelection(*c, "create table t5000 (id int, name varchar(20));\n"
                         "insert into t5000 with recursive k(i) as (select 1 union all select i + 1 from k "
                         "where i < 5000) select 5001 - i, 'name ' || (5001 - i) from k;\n");
        ASSERT_TRUE(settle(*c));
        pressIn(*c, "select * from t5000");
        ASSERT_TRUE(settle(*c));
        ASSERT_FALSE(c->results.empty());
        g = c->results.back();
    }
    void TearDown() override
    {
        c->close(false);
        c.reset();
        HanasimTest::TearDown();
    }
    // Runs the event loop while it polls, for up to 20 seconds. The count must match exactly:
    // fetching beyond n rows ends in a timeout and false.
    bool waitRows(int n) { return QTest::qWaitFor([&] { return g->model()->totalRows() == n; }, 20000); }
    std::unique_ptr<sqlConsole> c;
    QResultSet* g = nullptr;
};

} // namespace

TEST_F(FetchMoreTest, FetchNextThenAllThenSortAndFilterTheWholeResult)
{
    ASSERT_EQ(g->model()->totalRows(), 1000);
    resultMoreBar* bar = g->moreBar();
    ASSERT_TRUE(bar);
    EXPECT_FALSE(g->detached.value_or(false)); // kept open to read on
    EXPECT_EQ(bar->findChild<QLabel*>()->text(), "1,000 rows fetched, the result has more on the server");
    QPushButton* next = nullptr;
    for (QPushButton* b : bar->findChildren<QPushButton*>())
        if (b->text() == "Fetch next 1,000")
            next = b;
    ASSERT_TRUE(next);
    next->click();
    ASSERT_TRUE(waitRows(2000));
    ASSERT_TRUE(settle(*c));
    EXPECT_EQ(g->moreBar(), bar);
    // Row 1000 counted from 0 is the first row of the second batch: 5000 - 1000 = 4000. A batch
    // read again from the start would show 5000 here.
    EXPECT_EQ(std::get<int64_t>(g->model()->value(1000, 0)), 4000); // the server's order goes on

    bar->fetchAll();
    ASSERT_TRUE(waitRows(5000));
    ASSERT_TRUE(settle(*c));
    ASSERT_TRUE(QTest::qWaitFor([&] { return g->moreBar() == nullptr; }, 5000));
    EXPECT_TRUE(g->detached.value_or(false)); // all read: detached as the unfinished fetch rule says
    EXPECT_TRUE(paneText(*c).contains("All rows fetched: 5,000 rows"));

    // a header click sorts the numbers as numbers
    g->cycleSort(0);
    // Sorted as text, "10" would follow directly after "1"; as numbers it comes after "9", in row
    // 9.
    EXPECT_EQ(g->model()->cellText(0, 0), "1");
    EXPECT_EQ(g->model()->cellText(8, 0), "9");
    EXPECT_EQ(g->model()->cellText(9, 0), "10");
    EXPECT_EQ(std::get<int64_t>(g->model()->value(4999, 0)), 5000);
    g->openFilter();
    // The space matters for the count: "name 512" contains 12 but not "name 12". That leaves 1 +
    // 10 + 100 = 111 names.
    QTest::keyClicks(g->filterBar()->edit(), "name 12");
    ASSERT_TRUE(QTest::qWaitFor([&] { return g->model()->rowCount() == 111; }, 3000)); // 12, 120-129, 1200-1299
    EXPECT_EQ(g->filterBar()->findChild<QLabel*>()->text(), "111 of 5,000 rows");
    EXPECT_EQ(g->model()->cellText(0, 1), "name 12");
}

TEST_F(FetchMoreTest, ExportOfTheWholeResultReadsTheRestFirst)
{
    ASSERT_TRUE(g->moreBar());
    // The spy is attached before fetchAll() so that the signal can't be missed.
    QSignalSpy ended(g->moreBar(), &resultMoreBar::ended);
    g->moreBar()->fetchAll();
    ASSERT_TRUE(ended.wait(20000));
    resultExportJob* job = exportGridTo(*g, false, QString::fromStdString(dir.file("all.csv")), exportOptions{});
    ASSERT_TRUE(job);
    QSignalSpy done(job, &resultExportJob::finished);
    ASSERT_TRUE(done.wait(20000));
    const std::string text = readFile(dir.file("all.csv"));
    // 5,000 rows and the header line make 5,001 line ends; without the rest of the result there
    // would be 1,001.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5001);
    EXPECT_EQ(text.substr(0, 28), "ID,NAME\r\n5000,name 5000\r\n499");
}
