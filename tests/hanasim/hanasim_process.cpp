#include "hanasim_process.h"

#include "hdb/scram.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

HanasimProcess::HanasimProcess(const std::string& dbFile, const std::vector<std::string>& extra,
                               const std::string& stderrFile)
{
    std::vector<std::string> args = {"--user", user(), "--password", password(), "--db", dbFile, "--pbkdf2-rounds",
                                     "1000"};
    args.insert(args.end(), extra.begin(), extra.end());
    hanasimLauncher::Options o;
    o.stderrFile = stderrFile;
    proc_ = std::make_unique<hanasimLauncher>(args, o);
}

HanasimProcess::~HanasimProcess() = default;

void HanasimProcess::stop() { proc_->stop(); }

bool HanasimProcess::running() const { return proc_->running(); }

void putU32(std::string& m, size_t at, uint32_t v)
{
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01. The message must already reach to at
    // + 4.
    for (int i = 0; i < 4; ++i)
        m[at + size_t(i)] = char(v >> (8 * i));
}

std::string announcingHeader(RawClient& c, uint32_t bodyLength)
{
    std::string m = c.request(hdb::MessageType::ExecuteDirect, {{hdb::PartKind::Command, "select * from dummy"}});
    // The length follows the 8-byte session id and the 4-byte packet count, hence offset 12.
    putU32(m, 12, bodyLength);
    return m.substr(0, hdb::kMessageHeaderSize);
}

long procStatus(pid_t pid, const char* key)
{
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f)
        return -1;
    char line[256];
    long v = -1;
    const size_t n = std::strlen(key);
    while (fgets(line, sizeof line, f))
        if (std::strncmp(line, key, n) == 0 && line[n] == ':') {
            v = std::atol(line + n + 1);
            break;
        }
    fclose(f);
    return v;
}

RawClient::RawClient(int port, bool handshake)
{
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd_);
        fd_ = -1;
        return;
    }
    if (!handshake) {
        // Without a handshake, ok() tells only whether the connection was made.
        initOk_ = true;
        return;
    }
    send(std::string(reinterpret_cast<const char*>(hdb::kInitRequest), hdb::kInitRequestSize));
    char reply[8];
    pollfd p{fd_, POLLIN, 0};
    size_t got = 0;
    // The 8-byte answer may come in several pieces; each wait has its own limit of 10 seconds.
    while (got < 8 && poll(&p, 1, 10000) > 0) {
        const ssize_t n = recv(fd_, reply + got, 8 - got, 0);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    initOk_ = got == 8;
}

RawClient::~RawClient()
{
    if (fd_ >= 0)
        close(fd_);
}

bool RawClient::send(const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns writing to a closed connection into an error return instead of a
        // SIGPIPE that would end the test program.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

std::string RawClient::receive(int timeoutMs)
{
    std::string buf;
    // Appends exactly n bytes to buf. The timeout applies to each wait, so a slow sender can take
    // longer in total.
    auto readN = [&](size_t n) {
        const size_t start = buf.size();
        buf.resize(start + n);
        size_t got = 0;
        pollfd p{fd_, POLLIN, 0};
        while (got < n) {
            if (poll(&p, 1, timeoutMs) <= 0)
                return false;
            const ssize_t r = recv(fd_, &buf[start + got], n - got, 0);
            if (r <= 0)
                return false;
            got += size_t(r);
        }
        return true;
    };
    if (!readN(hdb::kMessageHeaderSize))
        return {};
    hdb::Reader r(buf);
    // Decoded before the body is read, because growing buf may move its storage.
    const hdb::MessageHeader h = hdb::MessageHeader::decode(r);
    // Lengths above 64 MiB are refused before buf is enlarged for them.
    if (h.varPartLength > (64u << 20) || !readN(h.varPartLength))
        return {};
    return buf;
}

bool RawClient::closedByPeer(int timeoutMs)
{
    pollfd p{fd_, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (poll(&p, 1, 100) > 0) {
            char c[4096];
            const ssize_t n = recv(fd_, c, sizeof c, 0);
            // Pending data is read and dropped until the end shows; a reset connection counts as
            // closed too.
            if (n <= 0)
                return true;
        }
    }
    return false;
}

std::string RawClient::request(hdb::MessageType type, const std::vector<std::pair<hdb::PartKind, std::string>>& parts)
{
    hdb::MessageBuilder mb(sessionId, packetCount++, type, true);
    for (const auto& [kind, data] : parts)
        mb.addPart(kind, data);
    return mb.finish(1 << 20);
}

bool RawClient::login(const std::string& user, const std::string& password)
{
    // Kept for the whole login, since the proof is computed over this same challenge.
    const std::string clientChallenge = hdb::scram::randomBytes(64);
    if (!send(request(hdb::MessageType::Authenticate,
                      {{hdb::PartKind::Authentication, hdb::encodeFields({user, "SCRAMSHA256", clientChallenge})}})))
        return false;
    const std::string r1 = receive();
    if (inspect(r1).kind != hdb::SegmentKind::Reply)
        return false;
    const hdb::Message m1 = hdb::decodeMessage(r1);
    // f[0] is the method name and is sent back in the second step; f[1] holds the salt, the round
    // count and the server's challenge.
    const std::vector<std::string> f = hdb::decodeFields(m1.find(hdb::PartKind::Authentication)->data);
    const hdb::scram::ServerChallenge ch = hdb::scram::decodeServerChallenge(f[0], f[1]);
    const std::string salted = hdb::scram::saltedPassword(f[0], password, ch.salt, ch.rounds);
    const std::string proof = hdb::scram::clientProof(salted, ch.salt, ch.challenge, clientChallenge);
    hdb::Options o;
    o.add(hdb::ConnectOption::DataFormatVersion2, int32_t(4));
    std::string opts;
    hdb::Writer w(opts);
    hdb::encodeOptions(w, o);
    if (!send(request(hdb::MessageType::Connect,
                      {{hdb::PartKind::Authentication, hdb::encodeFields({user, f[0], hdb::scram::encodeProofBlock(proof)})},
                       {hdb::PartKind::ConnectOptions, opts}})))
        return false;
    const std::string r2 = receive();
    if (inspect(r2).kind != hdb::SegmentKind::Reply)
        return false;
    sessionId = hdb::decodeMessage(r2).header.sessionId;
    return true;
}

std::string RawClient::executeDirect(const std::string& sql)
{
    if (!send(request(hdb::MessageType::ExecuteDirect, {{hdb::PartKind::Command, sql}})))
        return {};
    return receive();
}

ReplyInfo inspect(const std::string& reply)
{
    ReplyInfo info;
    if (reply.empty())
        return info;
    try {
        const hdb::Message m = hdb::decodeMessage(reply);
        // Set before the error part is decoded: if that throws, the reply still counts as valid
        // but has no error code, whereas an undecodable message leaves valid false.
        info.valid = true;
        info.kind = m.segment.kind;
        info.functionCode = int16_t(m.segment.functionCode);
        if (const hdb::Part* e = m.find(hdb::PartKind::Error)) {
            const auto errors = hdb::decodeErrors(*e);
            if (!errors.empty()) {
                info.errorCode = errors[0].code;
                info.errorText = errors[0].text;
            }
        }
    } catch (const std::exception&) {
    }
    return info;
}
