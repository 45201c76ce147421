// The client against a scripted peer that misbehaves: every case must end in
// a clear DatabaseError, never a crash or a hang.
#include "hdb/codec.h"
#include "hdb/connection.h"
#include "hdb/cursor.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace hdb;

namespace {

// Accepts one connection, answers the initialisation, then runs the script.
class ScriptedPeer {
public:
    // The port in the zeroed address is 0, so the system picks a free one and getsockname() reads
    // it back. The socket listens before the constructor returns, so a client can connect even if
    // the thread has not reached accept() yet.
    explicit ScriptedPeer(std::function<void(int fd)> script)
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 1);
        socklen_t len = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, as the thread uses listen_. It captures this, so the object has to stay in
        // place until the destructor has joined the thread; the script is copied.
        thread_ = std::thread([this, script] {
            int fd = ::accept(listen_, nullptr, nullptr);
            // Reached when no client came and the destructor shut down the listening socket.
            if (fd < 0) return;
            char init[kInitRequestSize];
            // Takes the initialisation request completely, so that the script starts at the first
            // real message. MSG_NOSIGNAL on the sends keeps a client that has already gone from
            // ending the test process with SIGPIPE.
            if (readAll(fd, init, sizeof init)) {
                ::send(fd, kInitReply, kInitReplySize, MSG_NOSIGNAL);
                script(fd);
            }
            ::close(fd);
        });
    }
    ~ScriptedPeer()
    {
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        // Waits until the script has returned, so the time a script sleeps is added to the test.
        // The shutdown above wakes a thread that is still waiting in accept().
        thread_.join();
    }
    int port() const { return port_; }

    static bool readAll(int fd, void* p, size_t n)
    {
        char* c = static_cast<char*>(p);
        while (n) {
            // recv() may deliver less than asked for, so the loop goes on until n bytes are there.
            // Zero means that the client closed and a negative value is an error; both give false.
            ssize_t r = ::recv(fd, c, n, 0);
            if (r <= 0) return false;
            c += r;
            n -= size_t(r);
        }
        return true;
    }
    // Reads one request message; false when the client went away.
    static bool readRequest(int fd)
    {
        // The header is read first because it holds the length of the body that follows.
        std::string h(kMessageHeaderSize, '\0');
        if (!readAll(fd, h.data(), h.size())) return false;
        std::string body(messageBodyLength(h, 1 << 30), '\0');
        return readAll(fd, body.data(), body.size());
    }
    static void send(int fd, const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

private:
    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// The host is left at its default, which the connect error test below shows to be 127.0.0.1. The
// timeout covers the login as well as the connect, as the silent peer test relies on.
ConnectParams peerParams(int port, int timeoutMs = 5000)
{
    ConnectParams p;
    p.port = port;
    p.user = "U";
    p.password = "P";
    p.connectTimeoutMs = timeoutMs;
    return p;
}

// A well-formed first answer to a login: the method name and a nested list with a 16-byte and a
// 48-byte field. Most cases send a damaged copy of it, so the client fails at the damage and not
// earlier.
std::string authReply()
{
    MessageBuilder b(0, 0, SegmentKind::Reply, FunctionCode::Nil);
    b.addPart(PartKind::Authentication, encodeFields({"SCRAMSHA256", encodeFields({std::string(16, 's'), std::string(48, 'c')})}));
    return b.finish();
}

}  // namespace

TEST(HdbBadPeer, EveryMisbehaviourGivesAClearError)
{
    struct Case {
        const char* name;
        std::function<void(int)> script;
        const char* expect;
    };
    auto afterAuth = [](std::string bytes, bool close = true) {
        // Captures by value because the script runs later on the peer's thread. When it returns,
        // the peer closes the socket.
        return [bytes, close](int fd) {
            if (!ScriptedPeer::readRequest(fd)) return;
            ScriptedPeer::send(fd, bytes);
            if (!close) std::this_thread::sleep_for(std::chrono::seconds(30));
        };
    };
    std::string good = authReply();
    std::string oversized = good;
    // The body length at offset 12 becomes 2147483632, still positive as a signed number, so the
    // size limit has to catch it and not a test for negative lengths.
    Writer(oversized).patchU32(12, 0x7FFFFFF0u);
    std::string badSegment = good;
    // The segment starts after the 32-byte message header with its own length. A length of 4 is
    // less than the 24 bytes of the segment header itself.
    Writer(badSegment).patchU32(32, 4);
    std::string unknownKind = good;
    unknownKind[32 + 24] = 99;  // skipped: the reply then lacks its AUTHENTICATION part
    std::string badFields = good;
    // The part's data starts at 32 + 24 + 16 = 72, and its first two bytes are the number of
    // fields, so offset 74 is the length of the first field.
    badFields[32 + 24 + 16 + 2] = char(200);  // first field length beyond the part
    std::string notErrorPart;
    {
        MessageBuilder b(0, 0, SegmentKind::Error, FunctionCode::Nil);
        // Seven bytes end before the fixed fields of an error entry are complete, so the client
        // must notice the end while reading the error itself.
        b.addPart(PartKind::Error, std::string(7, '\0'), 1);
        notErrorPart = b.finish();
    }
    // The last column is a piece of the expected message, so each case must fail for its own
    // reason. The cuts are chosen by position: 50 bytes end behind the 32-byte header and 10 bytes
    // inside it.
    std::vector<Case> cases = {
        {"closes after the initialisation", [](int fd) {}, "closed"},
        {"closes mid-message", afterAuth(good.substr(0, 50)), "closed"},
        {"closes inside the header", afterAuth(good.substr(0, 10)), "closed"},
        {"oversized message", afterAuth(oversized), "exceeds the limit"},
        {"segment length too small", afterAuth(badSegment), "segment length"},
        {"unknown part kind", afterAuth(unknownKind), "without AUTHENTICATION"},
        {"field longer than its part", afterAuth(badFields), "truncated"},
        {"truncated error part", afterAuth(notErrorPart), "truncated"},
        {"garbage", afterAuth(std::string(64, '\x55')), "Protocol error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A peer accepts one connection, so each case needs a new one.
        ScriptedPeer peer(c.script);
        try {
            // The constructor logs in, so the next line is reached only if the client accepted the
            // broken answer. An exception of another type is not caught and fails the test.
            Connection conn(peerParams(peer.port()));
            ADD_FAILURE() << "connected";
        } catch (const DatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
        }
    }
}

TEST(HdbBadPeer, SilentPeerTimesOutDuringLogin)
{
    ScriptedPeer peer([](int fd) {
        ScriptedPeer::readRequest(fd);
        // Has to be longer than the client's 300 ms. If the peer closed earlier, the client would
        // report a closed connection and not a timeout.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    });
    try {
        Connection conn(peerParams(peer.port(), 300));
        ADD_FAILURE() << "connected";
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("timed out"), std::string::npos) << e.what();
    }
}

TEST(HdbBadPeer, NothingListeningIsAConnectError)
{
    int port;
    {
        ScriptedPeer peer([](int) {});
        // Kept beyond the block: when the peer is destroyed its listening socket is closed, which
        // leaves a port number where a connection is refused.
        port = peer.port();
        // connect once so the peer thread ends
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::send(fd, kInitRequest, kInitRequestSize, MSG_NOSIGNAL);
        ::close(fd);
    }
    try {
        Connection conn(peerParams(port));
        ADD_FAILURE() << "connected";
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot connect to 127.0.0.1:" + std::to_string(port)), std::string::npos)
            << e.what();
    }
}
