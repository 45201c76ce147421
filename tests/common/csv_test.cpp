/*
 * Exercises the CSV reader and the type alignment of rows that already hold typed values. parseCSV
 * either returns columns (name, type, length) with rows of variant values or throws csvException,
 * and the tests compare both outcomes exactly, down to the error text. A column has one type for
 * all its rows, so one misfit late in the text decides how the first value is stored. Row numbers
 * in the errors count data records from 1, record numbers count the header too, and line numbers
 * count physical lines. alignTypes changes the rows it is given, so the tests look at its result
 * and at the rows afterwards.
 */
#include "common/csv.h"

#include "globals_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

// Sets nothing finer than microseconds: a test that expects more than six fraction digits puts the
// rest into nanosecond itself.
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

// Turns the outcome into a string so that a test can compare it in one line. Text that parses
// gives "no exception", which then shows up in the failure message. An exception of another type
// is not caught and fails the test.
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
    // The second row has one-digit fields and a short fraction: .5 is half a second, hence 500000
    // microseconds in the last check.
    auto d = parseCSV("id,at\n1,2024-01-05 10:00:00\n-7,2024-1-5 9:3:7.5\n");
    ASSERT_EQ(d.columns.size(), 2u);
    EXPECT_EQ(d.columns[0].name, "id");
    EXPECT_EQ(d.columns[0].type, "int");
    // For an int column the length is the largest absolute value, not a number of digits: of 1 and
    // -7 it is 7.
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
    // The meaning of length depends on the type: the largest magnitude for int, the largest number
    // of characters for varchar, and no value at all for timestamp.
    struct Case {
        const char* text;
        const char* type;
        std::optional<uint64_t> length;
    };
    // Mostly borderline values. The smallest 64-bit integer is still an int, but its magnitude is
    // one more than the largest signed value, which is why lengths are unsigned. A fraction may
    // have up to nine digits; with ten the value is text of 19 + 1 + 10 = 30 characters.
    const Case cases[] = {
        {"c\n1\nx\n", "varchar", 1},
        {"c\n2\n01\n", "varchar", 2}, // a leading zero is part of a code
        {"c\n-007\n", "varchar", 4},
        {"c\n0\n-0\n10\n", "int", 10},
        {"c\n5\n\n", "?", {}}, // empty line: a record without values (checked below)
        {"c\n\"\"\n3\n", "varchar", 1}, // an empty value is not an integer
        {"c\n12345678901234567890\n", "varchar", 20}, // beyond 64 bits: kept as text
        {"c\n-9223372036854775808\n", "int", 9223372036854775808ull},
        {"c\n2024-02-30 00:00:00\n", "varchar", 19}, // no such day
        {"c\n2024-02-29 23:59:59.123456\n", "timestamp", {}},
        {"c\n2024-02-29 23:59:59.1234567\n", "timestamp", {}},
        {"c\n2024-2-29 23:59:59.123456789\n", "timestamp", {}},
        {"c\n2024-02-29 23:59:59.1234567890\n", "varchar", 30},
        {"c\n\xc3\xa4\xc3\xb6\xc3\xbc\n", "varchar", 3}, // characters, not bytes
        {"c\n-\n", "varchar", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // "?" marks the one input that must fail. Its first record, 5, is fine; the empty line
        // after it is record 2 with 0 values where the header asks for 1.
        if (std::string(c.type) == "?") {
            EXPECT_EQ(csvError(c.text), "Unexpected number of values in row #2: 0 != 1");
            continue;
        }
        auto d = parseCSV(c.text);
        EXPECT_EQ(d.columns[0].type, c.type);
        EXPECT_EQ(d.columns[0].length, c.length);
    }
    // In both columns one value is no integer, so the other is kept as text too: the 2 below 08123
    // comes back as the string "2" and not as a number.
    auto d = parseCSV("c;n\n08123;0\n2;0.5\n", ';');
    EXPECT_EQ(std::get<std::string>(d.rows[0][0]), "08123");
    EXPECT_EQ(std::get<std::string>(d.rows[1][0]), "2");
    EXPECT_EQ(std::get<std::string>(d.rows[1][1]), "0.5");
}

TEST(ParseCSV, HeaderOnlyGivesIntColumnsOfLengthZero)
{
    // The header ends with the text, without a line end. With no value to speak against it, each
    // column keeps int as its type, and the largest magnitude stays 0.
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
    // Mixes CRLF, a lone CR and a last record without line end in one text. The quote in y"z does
    // not open a quoted field because it is not the first character of the value.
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

// Values of every length at every offset, so that field and record ends fall on all
// positions of the scanner's blocks: the parsed values equal the generated ones.
TEST(ParseCSV, GeneratedValuesRoundTripAtEveryOffset)
{
    // The seed is fixed and the raw numbers are used without a distribution, so the same texts are
    // generated on each run and platform and a failure can be repeated by its shift.
    std::mt19937 rnd(7);
    // The last two characters are the two bytes of one UTF-8 letter. They are picked singly, so
    // values can hold half a letter and must still come back byte for byte. The terminating zero
    // is left out of the choice by sizeof - 1.
    const char alphabet[] = "ab;\"\n\r xyz\xc3\xa4";
    const char* const ends[] = {"\n", "\r\n", "\r"};
    // The first header name has shift + 1 characters, which moves the start of the data by one
    // byte from round to round. The number of columns runs from 1 to 4 along with it.
    for (int shift = 0; shift < 70; ++shift) {
        SCOPED_TRACE(shift);
        const size_t ncols = 1 + shift % 4;
        std::vector<std::vector<std::string>> want;
        std::string text = std::string(shift + 1, 'h');
        for (size_t c = 1; c < ncols; ++c)
            text += ";h" + std::to_string(c);
        for (int r = 0; r < 12; ++r) {
            // The line end is written in front of a record, so the first one closes the header and
            // the last record stays open. Adding r changes the kind from record to record within
            // the same text.
            text += ends[(shift + r) % 3];
            std::vector<std::string> row;
            for (size_t c = 0; c < ncols; ++c) {
                std::string v;
                // About two thirds of the values are shorter than 20 bytes, the others can have up
                // to 149, so that both many short fields and long runs without a delimiter occur.
                const size_t len = rnd() % 3 ? rnd() % 20 : rnd() % 150;
                // A plain value has no delimiter, quote or line break among its characters and can
                // be written bare. Others are put in quotes with their own quotes doubled, while
                // row keeps the value that should come back.
                const bool plain = rnd() % 2;
                for (size_t i = 0; i < len; ++i)
                    v.push_back(plain ? "xyz0123456789 "[rnd() % 14] : alphabet[rnd() % (sizeof alphabet - 1)]);
                if (v.empty() && ncols == 1)
                    v = "e"; // an empty line would be a record without values
                if (c)
                    text += ';';
                if (plain) {
                    text += v;
                } else {
                    text += '"';
                    for (char ch : v)
                        text += ch == '"' ? std::string("\"\"") : std::string(1, ch);
                    text += '"';
                }
                row.push_back(v);
            }
            want.push_back(row);
        }
        // Odd shifts end the text with a line end, even ones leave the last record without it.
        // Neither may add or lose a record.
        if (shift % 2)
            text += ends[shift % 3];
        const csvData d = parseCSV(text, ';');
        ASSERT_EQ(d.columns.size(), ncols);
        EXPECT_EQ(d.columns[0].name, std::string(shift + 1, 'h'));
        ASSERT_EQ(d.rows.size(), want.size());
        for (size_t r = 0; r < want.size(); ++r)
            for (size_t c = 0; c < ncols; ++c) {
                // get_if gives null if the column was read as int or timestamp. The assertion then
                // stops with the detected type before the pointer is used.
                const auto* s = std::get_if<std::string>(&d.rows[r][c]);
                ASSERT_TRUE(s) << r << "/" << c << " type " << d.columns[c].type;
                EXPECT_EQ(*s, want[r][c]) << r << "/" << c;
            }
    }
}

// Quoted values count as numbers or time stamps unless they hold a doubled quote;
// empty unquoted values are text; numbers with a decimal point or comma stay text.
TEST(ParseCSV, TypesOfQuotedEmptyAndDecimalValues)
{
    struct Case {
        const char* text;
        std::vector<const char*> types;
    };
    // In the second case the doubled quote makes the first column text and the empty value the
    // second. The last case starts with a UTF-8 byte order mark, which must not become part of the
    // header or disturb the type.
    const Case cases[] = {
        {"a,b\n\"12\",\"2024-05-01 10:00:00.25\"\n-3,2024-5-1 1:2:3\n", {"int", "timestamp"}},
        {"a,b\n\"1\"\"\",1\n2,\n", {"varchar", "varchar"}},
        {"a,b,c\n1.5,\"1,5\",\n2,3,\n", {"varchar", "varchar", "varchar"}},
        {"a\n2024-05-01 10:00:00\n7\n", {"varchar"}},
        {"a\n2023-02-29 10:00:00\n", {"varchar"}},
        {"\xEF\xBB\xBFid\n1", {"int"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const csvData d = parseCSV(c.text);
        ASSERT_EQ(d.columns.size(), c.types.size());
        for (size_t i = 0; i < c.types.size(); ++i)
            EXPECT_EQ(d.columns[i].type, c.types[i]) << i;
    }
    const csvData d = parseCSV("\xEF\xBB\xBFid,t\n\"12\",\"2024-05-01 10:00:00.25\"\n-3,2024-5-1 1:2:3");
    EXPECT_EQ(d.columns[0].name, "id");
    // The larger magnitude of 12 and -3; the quotes around 12 play no part in it.
    EXPECT_EQ(d.columns[0].length, 12u);
    EXPECT_EQ(std::get<int64_t>(d.rows[0][0]), 12);
    EXPECT_EQ(std::get<csvDateTime>(d.rows[0][1]), dt(2024, 5, 1, 10, 0, 0, 250000));
    EXPECT_EQ(std::get<csvDateTime>(d.rows[1][1]), dt(2024, 5, 1, 1, 2, 3));
    const csvData e = parseCSV("a,b\n\"1\"\"\",1\n2,\n");
    EXPECT_EQ(std::get<std::string>(e.rows[0][0]), "1\"");
    EXPECT_EQ(std::get<std::string>(e.rows[1][1]), "");
    EXPECT_EQ(e.columns[0].length, 2u);
    // a column that turns out to be text late keeps every earlier value as written
    const csvData f = parseCSV("a,b\n01,2024-1-1 0:0:0\n\"-2\",2024-01-01 00:00:00.5\n\"x\"\"\",y\n");
    ASSERT_EQ(f.rows.size(), 3u);
    EXPECT_EQ(f.columns[0].type, "varchar");
    // 01, -2 and x" have two characters each: the quotes around a value do not count, and a
    // doubled quote counts once.
    EXPECT_EQ(f.columns[0].length, 2u);
    EXPECT_EQ(f.columns[1].type, "varchar");
    EXPECT_EQ(f.columns[1].length, 21u);
    const char* const want[3][2] = {{"01", "2024-1-1 0:0:0"}, {"-2", "2024-01-01 00:00:00.5"}, {"x\"", "y"}};
    for (size_t r = 0; r < 3; ++r)
        for (size_t c = 0; c < 2; ++c)
            EXPECT_EQ(std::get<std::string>(f.rows[r][c]), want[r][c]) << r << "/" << c;
}

// A text of some megabytes: rows, types, values and errors are right throughout,
// with a stray quote inside an unquoted value, quoted line breaks, columns whose type
// changes only late, and errors early and late (row and line numbers).
TEST(ParseCSV, LargeTextsGiveTheSameResultAsSmallOnes)
{
    // the larger text is read in pieces by several threads
    for (const size_t n : {size_t(40000), size_t(200000)}) {
        SCOPED_TRACE(n);
        // Builds n records with one feature at a time. A shortRow of n means none, since r never
        // gets that far; openQuote leaves the last note without its closing quote.
        auto build = [&](bool strayQuote, size_t shortRow, bool openQuote) {
            std::string t = "id;a;b;c;d;note\n";
            char buf[128];
            for (size_t r = 0; r < n; ++r) {
                if (r == shortRow) {
                    t += "1;2\n";
                    continue;
                }
                // The columns change at different places: a is text from the start because of its
                // leading zeros, c holds time stamps for three quarters and then integers, and d
                // holds integers until 100 rows past the middle and then time stamps. Both c and d
                // must end as varchar with the early values as written.
                const bool late = r >= 3 * n / 4;
                // The temporary string lives until the end of the whole statement, so its c_str()
                // is still valid while snprintf reads it. The last row's number in column b does
                // not fit 32 bits.
                std::snprintf(buf, sizeof buf, "%zu;%s;%lld;", r, r == 3 * n / 4 ? "x" : ("0" + std::to_string(r)).c_str(),
                              r == n - 1 ? -9000000000ll : static_cast<long long>(r));
                t += buf;
                t += late ? std::to_string(r) : "2024-05-01 10:00:0" + std::to_string(r % 10);
                t += ';';
                t += r < n / 2 + 100 ? std::to_string(r) : "2024-5-1 1:2:3";
                t += ';';
                if (openQuote && r == n - 1)
                    t += "\"open";
                else if (r == 10 && strayQuote)
                    t += "st\"ray";
                else
                    t += r % 3 ? "plain" : "\"line\nbreak \"\"q\"\"\"";
                t += '\n';
            }
            return t;
        };
        for (bool stray : {false, true}) {
            SCOPED_TRACE(stray);
            const csvData d = parseCSV(build(stray, n, false), ';');
            ASSERT_EQ(d.rows.size(), n);
            const std::vector<std::string> types = {"int", "varchar", "int", "varchar", "varchar", "varchar"};
            for (size_t c = 0; c < types.size(); ++c)
                EXPECT_EQ(d.columns[c].type, types[c]) << c;
            EXPECT_EQ(d.columns[0].length, n - 1);
            EXPECT_EQ(d.columns[2].length, 9000000000u);
            // The longest note is the quoted one: line, a line break, break, a blank and "q" make
            // 4 + 1 + 5 + 1 + 3 = 14 characters.
            EXPECT_EQ(d.columns[5].length, 14u);
            // Besides the first and last row these are the row with the stray quote and the rows
            // on both sides of each change of type, where a value converted too early or too late
            // would show.
            for (size_t r : {size_t(0), size_t(10), n / 2, n / 2 + 99, n / 2 + 100, 3 * n / 4, n - 1}) {
                SCOPED_TRACE(r);
                const csvRow& row = d.rows[r];
                EXPECT_EQ(std::get<int64_t>(row[0]), static_cast<int64_t>(r));
                EXPECT_EQ(std::get<std::string>(row[1]), r == 3 * n / 4 ? "x" : "0" + std::to_string(r));
                EXPECT_EQ(std::get<int64_t>(row[2]), r == n - 1 ? -9000000000ll : static_cast<int64_t>(r));
                EXPECT_EQ(std::get<std::string>(row[3]),
                          r >= 3 * n / 4 ? std::to_string(r) : "2024-05-01 10:00:0" + std::to_string(r % 10));
                EXPECT_EQ(std::get<std::string>(row[4]), r < n / 2 + 100 ? std::to_string(r) : "2024-5-1 1:2:3");
                EXPECT_EQ(std::get<std::string>(row[5]),
                          r == 10 && stray ? "st\"ray" : r % 3 ? "plain" : "line\nbreak \"q\"");
            }
        }
        // One short record near the start and one in the last quarter. The message must give the
        // row's number in the whole text, bad + 1, wherever the reading of its part began.
        for (size_t bad : {size_t(5), 3 * n / 4 + 1}) {
            const std::string text = build(false, bad, false);
            EXPECT_EQ(csvError(text, ';'), "Unexpected number of values in row #" + std::to_string(bad + 1) + ": 2 != 6");
        }
        const std::string text = build(false, n, true);
        // The last quote in the text is the one that opens the unfinished note. Its line is one
        // more than the line feeds before it, including those inside earlier quoted notes, so it
        // is larger than the record number.
        const size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + text.rfind('"'), '\n'));
        EXPECT_EQ(csvError(text, ';'), "Unterminated quoted field starting in line " + std::to_string(line) + " (record #"
                                           + std::to_string(n + 1) + ")");
    }
}

// Texts large enough to be read in pieces: every record keeps its values whatever
// its line ends, the line breaks inside quoted values, a quoted value longer than a
// piece, a last line without line end or a quote inside an unquoted value (which
// misleads a split by counting quotes); an empty line is reported where it is.
TEST(ParseCSV, LargeTextsReadInPiecesKeepEveryRecord)
{
    struct Case {
        const char* name;
        const char* lineEnd;
        const char* quotedBreak; // inside every fifth note
        bool lastLineEnd;
        int strayQuote;    // a"b unquoted: 1 as every ninth note, 2 twice near the end, the
                           // notes between them with several line breaks
        bool longQuoted;   // one note in the middle holds megabytes of quoted lines
        size_t emptyLine;  // a record number that is an empty line instead, 0 for none
    };
    const Case cases[] = {
        {"LF", "\n", "\n", true, 0, false, 0},
        {"CRLF, no last line end", "\r\n", "\r\n", false, 0, false, 0},
        {"CR", "\r", "\r", true, 0, true, 0},
        {"LF, CR inside quotes", "\n", "\r", false, 1, false, 0},
        {"CRLF, long quoted value", "\r\n", "\n", true, 0, true, 0},
        {"LF, stray quotes", "\n", "\n", true, 1, true, 0},
        {"LF, stray quotes, no quoted line breaks", "\n", " ", true, 1, false, 0},
        {"LF, two stray quotes near the end", "\n", "\n", true, 2, false, 0},
        {"empty line", "\n", "\n", true, 0, false, 250001},
    };
    // With about 40 bytes a record this gives some 12 MB, enough for the size check below even in
    // the cases without the long note.
    const size_t n = 300000;
    // Held as written in the file, with its quotes doubled, and more than 6 MiB long. Its line
    // breaks are LF in each case, whatever ends the records.
    const std::string longNote = [] {
        std::string s;
        for (int i = 0; s.size() < (size_t(6) << 20); ++i)
            s += "line " + std::to_string(i) + "; \"\"quoted\"\"\n";
        return s;
    }();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> notes(n);
        std::string text = "id;note;at";
        for (size_t r = 0; r < n; ++r) {
            text += c.lineEnd;
            // The line end before this record has been added already, so writing nothing more
            // leaves an empty line. r starts at 0 and row numbers at 1, hence r + 1.
            if (c.emptyLine && r + 1 == c.emptyLine)
                continue;
            std::string& note = notes[r];
            std::string raw; // as written
            // A quote inside a bare value makes the number of quotes so far odd although no field
            // is open. With two of them the count is wrong only in between, and there the quoted
            // notes offer line breaks that look like record ends.
            const bool stray =
                (c.strayQuote == 1 && r % 9 == 0) || (c.strayQuote == 2 && (r == n - 2000 || r == n - 1000));
            if (c.longQuoted && r == n / 2) {
                note = "";
                // Undoes the doubling to get the expected value: at the first quote of a pair it
                // is copied and the second is skipped.
                for (size_t i = 0; i < longNote.size(); ++i) {
                    note += longNote[i];
                    if (longNote[i] == '"')
                        ++i;
                }
                raw = "\"" + longNote + "\"";
            } else if (stray) {
                note = raw = "a\"b";
            } else if (c.strayQuote == 2 && r > n - 2000 && r < n - 1000) {
                const std::string b = c.quotedBreak;
                note = "one" + b + "two" + b + "three" + b + "four" + b + "five";
                raw = "\"" + note + "\"";
            } else if (r % 5 == 0) {
                note = "two" + std::string(c.quotedBreak) + "lines; \"" + std::to_string(r) + "\"";
                raw = "\"two" + std::string(c.quotedBreak) + "lines; \"\"" + std::to_string(r) + "\"\"\"";
            } else {
                note = raw = "note " + std::to_string(r % 1000);
            }
            // The fraction is written without leading zeros, so row 7 has .7 and row 1045 has .45.
            // The expected microseconds below are derived from the same digits.
            text += std::to_string(r) + ";" + raw + ";2024-05-01 10:00:0" + std::to_string(r % 10) + "."
                + std::to_string(r % 1000);
        }
        if (c.lastLineEnd)
            text += c.lineEnd;
        ASSERT_GT(text.size(), size_t(10) << 20); // read in pieces (of at least 4 MB each)
        if (c.emptyLine) {
            EXPECT_EQ(csvError(text, ';'),
                      "Unexpected number of values in row #" + std::to_string(c.emptyLine) + ": 0 != 3");
            continue;
        }
        const csvData d = parseCSV(text, ';');
        ASSERT_EQ(d.rows.size(), n);
        EXPECT_EQ(d.columns[0].type, "int");
        EXPECT_EQ(d.columns[1].type, "varchar");
        EXPECT_EQ(d.columns[2].type, "timestamp");
        // Mismatches are counted and just the first three reported, so that one misplaced record
        // does not print hundreds of thousands of failures.
        size_t wrong = 0;
        for (size_t r = 0; r < n; ++r) {
            const csvRow& row = d.rows[r];
            const auto* id = std::get_if<int64_t>(&row[0]);
            const auto* note = std::get_if<std::string>(&row[1]);
            const auto* at = std::get_if<csvDateTime>(&row[2]);
            csvDateTime want = dt(2024, 5, 1, 10, 0, static_cast<int>(r % 10));
            // Pads the digits on the right to six: 7 becomes 700000, 45 becomes 450000 and 123
            // becomes 123000.
            want.microsecond = std::stoi((std::to_string(r % 1000) + "00000").substr(0, 6));
            if (!id || *id != static_cast<int64_t>(r) || !note || *note != notes[r] || !at || *at != want) {
                if (++wrong <= 3)
                    ADD_FAILURE() << "row " << r;
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// Every character of a time stamp's digits and separators in turn made wrong: the
// value is text; integers just within and beyond 64 bits and eighteen digits.
TEST(ParseCSV, NearlyTimestampsAndLongIntegers)
{
    const std::string good = "2024-05-01 10:20:30.123456789";
    // The nine digits are divided: 123456 are the microseconds, and nanosecond holds just the
    // remaining 789, not the whole fraction.
    csvDateTime want = dt(2024, 5, 1, 10, 20, 30, 123456);
    want.nanosecond = 789;
    EXPECT_EQ(extended_fromisoformat(good), want);
    csvDateTime out;
    for (size_t i = 0; i < good.size(); ++i)
        for (char bad : {'/', ':', 'a', ' ', '-', '.', '\xC3', '\0'}) {
            // A std::string keeps its length when a character becomes '\0', so that case too is a
            // full-length value with one wrong byte and not a shortened one.
            std::string s = good;
            if (s[i] == bad)
                continue;
            s[i] = bad;
            EXPECT_FALSE(parseTimestamp(s, out)) << i << " " << s;
        }
    // Leap years follow the full rule: 2000 is divisible by 400 and has a 29 February, 1900 is not
    // and has none. Year 0 and month 0 are refused.
    for (const char* ok : {"0001-01-01 00:00:00", "9999-12-31 23:59:59.9", "2000-02-29 12:00:00"})
        EXPECT_TRUE(parseTimestamp(ok, out)) << ok;
    for (const char* bad : {"0000-01-01 00:00:00", "1900-02-29 12:00:00", "2024-04-31 00:00:00", "2024-00-10 00:00:00"})
        EXPECT_FALSE(parseTimestamp(bad, out)) << bad;

    struct Case {
        const char* value;
        const char* type;
    };
    // Eighteen digits always fit 64 bits, nineteen need a check against the limit. The values of 8
    // and 16 characters have their wrong character at the start, in the middle or at the end. A
    // colon is the character right after 9 in ASCII, so a digit test that is off by one would
    // accept it.
    const Case cases[] = {
        {"999999999999999999", "int"},      {"-999999999999999999", "int"},    {"1000000000000000000", "int"},
        {"9223372036854775807", "int"},     {"9223372036854775808", "varchar"}, {"-9223372036854775809", "varchar"},
        {"0999999999999999999", "varchar"}, {"12345678901234567x", "varchar"}, {"1-2", "varchar"},
        {"1234567890123456", "int"},        {"123456789012345x", "varchar"},   {"1234567x9", "varchar"},
        {"-12345678", "int"},               {"x2345678", "varchar"},           {"1234:678", "varchar"},
    };
    for (const auto& c : cases) {
        const csvData d = parseCSV(std::string("n\n") + c.value + "\n");
        EXPECT_EQ(d.columns[0].type, c.type) << c.value;
    }
    EXPECT_EQ(std::get<int64_t>(parseCSV("n\n-999999999999999999\n").rows[0][0]), -999999999999999999ll);
    for (const char* text : {"n\n1234567890123456\n", "n\n12345678", "n\n-90817263"}) {
        // Takes the rest of the text after the header as the expected number; stoll stops at the
        // line end where there is one.
        const std::string value = std::strchr(text, '\n') + 1;
        EXPECT_EQ(std::get<int64_t>(parseCSV(text).rows[0][0]), std::stoll(value)) << value;
    }
    EXPECT_EQ(parseCSV("n\n9223372036854775807\n").columns[0].length, 9223372036854775807ull);
}

// Record ends of all kinds, values at the end of the text and errors in values past
// the header's count.
TEST(ParseCSV, RecordEndsAndTrailingValues)
{
    struct Case {
        const char* text;
        size_t rows;
        const char* lastValue; // of the last row's last column
    };
    // A delimiter at the very end of the text still begins a value, an empty one, so "2;" is a
    // complete record. A line end after the last record does not start another.
    const Case cases[] = {
        {"a;b\r1;x\r2;y", 2, "y"},
        {"a;b\r\n1;x\r\n2;\"y\"\r\n", 2, "y"},
        {"a;b\n1;x\n2;", 2, ""},
        {"a;b\n1;x\n2;\"\"", 2, ""},
        {"a;b\n1;\"x\ny\"", 1, "x\ny"},
        {"a;b\n1;\"x\r\ny\"\r", 1, "x\r\ny"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const csvData d = parseCSV(c.text, ';');
        ASSERT_EQ(d.rows.size(), c.rows);
        EXPECT_EQ(std::get<std::string>(d.rows.back()[1]), c.lastValue);
    }
    EXPECT_EQ(csvError("a\n1,\"x\"y\n"),
              "Unexpected character after a closing quote in line 2: 'y' (expected the delimiter or a line end)");
    EXPECT_EQ(csvError("a\r1\r2,\"x\ny"), "Unterminated quoted field starting in line 3 (record #3)");
    EXPECT_EQ(csvError("a,b\r1,\"x\"\"\ry\"z\r"),
              "Unexpected character after a closing quote in line 3: 'z' (expected the delimiter or a line end)");
}

TEST(ParseCSV, BrokenInputGivesClearErrors)
{
    EXPECT_EQ(csvError(""), "The input seems to be empty, nothing to process.");
    // an empty first line is no header (it gave a table without columns)
    EXPECT_EQ(csvError("\n"), "The input seems to be empty, nothing to process.");
    EXPECT_EQ(csvError("\r\n\r\n"), "The input seems to be empty, nothing to process.");
    EXPECT_EQ(csvError("a,b\n1\n"), "Unexpected number of values in row #1: 1 != 2");
    EXPECT_EQ(csvError("a,b\n1,2\n1,2,3\n"), "Unexpected number of values in row #2: 3 != 2");
    EXPECT_EQ(csvError("a,b\n1,\"open\n2,3\n"), "Unterminated quoted field starting in line 2 (record #2)");
    EXPECT_EQ(csvError("a,b\n\"x\"y,1\n"),
              "Unexpected character after a closing quote in line 2: 'y' (expected the delimiter or a line end)");
    // line numbers count the line breaks inside quoted values and CRLF as one
    EXPECT_EQ(csvError("a,b\r\n\"1\r\n2\",\"3\n\r4\"\r\n5,\"6\n"),
              "Unterminated quoted field starting in line 6 (record #3)");
    EXPECT_EQ(csvError("a,b\r\n\"1\r\n2\",3\r\n5,\"6\" \n"),
              "Unexpected character after a closing quote in line 4: ' ' (expected the delimiter or a line end)");
    // The trailing delimiter adds a third, empty value.
    EXPECT_EQ(csvError("a;b\n1;2;\n", ';'), "Unexpected number of values in row #1: 3 != 2");
    EXPECT_EQ(csvError("a\n1\n", '"'), "Unsupported delimiter: '\"'");
    // arbitrary bytes never crash
    std::string junk;
    // 7919 and 251 have no common factor, so each run of 251 characters holds each byte from 0 to
    // 250 once, quotes, commas, line breaks and zero among them. Either result is accepted, a
    // table or a csvException.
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
    csvDateTime hana = dt(2023, 7, 4, 5, 6, 7, 123456);
    // The seventh digit stands for hundreds of nanoseconds, so 7 gives 700. In text such a value
    // gets nine fraction digits, as checked below, while one with whole microseconds gets six and
    // one with whole seconds none.
    hana.nanosecond = 700;
    EXPECT_EQ(extended_fromisoformat("2023-07-04 05:06:07.1234567"), hana);
    EXPECT_EQ(extended_fromisoformat("2023-7-4 5:6:7.1234567"), hana);
    EXPECT_EQ(hana.toString(), "2023-07-04 05:06:07.123456700");
    EXPECT_THROW(extended_fromisoformat("2023-7-4 5:6:7.1234567890"), std::invalid_argument);
    // Short fields have limits: the year needs four digits and a month may not have three. The
    // time is required, the separator is a blank and not T, and a point without digits or a
    // trailing blank is an error.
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
    // Each column is a case of its own, and its first value sets the type to try: an integer, a
    // decimal number, plain text, text that reads as a time stamp, and null.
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
    // Null stays null in a column that became text; it does not turn into an empty string.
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
    // Nulls and decimals do not disturb an int column, but a null is enough to turn a time stamp
    // column into text. A column that starts with bytes gets no type name.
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
    // The first value could be a time stamp, but the second cannot, so the column is text. The
    // string must come back as it was, and the numbers in their short form without padding zeros.
    std::vector<csvRow> rows = {{std::string("2024-01-01 00:00:00")}, {int64_t(7)}, {1.25}, {1e100}};
    alignTypes(rows);
    EXPECT_EQ(std::get<std::string>(rows[0][0]), "2024-01-01 00:00:00");
    EXPECT_EQ(std::get<std::string>(rows[1][0]), "7");
    EXPECT_EQ(std::get<std::string>(rows[2][0]), "1.25");
    EXPECT_EQ(std::get<std::string>(rows[3][0]), "1e+100");
    std::vector<csvRow> none;
    // Without a first row there is nothing to derive types from, so the result is empty rather
    // than a list of no types.
    EXPECT_FALSE(alignTypes(none));
}

// Adds nothing to GlobalsTest and just gives the logging test a suite name of its own.
class CsvLog : public GlobalsTest {};

TEST_F(CsvLog, DetectionAndDowngradesAreLogged)
{
    setLogLevel(5);
    parseCSV("id,name\n1,a\nx,b\n");
    std::vector<csvRow> rows = {{int64_t(5)}, {std::string("abc")}};
    alignTypes(rows);
    // A copy of the log up to here. The checks further down call logText() again because they look
    // for messages written later.
    const std::string log = logText();
    for (const char* line : {"header: ['id', 'name']", "check column 0 for int", "check column 0 for timestamp",
                             "second data row: ['x', 'b']",
                             "column 0 is not int: \"x\"", "column 0 is not timestamp: \"1\"",
                             "column 1 is not timestamp: \"a\"", "id, varchar (1)", "name, varchar (1)",
                             "column #0 downgraded to varchar because of row 1, value = \"abc\" ['abc']"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    // the logged row shows earlier columns as already aligned, later ones as fetched
    std::vector<csvRow> mixed = {{std::string("2024-1-1 0:0:0"), int64_t(5), int64_t(7), int64_t(1)},
                                 {std::string("2024-01-01 00:00:01"), std::string("abc"), int64_t(3), int64_t(2)},
                                 {std::string("2024-01-01 00:00:02"), int64_t(6), std::string("x"), int64_t(3)}};
    alignTypes(mixed);
    EXPECT_NE(logText().find("column #1 downgraded to varchar because of row 1, value = \"abc\" "
                             "[2024-01-01 00:00:01, 'abc', 3, 2]"),
              std::string::npos)
        << logText();
    // The 6 was fetched as an integer but is shown in quotes: column 1 had already become text
    // because of row 1 when column 2 was examined. The order of the columns is therefore visible
    // in the log.
    EXPECT_NE(logText().find("column #2 downgraded to varchar because of row 2, value = \"x\" "
                             "[2024-01-01 00:00:02, '6', 'x', 3]"),
              std::string::npos)
        << logText();

    // many rows are checked in two halves at once: the first value that does not fit counts
    std::vector<csvRow> many(70000);
    // With 70000 rows the middle is at 35000. Column 0 gets a misfit on each side of it and must
    // report the earlier one, row 20000. Column 1 has one in the second half only, whose row
    // number must still count from the start of the table.
    for (size_t r = 0; r < many.size(); ++r)
        many[r] = {int64_t(r), int64_t(r), std::string("2024-01-01 00:00:00"), std::string("t")};
    many[60000][0] = std::string("late");
    many[20000][0] = std::string("early");
    many[69000][1] = std::string("last");
    many[50000][2] = std::string("no time");
    many[40000][3] = 1.5;
    EXPECT_EQ(*alignTypes(many), (std::vector<std::string>{"varchar", "varchar", "varchar", "varchar"}));
    for (const char* line : {"column #0 downgraded to varchar because of row 20000, value = \"early\"",
                             "column #1 downgraded to varchar because of row 69000, value = \"last\""})
        EXPECT_NE(logText().find(line), std::string::npos) << line;
    // The misfits are far from these rows, so this shows that values before and after them, in
    // both halves, were converted as well.
    EXPECT_EQ(std::get<std::string>(many[1][0]), "1");
    EXPECT_EQ(std::get<std::string>(many[69999][1]), "69999");
    EXPECT_EQ(std::get<std::string>(many[69999][2]), "2024-01-01 00:00:00");
    EXPECT_EQ(std::get<std::string>(many[40000][3]), "1.5");
}
