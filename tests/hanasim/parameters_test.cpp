// Parameter rows of EXECUTE requests: LOB data as the clients in use send it
// (captured requests of two npm clients that disagree on the LOB position), and
// what hanasim stores from them.
#include "hanasim_process.h"
#include "parameters.h"
#include "testutil.h"

#include "hdb/types.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using hdb::TypeCode;

// The hex lines of a captured message (lines starting with '#' are comments).
std::string capturedMessage(const std::string& file)
{
    std::ifstream in(std::string(TARNWICK_TESTDATA_DIR) + "/hana/" + file);
    std::string hex, line;
    // Characters that are not hex digits are skipped, so the digits may be grouped with blanks.
    // Letters a to f in a remark would be taken as data, which is why remarks need a line of their
    // own. The cast is needed because isxdigit is undefined for negative char values.
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#')
            for (char c : line)
                if (std::isxdigit(static_cast<unsigned char>(c)))
                    hex += c;
    std::string bytes;
    // Two digits make one byte, so "1a06" becomes 1A 06; a single digit left at the end is
    // dropped. A file that cannot be opened gives an empty string, which the size check in the
    // first test notices.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The fraction matters for Fixed8, whose bytes hold an integer without its scale: with fraction 3,
// -1234.567 travels as -1234567.
hdb::ParameterInfo input(TypeCode t, int16_t fraction = 0)
{
    hdb::ParameterInfo p;
    p.type = t;
    p.fraction = fraction;
    return p;
}

// The length is given because the data starts with a zero byte; built from the literal alone, the
// string would end there and be empty.
const std::string kBlob("\x00\x01\x02\xff", 4);

// The ids differ between the clients, so the two stored rows can be told apart when the last test
// reads them back in order of id.
struct Capture {
    const char* file;
    int64_t id;  // the INTEGER each client sent
};
// Two tests share this list. Another capture has to hold one row of INTEGER, BLOB and NCLOB in 128
// bytes, and needs the row count and the ids at the end of the last test extended.
const Capture kCaptures[] = {
    {"execute-lob-params-hdb-2.30.1.txt", 2},  // LOB positions counted from 1
    {"execute-lob-params-hana-client-2.30.32.txt", 1},  // the same, counted from 0
};

TEST(HanasimParameters, BothClientsLobParametersDecodeToTheSameRow)
{
    const std::vector<hdb::ParameterInfo> inputs = {input(TypeCode::Int), input(TypeCode::Blob),
                                                    input(TypeCode::NClob)};
    for (const Capture& c : kCaptures) {
        SCOPED_TRACE(c.file);
        const std::string bytes = capturedMessage(c.file);
        ASSERT_EQ(bytes.size(), 128u);
        const hdb::Message m = hdb::decodeMessage(bytes);
        ASSERT_EQ(m.segment.messageType, hdb::MessageType::Execute);
        const hdb::Part* p = m.find(hdb::PartKind::Parameters);
        ASSERT_NE(p, nullptr);
        const auto rows = hanasim::decodeParameterRows(*p, inputs).rows;
        ASSERT_EQ(rows.size(), 1u);
        // One reading of the position for both clients would move the LOBs of one of them by a
        // byte, so that the BLOB no longer started with its 00. The whole row is compared, so such
        // a shift shows.
        EXPECT_EQ(rows[0], (std::vector<hdb::Value>{c.id, hdb::Binary{kBlob}, std::string("abc")}));
    }
}

TEST(HanasimParameters, RowsOfABatchEachCarryTheirLobData)
{
    // our own client's encoding: two rows, each followed by its LOB bytes
    const std::vector<hdb::ParameterInfo> inputs = {input(TypeCode::NClob), input(TypeCode::Fixed8, 3),
                                                    input(TypeCode::Blob), input(TypeCode::NVarChar)};
    // The second row holds the edge cases: an empty NCLOB that must not turn into NULL, a NULL
    // decimal, a BLOB whose length of 300 does not fit in one byte, and a NULL at the end of the
    // row.
    const std::vector<std::vector<hdb::Value>> rows = {
        {std::string("first \xC3\xA4"), hdb::Decimal::parse("-1234.567"), hdb::Binary{kBlob}, std::string("x")},
        {std::string(), hdb::Value{}, hdb::Binary{std::string(300, 'b')}, hdb::Value{}},
    };
    // The writer appends to this string, so both rows lie back to back in it. The 2 in the Part
    // built below tells the decoder how many rows to expect.
    std::string part;
    hdb::Writer w(part);
    for (const auto& r : rows)
        hdb::encodeParameterRow(w, 0, inputs, r);
    const auto got = hanasim::decodeParameterRows(hdb::Part{hdb::PartKind::Parameters, 0, 2, part}, inputs).rows;
    ASSERT_EQ(got.size(), 2u);
    for (size_t r = 0; r < 2; ++r)
        for (size_t i = 0; i < inputs.size(); ++i) {
            SCOPED_TRACE("row " + std::to_string(r) + " parameter " + std::to_string(i));
            // Decimals are compared by their text once the type is known to match. The other
            // values use the variant's equality, which also tells a NULL from an empty string.
            if (auto d = std::get_if<hdb::Decimal>(&rows[r][i])) {
                ASSERT_TRUE(std::holds_alternative<hdb::Decimal>(got[r][i]));
                EXPECT_EQ(std::get<hdb::Decimal>(got[r][i]).toString(), d->toString());
            } else {
                EXPECT_EQ(got[r][i], rows[r][i]);
            }
        }
}

TEST(HanasimParameters, LobDataThatIsMissingIsRefused)
{
    const std::vector<hdb::ParameterInfo> one = {input(TypeCode::NClob)};
    // Each part starts with ten bytes: type, options, then length and position with four bytes
    // each, lowest byte first. The first case announces 10 00 00 00, that is 16 bytes, while 3
    // follow; the second has FF FF FF FF, which is -1. The explicit sizes keep the zero bytes, and
    // "abc" is a literal of its own because \x00abc would be read as one hex escape.
    struct Case {
        const char* name;
        std::string part;
    } cases[] = {
        {"length beyond the part", std::string("\x1a\x06\x10\x00\x00\x00\x0b\x00\x00\x00" "abc", 13)},
        {"negative length", std::string("\x1a\x06\xff\xff\xff\xff\x0b\x00\x00\x00", 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_ANY_THROW(hanasim::decodeParameterRows(hdb::Part{hdb::PartKind::Parameters, 0, 1, c.part}, one));
    }
}

TEST(HanasimParameters, LobsWithoutLastDataAreOpenWithTheirFirstBytes)
{
    // (NCLOB 'abc' to be continued, INTEGER 5, BLOB 00 01 02 FF complete)
    const std::vector<hdb::ParameterInfo> inputs = {input(TypeCode::NClob), input(TypeCode::Int),
                                                    input(TypeCode::Blob)};
    // The NCLOB header takes bytes 0 to 9, the INTEGER 10 to 14, the BLOB header 15 to 24; "abc"
    // follows at 25 and the BLOB's bytes at 28, which makes 32. Both positions are 0, so the data
    // has to be taken in turn from behind the fixed fields. The NCLOB has options 02 where the
    // complete BLOB has 06: the 04 bit marks the last data.
    const std::string part("\x1a\x02\x03\x00\x00\x00\x00\x00\x00\x00"
                           "\x03\x05\x00\x00\x00"
                           "\x1b\x06\x04\x00\x00\x00\x00\x00\x00\x00"
                           "abc\x00\x01\x02\xff",
                           32);
    const hanasim::ParameterRows got = hanasim::decodeParameterRows(hdb::Part{hdb::PartKind::Parameters, 0, 1, part}, inputs);
    ASSERT_EQ(got.rows.size(), 1u);
    EXPECT_EQ(got.rows[0][1], hdb::Value(int64_t(5)));
    EXPECT_EQ(got.rows[0][2], hdb::Value(hdb::Binary{kBlob}));
    // Only the NCLOB is listed as open, under its parameter index counted from 0. The BLOB came
    // with its last data and is found in the row alone.
    ASSERT_EQ(got.open.size(), 1u);
    EXPECT_EQ(got.open[0].column, 0u);
    EXPECT_EQ(got.open[0].data, "abc");
    EXPECT_FALSE(got.open[0].complete);
}

// The captured requests themselves, sent to hanasim (with the statement id it
// handed out): both rows read back with the LOBs as the clients sent them.
TEST(HanasimParameters, CapturedLobRequestsStoreTheValuesAsSent)
{
    // Declared before the server so that it is destroyed after it: the server's database file lies
    // in this directory.
    TempDir dir;
    HanasimProcess server(dir.file("lob.sqlite"));
    RawClient c(server.port());
    ASSERT_TRUE(c.login(HanasimProcess::user(), HanasimProcess::password()));
    ASSERT_EQ(inspect(c.executeDirect("create table lobcap (id integer, b blob, n nclob)")).kind,
              hdb::SegmentKind::Reply);
    ASSERT_TRUE(c.send(c.request(hdb::MessageType::Prepare,
                                 {{hdb::PartKind::Command, "insert into lobcap values (?, ?, ?)"}})));
    const std::string prepared = c.receive();
    ASSERT_EQ(inspect(prepared).kind, hdb::SegmentKind::Reply);
    // The id is copied into a string within this expression, because the decoded message is a
    // temporary that ends with it.
    const std::string sid(hdb::decodeId(*hdb::decodeMessage(prepared).find(hdb::PartKind::StatementId), "id"));

    for (const Capture& k : kCaptures) {
        SCOPED_TRACE(k.file);
        std::string bytes = capturedMessage(k.file);
        const hdb::Message m = hdb::decodeMessage(bytes);
        const hdb::Part* sp = m.find(hdb::PartKind::StatementId);
        ASSERT_NE(sp, nullptr);
        // The new id must be as long as the captured one: the lengths and positions in the rest of
        // the message then stay right when it is written over.
        ASSERT_EQ(sp->data.size(), sid.size());
        // The part's data points into bytes, so the difference of the two pointers is the offset
        // of the id in the message.
        bytes.replace(size_t(sp->data.data() - bytes.data()), sid.size(), sid);
        ASSERT_TRUE(c.send(bytes));
        const ReplyInfo r = inspect(c.receive());
        EXPECT_EQ(r.kind, hdb::SegmentKind::Reply) << r.errorText;
    }

    const std::string reply = c.executeDirect("select id, b, n from lobcap order by id");
    ASSERT_EQ(inspect(reply).kind, hdb::SegmentKind::Reply);
    const hdb::Message m = hdb::decodeMessage(reply);
    const std::vector<hdb::ColumnInfo> cols = hdb::decodeResultSetMetadata(*m.find(hdb::PartKind::ResultSetMetadata));
    const hdb::Part* rs = m.find(hdb::PartKind::ResultSet);
    ASSERT_NE(rs, nullptr);
    ASSERT_EQ(rs->argumentCount, 2);
    hdb::Reader rd = rs->reader();
    // One reader runs through both rows, so each column has to be decoded in select order, or the
    // following ones are read from the wrong place. By id the rows come in the reverse order of
    // kCaptures.
    for (int64_t id : {1, 2}) {
        SCOPED_TRACE("id " + std::to_string(id));
        EXPECT_EQ(hdb::decodeResultValue(rd, cols[0].type), hdb::Value(id));
        const hdb::LobDescriptor b = hdb::decodeLobDescriptor(rd, cols[1].type);
        const hdb::LobDescriptor n = hdb::decodeLobDescriptor(rd, cols[2].type);
        EXPECT_EQ(b.chunk, kBlob);
        EXPECT_EQ(n.chunk, "abc");
        // The length counts characters; for "abc" this is the same number as its bytes.
        EXPECT_EQ(n.charLength, 3);
    }
}

}  // namespace
