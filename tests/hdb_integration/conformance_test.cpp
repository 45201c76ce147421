// The protocol client against hanasim: login, TLS, types, paging, LOBs,
// procedures, errors, raw requests, lost connections.
#include "hanasim_process.h"

#include "hdb/cursor.h"
#include "hdb/lob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace hdb;

namespace {

// A table name unique to the test, so tests sharing a server do not meet.
std::string tableName(const char* base)
{
    static std::atomic<int> n{0};
    // The process id keeps apart test processes that use the same database, the counter the calls
    // within one process: "T_TX" becomes something like T_TX_4711_3.
    return std::string(base) + "_" + std::to_string(getpid()) + "_" + std::to_string(++n);
}

// Restores the process-wide size limits.
// Compares big byte strings without a character diff; names the first difference.
::testing::AssertionResult sameBytes(const std::string& got, const std::string& want)
{
    if (got == want) return ::testing::AssertionSuccess();
    // Stops at the first byte that differs, or at the end of the shorter string when it is the
    // start of the longer: "ab" and "abc" give byte 2.
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size()
                                         << ", first difference at byte " << i;
}

// Takes the limits in force when it is built and sets them again when it goes out of scope, also
// when a failed ASSERT returns early. It has to be declared before the limits are changed,
// otherwise it would keep the changed ones for the tests that follow.
struct LimitsGuard {
    size_t msg = maxMessageSize(), seg = maxSegmentSize();
    ~LimitsGuard()
    {
        setMaxMessageSize(msg);
        setMaxSegmentSize(seg);
    }
};

}  // namespace

TEST(HdbConformance, LogsInWithBothScramMethods)
{
    for (const char* method : {"SCRAMSHA256", "SCRAMPBKDF2SHA256"}) {
        SCOPED_TRACE(method);
        // The method is an option the server is started with, so each one gets a server of its
        // own.
        HanasimLoginServer::Options o;
        o.authMethod = method;
        HanasimLoginServer server(o);
        Connection c(server.params());
        EXPECT_EQ(c.authMethod(), method);
        EXPECT_GT(c.sessionId(), 0);
        EXPECT_GT(c.connectionId(), 0);
        EXPECT_EQ(c.dataFormatVersion(), 8);
        auto cur = c.cursor();
        cur->execute("select * from dummy");
        auto rows = cur->fetchall();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(std::get<std::string>(rows[0][0]), "X");
        c.close();
        EXPECT_FALSE(c.isConnected());

        // Only the password differs from the login that just worked, so the refusal can have no
        // other cause. Code 10 is HANA's "authentication failed".
        ConnectParams wrong = server.params();
        wrong.password = "not-the-password";
        try {
            Connection bad(wrong);
            ADD_FAILURE() << "login with a wrong password succeeded";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.code, 10) << e.what();
        }
    }
}

TEST(HdbConformance, ConnectsWithTlsAndChecksTheCertificate)
{
    HanasimLoginServer& server = HanasimLoginServer::withTls();
    {
        Connection c(server.params());  // CA = the server's own certificate, host 127.0.0.1 in its names
        auto cur = c.cursor();
        cur->execute("select 1 as a from dummy");
        EXPECT_EQ(std::get<int64_t>(cur->fetchall()[0][0]), 1);
    }
    {
        // The same server under a name in place of an address: the certificate has to cover both.
        ConnectParams p = server.params();
        p.host = "localhost";
        EXPECT_NO_THROW(Connection c(p));
    }
    {
        ConnectParams p = server.params();
        p.caFile.clear();  // the system trust store does not know this certificate
        try {
            Connection c(p);
            ADD_FAILURE() << "an unknown certificate was accepted";
        } catch (const DatabaseError& e) {
            // The message must speak of the certificate, so a connection that fails for another
            // reason does not pass as a refusal.
            EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
        }
        // p still has no CA file; with the check switched off the same certificate has to be
        // accepted.
        p.tlsVerify = false;  // only when asked
        EXPECT_NO_THROW(Connection c(p));
    }
}

TEST(HdbConformance, InsertsAndSelectsEveryTypeWithParameters)
{
    const std::string t = tableName("T_TYPES");
    // Version 1 and version 8 lie on either side of each switch checked below: date and timestamp
    // types change at 4, BOOLEAN at 7 and the fixed decimals at 8.
    for (int dfv : {1, 8}) {
        SCOPED_TRACE("DFV " + std::to_string(dfv));
        ConnectParams p = HanasimLoginServer::plain().params();
        p.dataFormatVersion = dfv;
        Connection c(p);
        auto cur = c.cursor();
        const std::string name = t + "_" + std::to_string(dfv);
        cur->execute("create table " + name +
                     " (i tinyint, s smallint, n int, b bigint, d decimal(12,3), r real, f double, v varchar(20),"
                     " nv nvarchar(20), vb varbinary(10), dt date, tm time, ts timestamp, sd seconddate,"
                     " bo boolean, cl nclob, bl blob)");
        EXPECT_EQ(cur->functionCode(), FunctionCode::Ddl);
        EXPECT_EQ(cur->resultSetCount(), 0u);

        std::string id = cur->prepare("insert into " + name + " values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        ASSERT_EQ(cur->preparedStatement(id).parameters.size(), 17u);
        // The values follow the order of the columns and sit at edges: 255 is the largest TINYINT,
        // which has no sign, -32768 the smallest SMALLINT, 2147483647 the largest INT.
        // -9007199254740993 is one past 2^53 in size, so a detour through a double would change
        // it. The texts leave ASCII, and both binary values hold a zero byte.
        const Row full{int64_t(255), int64_t(-32768), int64_t(2147483647), int64_t(-9007199254740993LL),
                       Decimal::parse("-12345.678"), 1.5, -2.25e300, std::string("plain"),
                       std::string("Grüße \xF0\x9F\x98\x80"), Binary{std::string("\0\1\xff", 3)},
                       Date{2024, 2, 29}, Time{23, 59, 58, 0},
                       Timestamp{{1999, 12, 31}, {23, 59, 59, 123000000}}, Timestamp{{2001, 2, 3}, {4, 5, 6, 0}},
                       true, std::string("clob \xE2\x82\xAC text"), Binary{std::string("blob\0data", 9)}};
        // A default Value is NULL, so this is a row of 17 NULLs, one for each column.
        const Row nulls(17);
        cur->executePrepared(id, {full, nulls});
        EXPECT_EQ(cur->rowsAffected(), 2);
        cur->dropStatement(id);

        // "nulls last" puts the full row at rows[0] and the NULL row at rows[1], which the loop
        // below takes for granted.
        cur->execute("select * from " + name + " order by n nulls last");
        ASSERT_EQ(cur->descriptions().size(), 1u);
        const auto cols = cur->descriptions()[0];
        ASSERT_EQ(cols.size(), 17u);
        EXPECT_EQ(cols[0].name(), "I");
        EXPECT_EQ(cols[4].type, dfv >= 8 ? TypeCode::Fixed8 : TypeCode::Decimal);  // decimal(12,3)
        EXPECT_EQ(cols[4].fraction, 3);
        EXPECT_EQ(cols[12].type, dfv >= 4 ? TypeCode::LongDate : TypeCode::Timestamp);
        EXPECT_EQ(cols[10].type, dfv >= 4 ? TypeCode::DayDate : TypeCode::Date);
        EXPECT_EQ(cols[14].type, dfv >= 7 ? TypeCode::Boolean : TypeCode::TinyInt);
        std::vector<Row> rows = cur->fetchall();
        ASSERT_EQ(rows.size(), 2u);
        for (size_t i = 0; i < 17; ++i) {
            SCOPED_TRACE(cols[i].name());
            const Value& got = rows[0][i];
            if (auto lob = std::get_if<std::shared_ptr<Lob>>(&got)) {
                ASSERT_TRUE(*lob);
                std::string content = (*lob)->read();
                // Two columns arrive as LOBs: index 15 is the NCLOB, kept as a string in full, and
                // 16 the BLOB, kept as Binary.
                EXPECT_EQ(content, i == 15 ? std::get<std::string>(full[i]) : std::get<Binary>(full[i]).bytes);
            } else if (i == 14 && dfv < 7) {
                // Below version 7 a BOOLEAN travels as TINYINT, so true comes back as the number 1
                // and its text would not match.
                EXPECT_EQ(std::get<int64_t>(got), 1);
            } else if (i == 11 || i == 13) {
                EXPECT_EQ(toString(got), toString(full[i]));
            } else if (i == 12 && dfv < 4) {  // TIMESTAMP carries milliseconds
                // The three digits that are carried are still printed as seven, padded with zeros.
                EXPECT_EQ(toString(got), "1999-12-31 23:59:59.1230000");
            } else {
                EXPECT_EQ(toString(got), toString(full[i]));
            }
            EXPECT_TRUE(isNull(rows[1][i]));
        }
        cur->execute("drop table " + name);
    }
}

TEST(HdbConformance, FetchesOneHundredThousandRowsInPages)
{
    Connection c(HanasimLoginServer::plain().params());
    auto cur = c.cursor();
    const std::string t = tableName("T_MANY");
    cur->execute("create table " + t + " (id int, v bigint)");
    std::string id = cur->prepare("insert into " + t + " values (?, ?)");
    std::vector<Row> rows;
    for (int64_t i = 1; i <= 100000; ++i) rows.push_back({i, i * 3});
    cur->executePrepared(id, rows);  // larger than one message: sent in several batches
    // The count has to be the sum over the batches, not that of the last one.
    EXPECT_EQ(cur->rowsAffected(), 100000);
    cur->dropStatement(id);

    cur->fetchSize = 1000;
    cur->execute("select id, v from " + t + " order by id");
    ResultSet& rs = cur->resultSet(0);
    int64_t n = 0, sum = 0;
    size_t pages = 0;
    for (;;) {
        // A page may be shorter than asked for; only an empty one means the end.
        std::vector<Row> page = rs.fetchmany(1000);
        if (page.empty()) break;
        ++pages;
        EXPECT_LE(page.size(), 1000u);
        for (const Row& r : page) {
            ++n;
            // n is raised just before, so the ids must run 1, 2, 3 and on: a row lost or repeated
            // between two pages breaks the match at once.
            EXPECT_EQ(std::get<int64_t>(r[0]), n);
            sum += std::get<int64_t>(r[1]);
        }
    }
    EXPECT_EQ(n, 100000);
    // Three times the sum of 1 to 100000, that is 15000150000. This does not fit in 32 bits, so
    // the cast has to come before the multiplication.
    EXPECT_EQ(sum, 3 * int64_t(100000) * 100001 / 2);
    // 100000 rows in pages of at most 1000 need at least 100 pages.
    EXPECT_GE(pages, 100u);
    EXPECT_TRUE(rs.exhausted());
    cur->execute("drop table " + t);
}

TEST(HdbConformance, BatchRowsEachCarryTheirOwnLobData)
{
    Connection c(HanasimLoginServer::plain().params());
    auto cur = c.cursor();
    const std::string t = tableName("T_LOBBATCH");
    cur->execute("create table " + t + " (id int, txt nclob, bin blob)");
    std::string id = cur->prepare("insert into " + t + " values (?, ?, ?)");
    // different lengths, so a position counted from the wrong start reads another row's bytes
    std::vector<Row> rows;
    // The content names its row as well: row 1 has seven times 'b' and three bytes of value 1, row
    // 5 thirty-five times 'f' and fifteen bytes of value 5.
    for (int64_t i = 1; i <= 5; ++i)
        rows.push_back({i, std::string(size_t(i * 7), char('a' + i)) + " Grüße", Binary{std::string(size_t(i * 3), char(i))}});
    // A NULL between rows with data: the third row's own binary value and the rows after it must
    // still be found at the right place.
    rows[2][1] = Value{};
    cur->executePrepared(id, rows);
    EXPECT_EQ(cur->rowsAffected(), 5);
    cur->dropStatement(id);

    cur->execute("select id, txt, bin from " + t + " order by id");
    std::vector<Row> got = cur->resultSet(0).fetchall();
    ASSERT_EQ(got.size(), 5u);
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        if (i == 2) {
            EXPECT_TRUE(isNull(got[i][1]));
        } else {
            auto txt = std::get_if<std::shared_ptr<Lob>>(&got[i][1]);
            // Checks the alternative and the pointer in it, since the next line dereferences both.
            ASSERT_TRUE(txt && *txt);
            EXPECT_EQ((*txt)->read(), std::get<std::string>(rows[i][1]));
        }
        auto bin = std::get_if<std::shared_ptr<Lob>>(&got[i][2]);
        ASSERT_TRUE(bin && *bin);
        EXPECT_EQ((*bin)->read(), std::get<Binary>(rows[i][2]).bytes);
    }
    cur->execute("drop table " + t);
}

TEST(HdbConformance, ReadsAOneMegabyteLobAndSeeksBack)
{
    LimitsGuard guard;
    // Room for both LOBs in the insert, about 2 MiB together. The segment limit is 32 bytes lower
    // because the message header counts towards the message.
    setMaxMessageSize(8 << 20);
    setMaxSegmentSize((8 << 20) - 32);
    Connection c(HanasimLoginServer::plain().params());
    auto cur = c.cursor();
    const std::string t = tableName("T_LOB");
    cur->execute("create table " + t + " (id int, txt nclob, bin blob)");
    std::string text;
    for (int i = 0; text.size() < (1 << 20); ++i) text += "line " + std::to_string(i) + " Grüße \xF0\x9F\x98\x80\n";
    std::string bytes(1 << 20, '\0');
    // i * 7 alone would repeat every 256 bytes; the slow term i / 251 shifts the pattern, so a
    // chunk taken from the wrong offset is noticed.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 251);
    cur->execute("insert into " + t + " values (?, ?, ?)", {int64_t(1), text, Binary{bytes}});

    setMaxMessageSize(131072);  // replies stay small: the LOBs need READLOB round trips
    setMaxSegmentSize(131072 - 32);
    cur->execute("select txt, bin from " + t);
    std::vector<Row> rows = cur->fetchall();
    ASSERT_EQ(rows.size(), 1u);
    auto txt = std::get<std::shared_ptr<Lob>>(rows[0][0]);
    auto bin = std::get<std::shared_ptr<Lob>>(rows[0][1]);
    // The length of an NCLOB counts UTF-16 units: the emoji counts as two though it has four bytes
    // in UTF-8, and ü as one though it has two.
    EXPECT_EQ(txt->length(), utf16Length(text));
    // Makes sure that the reply did not bring the whole text; otherwise the reads below would not
    // need the server at all.
    EXPECT_LT(txt->loaded().size(), text.size());
    EXPECT_TRUE(sameBytes(txt->read(), text));
    txt->seek(0);
    EXPECT_EQ(txt->read(12), "line 0 Grüße");  // characters, not bytes
    // The read goes on where the last one ended. Its 12 characters were 14 bytes, as ü and ß take
    // two each, hence the 14 in substr.
    EXPECT_TRUE(sameBytes(txt->read(), text.substr(14)));
    EXPECT_EQ(bin->length(), int64_t(bytes.size()));
    EXPECT_TRUE(sameBytes(bin->read(), bytes));
    // After the seek, the read has to give the full content once more, although it was already
    // read to the end.
    bin->seek(0);
    EXPECT_TRUE(sameBytes(bin->read(), bytes));
    cur->resultSet(0).close();  // LOB results stay open until closed
    cur->execute("drop table " + t);
}

TEST(HdbConformance, CallsTheProcedureWithOutputParametersAndAResultSet)
{
    Connection c(HanasimLoginServer::plain().params());
    auto cur = c.cursor();
    std::string id = cur->prepare("call hanasim_proc_with_output(?, ?, ?)");
    const PreparedStatement& ps = cur->preparedStatement(id);
    ASSERT_EQ(ps.parameters.size(), 3u);
    EXPECT_EQ(ps.functionCode, FunctionCode::DbProcedureCall);
    EXPECT_EQ(ps.parameters[0].direction, ParamDirection::In);
    EXPECT_EQ(ps.parameters[1].direction, ParamDirection::Out);
    // Only the input is bound: one row with one value for three placeholders. The two outputs are
    // left out.
    cur->executePrepared(id, {{int64_t(3)}});
    ASSERT_TRUE(cur->hasOutputParameters());
    const Row& out = cur->outputParameters();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(std::get<std::string>(out[0]), "Hello from hanasim: 3 rows");
    EXPECT_EQ(std::get<int64_t>(out[1]), 6);
    ASSERT_EQ(cur->resultSetCount(), 2u);  // output row, then the procedure's rows
    EXPECT_EQ(cur->fetchall(0).size(), 1u);
    // The output row counts as a result set but has no description, so the indexes differ by one:
    // descriptions()[0] belongs to result set 1.
    ASSERT_EQ(cur->descriptions().size(), 1u);
    EXPECT_EQ(cur->descriptions()[0][0].name(), "ID");
    std::vector<Row> rows = cur->fetchall(1);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(std::get<Decimal>(rows[2][2]).toString(2), "3.75");
    cur->resultSet(1).close();
    cur->dropStatement(id);
}

TEST(HdbConformance, SyntaxErrorCarriesCodeAndPosition)
{
    Connection c(HanasimLoginServer::plain().params());
    auto cur = c.cursor();
    // "select * " is nine characters long, so the misspelt word starts at column 10.
    try {
        cur->execute("select * form dummy");
        ADD_FAILURE() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.code, 257);
        EXPECT_EQ(e.position, 10); // counts from 1, like col on the first line
        EXPECT_EQ(e.level, ErrorLevel::Error);
        EXPECT_NE(std::string(e.what()).find("line 1 col 10"), std::string::npos) << e.what();
    }
    // The error ends the statement and not the session: the same cursor has to work again right
    // after it.
    EXPECT_TRUE(c.isConnected());
    cur->execute("select 1 as a, 2 as b from dummy");
    ASSERT_EQ(cur->descriptions()[0].size(), 2u);
    // Names without quotes are folded to upper case, so the alias a is reported as "A".
    EXPECT_EQ(cur->descriptions()[0][0].name(), "A");
    EXPECT_EQ(cur->descriptions()[0][1].name(), "B");
}

TEST(HdbConformance, RawCloseResultSetAndDropStatement)
{
    Connection c(HanasimLoginServer::plain().params());
    auto cur = c.cursor();
    std::string stmt = cur->prepare("select * from dummy");
    // The drop goes through the connection and not through the cursor that prepared the statement,
    // which must still fail to execute it.
    c.dropStatement(stmt);  // DROPSTATEMENTID as a raw request
    EXPECT_THROW(cur->executePrepared(stmt), DatabaseError);

    // The page is kept small so that rows remain on the server after the first fetch; if the
    // client held them all, closing the result set would go unnoticed.
    cur->fetchSize = 5;
    cur->execute("select * from m_load_history_host");
    ResultSet& rs = cur->resultSet(0);
    rs.setFetchSize(5);
    // The close request below needs this id.
    ASSERT_FALSE(cur->resultSetIds()[0].empty());
    std::vector<Row> first = rs.fetchmany(1);
    ASSERT_EQ(first.size(), 1u);
    Reply r = c.request(MessageType::CloseResultSet, {{PartKind::ResultSetId, cur->resultSetIds()[0]}});
    EXPECT_EQ(r.message.segment.kind, SegmentKind::Reply);
    // Rows that are already loaded may still come out; the error is due when the client asks the
    // server for more. An empty page would end the loop without an error and so fail the check,
    // and the bound keeps the loop finite.
    EXPECT_THROW(
        {
            for (int i = 0; i < 100000; ++i)
                if (rs.fetchmany(100).empty()) break;
        },
        DatabaseError);
    EXPECT_TRUE(c.isConnected());
}

TEST(HdbConformance, TransactionsCommitAndRollBack)
{
    ConnectParams p = HanasimLoginServer::plain().params();
    p.autocommit = false;
    Connection c(p);
    auto cur = c.cursor();
    const std::string t = tableName("T_TX");
    cur->execute("create table " + t + " (id int)");
    // Commits the table itself, so the rollback that follows can only undo the insert.
    c.commit();
    cur->execute("insert into " + t + " values (?)", {int64_t(1)});
    c.rollback();
    cur->execute("select count(*) from " + t);
    EXPECT_EQ(std::get<int64_t>(cur->fetchall()[0][0]), 0);
    cur->execute("insert into " + t + " values (?)", {int64_t(2)});
    c.commit();
    // A second session sees committed rows only, so finding the 2 there, and no 1, shows that both
    // the commit and the rollback took effect on the server.
    Connection other(HanasimLoginServer::plain().params());
    auto cur2 = other.cursor();
    cur2->execute("select id from " + t);
    auto rows = cur2->fetchall();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::get<int64_t>(rows[0][0]), 2);
    cur2->execute("drop table " + t);
}

TEST(HdbConformance, DroppedConnectionIsReportedAsLost)
{
    Connection c(HanasimLoginServer::plain().params());
    auto cur = c.cursor();
    try {
        cur->execute("call hanasim_drop_connection()");
        // The loss may show in the call itself or only in the next statement, so one try covers
        // both.
        cur->execute("select * from dummy");
        ADD_FAILURE() << "the dropped connection still answered";
    } catch (const DatabaseError& e) {
        // rfind with position 0 tests whether the message starts with the text; details may follow
        // after it.
        EXPECT_EQ(std::string(e.what()).rfind(kLostConnection, 0), 0u) << e.what();
    }
    EXPECT_FALSE(c.isConnected());
    try {
        // A second attempt has to report the loss again and must not reconnect behind the caller's
        // back.
        cur->execute("select * from dummy");
        ADD_FAILURE() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(kLostConnection, 0), 0u) << e.what();
    }
    EXPECT_THROW(c.close(), OperationalError);
}

TEST(HdbConformance, ConnectionsWorkFromSeveralThreads)
{
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    // Each thread opens a connection and a cursor of its own; what they share is the server and
    // the atomic counter. The captured locals outlive the threads because of the join below.
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            try {
                Connection c(HanasimLoginServer::plain().params());
                auto cur = c.cursor();
                for (int i = 0; i < 20; ++i) {
                    cur->execute("select ? as v from dummy", {int64_t(i)});
                    // A wrong value leaves the thread before it is counted, and the final check
                    // then finds fewer than 3.
                    if (toString(cur->fetchall()[0][0]) != std::to_string(i)) return;
                }
                ++ok;
            } catch (const std::exception& e) {
                // An exception that left the thread function would end the whole test process, so
                // it is turned into a failure here.
                ADD_FAILURE() << e.what();
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(ok, 3);
}

TEST(HdbConformance, RequestsLargerThanTheMessageLimitAreRefused)
{
    LimitsGuard guard;
    Connection c(HanasimLoginServer::plain().params());
    auto cur = c.cursor();
    // The text of 200000 characters is over the limit in force at the start but fits within the
    // 524288 bytes set further down.
    std::string big = "select '" + std::string(200000, 'x') + "' from dummy";
    try {
        cur->execute(big);
        ADD_FAILURE() << "no error";
    } catch (const InterfaceError& e) {
        EXPECT_NE(std::string(e.what()).find("maximum message size"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(c.isConnected());
    // Raised while the connection is open: the new limits have to count for its next request,
    // without a new login.
    setMaxMessageSize(524288);
    setMaxSegmentSize(524288 - 32);
    cur->execute(big);
    EXPECT_EQ(std::get<std::string>(cur->fetchall()[0][0]).size(), 200000u);
}
