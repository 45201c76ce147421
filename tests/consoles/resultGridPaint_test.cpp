// How the result grid paints: its cells as its delegate paints them, pixel for
// pixel against QStyledItemDelegate (the first paint and the repaint from the kept
// layouts): numbers, texts, time stamps, bytes and nulls, elided and multi-line
// texts, right-to-left and combined characters, rows of other heights,
// selections and the current cell, highlights, right to left, disabled, the
// Windows style, a font change; which texts the delegate lays out and keeps; the
// headers, pixel for pixel against their style sheet over the application's
// style; and the grid lines against QTableView's own.
#include "consoles/QResultSet.h"
#include "consoles/resultDelegate.h"
#include "consoles/resultHeaderStyle.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

namespace {

dbDescription columns()
{
    dbDescription cols;
    for (const char* type : {"int", "decimal", "varchar", "timestamp", "double", "varchar", "raw"})
        cols.push_back(dbColumn{"C" + std::to_string(cols.size()) + "_" + type, std::string(type)});
    return cols;
}

dbResultSet rows()
{
    const std::string names[] = {"host",
                                 "a longer text of the host than the first rows show",
                                 "مرحبا بالعالم", // right to left
                                 "cafe\xcc\x81 and 中文", // a combining accent, CJK
                                 "with a \xc2\x9c" "choice", // U+009C: QStyledItemDelegate's own
                                 ""};
    const std::string notes[] = {"one line", "first line\nsecond line",
                                 "first\nsecond line of the note that is long\nthird\nfourth", "\n", "end\n"};
    dbResultSet out;
    for (int i = 0; i < 14; ++i) {
        dbRow r;
        r.emplace_back(int64_t(i) * 123456789);
        r.emplace_back(dbDecimal{std::to_string(i * 7919) + ".25"});
        r.emplace_back(names[i % 6]);
        r.emplace_back(dbTimestamp{2024, 1 + i % 12, 1 + i, i, i * 4, i * 3, i * 10000000});
        r.emplace_back(i / 3.0);
        r.emplace_back(notes[i % 5]);
        r.emplace_back(dbBytes{{uint8_t(i), 0xab, 0x00}});
        if (i % 2)
            r[size_t(i % 7)] = dbValue{}; // a null in every column
        out.push_back(std::move(r));
    }
    return out;
}

// A state of a grid to paint in.
struct gridCase {
    const char* name;
    std::function<void(QResultSet&)> setUp;
};

// sheetHeaders: the headers with their style sheet over the application's style
// (set before the grid is first shown, as the grid's own style is).
std::unique_ptr<QResultSet> grid(bool sheetHeaders = false)
{
    auto g = std::make_unique<QResultSet>(nullptr, nullptr, QStringLiteral("select"));
    if (sheetHeaders)
        for (QHeaderView* h : {g->horizontalHeader(), g->verticalHeader()})
            h->setStyle(nullptr);
    g->resize(900, 420);
    g->populate(rows(), columns());
    g->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(g.get()));
    return g;
}

QImage cells(QResultSet& g)
{
    return g.viewport()->grab().toImage();
}

// Antialiased text gives many shades; backgrounds, grid and selection a few colours.
int shades(const QImage& img)
{
    std::set<QRgb> seen;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            seen.insert(img.pixel(x, y));
    return int(seen.size());
}

int differing(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

} // namespace

TEST(ResultDelegate, PaintsCellsAsTheStyledDelegate)
{
    std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    ASSERT_TRUE(windows);
    const int line = QFontMetrics(QResultSet(nullptr, nullptr, QString()).font()).height();
    auto rowHeight = [](int h) { return [h](QResultSet& g) { g.verticalHeader()->setDefaultSectionSize(h); }; };
    const gridCase cases[] = {
        {"columns sized after the first rows", [](QResultSet&) {}},
        {"narrow columns elide every text",
         [](QResultSet& g) {
             for (int c = 0; c < g.model()->columnCount(); ++c)
                 g.setColumnWidth(c, 8 + 6 * c);
         }},
        {"rows of one and a half lines", rowHeight(line * 3 / 2)},
        {"rows of two lines and a bit", rowHeight(line * 2 + 3)},
        {"rows of five lines", rowHeight(line * 5 + 10)},
        {"rows lower than a line", rowHeight(line / 2)},
        {"selected rows and block, current cell with focus",
         [](QResultSet& g) {
             g.activateWindow();
             g.setFocus();
             g.selectRow(1);
             g.selectionModel()->select(QItemSelection(g.model()->index(4, 1), g.model()->index(8, 5)),
                                        QItemSelectionModel::Select);
             g.selectionModel()->setCurrentIndex(g.model()->index(5, 2), QItemSelectionModel::NoUpdate);
         }},
        {"change highlight and alert cell",
         [](QResultSet& g) {
             g.highlightColumn = 5;
             g.highlightRefresh();
             g.model()->setAlertCell(std::make_pair(2, 2));
         }},
        {"right to left", [](QResultSet& g) { g.setLayoutDirection(Qt::RightToLeft); }},
        {"disabled", [](QResultSet& g) { g.setEnabled(false); }},
        {"Windows style", [&](QResultSet& g) { g.setStyle(windows.get()); }},
        {"scrolled to the right and down",
         [](QResultSet& g) {
             g.verticalScrollBar()->setValue(g.verticalScrollBar()->maximum());
             g.horizontalScrollBar()->setValue(g.horizontalScrollBar()->maximum() / 2 + 3);
         }},
        {"font changed after a paint",
         [](QResultSet& g) {
             cells(g);
             QFont f = g.font();
             f.setPointSize(f.pointSize() + 3);
             f.setItalic(true);
             g.setFont(f);
         }},
    };
    for (const gridCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QResultSet> g = grid();
        ASSERT_TRUE(qobject_cast<resultDelegate*>(g->itemDelegate()));
        c.setUp(*g);
        const QImage first = cells(*g), again = cells(*g);
        g->setItemDelegate(new QStyledItemDelegate(g.get()));
        const QImage styled = cells(*g);
        EXPECT_GT(shades(styled), 24);
        EXPECT_EQ(differing(first, styled), 0);
        EXPECT_EQ(differing(again, styled), 0);
        if (first != styled)
            first.save(QStringLiteral("/tmp/resultDelegate_%1.png").arg(QString(c.name).replace(' ', '_')));
    }
}

TEST(ResultDelegate, LaysOutEachTextOfAScreenOnceAndKeepsTheLastScreens)
{
    rowStore store;
    dbDescription cols;
    generateTestResult(8000, store, cols);
    QResultSet g(nullptr, nullptr, QStringLiteral("select"));
    g.resize(700, 500);
    g.populate(std::move(store), std::move(cols));
    auto* d = qobject_cast<resultDelegate*>(g.itemDelegate());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->texts().laidOut(), 0u);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    // what the screen shows: a text per cell, the fixed TEXT once for all rows
    auto shownTexts = [&g] {
        std::set<std::pair<QString, int>> texts;
        const int top = g.rowAt(0), bottom = g.rowAt(g.viewport()->height() - 1);
        for (int r = top; r <= (bottom < 0 ? g.model()->rowCount() - 1 : bottom); ++r)
            for (int c = 0; c < g.model()->columnCount(); ++c)
                texts.insert({g.model()->cellText(r, c), g.columnWidth(c)});
        return texts.size();
    };
    g.selectionModel()->clearCurrentIndex(); // the current cell's focus frame is the style's
    cells(g);
    const size_t first = d->texts().laidOut();
    EXPECT_EQ(first, shownTexts());
    EXPECT_GT(first, 40u);
    cells(g); // a repaint lays out nothing
    g.viewport()->repaint();
    EXPECT_EQ(d->texts().laidOut(), first);

    QScrollBar* bar = g.verticalScrollBar();
    size_t most = 0;
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + bar->pageStep());
        cells(g);
        most = std::max(most, d->texts().size());
    }
    EXPECT_EQ(most, resultDelegate::keepTexts); // full, never more
    // the last screens are kept: paging back one screen lays out nothing
    const size_t kept = d->texts().laidOut();
    bar->setValue(bar->value() - bar->pageStep());
    cells(g);
    EXPECT_EQ(d->texts().laidOut(), kept);
    g.hide(); // another tab shown: the grid keeps no texts
    EXPECT_EQ(d->texts().size(), 0u);
}

TEST(ResultHeaders, PaintAsTheirStyleSheetOverTheApplicationStyle)
{
    const gridCase cases[] = {
        {"as filled", [](QResultSet&) {}},
        {"sorted descending", [](QResultSet& g) {
             g.cycleSort(1);
             g.cycleSort(1);
         }},
        {"rows and a column selected", [](QResultSet& g) {
             g.selectRow(2);
             g.selectRow(3);
             g.selectionModel()->select(g.model()->index(0, 4),
                                        QItemSelectionModel::Select | QItemSelectionModel::Columns);
         }},
        {"scrolled, pages painted before", [](QResultSet& g) {
             for (int v = 0; v <= g.verticalScrollBar()->maximum(); ++v) {
                 g.verticalScrollBar()->setValue(v);
                 g.grab();
             }
             g.horizontalScrollBar()->setValue(40);
         }},
    };
    for (const gridCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QResultSet> g = grid(), sheet = grid(true);
        ASSERT_TRUE(g->findChild<resultHeaderStyle*>()); // the tests run under Fusion
        c.setUp(*g);
        c.setUp(*sheet);
        const QImage ours = g->grab().toImage(), theirs = sheet->grab().toImage();
        EXPECT_GT(shades(theirs), 24);
        EXPECT_EQ(differing(ours, theirs), 0);
    }
}

TEST(ResultGridLines, FilledAsQTableViewStrokesThem)
{
    std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    ASSERT_TRUE(windows);
    const gridCase cases[] = {
        {"as filled", [](QResultSet&) {}},
        {"scrolled to the right and down", [](QResultSet& g) {
             g.verticalScrollBar()->setValue(3);
             g.horizontalScrollBar()->setValue(57);
         }},
        {"right to left", [](QResultSet& g) { g.setLayoutDirection(Qt::RightToLeft); }},
        {"hidden row and column, narrow column", [](QResultSet& g) {
             g.setRowHidden(2, true);
             g.setColumnHidden(1, true);
             g.setColumnWidth(3, 2);
         }},
        {"Windows style", [&](QResultSet& g) { g.setStyle(windows.get()); }},
    };
    for (const gridCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QResultSet> g = grid(), lines = grid();
        c.setUp(*g);
        c.setUp(*lines);
        EXPECT_EQ(g->gridStyle(), Qt::NoPen); // filled by the grid
        lines->setGridStyle(Qt::SolidLine);   // QTableView's own
        EXPECT_EQ(differing(cells(*g), cells(*lines)), 0);
        // a paint of two parts of the cells (each part's lines within it)
        const QRegion parts = QRegion(30, 10, 200, 90) + QRegion(150, 140, 500, 61);
        QImage ours(g->viewport()->size(), QImage::Format_RGB32), theirs = ours;
        ours.fill(Qt::black);
        theirs.fill(Qt::black);
        g->viewport()->render(&ours, QPoint(), parts);
        lines->viewport()->render(&theirs, QPoint(), parts);
        EXPECT_GT(shades(theirs), 24);
        EXPECT_EQ(differing(ours, theirs), 0);
    }
}
