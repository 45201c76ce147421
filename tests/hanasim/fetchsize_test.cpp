// Result sets in pages: the EXECUTE reply carries the first rows (the client's
// FETCHSIZE, else 32), FETCHNEXT the rest, and only the true end is the last packet.
#include "hanasim_suite.h"

#include "hdb/codec.h"
#include "hdb/protocol.h"

namespace {

struct Page {
    int rows = -1;
    bool last = false;
    std::string id;
};

Page pageOf(const std::string& reply)
{
    Page p;
    const hdb::Message m = hdb::decodeMessage(reply);
    if (const hdb::Part* rs = m.find(hdb::PartKind::ResultSet)) {
        p.rows = rs->argumentCount;
        p.last = rs->attributes & hdb::PartAttr::LastPacket;
    }
    if (const hdb::Part* id = m.find(hdb::PartKind::ResultSetId))
        p.id = std::string(hdb::decodeId(*id, "id"));
    return p;
}

std::string i32(int32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(v >> (8 * i));
    return s;
}

class HanasimFetchSize : public HanasimSuite {
protected:
    void SetUp() override
    {
        client_ = std::make_unique<RawClient>(server_->port());
        ASSERT_TRUE(client_->login(HanasimProcess::user(), HanasimProcess::password()));
    }
    // EXECUTEDIRECT with an optional FETCHSIZE part; then FETCHNEXT until the end.
    std::vector<Page> pages(const std::string& sql, int fetchSize, int nextSize)
    {
        std::vector<std::pair<hdb::PartKind, std::string>> parts{{hdb::PartKind::Command, sql}};
        if (fetchSize > 0)
            parts.emplace_back(hdb::PartKind::FetchSize, i32(fetchSize));
        std::vector<Page> out{roundTrip(hdb::MessageType::ExecuteDirect, parts)};
        const std::string id = out[0].id;
        while (!out.back().last && out.back().rows >= 0 && out.size() < 100) {
            std::vector<std::pair<hdb::PartKind, std::string>> next{{hdb::PartKind::ResultSetId, id}};
            if (nextSize > 0)
                next.emplace_back(hdb::PartKind::FetchSize, i32(nextSize));
            out.push_back(roundTrip(hdb::MessageType::FetchNext, next));
        }
        return out;
    }
    Page roundTrip(hdb::MessageType type, const std::vector<std::pair<hdb::PartKind, std::string>>& parts)
    {
        EXPECT_TRUE(client_->send(client_->request(type, parts)));
        const std::string reply = client_->receive();
        const ReplyInfo info = inspect(reply);
        EXPECT_EQ(info.kind, hdb::SegmentKind::Reply) << info.errorText;
        return info.kind == hdb::SegmentKind::Reply ? pageOf(reply) : Page{};
    }
    std::unique_ptr<RawClient> client_;
};

TEST_F(HanasimFetchSize, FirstRowsInTheReplyTheRestPageByPage)
{
    const auto rowsOf = [](int n) {
        return "with recursive c(x) as (select 1 union all select x + 1 from c where x < " + std::to_string(n) +
               ") select x from c";
    };
    struct Case {
        int rows, fetchSize, nextSize;
        std::vector<int> pageRows;  // the last page alone carries LASTPACKET
    } cases[] = {
        {100, 0, 0, {32, 32, 32, 4}},
        {64, 0, 0, {32, 32}},  // the end on a page boundary: no empty page after it
        {10, 4, 3, {4, 3, 3}},
        {5, 0, 0, {5}},
        {0, 0, 0, {0}},
        {1000, 600, 1000, {600, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows, fetch size " + std::to_string(c.fetchSize));
        const std::string sql = c.rows ? rowsOf(c.rows) : "select 1 from dummy where 1 = 0";
        const std::vector<Page> got = pages(sql, c.fetchSize, c.nextSize);
        std::vector<int> counts;
        for (size_t i = 0; i < got.size(); ++i) {
            counts.push_back(got[i].rows);
            EXPECT_EQ(got[i].last, i + 1 == got.size()) << "page " << i;
        }
        EXPECT_EQ(counts, c.pageRows);
    }
}

}  // namespace
