// Result grids: value texts, selection modes and the ABAP-style table without a
// window; against hanasim: nulls, decimals, ABAP copies, cells mode, change
// highlight, LOBs read in full in the LOB dialog and shown after the detach.
#include "consoleTestUtil.h"
#include "hanasimServer.h"

#include "common/format.h"
#include "consoles/lobDialog.h"
#include "consoles/resultAlert.h"
#include "consoles/resultCopy.h"
#include "consoles/resultFormat.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <gtest/gtest.h>

namespace {

// ---------------------------------------------------------------------------
// Without a server

struct numberFormatScope {
    // Initialised before the constructor body runs, so it holds the format in force before this
    // scope changed it.
    NumberFormat saved = numberFormat();
    explicit numberFormatScope(const std::string& sep = ",", const std::string& point = ".")
    {
        // Starting from the saved format leaves the fields not set here as they were.
        NumberFormat f = saved;
        f.thousandsSeparator = sep;
        f.decimalPoint = point;
        // The expected texts rest on these six digits: -0.99999999 is shown as -1 and -0.0000001
        // as 0.
        f.decimalDigits = 6;
        f.newFormatting = true;
        setNumberFormat(f);
    }
    // Runs on every way out of a test, also when a failed ASSERT returns early, so the next test
    // does not inherit the separators.
    ~numberFormatScope() { setNumberFormat(saved); }
};

TEST(ResultValues, ShownAndCopiedTexts)
{
    numberFormatScope nf;
    cellSettings s;
    dbTimestamp ts{2024, 5, 1, 10, 20, 30, 123400000};
    dbTimestamp whole{2024, 5, 1, 10, 20, 30, 0};
    // One value with the kind of its column, the text displayText must give for the cell and the
    // text csvVal must give for the copy. The kind is separate from the value's own type: the
    // double -2.5e6 is also tried in an integer column.
    struct row {
        dbValue v;
        colKind kind;
        const char* shown;
        const char* copied;
    };
    // The 64-bit maximum and the decimal of 23 digits have more digits than a double can hold, so
    // they come out right only if they are never converted to one.
    const row rows[] = {
        {std::monostate{}, colKind::integer, "?", ""},
        {int64_t(-1234567), colKind::integer, "-1,234,567", "-1234567"},
        {int64_t(9223372036854775807LL), colKind::integer, "9,223,372,036,854,775,807", "9223372036854775807"},
        {dbDecimal{"1234567.1250"}, colKind::decimal, "1,234,567.125", "1234567.125"},
        // display rounds to six digits, the copy keeps them all
        {dbDecimal{"-0.99999999"}, colKind::decimal, "-1", "-0.99999999"},
        {dbDecimal{"12345678901234567890.123"}, colKind::decimal, "12,345,678,901,234,567,890.123",
         "12345678901234567890.123"},
        {dbDecimal{"-0.0000001"}, colKind::decimal, "0", "-0.0000001"},
        {1234.5, colKind::decimal, "1,234.5", "1234.5"},
        // a DOUBLE copies with the digits its cell shows
        {1e-9, colKind::decimal, "0", "0"},
        {1e20, colKind::decimal, "100,000,000,000,000,000,000", "100000000000000000000"},
        {0.1 + 0.2, colKind::decimal, "0.3", "0.3"},
        {-2.5e6, colKind::integer, "-2,500,000", "-2500000"},
        {dbBytes{{0x0a, 0xff}}, colKind::raw, "0aff", "0aff"},
        {ts, colKind::timestamp, "2024-05-01 10:20:30.1234", "2024-05-01 10:20:30.1234"},
        {whole, colKind::timestamp, "2024-05-01 10:20:30", "2024-05-01 10:20:30"},
        {std::string("a\nb"), colKind::varchar, "a\nb", "a\nb"},
        {std::string("x'\\\x01y"), colKind::blob, "b'x\\'\\\\\\x01y'", "b'x\\'\\\\\\x01y'"},
    };
    // Each check prints its expected text on failure, which tells the rows of the table apart.
    for (const row& r : rows) {
        EXPECT_EQ(displayText(r.v, r.kind, s).toStdString(), r.shown) << r.shown;
        EXPECT_EQ(csvVal(r.v, r.kind, s).toStdString(), r.copied) << r.copied;
    }
    // The quote within the text is doubled, as an SQL literal needs it. The decimal below keeps
    // its trailing zero, which the shown text would drop, and a null becomes "is null", since "=
    // null" matches no row.
    EXPECT_EQ(filterCondition("NAME", std::string("O'Neil"), colKind::varchar), "NAME = 'O''Neil'");
    EXPECT_EQ(filterCondition("AMOUNT", dbDecimal{"1.50"}, colKind::decimal), "AMOUNT = 1.50");
    EXPECT_EQ(filterCondition("AMOUNT", std::monostate{}, colKind::decimal), "AMOUNT is null");
    // a filter keeps every digit of a DOUBLE (it finds the row), without exponent
    EXPECT_EQ(filterCondition("D", 1e20, colKind::decimal), "D = 100000000000000000000");
    // The same sum is shown as 0.3 in the table above; compared with that, the stored double would
    // not be found.
    EXPECT_EQ(filterCondition("D", 0.1 + 0.2, colKind::decimal), "D = 0.30000000000000004");
    EXPECT_EQ(filterCondition("D", -1e-9, colKind::decimal), "D = -0.000000001");
    // invalid UTF-8 bytes are dropped, valid sequences kept
    EXPECT_EQ(utf8Dropping(std::string("a\xff\xc3\xa4\xe2\x82z")), QString::fromUtf8("a\xc3\xa4z"));
}

TEST(ResultValues, DecimalCommaAndNoGrouping)
{
    // Point and comma swap roles here, so a place that has either of them built in shows up.
    numberFormatScope nf(".", ",");
    EXPECT_EQ(decimalText("1234.5", 6, true), "1.234,5");
    // Rounding to six digits carries through all the nines into a new leading digit. The third
    // argument switches grouping: with true, the result would have a separator after the 1.
    EXPECT_EQ(decimalText("999.9999996", 6, false), "1000");
    EXPECT_EQ(decimalText("not a number", 6, true), "not a number");
    EXPECT_EQ(csvVal(1234.25, colKind::decimal, cellSettings()).toStdString(), "1234,25");
    // The same value as in the line before: csvVal follows the decimal point of the number format,
    // rawText does not.
    EXPECT_EQ(rawText(1234.25).toStdString(), "1234.25");
}

// The ranges are given as top, left, bottom, right, counted from 0 with both ends included, so {0,
// 0, 4, 2} is the whole grid of 5 rows and 3 columns.
struct selectionCase {
    const char* what;
    std::vector<cellRect> ranges;
    copyMode mode;
};

// Whole rows or whole columns give their own mode only if nothing else is selected; a single
// further cell turns the selection into cells mode. In the overlapping case the second range, row
// 2 up to column 1, lies within the first and must not spoil the whole rows.
TEST(ResultCopy, SelectionModes)
{
    // a grid of 5 rows and 3 columns
    const selectionCase cases[] = {
        {"everything", {{0, 0, 4, 2}}, copyMode::rows},
        {"two whole rows, overlapping", {{1, 0, 2, 2}, {2, 0, 2, 1}}, copyMode::rows},
        {"whole row and one more cell", {{1, 0, 1, 2}, {3, 1, 3, 1}}, copyMode::cells},
        {"one cell", {{2, 1, 2, 1}}, copyMode::cells},
        {"two whole columns", {{0, 0, 4, 0}, {0, 2, 4, 2}}, copyMode::columns},
        {"column and one more cell", {{0, 0, 4, 0}, {1, 2, 1, 2}}, copyMode::cells},
        {"block", {{1, 1, 3, 2}}, copyMode::cells},
    };
    // The modes are compared as int so that a failure prints readable numbers.
    for (const selectionCase& c : cases)
        EXPECT_EQ(int(classifySelection(c.ranges, 5, 3).mode), int(c.mode)) << c.what;
    // The lower range comes first on purpose: the bands must still run from top to bottom, row 1
    // with its three columns and then row 3 with one, 3 + 1 = 4 cells.
    const selectionShape s = classifySelection({{3, 1, 3, 1}, {1, 0, 1, 2}}, 5, 3);
    // An ASSERT, since the next lines index the bands.
    ASSERT_EQ(s.bands.size(), 2u);
    EXPECT_EQ(s.bands[0].cols, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(s.bands[1].cols, (std::vector<int>{1}));
    EXPECT_EQ(s.cells, 4);
}

TEST(ResultCopy, AbapTableWidthsAlignmentAndEllipsis)
{
    const QString longText = QString(40, 'x');
    copyOptions opt;
    opt.abap = true;
    // The flags mark the columns to align to the right: ID is, NAME is not.
    const QString t = abapTable({"ID", "NAME"}, {{"1", longText}, {"1234", "b"}}, {true, false}, opt);
    const QStringList lines = t.split('\n');
    ASSERT_EQ(lines.size(), 7) << t.toStdString(); // frame, header, separator, 2 rows, frame, ""
    // The frame spans the widths and bars: 4 for "1234", 32 for the cut text, 1 bar between the
    // columns and 2 outside, 39 in all.
    EXPECT_EQ(lines[0], QString(4 + 32 + 1 + 2, '-'));
    // The header stays left-aligned even over a right-aligned column.
    EXPECT_EQ(lines[1], "|ID  |NAME" + QString(28, ' ') + "|");
    // The colon takes a place of the column's width: 3 dashes and a colon make 4, a colon and 31
    // dashes make 32.
    EXPECT_EQ(lines[2], "|---:|:" + QString(31, '-') + "|");
    EXPECT_EQ(lines[3], "|   1|" + QString(31, 'x') + QChar(0x2026) + "|");
    EXPECT_EQ(lines[4], "|1234|b" + QString(31, ' ') + "|");
    // Without markdown the separator has dashes only; its width of 2 comes from the value "xy", as
    // the header is shorter.
    opt.markdown = false;
    EXPECT_EQ(abapTable({"A"}, {{"xy"}}, {false}, opt).split('\n')[2], "|--|");
}

TEST(ResultAlerts, TriggerForms)
{
    // Settings left by an earlier test must not decide the results here.
    cfgReplace({});
    // An empty trigger matches nothing, and one without braces must equal the whole value:
    // "ALERT!" does not match "ALERT".
    EXPECT_FALSE(alertFor("ALERT", ""));
    EXPECT_TRUE(alertFor("ALERT", "ALERT"));
    EXPECT_FALSE(alertFor("ALERT!", "ALERT"));
    // A trigger in braces also matches a value that carries a sound and a volume before the
    // closing brace. With neither given, the sound is empty and the volume is 80.
    const auto plain = alertFor("{ALERT}", "{ALERT}");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->sound, "");
    EXPECT_EQ(plain->volume, 80);
    const auto bell = alertFor("{ALERT:bell!30}", "{ALERT}");
    ASSERT_TRUE(bell);
    EXPECT_EQ(bell->sound, "bell");
    EXPECT_EQ(bell->volume, 30);
    // A volume that is not a number makes the whole value no alert, rather than one with the
    // default volume.
    EXPECT_FALSE(alertFor("{ALERT:a!b}", "{ALERT}"));
    EXPECT_FALSE(alertFor("{OTHER}", "{ALERT}"));
}

// ---------------------------------------------------------------------------
// Against hanasim

class ResultGridTest : public HanasimTest {
protected:
    void SetUp() override
    {
        // The base class goes first, because the port of its server is needed for the console's
        // configuration.
        HanasimTest::SetUp();
        c = std::make_unique<sqlConsole>(nullptr, hanasimConfig(server->port()), "grid");
        c->resize(1000, 700);
    }
    void TearDown() override
    {
        // The console is closed and destroyed before the base class ends the server it is
        // connected to.
        c->close(false);
        c.reset();
        HanasimTest::TearDown();
    }
    // Runs the statements (one per call) and returns the last result's grid.
    QResultSet* run(const QString& sql)
    {
        runSelection(*c, sql);
        EXPECT_TRUE(settle(*c));
        // Null if the console has no results, so callers assert the pointer before they use it.
        // The grid stays in the console's list; callers do not own it.
        return c->results.empty() ? nullptr : c->results.back();
    }
    static QString clip() { return QApplication::clipboard()->text(); }
    // By default the range is added to what is selected already, which is how the tests build
    // selections of several parts; the first part passes ClearAndSelect to drop the old one.
    static void select(QResultSet* g, int top, int left, int bottom, int right,
                       QItemSelectionModel::SelectionFlags f = QItemSelectionModel::Select)
    {
        g->selectionModel()->select(QItemSelection(g->model()->index(top, left), g->model()->index(bottom, right)), f);
    }
    // Whether the log pane shows text in red.
    bool redInLog(const QString& text) const
    {
        // Only the first place where the text occurs decides; a later one in another colour is not
        // looked at.
        for (QTextBlock b = c->logArea->document()->begin(); b.isValid(); b = b.next()) {
            const int at = b.text().indexOf(text);
            if (at < 0)
                continue;
            QTextCursor cur(b);
            // charFormat gives the format of the character before the cursor, so the cursor is put
            // behind the first character of the text. At the match itself it would report the
            // character before it.
            cur.setPosition(b.position() + at + 1);
            return cur.charFormat().foreground().color() == QColor(Qt::red);
        }
        return false;
    }
    // Double-clicks a cell and returns the LOB dialog's text and length label.
    std::pair<QString, QString> openLob(QResultSet* g, int row, int col)
    {
        // the dialog opens at once, or once the value has been read from the server
        std::pair<QString, QString> seen{"<no dialog>", ""};
        bool shown = false;
        // Declared after the variables its lambda refers to, so it is destroyed before them.
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* d = qobject_cast<lobDialog*>(QApplication::activeModalWidget());
            // No modal widget, or another one, is passed over until the next tick.
            if (!d)
                return;
            // The texts are copied out before accept, after which the dialog may no longer exist.
            seen = {d->text->toPlainText(), d->length->text()};
            EXPECT_EQ(d->windowTitle(), "LOB value");
            shown = true;
            poll.stop();
            d->accept();
        });
        // Started before the double click: if the dialog runs its event loop within dblClick, only
        // a timer already running can read and close it.
        poll.start();
        g->dblClick(row, col);
        // For a dialog that opens later. If none comes within ten seconds, the caller gets "<no
        // dialog>", which fails its comparison.
        QTest::qWaitFor([&] { return shown; }, 10000);
        return seen;
    }
    std::unique_ptr<sqlConsole> c;
};

TEST_F(ResultGridTest, NullsDecimalsAndCopyModes)
{
    numberFormatScope nf;
    cfgSet("abap-length", 32);
    const QString longText = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd"; // 40 characters
    run("create table g (id int, amount decimal(15,3), name nvarchar(60));\n"
        "insert into g values (1, 1234567.125, 'short');\n"
        "insert into g values (2, null, '" + longText + "');\n"
        "insert into g values (3, -5.5, null);\ncommit;");
    QResultSet* g = run("select id, amount, name from g order by id");
    ASSERT_TRUE(g);
    ASSERT_EQ(g->model()->rowCount(), 3);
    EXPECT_EQ(g->model()->cellText(0, 1), "1,234,567.125");
    EXPECT_EQ(g->model()->cellText(1, 1), "?");
    EXPECT_EQ(g->model()->cellText(2, 2), "?");
    EXPECT_EQ(g->model()->data(g->model()->index(0, 1), Qt::TextAlignmentRole).toInt(),
              int(Qt::AlignRight | Qt::AlignVCenter));

    // single cells copy without grouping, nulls as nothing
    select(g, 0, 1, 0, 1, QItemSelectionModel::ClearAndSelect);
    g->copyCells();
    EXPECT_EQ(clip(), "1234567.125");
    select(g, 1, 1, 1, 1, QItemSelectionModel::ClearAndSelect);
    g->copyCells();
    EXPECT_EQ(clip(), "");

    // a whole row and one more cell: cells mode, no header
    select(g, 0, 0, 0, 2, QItemSelectionModel::ClearAndSelect);
    select(g, 2, 1, 2, 1);
    g->copyCells();
    // The row between the two parts leaves no line, the single cell gets no separators for the
    // columns before it, and there is no line end after the last row, unlike in rows mode below.
    EXPECT_EQ(clip(), "1;1234567.125;short\n-5.5");

    // select all: rows mode with header; a column narrowed to 4 pixels is left out
    g->selectAll();
    g->setColumnWidth(2, 4);
    g->copyCells();
    EXPECT_EQ(clip(), "ID;AMOUNT\n1;1234567.125\n2;\n3;-5.5\n");
    // Widened again so that the narrow column does not affect the later copies from it.
    g->setColumnWidth(2, 100);

    // ABAP copy of the numeric column: ":|" ends its separator, values right-aligned
    select(g, 0, 1, 2, 1, QItemSelectionModel::ClearAndSelect);
    g->copyCells(true);
    QStringList lines = clip().split('\n');
    ASSERT_GE(lines.size(), 6) << clip().toStdString();
    // The column is as wide as its longest value, the 11 characters of 1234567.125. The null row,
    // lines[4], is not checked; -5.5 gets 7 spaces in front.
    EXPECT_EQ(lines[1], "|AMOUNT     |");
    EXPECT_EQ(lines[2], "|----------:|");
    EXPECT_EQ(lines[3], "|1234567.125|");
    EXPECT_EQ(lines[5], "|       -5.5|");

    // ABAP copy of the 40-character text with abap-length 32: 31 characters and the ellipsis
    select(g, 1, 2, 1, 2, QItemSelectionModel::ClearAndSelect);
    g->copyCells(true);
    lines = clip().split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[3], "|" + longText.left(31) + QChar(0x2026) + "|");

    // the console's toggle makes Ctrl+C copy in the ABAP style
    c->ABAPCopy->setChecked(true);
    // The single text cell is still selected, so the frame at the start of the clipboard can only
    // come from the toggle.
    QTest::keyClick(g, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(clip().startsWith("---")) << clip().toStdString();

    // a non-rectangular ABAP selection is refused
    select(g, 0, 0, 0, 2, QItemSelectionModel::ClearAndSelect);
    select(g, 2, 1, 2, 1);
    // The same selection was copied without complaint in cells mode above; only the ABAP style
    // needs a rectangle.
    g->copyCells(true);
    EXPECT_TRUE(redInLog("ABAP-style copy is only possible for rectangular selections."));
}

TEST_F(ResultGridTest, DoublesCopyAsTheGridShowsThem)
{
    // Copies have no grouping, so the thousands separator must be empty for cell texts and copied
    // texts to be equal.
    numberFormatScope nf("", ".");
    run("create table dbl (d double);\ninsert into dbl values (1e20);\ninsert into dbl values (0.1);\ncommit;");
    // Descending order puts 1e20 in row 0, which the checks by row number below rely on.
    QResultSet* g = run("select d, d + 0.2 as e from dbl order by d desc");
    ASSERT_TRUE(g);
    ASSERT_EQ(g->model()->rowCount(), 2);
    EXPECT_EQ(g->model()->cellText(0, 0), "100000000000000000000");
    EXPECT_EQ(g->model()->cellText(1, 1), "0.3");
    const QString shown = g->model()->cellText(0, 0) + ";" + g->model()->cellText(0, 1) + "\n" +
                          g->model()->cellText(1, 0) + ";" + g->model()->cellText(1, 1);
    g->selectAll();
    g->copyCells();
    EXPECT_EQ(clip(), "D;E\n" + shown + "\n");
    select(g, 0, 0, 1, 1, QItemSelectionModel::ClearAndSelect);
    g->copyCells(true);
    const QStringList lines = clip().split('\n');
    ASSERT_GE(lines.size(), 5) << clip().toStdString();
    // Both columns show the same number, because neighbouring doubles near 1e20 are 16384 apart
    // and adding 0.2 changes nothing. Its 21 digits set the width to which 0.1 and 0.3 are padded.
    EXPECT_EQ(lines[3], "|100000000000000000000|100000000000000000000|");
    EXPECT_EQ(lines[4], "|                  0.1|                  0.3|");
}

TEST_F(ResultGridTest, ChangeHighlightAndValueHighlight)
{
    run("create table h (grp nvarchar(5), n nclob);\n"
        "insert into h values ('A', 'x');\ninsert into h values ('A', 'x');\ninsert into h values ('B', 'x');\n"
        "insert into h values ('B', 'x');\ninsert into h values ('A', 'x');\ncommit;");
    QResultSet* g = run("select grp, n from h");
    ASSERT_TRUE(g);
    ASSERT_EQ(g->model()->rowCount(), 5);
    auto colour = [&](int row, int col) {
        return g->model()->data(g->model()->index(row, col), Qt::BackgroundRole).value<QColor>().name();
    };
    EXPECT_EQ(colour(0, 1), "#f4f4f4"); // LOB column
    g->highlightColumn = 0;
    g->highlightRefresh();
    // The colour flips wherever the value differs from the row above: A, A plain, B, B coloured, A
    // plain again. The LOB column follows the same rows, but from its own grey.
    const QString expected[] = {"#ffffff", "#ffffff", "#ddeeff", "#ddeeff", "#ffffff"};
    const QString expectedLob[] = {"#f4f4f4", "#f4f4f4", "#c6d6f2", "#c6d6f2", "#f4f4f4"};
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(colour(r, 0), expected[r]) << r;
        EXPECT_EQ(colour(r, 1), expectedLob[r]) << r;
    }
    // value mode
    g->highlightValue = "A";
    g->highlightRefresh();
    EXPECT_EQ(colour(0, 0), "#ddeeff");
    EXPECT_EQ(colour(2, 0), "#ffffff");
    // a refresh keeps the highlight and the widths
    g->setColumnWidth(0, 77);
    c->refresh(0);
    // The refresh runs on after the call; the same grid is checked once the console has settled.
    ASSERT_TRUE(settle(*c));
    EXPECT_EQ(g->columnWidth(0), 77);
    // Row 4 holds A, which is coloured in value mode but plain in change mode, so this also proves
    // that the mode was kept.
    EXPECT_EQ(colour(4, 0), "#ddeeff");
}

TEST_F(ResultGridTest, LargeLobsReadInFullTwiceAndAfterDetach)
{
    // 150000 numbered entries of 7 characters: 1050000 characters, every position known
    run("create table l (id int, n nclob, b blob);\n"
        "insert into l with recursive k(i) as (select 1 union all select i + 1 from k where i < 150000) "
        "select 1, group_concat(printf('%06d,', i), ''), cast(group_concat(printf('%06d,', i), '') as blob) "
        "from k;\ncommit;");
    // Built here by the same format as in the statement, so that a piece lost, doubled or swapped
    // while reading shows up as a difference.
    QString expected;
    for (int i = 1; i <= 150000; ++i)
        expected += QString::asprintf("%06d,", i);

    QResultSet* g = run("select id, n, b from l");
    ASSERT_TRUE(g);
    ASSERT_EQ(g->model()->rowCount(), 1);
    ASSERT_TRUE(g->LOBs);
    // the grid shows the part that came with the row
    const QString shownText = g->model()->cellText(0, 1);
    // The cell must hold a real beginning of the value, neither nothing nor all of it; otherwise
    // the dialog would have nothing left to read.
    EXPECT_TRUE(expected.startsWith(shownText) && !shownText.isEmpty() && shownText.size() < expected.size());
    EXPECT_TRUE(g->model()->cellText(0, 2).startsWith("b'000001,000002,"));
    for (int col : {1, 2})
        for (int time = 0; time < 2; ++time) {
            // Each column is opened twice, since the first reading must not use up the value. The
            // blob's text comes without the b'...' of its cell.
            const auto [text, length] = openLob(g, 0, col);
            EXPECT_EQ(text.size(), expected.size()) << col << " " << time;
            // EXPECT_TRUE rather than EXPECT_EQ, which would print both texts of a million
            // characters on failure.
            EXPECT_TRUE(text == expected) << col << " " << time;
            EXPECT_EQ(length, "Length: 1050000 <truncated?>");
        }
    // A column that is no LOB opens the same dialog with its plain value.
    EXPECT_EQ(openLob(g, 0, 0).first, "1");

    // after the detach timeout the dialog shows the loaded part and the warning in red
    cfgSet("detachTimeout", 1);
    g = run("select id, n, b from l");
    ASSERT_TRUE(g);
    // detached may hold no value yet, which counts as not detached.
    ASSERT_TRUE(QTest::qWaitFor([&] { return g->detached.value_or(false); }, 5000));
    const auto [text, length] = openLob(g, 0, 1);
    EXPECT_EQ(text, g->model()->cellText(0, 1));
    EXPECT_TRUE(redInLog("warning: LOB resultset already detached"));
}

TEST_F(ResultGridTest, GeneratedTestResultAndClear)
{
    c->generateTestResult();
    ASSERT_EQ(c->results.size(), 1u);
    QResultSet* g = c->results[0];
    EXPECT_EQ(g->model()->rowCount(), 200000);
    EXPECT_EQ(g->model()->columnCount(), 4);
    // The names count from 1, the rows from 0.
    EXPECT_EQ(g->model()->cellText(199999, 0), "name 200000");
    EXPECT_EQ(g->model()->data(g->model()->index(0, 1), Qt::TextAlignmentRole).toInt(),
              int(Qt::AlignRight | Qt::AlignVCenter));
    for (int col = 0; col < 4; ++col)
        EXPECT_LE(g->columnWidth(col), 512);
    // a refresh keeps the user's widths and scroll position
    c->show();
    QApplication::processEvents();
    g->setColumnWidth(0, 33);
    g->verticalScrollBar()->setValue(5000);
    dbResultSet rows;
    dbDescription cols;
    // As many rows as before, so that position 5000 stays within the range after the refill.
    generateTestResult(200000, rows, cols);
    // The last argument makes this a refresh rather than a first fill. The rows and columns are
    // moved in and not used again here.
    g->populate(std::move(rows), std::move(cols), true);
    QApplication::processEvents();
    EXPECT_EQ(g->columnWidth(0), 33);
    EXPECT_EQ(g->verticalScrollBar()->value(), 5000);
    // The list of results and the tabs must be emptied together.
    c->clearResults();
    EXPECT_TRUE(c->results.empty());
    EXPECT_EQ(c->resultTabs->count(), 0);
}

} // namespace
