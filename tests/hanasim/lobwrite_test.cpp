// LOB parameters larger than one request: our client sends what fits with the
// EXECUTE and the rest in WRITELOB requests; hanasim runs the statement once
// every LOB is complete. Values read back byte for byte.
#include "hanasim_suite.h"

#include "hdb/cursor.h"
#include "hdb/lob.h"
#include "hdb/session.h"

#include <gtest/gtest.h>

namespace {

using hdb::Binary;
using hdb::Value;

class HanasimLobWrite : public HanasimSuite {
protected:
    void SetUp() override
    {
        conn_.open(connectParams());
    }
    // `n` bytes that do not repeat within a request
    static std::string bytes(size_t n)
    {
        std::string b(n, '\0');
        for (size_t i = 0; i < n; ++i)
            b[i] = char(i * 7 + (i >> 11));
        return b;
    }
    // text of about `n` bytes with 1-, 2-, 3- and 4-byte characters (a surrogate pair in CESU-8)
    static std::string text(size_t n)
    {
        std::string t;
        for (int i = 0; t.size() < n; ++i)
            t += "a\xC3\xA4\xE2\x82\xAC\xF0\x9D\x84\x9E " + std::to_string(i) + "\n";
        return t;
    }
    std::vector<hdb::Row> rows(const std::string& sql)
    {
        auto cur = conn_.cursor();
        cur->execute(sql);
        return cur->fetchall();
    }
    static std::string lobText(const Value& v)
    {
        auto l = std::get_if<std::shared_ptr<hdb::Lob>>(&v);
        return l && *l ? (*l)->read() : "(not a LOB)";
    }
    hdb::Connection conn_;
};

TEST_F(HanasimLobWrite, ThreeMegabyteBlobAndNclobReadBackExactly)
{
    auto cur = conn_.cursor();
    cur->execute("create column table lw_big (id int, data blob, doc nclob)");
    const std::string b = bytes(3 << 20), t = text(3 << 20);
    ASSERT_GT(b.size(), 20 * hdb::maxMessageSize());
    cur->execute("insert into lw_big values (?, ?, ?)", {int64_t(1), Binary{b}, t});
    EXPECT_EQ(cur->rowsAffected(), 1);
    const auto got = rows("select data, doc, id from lw_big");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(lobText(got[0][0]) == b) << "BLOB differs";
    EXPECT_TRUE(lobText(got[0][1]) == t) << "NCLOB differs";
}

TEST_F(HanasimLobWrite, BatchWithOneLargeRowKeepsEveryRow)
{
    auto cur = conn_.cursor();
    cur->execute("create column table lw_batch (id int, doc nclob)");
    const std::string big = text(500000);
    std::vector<hdb::Row> in;
    for (int i = 1; i <= 5; ++i)
        in.push_back({int64_t(i), i == 3 ? big : "small " + std::to_string(i)});
    const std::string id = cur->prepare("insert into lw_batch values (?, ?)");
    cur->executePrepared(id, in);
    EXPECT_EQ(cur->rowsAffected(), 5);
    cur->dropStatement(id);
    const auto got = rows("select id, doc from lw_batch order by id");
    ASSERT_EQ(got.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(got[size_t(i)][0], Value(int64_t(i + 1)));
        EXPECT_TRUE(lobText(got[size_t(i)][1]) == std::get<std::string>(in[size_t(i)][1]));
    }
}

TEST_F(HanasimLobWrite, AStatementThatFailsAtTheLastPieceReportsItsErrorAndStoresNothing)
{
    auto cur = conn_.cursor();
    cur->execute("create column table lw_fail (id int primary key, doc nclob)");
    cur->execute("insert into lw_fail values (1, 'one')");
    try {
        cur->execute("insert into lw_fail values (?, ?)", {int64_t(1), text(400000)});
        FAIL() << "duplicate key accepted";
    } catch (const hdb::DatabaseError& e) {
        EXPECT_EQ(e.code, 301) << e.what();
    }
    EXPECT_EQ(rows("select count(*) from lw_fail").at(0).at(0), Value(int64_t(1)));
    // the session goes on
    cur->execute("insert into lw_fail values (?, ?)", {int64_t(2), text(400000)});
    EXPECT_EQ(rows("select count(*) from lw_fail").at(0).at(0), Value(int64_t(2)));
}

TEST(HdbLobPieces, CharacterDataIsNotCutInsideACharacter)
{
    const std::string t = hdb::utf8ToCesu8("a\xC3\xA4\xE2\x82\xAC");  // 1 + 2 + 3 bytes
    struct Case {
        size_t budget, expected;
        bool characters;
    } cases[] = {{1, 1, true}, {2, 1, true}, {3, 3, true}, {4, 3, true}, {5, 3, true}, {6, 6, true},
                 {2, 2, false}, {5, 5, false}, {100, 6, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.budget) + (c.characters ? " characters" : " bytes"));
        EXPECT_EQ(hdb::lobPieceSize(t, c.budget, c.characters), c.expected);
    }
}

}  // namespace
