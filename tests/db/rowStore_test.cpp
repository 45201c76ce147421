// The compact row store gives back every value exactly as it was put in.
#include "db/rowStore.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// A dbLob with fixed text, just enough to put a non-null handle in a cell. read() gives the whole
// text on each call, so seekStart() has nothing to rewind.
class textLob : public dbLob {
public:
    bool isBinary() const override { return false; }
    std::string read() override { return "lob"; }
    void seekStart() override {}
};

// Copies the numbers in unchecked, so a test can also build values no calendar has, such as year 0
// for a time of day.
dbTimestamp stamp(int y, int mo, int d, int h, int mi, int s, int ns, dbTimestamp::Kind k = dbTimestamp::DateTime)
{
    dbTimestamp t;
    t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s, t.nanosecond = ns, t.kind = k;
    return t;
}

// One row of every kind of value, varied by i.
dbRow mixedRow(int i)
{
    // A new object on each call: two calls with the same i give handles that differ as pointers,
    // so LOB cells can't be compared with ==.
    const auto lob = std::make_shared<textLob>();
    // The cast comes before the multiplication because the product outgrows 32 bits: i = 9999
    // gives 9999029990. Row 0 gives -7, a negative number.
    return {int64_t(i) * 1000003 - 7,
            i % 3 ? dbValue(double(i) / 7.0) : dbValue(),
            std::string(size_t(i % 300), char('a' + i % 26)), // up to 299 characters: a two-byte length
            dbBytes{{uint8_t(i), 0, 255, uint8_t(i >> 8)}},
            stamp(2024, 2, 29, 23, 59, 58, 999999999 - i),
            dbDecimal{"-12345678901234567890123456789.12345678" + std::to_string(i % 10)},
            i % 2 ? dbValue(std::shared_ptr<dbLob>(lob)) : dbValue(std::shared_ptr<dbLob>())};
}

TEST(RowStore, GivesBackEveryValueAcrossChunks)
{
    rowStore s;
    const int n = 10000; // more than two chunks
    for (int i = 0; i < n; ++i)
        s.push_back(mixedRow(i));
    ASSERT_EQ(s.size(), size_t(n));
    ASSERT_EQ(s.columns(), 7u);
    // The picks are the first rows, the last one and both sides of 4096 and 8192, where a slip in
    // finding a row's chunk would show.
    for (int i : {0, 1, 2, 4095, 4096, 4097, 8191, 8192, n - 1}) {
        // The expected row is built again from i instead of being kept, which works because
        // mixedRow depends on i alone, LOB pointers aside.
        const dbRow want = mixedRow(i);
        const dbRow got = s.row(size_t(i));
        for (size_t c = 0; c < want.size(); ++c) {
            if (c == 6) { // a LOB handle: the same kind, held or null
                EXPECT_EQ(bool(std::get<std::shared_ptr<dbLob>>(got[c])), bool(i % 2)) << i;
                continue;
            }
            EXPECT_EQ(got[c], want[c]) << "row " << i << " column " << c;
            // Reading a cell in place must agree with the copy that row() builds.
            EXPECT_EQ(s[size_t(i)][c], want[c]);
        }
    }
    // 3 % 3 is 0, so mixedRow left this cell null.
    EXPECT_EQ(s.typeAt(3, 1), rowStore::null);
    EXPECT_EQ(s.typeAt(3, 3), rowStore::bytes);
    // Row 5 has 5 % 300 = 5 characters of 'a' + 5, which is 'f'.
    EXPECT_EQ(s.textAt(5, 2), std::string(5, 'f'));
    EXPECT_EQ(s.lobAt(1, 6)->read(), "lob");
}

TEST(RowStore, KeepsExtremesAndUnusualValues)
{
    // The text with a NUL inside is given its length, 10, since the constructor would otherwise
    // stop after "nul".
    const dbRow row{std::numeric_limits<int64_t>::min(),
                    std::numeric_limits<int64_t>::max(),
                    -0.0,
                    std::numeric_limits<double>::infinity(),
                    std::string(),
                    std::string("nul\0inside", 10),
                    std::string(70000, 'x'), // a three-byte length
                    dbBytes{},
                    stamp(1, 1, 1, 0, 0, 0, 0, dbTimestamp::Date),
                    stamp(0, 0, 0, 12, 30, 0, 5, dbTimestamp::Time),
                    stamp(-44, 3, 15, 0, 0, 0, 0), // out of the short form's range
                    stamp(9999, 12, 31, 23, 59, 59, 999999999)};
    rowStore s;
    s.push_back(row);
    EXPECT_EQ(s.row(0), row);
    // -0.0 == 0.0 holds, so the row comparison above can't notice a lost sign; signbit can.
    EXPECT_TRUE(std::signbit(s.realAt(0, 2)));
}

TEST(RowStore, WidensForALongerRowAndPadsShortOnes)
{
    rowStore s;
    // The rows have one, three and no values, so the store widens after row 0 is already in, and
    // that row must then read back with two nulls.
    s.push_back({int64_t(1)});
    s.push_back({int64_t(2), std::string("b"), 2.5});
    s.push_back({});
    ASSERT_EQ(s.columns(), 3u);
    EXPECT_EQ(s.row(0), (dbRow{int64_t(1), dbValue(), dbValue()}));
    EXPECT_EQ(s.row(1), (dbRow{int64_t(2), std::string("b"), 2.5}));
    EXPECT_EQ(s.row(2), (dbRow{dbValue(), dbValue(), dbValue()}));
    EXPECT_EQ(s.typeAt(0, 9), rowStore::null); // outside: null
    EXPECT_THROW(s.at(3), std::out_of_range);
    EXPECT_THROW(s.at(0).at(3), std::out_of_range);
}

TEST(RowStore, AppendsAndCopies)
{
    dbResultSet page{{int64_t(1), std::string("one")}, {int64_t(2), std::string("two")}};
    rowStore a(page);
    // The copy in a is made first, because this constructor empties page. Both stores now hold the
    // same two rows.
    rowStore b(std::move(page));
    EXPECT_TRUE(page.empty());
    b.append(a);
    rowStore c = b;
    ASSERT_EQ(c.size(), 4u);
    // b held rows 1, 2 and got 1, 2 appended, so index 3 is the second row of a.
    EXPECT_EQ(c.row(3), (dbRow{int64_t(2), std::string("two")}));
    dbResultSet more{{int64_t(3)}};
    c.append(more);
    EXPECT_TRUE(more.empty());
    EXPECT_EQ(c.row(4), (dbRow{int64_t(3), dbValue()}));
    c.clear();
    EXPECT_TRUE(c.empty());
}

TEST(RowStore, HoldsAMillionNumericCellsInAboutNineBytesEach)
{
    rowStore s;
    for (int i = 0; i < 100000; ++i)
        s.push_back({int64_t(i), double(i), int64_t(-i), int64_t(i), int64_t(i), int64_t(i), int64_t(i),
                     int64_t(i), int64_t(i), int64_t(i)});
    // The limit is 10 bytes a cell, 10000000 for 100000 rows of 10 cells, which leaves some room
    // above the nine in the test's name.
    EXPECT_LT(s.bytesHeld(), size_t(100000) * 10 * 10);
}

} // namespace
