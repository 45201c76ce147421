// DECIMAL columns through our own client: values come back with every digit,
// and they still compare and sort as numbers.
#include "hanasim_suite.h"

#include "hdb/cursor.h"

#include <gtest/gtest.h>

namespace {

using hdb::Decimal;

class HanasimDecimals : public HanasimSuite {
protected:
    void SetUp() override
    {
        conn_.open(paramsWith(8));
    }
    static hdb::ConnectParams paramsWith(int dfv) { return connectParams(dfv); }
    // The value as text with `scale` decimals, "?" for NULL.
    static std::string text(const hdb::Value& v, int scale)
    {
        if (hdb::isNull(v))
            return "?";
        if (auto d = std::get_if<Decimal>(&v))
            return d->toString(scale);
        return "not a decimal: " + hdb::toString(v);
    }

    hdb::Connection conn_;
};

TEST_F(HanasimDecimals, ValuesComeBackExact)
{
    auto cur = conn_.cursor();
    cur->execute("create column table dec_exact (id int, d decimal(18,4), f decimal(38, 30), x decimal)");
    // The first d uses all 18 digits of its column. The third f has 8 digits before the point, the
    // most that decimal(38,30) leaves room for, and the second f is one unit in the last place.
    // The last row is NULL throughout.
    struct Case {
        const char* d;  // decimal(18,4)
        const char* f;  // decimal(38,30)
        const char* x;  // decimal (floating)
    } cases[] = {
        {"12345678901234.5678", "1.234567890123456789012345678901", "1234567890123456789012345678.901234"},
        {"-12345678901234.5678", "-0.000000000000000000000000000001", "-98765432109876543210.123456789"},
        {"0.0001", "12345678.12345678901234567890123456", "0.1"},
        {"1500", "0", "-1e-20"},
        {nullptr, nullptr, nullptr},
    };
    int id = 0;
    for (const Case& c : cases) {
        auto val = [](const char* s) { return s ? hdb::Value(Decimal::parse(s)) : hdb::Value(); };
        // These values travel as bound parameters, while row 99 below goes through the SQL text,
        // so both ways into the table are covered.
        cur->execute("insert into dec_exact values (?, ?, ?, ?)", {int64_t(++id), val(c.d), val(c.f), val(c.x)});
    }
    // a literal with more digits than a double holds
    cur->execute("insert into dec_exact values (99, -98765432109876.5432, 0.123456789012345678901234567890, null)");

    // The order makes rows[i] belong to cases[i], with the literal row, id 99, at the end.
    cur->execute("select d, f, x from dec_exact order by id");
    const auto rows = cur->fetchall();
    ASSERT_EQ(rows.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        const Case& c = cases[i];
        // The expected text is brought to the column's scale too: "1500" becomes "1500.0000".
        EXPECT_EQ(text(rows[i][0], 4), c.d ? Decimal::parse(c.d).toString(4) : "?");
        EXPECT_EQ(text(rows[i][1], 30), c.f ? Decimal::parse(c.f).toString(30) : "?");
        // x has no declared scale, so it is compared as a number; its text could differ in
        // trailing zeros.
        if (c.x)
            EXPECT_TRUE(std::get<Decimal>(rows[i][2]) == Decimal::parse(c.x)) << text(rows[i][2], -1);
        else
            EXPECT_TRUE(hdb::isNull(rows[i][2]));
    }
    EXPECT_EQ(text(rows.back()[0], 4), "-98765432109876.5432");
    EXPECT_EQ(text(rows.back()[1], 30), "0.123456789012345678901234567890");
}

TEST_F(HanasimDecimals, ComparisonsOrderAndArithmeticStayNumeric)
{
    auto cur = conn_.cursor();
    cur->execute("create column table dec_order (d decimal(20,2))");
    // Chosen so that text order would differ from numeric order: as text "10" sorts before "9.50".
    for (const char* v : {"9.50", "10", "-1", "-20.25", "100.01", "12345678901234567.89"})
        cur->execute("insert into dec_order values (?)", {Decimal::parse(v)});
    // Prints values in the client's own form, for counts and sums, whereas decimals() below forces
    // two decimals and rejects other types.
    auto column = [&](const std::string& sql, const std::vector<hdb::Value>& params = {}) {
        cur->execute(sql, params);
        std::vector<std::string> out;
        for (const auto& r : cur->fetchall())
            out.push_back(r[0].index() == 0 ? "?" : hdb::toString(r[0]));
        return out;
    };
    auto decimals = [&](const std::string& sql, const std::vector<hdb::Value>& params = {}) {
        cur->execute(sql, params);
        std::vector<std::string> out;
        for (const auto& r : cur->fetchall())
            out.push_back(text(r[0], 2));
        return out;
    };
    EXPECT_EQ(decimals("select d from dec_order order by d"),
              (std::vector<std::string>{"-20.25", "-1.00", "9.50", "10.00", "100.01", "12345678901234567.89"}));
    // The bound 9.5 equals the stored 9.50 despite the different scale, so that row is not greater
    // and drops out.
    EXPECT_EQ(decimals("select d from dec_order where d > ? order by d desc", {Decimal::parse("9.5")}),
              (std::vector<std::string>{"12345678901234567.89", "100.01", "10.00"}));
    EXPECT_EQ(decimals("select d from dec_order where d = 10"), (std::vector<std::string>{"10.00"}));
    EXPECT_EQ(decimals("select d from dec_order where d between -5 and 50 order by d"),
              (std::vector<std::string>{"-1.00", "9.50", "10.00"}));
    // This value has 19 significant digits, more than a double keeps, so going through floating
    // point would change the result.
    EXPECT_EQ(decimals("select max(d) from dec_order"), (std::vector<std::string>{"12345678901234567.89"}));
    EXPECT_EQ(column("select count(*) from dec_order where d < 0"), (std::vector<std::string>{"2"}));
    // -1 + 9.50 + 10 = 18.5, printed without a padded second decimal.
    EXPECT_EQ(column("select sum(d) from dec_order where d between -5 and 50"), (std::vector<std::string>{"18.5"}));
}

TEST_F(HanasimDecimals, ThirtyEightDigitsTravelAsFixedPointAndOlderClientsGetAnError)
{
    const char* big0 = "99999999999999999999999999999999999999";
    const char* big10 = "9999999999999999999999999999.9999999999";
    auto cur = conn_.cursor();
    cur->execute("create column table dec_wide (id int, a decimal(38,0), b decimal(38,10), c decimal(18,2), "
                 "e decimal(28,5))");
    struct Case {
        const char *a, *b, *c, *e;
    } cases[] = {
        {big0, big10, "9999999999999999.99", "99999999999999999999999.99999"},
        {"-99999999999999999999999999999999999999", "-9999999999999999999999999999.9999999999",
         "-9999999999999999.99", "-99999999999999999999999.99999"},
        {"1", "0.0000000001", "0.01", "0.00001"},
    };
    const std::string ins = "insert into dec_wide values (?, ?, ?, ?, ?)";
    const std::string sid = cur->prepare(ins);
    const auto& params = cur->preparedStatement(sid).parameters;
    EXPECT_EQ(params[1].type, hdb::TypeCode::Fixed16);
    EXPECT_EQ(params[3].type, hdb::TypeCode::Fixed8);
    EXPECT_EQ(params[4].type, hdb::TypeCode::Fixed12);
    int id = 0;
    for (const Case& c : cases)
        cur->executePrepared(sid, {{int64_t(++id), Decimal::parse(c.a), Decimal::parse(c.b), Decimal::parse(c.c),
                                    Decimal::parse(c.e)}});
    cur->dropStatement(sid);
    cur->execute("select a, b, c, e from dec_wide order by id");
    const auto cols = cur->descriptions().at(0);
    EXPECT_EQ(cols[0].type, hdb::TypeCode::Fixed16);
    EXPECT_EQ(cols[1].fraction, 10);
    EXPECT_EQ(cols[2].type, hdb::TypeCode::Fixed8);
    EXPECT_EQ(cols[3].type, hdb::TypeCode::Fixed12);
    const auto rows = cur->fetchall();
    ASSERT_EQ(rows.size(), std::size(cases));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(text(rows[i][0], 0), Decimal::parse(cases[i].a).toString(0));
        EXPECT_EQ(text(rows[i][1], 10), Decimal::parse(cases[i].b).toString(10));
        EXPECT_EQ(text(rows[i][2], 2), Decimal::parse(cases[i].c).toString(2));
        EXPECT_EQ(text(rows[i][3], 5), Decimal::parse(cases[i].e).toString(5));
    }

    // DECIMAL (data format version 1) holds 34 digits: short values come, wide ones are an error, not NULL
    hdb::Connection old(paramsWith(1));
    auto oc = old.cursor();
    oc->execute("select a from dec_wide where id = 3");
    EXPECT_EQ(text(oc->fetchall().at(0).at(0), 0), "1");
    try {
        oc->execute("select a from dec_wide where id = 1");
        oc->fetchall();
        ADD_FAILURE() << "a 38-digit value went out as DECIMAL";
    } catch (const hdb::DatabaseError& e) {
        EXPECT_EQ(e.code, 339) << e.what();
    }
}

}  // namespace
