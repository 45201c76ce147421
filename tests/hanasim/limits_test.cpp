// What a connection may cost hanasim: message sizes before login, memory for
// messages that only announce their size, time to log in and to finish a
// message, the number of connections and threads; and verbose lines written
// whole while many sessions log at once.
#include "hanasim_suite.h"

#include "hdb/connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// 60 * 1,048,576 = 62,914,560 bytes. It only ever goes into a header here; the tests send far less
// data than that.
constexpr uint32_t k60MB = 60u << 20;

// Needs no server of its own: the tests here run against the suite's server with its default
// limits, and each ends with a fresh login to show that it still serves others.
class HanasimLimits : public HanasimSuite {
protected:
    // EXPECT rather than ASSERT, since a fatal assertion cannot return from a function with a
    // result. A failed login is recorded as a failure, and the caller still gets a non-null
    // client.
    static std::unique_ptr<RawClient> loggedIn(int port)
    {
        auto c = std::make_unique<RawClient>(port);
        EXPECT_TRUE(c->login(HanasimProcess::user(), HanasimProcess::password()));
        return c;
    }
};

TEST_F(HanasimLimits, LargeMessageBeforeLoginIsRefusedAtOnce)
{
    RawClient c(server_->port());
    ASSERT_TRUE(c.ok());
    // The header goes out with nothing after it, so the error has to come from the announced size
    // alone and not from a body that was read.
    ASSERT_TRUE(c.send(announcingHeader(c, k60MB)));
    const ReplyInfo r = inspect(c.receive(3000));
    EXPECT_EQ(r.kind, hdb::SegmentKind::Error);
    EXPECT_EQ(r.errorCode, 1033);
    EXPECT_NE(r.errorText.find("before login"), std::string::npos) << r.errorText;
    EXPECT_TRUE(c.closedByPeer());
    // a login of the usual size still works
    EXPECT_TRUE(loggedIn(server_->port())->ok());
}

// Logged-in clients may send big messages; memory for one follows its bytes.
TEST_F(HanasimLimits, MessageBuffersGrowWithTheBytesThatArrive)
{
    // The vector keeps all six connections open while memory is measured.
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 6; ++i)
        clients.push_back(loggedIn(server_->port()));
    // Measured after the logins, so that what the sessions themselves cost is not counted as
    // growth. A value of 0 or less would make the difference meaningless.
    const long before = procStatus(server_->pid(), "VmRSS");
    ASSERT_GT(before, 0);
    for (auto& c : clients)
        ASSERT_TRUE(c->send(announcingHeader(*c, k60MB) + std::string(256 << 10, 'x')));
    // The messages are incomplete, so there is no reply to wait for; the pause gives the server
    // time to take in the bytes that were sent.
    std::this_thread::sleep_for(700ms);
    const long grown = procStatus(server_->pid(), "VmRSS") - before;
    // VmRSS is in kB, so 40 << 10 is 40 MiB. The six clients sent 6 * 256 KiB = 1.5 MiB and
    // announced 360 MiB: buffers sized by the announcement and touched would go far past the
    // bound.
    EXPECT_LT(grown, 40L << 10) << "kB more resident for six messages of 256 KiB announcing 60 MB each";
    // Drops all six connections in the middle of a message; the login below shows that the server
    // copes with that.
    clients.clear();
    EXPECT_TRUE(loggedIn(server_->port())->ok());
}

// Each case leaves a connection stalled at a different stage, and all must be closed by the
// server, while a logged-in connection that is between messages must survive. A server of its own
// is needed for the short timeouts.
TEST(HanasimTimeouts, ConnectionsThatStallAreClosed)
{
    TempDir dir;
    HanasimProcess server(dir.file("timeouts.sqlite"), {"--login-timeout", "2", "--message-timeout", "1"});
    const int port = server.port();
    struct Case {
        const char* name;
        // Opens a connection and returns it already stalled. The lambdas capture the port by
        // reference, so they must run within this test.
        std::function<std::unique_ptr<RawClient>()> start;
    };
    const std::vector<Case> cases = {
        {"sends nothing", [&] { return std::make_unique<RawClient>(port, false); }},
        {"half an initialization", [&] {
             auto c = std::make_unique<RawClient>(port, false);
             // None of the five bytes is zero, so the plain literal is sent in full.
             c->send("\xff\xff\xff\xff\x04");
             return c;
         }},
        {"initialization only", [&] { return std::make_unique<RawClient>(port); }},
        {"half a header before login", [&] {
             auto c = std::make_unique<RawClient>(port);
             // Cut after 20 bytes, so the server cannot even read the whole header that announces
             // the size.
             c->send(announcingHeader(*c, 300).substr(0, 20));
             return c;
         }},
        {"logged in, stops inside a message", [&] {
             auto c = std::make_unique<RawClient>(port);
             c->login(HanasimProcess::user(), HanasimProcess::password());
             // 100 bytes follow a header announcing 5000; the rest never comes.
             c->send(announcingHeader(*c, 5000) + std::string(100, 'x'));
             return c;
         }},
    };
    // All cases are started before the first is waited for, so that their timeouts run side by
    // side instead of adding up.
    std::vector<std::unique_ptr<RawClient>> clients;
    for (const Case& k : cases)
        clients.push_back(k.start());
    auto idle = std::make_unique<RawClient>(port);
    ASSERT_TRUE(idle->login(HanasimProcess::user(), HanasimProcess::password()));
    // Taken once everything is connected. Each wait below may last up to 6000, but the check after
    // the loop holds all five together to 5 s.
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(clients[i]->ok());
        EXPECT_TRUE(clients[i]->closedByPeer(6000));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    // logged in and waiting between statements is fine, however long
    std::this_thread::sleep_for(1s);
    // The last message on this connection was its login, before the loop and the 1 s pause, so it
    // has been silent for longer than the 1 s message timeout.
    EXPECT_EQ(inspect(idle->executeDirect("select * from dummy")).kind, hdb::SegmentKind::Reply);
}

TEST(HanasimConnectionLimit, ConnectionsBeyondTheLimitAreRefusedWithAnError)
{
    TempDir dir;
    HanasimProcess server(dir.file("max.sqlite"), {"--max-connections", "3"});
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawClient>(server.port()));
        ASSERT_TRUE(held.back()->ok());
    }
    // Only one of the three logs in: the other two hold their places without a login.
    ASSERT_TRUE(held[0]->login(HanasimProcess::user(), HanasimProcess::password()));

    RawClient extra(server.port());
    ASSERT_TRUE(extra.ok());  // the initialization reply comes first
    const ReplyInfo r = inspect(extra.receive(3000));
    EXPECT_EQ(r.kind, hdb::SegmentKind::Error);
    EXPECT_EQ(r.errorCode, 1038);
    EXPECT_NE(r.errorText.find("maximum number of connections"), std::string::npos) << r.errorText;
    EXPECT_TRUE(extra.closedByPeer());

    // The same refusal seen through the client library, which has to report the server's code as
    // an exception. These parameters serve again for the retries below.
    hdb::ConnectParams p;
    p.port = server.port();
    p.user = HanasimProcess::user();
    p.password = HanasimProcess::password();
    try {
        hdb::Connection c(p);
        ADD_FAILURE() << "a fourth connection was served";
    } catch (const hdb::Error& e) {
        EXPECT_EQ(e.code, 1038) << e.what();
    }

    // the held ones go on; once one leaves, a new one gets its place
    EXPECT_EQ(inspect(held[0]->executeDirect("select * from dummy")).kind, hdb::SegmentKind::Reply);
    // Destroying the client closes its socket. The server notices in its own time, hence up to 50
    // attempts with 100 ms before each, at least 5 s in all.
    held.pop_back();
    bool in = false;
    for (int i = 0; i < 50 && !in; ++i) {
        std::this_thread::sleep_for(100ms);
        try {
            // The constructor throws when the server refuses, so the flag is set only after a
            // successful login.
            hdb::Connection c(p);
            in = true;
        } catch (const hdb::Error&) {
        }
    }
    EXPECT_TRUE(in);
}

TEST(HanasimConnectionLimit, IdleSocketsDoNotMultiplyThreads)
{
    TempDir dir;
    HanasimProcess server(dir.file("idle.sqlite"), {"--max-connections", "10"});
    // Taken before any client connects, so that only threads added for the sockets count.
    const long base = procStatus(server.pid(), "Threads");
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 200; ++i)
        idle.push_back(std::make_unique<RawClient>(server.port(), false));
    std::this_thread::sleep_for(1s);
    const long threads = procStatus(server.pid(), "Threads");
    // Room for one thread for each of the 10 permitted connections and two more. A thread per
    // socket would come to about base + 200.
    EXPECT_LE(threads, base + 12) << "threads for 200 idle sockets";
    // those beyond the limit are closed (after their error reply)
    int closed = 0;
    // Sockets 100 to 199 are well clear of the 10 places, whichever of the early sockets hold
    // them, so all 100 must be closed.
    for (size_t i = 100; i < idle.size(); ++i)
        closed += idle[i]->closedByPeer(100) ? 1 : 0;
    EXPECT_EQ(closed, 100);
}

// Many sessions log at the same moment: every line of standard error is one of
// the known lines, none broken up by another.
TEST(HanasimVerbose, LinesFromManySessionsStayWhole)
{
    TempDir dir;
    // The directory is declared outside the inner block, so the log file outlasts the server and
    // can be read afterwards.
    const std::string errFile = dir.file("stderr.txt");
    {
        HanasimProcess server(dir.file("verbose.sqlite"), {"--verbose"}, errFile);
        for (int round = 0; round < 6; ++round) {
            std::vector<std::unique_ptr<RawClient>> clients;
            for (int i = 0; i < 50; ++i)
                clients.push_back(std::make_unique<RawClient>(server.port(), false));
            std::this_thread::sleep_for(300ms);  // every session waits in its first read
            for (auto& c : clients)
                c->send("GET / HTTP/1.1\r\n\r\n");
            // Waits for the server to close each connection before the clients are destroyed, so
            // that every request is dealt with and leaves its line.
            for (auto& c : clients)
                c->closedByPeer(3000);
        }
        std::vector<std::thread> logins;
        for (int i = 0; i < 20; ++i)
            logins.emplace_back([&, i] {
                RawClient c(server.port());
                // Odd numbers use a wrong password: 10 failed and 10 successful logins, which mix
                // two kinds of line.
                c.login(HanasimProcess::user(), i % 2 ? "wrong" : HanasimProcess::password());
            });
        for (auto& t : logins)
            t.join();
        // Stopped before the file is read, so that no line is still being written.
        server.stop();
    }
    // Used with regex_match, which must cover the whole line: a fragment, or two lines run
    // together, does not fit.
    const std::regex known("hanasim: (127\\.0\\.0\\.1:[0-9]+: not a HANA protocol client|"
                           "authentication failed for user TESTER from 127\\.0\\.0\\.1|"
                           "connection [0-9]+ user TESTER from 127\\.0\\.0\\.1:[0-9]+, SCRAM[A-Z0-9]+, "
                           "data format version [0-9]+)");
    std::ifstream in(errFile);
    std::string line;
    int lines = 0, broken = 0;
    std::string firstBroken;
    while (std::getline(in, line)) {
        ++lines;
        // The counter is raised only for a line that does not match, and its old value 0 picks out
        // the first one for the message.
        if (!std::regex_match(line, known) && broken++ == 0)
            firstBroken = line;
    }
    // 6 rounds of 50 requests and 20 logins, one line each. A line that lost its newline would
    // also show up here as a lower count.
    EXPECT_GE(lines, 300 + 20);
    EXPECT_EQ(broken, 0) << "first broken line: " << firstBroken;
}

}  // namespace
