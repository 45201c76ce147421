#include "common/csv.h"

#include "globals_fixture.h"

#include <gtest/gtest.h>

namespace {

csvDateTime dt(int y, int mo, int d, int h, int mi, int s, int us = 0)
{
    csvDateTime t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    t.microsecond = us;
    return t;
}

std::string csvError(const std::string& text, char delim = ',')
{
    try {
        parseCSV(text, delim);
    } catch (const csvException& e) {
        return e.what();
    }
    return "no exception";
}

} // namespace

TEST(ParseCSV, DetectsIntAndTimestampColumns)
{
    auto d = parseCSV("id,at\n1,2024-01-05 10:00:00\n-7,2024-1-5 9:3:7.5\n");
    ASSERT_EQ(d.columns.size(), 2u);
    EXPECT_EQ(d.columns[0].name, "id");
    EXPECT_EQ(d.columns[0].type, "int");
    EXPECT_EQ(d.columns[0].length, 7u);
    EXPECT_EQ(d.columns[1].type, "timestamp");
    EXPECT_FALSE(d.columns[1].length.has_value());
    ASSERT_EQ(d.rows.size(), 2u);
    EXPECT_EQ(std::get<int64_t>(d.rows[0][0]), 1);
    EXPECT_EQ(std::get<int64_t>(d.rows[1][0]), -7);
    EXPECT_EQ(std::get<csvDateTime>(d.rows[1][1]), dt(2024, 1, 5, 9, 3, 7, 500000));
}

TEST(ParseCSV, ColumnTypesAndLengths)
{
    struct Case {
        const char* text;
        const char* type;
        std::optional<uint64_t> length;
    };
    const Case cases[] = {
        {"c\n1\nx\n", "varchar", 1},
        {"c\n01\n2\n", "int", 2},
        {"c\n5\n\n", "?", {}}, // empty line: a record without values (checked below)
        {"c\n\"\"\n3\n", "varchar", 1}, // an empty value is not an integer
        {"c\n12345678901234567890\n", "varchar", 20}, // beyond 64 bits: kept as text
        {"c\n-9223372036854775808\n", "int", 9223372036854775808ull},
        {"c\n2024-02-30 00:00:00\n", "varchar", 19}, // no such day
        {"c\n2024-02-29 23:59:59.123456\n", "timestamp", {}},
        {"c\n2024-02-29 23:59:59.1234567\n", "varchar", 27},
        {"c\n\xc3\xa4\xc3\xb6\xc3\xbc\n", "varchar", 3}, // characters, not bytes
        {"c\n-\n", "varchar", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (std::string(c.type) == "?") {
            EXPECT_EQ(csvError(c.text), "Unexpected number of values in row #2: 0 != 1");
            continue;
        }
        auto d = parseCSV(c.text);
        EXPECT_EQ(d.columns[0].type, c.type);
        EXPECT_EQ(d.columns[0].length, c.length);
    }
    auto d = parseCSV("c\n01\n2\n");
    EXPECT_EQ(std::get<int64_t>(d.rows[0][0]), 1);
    EXPECT_EQ(std::get<int64_t>(d.rows[1][0]), 2);
}

TEST(ParseCSV, HeaderOnlyGivesIntColumnsOfLengthZero)
{
    auto d = parseCSV("a;b;c", ';');
    ASSERT_EQ(d.columns.size(), 3u);
    for (const auto& c : d.columns) {
        EXPECT_EQ(c.type, "int");
        EXPECT_EQ(c.length, 0u);
    }
    EXPECT_TRUE(d.rows.empty());
}

TEST(ParseCSV, QuotingDelimitersAndLineBreaks)
{
    const std::string text = "name;note;n\r\n"
                             "\"Smith; John\";\"said \"\"hi\"\"\nand left\";1\r\n"
                             "plain;\"\";2\r"
                             "x;y\"z;3";
    auto d = parseCSV(text, ';');
    ASSERT_EQ(d.rows.size(), 3u);
    EXPECT_EQ(std::get<std::string>(d.rows[0][0]), "Smith; John");
    EXPECT_EQ(std::get<std::string>(d.rows[0][1]), "said \"hi\"\nand left");
    EXPECT_EQ(std::get<std::string>(d.rows[1][1]), "");
    EXPECT_EQ(std::get<std::string>(d.rows[2][1]), "y\"z");
    EXPECT_EQ(d.columns[1].type, "varchar");
    EXPECT_EQ(d.columns[1].length, 18u); // said "hi" + line break + and left
    EXPECT_EQ(d.columns[2].type, "int");
    // a comma is just text with another delimiter
    EXPECT_EQ(std::get<std::string>(parseCSV("a\tb\n1,5\t2", '\t').rows[0][0]), "1,5");
}

TEST(ParseCSV, BrokenInputGivesClearErrors)
{
    EXPECT_EQ(csvError(""), "The input seems to be empty, nothing to process.");
    EXPECT_EQ(csvError("a,b\n1\n"), "Unexpected number of values in row #1: 1 != 2");
    EXPECT_EQ(csvError("a,b\n1,2\n1,2,3\n"), "Unexpected number of values in row #2: 3 != 2");
    EXPECT_EQ(csvError("a,b\n1,\"open\n2,3\n"), "Unterminated quoted field starting in line 2 (record #2)");
    EXPECT_EQ(csvError("a,b\n\"x\"y,1\n"),
              "Unexpected character after a closing quote in line 2: 'y' (expected the delimiter or a line end)");
    // arbitrary bytes never crash
    std::string junk;
    for (int i = 0; i < 4096; ++i)
        junk.push_back(static_cast<char>((i * 7919) % 251));
    try {
        parseCSV(junk);
    } catch (const csvException&) {
    }
}

TEST(ExtendedFromIsoFormat, AcceptsShortFieldsAndFractions)
{
    EXPECT_EQ(extended_fromisoformat("2023-7-4 5:6:7"), dt(2023, 7, 4, 5, 6, 7));
    EXPECT_EQ(extended_fromisoformat("2023-07-04 05:06:07.12"), dt(2023, 7, 4, 5, 6, 7, 120000));
    EXPECT_EQ(extended_fromisoformat("2023-07-04 05:06:07.000001"), dt(2023, 7, 4, 5, 6, 7, 1));
    for (const char* bad : {"", "2023-07-04", "2023-07-04T05:06:07", "23-07-04 05:06:07", "2023-13-01 00:00:00",
                            "2023-07-04 24:00:00", "2023-07-04 05:06:07.", "2023-07-04 05:06:07 ",
                            "2023-007-04 05:06:07", "2023-07-04 05:60:07"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(extended_fromisoformat(bad), std::invalid_argument);
    }
    EXPECT_EQ(dt(2023, 7, 4, 5, 6, 7, 120000).toString(), "2023-07-04 05:06:07.120000");
    EXPECT_EQ(dt(2023, 7, 4, 5, 6, 7).toString(), "2023-07-04 05:06:07");
}

TEST(AlignTypes, MixedColumnsBecomeText)
{
    std::vector<csvRow> rows = {
        {int64_t(5), 1.5, std::string("a"), std::string("2024-01-01 00:00:00"), csvValue{}},
        {std::string("abc"), int64_t(2), int64_t(3), std::string("2024-01-01 00:00:10.5"), int64_t(1)},
        {csvValue{}, std::string("x"), csvValue{}, std::string("2024-01-01 00:00:20"), std::string("y")},
    };
    auto types = alignTypes(rows);
    ASSERT_TRUE(types);
    EXPECT_EQ(*types, (std::vector<std::string>{"varchar", "decimal", "varchar", "timestamp", ""}));
    EXPECT_EQ(std::get<std::string>(rows[0][0]), "5");
    EXPECT_EQ(std::get<std::string>(rows[1][0]), "abc");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(rows[2][0]));
    // decimal columns are left as they are
    EXPECT_EQ(std::get<int64_t>(rows[1][1]), 2);
    EXPECT_EQ(std::get<std::string>(rows[2][1]), "x");
    // a text column meeting a number
    EXPECT_EQ(std::get<std::string>(rows[1][2]), "3");
    EXPECT_EQ(std::get<csvDateTime>(rows[1][3]), dt(2024, 1, 1, 0, 0, 10, 500000));
    // first value null: nothing changes
    EXPECT_EQ(std::get<int64_t>(rows[1][4]), 1);
    EXPECT_EQ(std::get<std::string>(rows[2][4]), "y");
}

TEST(AlignTypes, TimestampAndIntegerColumnRules)
{
    struct Case {
        std::vector<csvValue> column;
        const char* type;
    };
    const Case cases[] = {
        {{int64_t(1), int64_t(2), csvValue{}}, "int"},
        {{int64_t(1), 2.5}, "int"},
        {{int64_t(1), std::string("2024-01-01 00:00:00")}, "varchar"},
        {{std::string("2024-01-01 00:00:00"), csvValue{}}, "varchar"},
        {{std::string("2024-01-01 00:00:00"), std::string("soon")}, "varchar"},
        {{std::string("2024-01-01 00:00:00"), int64_t(7)}, "varchar"},
        {{2.5, std::string("x")}, "decimal"},
        {{csvBytes{1, 2}, std::string("x")}, ""},
    };
    for (const auto& c : cases) {
        std::vector<csvRow> rows;
        for (const auto& v : c.column)
            rows.push_back({v});
        auto types = alignTypes(rows);
        ASSERT_TRUE(types);
        EXPECT_EQ((*types)[0], c.type) << csvValueToText(c.column[0]) << " / " << csvValueToText(c.column[1]);
    }
    std::vector<csvRow> rows = {{std::string("2024-01-01 00:00:00")}, {int64_t(7)}, {1.25}, {1e100}};
    alignTypes(rows);
    EXPECT_EQ(std::get<std::string>(rows[0][0]), "2024-01-01 00:00:00");
    EXPECT_EQ(std::get<std::string>(rows[1][0]), "7");
    EXPECT_EQ(std::get<std::string>(rows[2][0]), "1.25");
    EXPECT_EQ(std::get<std::string>(rows[3][0]), "1e+100");
    std::vector<csvRow> none;
    EXPECT_FALSE(alignTypes(none));
}

class CsvLog : public GlobalsTest {};

TEST_F(CsvLog, DetectionAndDowngradesAreLogged)
{
    setLogLevel(5);
    parseCSV("id,name\n1,a\nx,b\n");
    std::vector<csvRow> rows = {{int64_t(5)}, {std::string("abc")}};
    alignTypes(rows);
    const std::string log = logText();
    for (const char* line : {"header: ['id', 'name']", "check column 0 for int", "check column 0 for timestamp",
                             "second data row: ['x', 'b']", "id, varchar (1)", "name, varchar (1)",
                             "column #0 downgraded to varchar because of row 1, value = \"abc\" ['abc']"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}
