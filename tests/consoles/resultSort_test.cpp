// Sorting and filtering a result grid: the order by column type, the header click
// cycle, the filter and its count, copies, exports and Ctrl+Home/Ctrl+End in the
// view's order.
#include "consoles/QResultSet.h"
#include "consoles/resultExportJob.h"
#include "consoles/resultExportUi.h"
#include "consoles/resultFilterBar.h"
#include "consoles/resultSort.h"

#include "testutil.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Checks how a result grid orders, filters, copies and exports its rows, first through the free
// functions that work on row numbers and then through a shown QResultSet. Both halves use the six
// rows of mixedRows, so the expected row numbers and cell texts refer to one small table. The
// fixture fills a new grid for each test; header clicks and key presses change the view, and the
// tests read it back through the model. Sort and filter are separate states: changing one keeps
// the other, and populating the grid again resets both.
dbColumn described(const char* name, const char* type)
{
    dbColumn c;
    c.name = name;
    c.type = std::string(type);
    return c;
}

// The time of day stays at the defaults of dbTimestamp, expected as 00:00:00 in copies and
// exports, so two stamps of one day differ by their nanoseconds alone.
dbTimestamp at(int day, int ns)
{
    dbTimestamp t;
    t.year = 2024;
    t.month = 1;
    t.day = day;
    t.nanosecond = ns;
    return t;
}

// Rows 0..5: N holds numbers of all three kinds, T time stamps, S texts; nulls in each.
dbResultSet mixedRows()
{
    // Rows 4 and 5 differ by one at the top of the 64-bit range and would be equal as doubles, so
    // only an exact comparison orders them. Rows 0 and 4 share a time stamp to show what happens
    // to equal values. The decimal 9.5 is held as text and would come after 10 if compared as
    // text.
    return {
        {int64_t(10), at(2, 0), std::string("b")},
        {dbDecimal{"9.5"}, dbValue{}, std::string("B")},
        {dbValue{}, at(1, 5), std::string("a")},
        {-1e3, at(1, 4), dbValue{}},
        {int64_t(9223372036854775807LL), at(2, 0), std::string("ab")},
        {int64_t(9223372036854775806LL), at(31, 0), std::string("10")},
    };
}

dbDescription mixedColumns()
{
    return {described("N", "decimal"), described("T", "timestamp"), described("S", "varchar")};
}

// Element 0 of the result is the server row that the view shows first.
std::vector<int> order(const dbResultSet& rows, int col, bool desc)
{
    return sortedRows(rows, col, desc);
}

} // namespace

TEST(ResultSort, ByTypeNullsLastEqualValuesInServerOrder)
{
    const dbResultSet rows = mixedRows();
    // Descending is not the ascending list reversed: the null row stays last, and in column 1 the
    // equal rows 0 and 4 come in that order both ways.
    struct Case {
        int col;
        bool desc;
        std::vector<int> expected;
    } cases[] = {
        {0, false, {3, 1, 0, 5, 4, 2}}, // -1000 < 9.5 < 10 < big integers compared exactly
        {0, true, {4, 5, 0, 1, 3, 2}},
        {1, false, {3, 2, 0, 4, 5, 1}}, // nanoseconds count; equal stamps keep their order
        {1, true, {5, 0, 4, 2, 3, 1}},
        {2, false, {5, 1, 2, 4, 0, 3}}, // texts by their bytes: digits, upper, lower case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.col) + (c.desc ? " desc" : " asc"));
        EXPECT_EQ(order(rows, c.col, c.desc), c.expected);
    }
    // The predicate gets server row numbers and the order passed in is kept.
    EXPECT_EQ(filteredRows({5, 4, 3}, 6, [](int r) { return r != 4; }), (std::vector<int>{5, 3}));
    // An empty order stands for the server's order 0, 1, 2, not for an empty view.
    EXPECT_EQ(filteredRows({}, 3, [](int r) { return r > 0; }), (std::vector<int>{1, 2}));
    EXPECT_EQ(rowCountText(123, 200000), "123 of 200,000 rows");
    EXPECT_EQ(rowCountText(5000, 5000), "5,000 rows");
}

class SortedGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid = std::make_unique<QResultSet>(nullptr, nullptr, "select");
        grid->resize(600, 400);
        grid->log = [this](const QString& t, bool error) { (error ? errors : lines) << t; };
        grid->populate(mixedRows(), mixedColumns());
        grid->show();
        // Clicks and keys need a laid-out window. If it never appears, the failed assertion in
        // SetUp keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    }
    // Aims at the middle of the section, since a press near its edge would start a resize. The
    // event goes to the viewport, which is the widget that receives a header's mouse input.
    void clickHeader(int col)
    {
        QHeaderView* h = grid->horizontalHeader();
        const QPoint p(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, p);
    }
    // Reads through the model, so the texts come in view order and without the filtered rows; a
    // null reads as a question mark.
    QStringList column(int col) const
    {
        QStringList out;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            out << grid->model()->cellText(r, col);
        return out;
    }
    std::unique_ptr<QResultSet> grid;
    QStringList lines, errors;
};

TEST_F(SortedGridTest, HeaderClicksCycleAscendingDescendingServerOrder)
{
    grid->setColumnWidth(2, 77);
    const QStringList server = column(2);
    clickHeader(2);
    EXPECT_EQ(column(2), (QStringList{"10", "B", "a", "ab", "b", "?"}));
    EXPECT_EQ(grid->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(grid->columnWidth(2), 77); // the widths stay
    clickHeader(2);
    EXPECT_EQ(column(2), (QStringList{"b", "ab", "a", "B", "10", "?"}));
    clickHeader(2);
    EXPECT_EQ(column(2), server);
    EXPECT_FALSE(grid->horizontalHeader()->isSortIndicatorShown());

    // copies follow the view: rows mode copies the sorted rows
    clickHeader(0);
    grid->selectRow(0);
    grid->copyCells();
    // Server row 3 has the smallest N and is now the first row of the view. Its null S is copied
    // as an empty field, not as the question mark shown in the grid.
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith("N;T;S\n-1000;2024-01-01 00:00:00.000000004;\n"))
        << QApplication::clipboard()->text().toStdString();

    QTest::keyClick(grid.get(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid->currentIndex().row(), 5);
    EXPECT_EQ(grid->currentIndex().column(), 2);
    EXPECT_EQ(grid->model()->cellText(5, 0), "?");
    QTest::keyClick(grid.get(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(grid->currentIndex(), grid->model()->index(0, 0));
}

TEST_F(SortedGridTest, FilterKeepsMatchingRowsAndCountsThem)
{
    QTest::keyClick(grid.get(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    resultFilterBar* bar = grid->filterBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->edit()->hasFocus());
    // the bar sits above the header, the header below it
    EXPECT_GE(grid->horizontalHeader()->geometry().top(), bar->geometry().bottom());
    QTest::keyClicks(bar->edit(), "b");
    // Typing need not change the rows at once, so the test waits for the count instead of checking
    // it directly.
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->model()->rowCount() == 3; }, 2000));
    EXPECT_EQ(column(2), (QStringList{"b", "B", "ab"})); // case-insensitive, in server order
    EXPECT_EQ(bar->findChild<QLabel*>()->text(), "3 of 6 rows");
    clickHeader(2); // sorting keeps the filter
    EXPECT_EQ(column(2), (QStringList{"B", "ab", "b"}));

    // an export writes what the view shows, in its order
    TempDir dir;
    exportOptions opt;
    opt.header = false;
    resultExportJob* job = exportGridTo(*grid, false, QString::fromStdString(dir.file("v.csv")), opt);
    ASSERT_TRUE(job);
    QSignalSpy done(job, &resultExportJob::finished);
    ASSERT_TRUE(done.wait(5000));
    EXPECT_EQ(done.at(0).at(0).toString(), "");
    // Server rows 1, 4 and 0 in the sorted order; the null time stamp of row 1 becomes an empty
    // field between two commas.
    EXPECT_EQ(readFile(dir.file("v.csv")), "9.5,,B\r\n9223372036854775807,2024-01-02 00:00:00,ab\r\n"
                                            "10,2024-01-02 00:00:00,b\r\n");
    EXPECT_TRUE(lines.contains("Exported 3 rows to " + QString::fromStdString(dir.file("v.csv"))));

    // Escape hides the bar and drops the filter but leaves the sort alone.
    QTest::keyClick(bar->edit(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(grid->model()->rowCount(), 6);
    EXPECT_EQ(column(2), (QStringList{"10", "B", "a", "ab", "b", "?"})); // still sorted

    // a new result starts unsorted and unfiltered
    grid->populate(mixedRows(), mixedColumns());
    EXPECT_EQ(column(2), (QStringList{"b", "B", "a", "?", "ab", "10"}));
}
