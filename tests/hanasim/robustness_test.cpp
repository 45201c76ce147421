// hanasim meets broken protocol input: every case ends in a clear error reply or
// a closed connection, and the server keeps serving other clients.
#include "hanasim_suite.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The fixture ends each test with a health check on a separate connection, so a test may leave its
// own sessions broken or half sent. Tests use the shared server_, which means that a server
// stopped by one test also fails the tests after it.
class HanasimRobustness : public HanasimSuite {
protected:
    // Runs after the test body has returned, when the body's local clients are already destroyed.
    // It also runs after a body that stopped at an ASSERT.
    void TearDown() override { ASSERT_TRUE(stillServes()) << "hanasim stopped serving"; }

    // A fresh session that logs in and reads DUMMY.
    static bool stillServes()
    {
        // Asked first, so that a process that has ended is reported without a connection attempt
        // to its port.
        if (!server_->running())
            return false;
        RawClient c(server_->port());
        if (!c.ok() || !c.login(HanasimProcess::user(), HanasimProcess::password()))
            return false;
        // A valid answer is not enough here: an error segment is a valid reply too, so the segment
        // kind and the function code are compared as well.
        const ReplyInfo r = inspect(c.executeDirect("select * from dummy"));
        return r.valid && r.kind == hdb::SegmentKind::Reply && r.functionCode == 5;
    }
    // The caller owns the returned client; the tests wrap it in a unique_ptr. The checks are
    // EXPECT because gtest's ASSERT macros need a function returning void, so a client comes back
    // even when its login failed.
    static RawClient* loggedIn()
    {
        auto* c = new RawClient(server_->port());
        EXPECT_TRUE(c->ok());
        EXPECT_TRUE(c->login(HanasimProcess::user(), HanasimProcess::password()));
        return c;
    }
};

TEST_F(HanasimRobustness, WrongPasswordGivesTheAuthenticationError)
{
    RawClient c(server_->port());
    ASSERT_TRUE(c.ok());
    EXPECT_FALSE(c.login(HanasimProcess::user(), "wrong"));
}

TEST_F(HanasimRobustness, SqlBeforeLoginIsRefused)
{
    RawClient c(server_->port());
    ASSERT_TRUE(c.ok());
    // The statement is the first request after the connection is made, with no login before it.
    // The error reply must arrive before the connection is closed, so it is read first and the
    // close is checked last.
    const ReplyInfo r = inspect(c.executeDirect("select * from dummy"));
    EXPECT_EQ(r.kind, hdb::SegmentKind::Error);
    EXPECT_EQ(r.errorCode, 10);
    EXPECT_TRUE(c.closedByPeer());
}

TEST_F(HanasimRobustness, NonProtocolClientIsClosed)
{
    RawClient http(server_->port(), false);
    ASSERT_TRUE(http.ok());
    ASSERT_TRUE(http.send("GET / HTTP/1.1\r\n\r\n"));
    EXPECT_TRUE(http.closedByPeer());
}

TEST_F(HanasimRobustness, GarbageHeaderNeverHangsTheServer)
{
    RawClient bogus(server_->port());
    ASSERT_TRUE(bogus.ok());
    EXPECT_TRUE(bogus.send(std::string(40, '\x01')));
    // 40 bytes are no valid message header + body: an error reply or a close, no hang
    const std::string reply = bogus.receive(3000);
    // Both outcomes pass: an empty string means that no reply came, and whatever does come must be
    // an error segment. That the server still works is left to TearDown.
    if (!reply.empty()) {
        EXPECT_EQ(inspect(reply).kind, hdb::SegmentKind::Error);
    }
}

TEST_F(HanasimRobustness, PeerClosingInsideAMessageOnlyEndsThatSession)
{
    std::unique_ptr<RawClient> c(loggedIn());
    // The complete message is built once and cut twice. The second session can send bytes built
    // for the first one, since the server never receives enough of them to have a whole request.
    std::string m = c->request(hdb::MessageType::ExecuteDirect, {{hdb::PartKind::Command, "select * from dummy"}});
    ASSERT_TRUE(c->send(m.substr(0, 20)));  // inside the header
    // loggedIn() is evaluated before reset() deletes the old client, so the new session is logged
    // in while the half-sent one is still open. The second client is destroyed when the body ends,
    // just before TearDown tests the server.
    c.reset(loggedIn());
    ASSERT_TRUE(c->send(m.substr(0, m.size() - 5)));  // inside the body
}

TEST_F(HanasimRobustness, OversizedMessageIsRefusedWithAnError)
{
    std::unique_ptr<RawClient> c(loggedIn());
    std::string m = c->request(hdb::MessageType::ExecuteDirect, {{hdb::PartKind::Command, "select * from dummy"}});
    // The header now announces 4294967280 bytes of body while the real body stays short. The
    // server has to refuse on the header alone: waiting for the announced bytes would never end,
    // and the receive() below would get no error.
    putU32(m, 12, 0xFFFFFFF0u);  // varpartlength
    ASSERT_TRUE(c->send(m));
    const ReplyInfo r = inspect(c->receive());
    EXPECT_EQ(r.kind, hdb::SegmentKind::Error);
    EXPECT_EQ(r.errorCode, 1033);
    // With a false length there is no known start for a next message, so this session ends instead
    // of going on as in the next test.
    EXPECT_TRUE(c->closedByPeer());
}

// Malformed messages whose framing is intact: the session answers with an
// error and goes on.
TEST_F(HanasimRobustness, MalformedMessagesGetAnErrorAndTheSessionGoesOn)
{
    std::unique_ptr<RawClient> c(loggedIn());
    // Built once and copied for each case, so the cases differ from a working request just in the
    // bytes that they overwrite.
    const std::string good = c->request(hdb::MessageType::ExecuteDirect, {{hdb::PartKind::Command, "select 1 from dummy"}});
    // Offsets into the message: seg is where the segment header starts, right after the message
    // header, and part is where the header of the first part starts.
    const size_t seg = hdb::kMessageHeaderSize, part = seg + hdb::kSegmentHeaderSize;
    struct Case {
        const char* name;
        // Changes the copy in place. It must keep the size of the message and the body length in
        // the message header, or the server would lose the start of the next message and the
        // following cases would fail too.
        std::function<void(std::string&)> spoil;
    };
    // Numbers are little-endian, so writing 9 to the low byte at seg + 8 makes the part count 9
    // while one part is sent. The segment count at offset 20 has two bytes, and both are cleared.
    // The lambdas capture seg and part by reference, which works because the table lives in the
    // same scope.
    const std::vector<Case> cases = {
        {"unknown part kind", [&](std::string& m) { m[part] = char(99); }},
        {"part longer than the segment", [&](std::string& m) { putU32(m, part + 8, 5000); }},
        {"negative part length", [&](std::string& m) { putU32(m, part + 8, 0xFFFFFFFFu); }},
        {"segment longer than the message", [&](std::string& m) { putU32(m, seg, 100000); }},
        {"more parts than sent", [&](std::string& m) { m[seg + 8] = 9; }},
        {"no segment at all", [&](std::string& m) { m[20] = 0; m[21] = 0; }},
        {"request without a COMMAND part", [&](std::string& m) { m[part] = char(hdb::PartKind::ClientId); }},
        {"unknown message type", [&](std::string& m) { m[seg + 13] = char(120); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string m = good;
        k.spoil(m);
        ASSERT_TRUE(c->send(m));
        const ReplyInfo r = inspect(c->receive());
        // Fatal, because the checks below say nothing useful without a reply, and a session that
        // fell silent would fail each later case as well.
        ASSERT_TRUE(r.valid) << "no reply";
        EXPECT_EQ(r.kind, hdb::SegmentKind::Error);
        EXPECT_FALSE(r.errorText.empty());
    }
    // The same session must still run a correct statement after all the refused ones.
    const ReplyInfo r = inspect(c->executeDirect("select * from dummy"));
    EXPECT_EQ(r.kind, hdb::SegmentKind::Reply);
}

TEST_F(HanasimRobustness, BrokenParametersAndIds)
{
    std::unique_ptr<RawClient> c(loggedIn());
    // Preparing a statement with one parameter gives a real statement id, so the errors in the
    // first loop come from the parameter data and not from the id.
    ASSERT_TRUE(c->send(c->request(hdb::MessageType::Prepare,
                                   {{hdb::PartKind::Command, "select * from dummy where dummy = ?"}})));
    const std::string prep = c->receive();
    ASSERT_EQ(inspect(prep).kind, hdb::SegmentKind::Reply);
    const hdb::Message pm = hdb::decodeMessage(prep);
    const std::string sid(hdb::decodeId(*pm.find(hdb::PartKind::StatementId), "statement id"));

    struct Case {
        const char* name;
        std::string params;  // PARAMETERS part buffer (argc 1)
    };
    // The lengths are given explicitly because some buffers contain zero bytes, at which a plain C
    // string would end. The first literal is split in two since a hex escape takes all hex digits
    // that follow: "\x20ab" would be read as one escape.
    const std::vector<Case> cases = {
        {"truncated string", std::string("\x1d\x20" "ab", 4)},
        {"type byte only", std::string("\x03", 1)},
        {"unknown type code", std::string("\x77\x01\x02", 3)},
        {"LOB position outside the part", std::string("\x1a\x06\x10\x00\x00\x00\xff\x00\x00\x00", 10)},
        {"empty", std::string()},
    };
    // The cases share one session and one statement id, so each refused Execute must leave both
    // usable for the next.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(c->send(c->request(hdb::MessageType::Execute,
                                       {{hdb::PartKind::StatementId, sid}, {hdb::PartKind::Parameters, k.params}})));
        const ReplyInfo r = inspect(c->receive());
        ASSERT_TRUE(r.valid);
        EXPECT_EQ(r.kind, hdb::SegmentKind::Error);
    }
    // ids that were never handed out
    for (auto type : {hdb::MessageType::Execute, hdb::MessageType::FetchNext, hdb::MessageType::ReadLob}) {
        // Each request type carries its id in a part of its own kind; with another kind the
        // request would fail for a missing part before the id is looked up.
        const hdb::PartKind kind = type == hdb::MessageType::Execute     ? hdb::PartKind::StatementId
                                   : type == hdb::MessageType::FetchNext ? hdb::PartKind::ResultSetId
                                                                         : hdb::PartKind::ReadLobRequest;
        // A LOB read needs a complete request around the id, here with the numbers 1 and 100. The
        // other two types take the bare 8 bytes.
        const std::string data = kind == hdb::PartKind::ReadLobRequest
                                     ? hdb::encodeReadLobRequest({std::string(8, '\x07'), 1, 100})
                                     : std::string(8, '\x07');
        ASSERT_TRUE(c->send(c->request(type, {{kind, data}})));
        const ReplyInfo r = inspect(c->receive());
        ASSERT_TRUE(r.valid);
        EXPECT_EQ(r.kind, hdb::SegmentKind::Error);
    }
}

TEST_F(HanasimRobustness, RandomlyDamagedRequestsNeverStopTheServer)
{
    // The fixed seed gives the same sequence in each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    std::unique_ptr<RawClient> c(loggedIn());
    const std::string good =
        c->request(hdb::MessageType::ExecuteDirect, {{hdb::PartKind::Command, "select host, port from m_services"}});
    for (int i = 0; i < 300; ++i) {
        std::string m = good;
        // One to four bytes are overwritten. Positions may coincide and a new byte may equal the
        // old one, so some rounds can send less damage than drawn, or none.
        const int flips = 1 + int(rng() % 4);
        // Positions start behind the message header, so the announced body length stays true and
        // the server can read the whole message however its content is damaged.
        for (int k = 0; k < flips; ++k)
            m[hdb::kMessageHeaderSize + rng() % (m.size() - hdb::kMessageHeaderSize)] = char(rng());
        // The content of a reply is not checked, since a damaged request can still be a correct
        // one. If sending fails, receive() is skipped and the session is replaced at once.
        if (!c->send(m) || c->receive(5000).empty())
            c.reset(loggedIn());  // the session was closed: a new one
    }
    EXPECT_TRUE(server_->running());
}

TEST_F(HanasimRobustness, DroppingAnotherConnectionClosesItsSocket)
{
    std::unique_ptr<RawClient> victim(loggedIn());
    std::unique_ptr<RawClient> killer(loggedIn());
    // The victim asks for its own connection id, because the killer's session would see its own
    // row under the same condition.
    const std::string rows = victim->executeDirect("select connection_id from m_connections where own = 'TRUE'");
    const hdb::Message m = hdb::decodeMessage(rows);
    hdb::Reader r = m.find(hdb::PartKind::ResultSet)->reader();
    // An INT value is a presence byte followed by four bytes of data. Stopping here on NULL keeps
    // a meaningless id out of the drop call.
    ASSERT_EQ(r.u8(), 1);  // INT present
    const int id = r.i32();
    const ReplyInfo k = inspect(killer->executeDirect("call hanasim_drop_connection(" + std::to_string(id) + ")"));
    EXPECT_EQ(k.kind, hdb::SegmentKind::Reply);
    // The killer's reply has been read by now, so the call has been answered before the victim's
    // socket is examined.
    EXPECT_TRUE(victim->closedByPeer());
}

}  // namespace
