/*
 * Runs the server as a child process, learns its port from its standard output, and talks to it
 * over a loopback socket with messages built by hand. The HanasimProcess constructor blocks until
 * the port is known, so a RawClient can connect right after it. request() only builds bytes and
 * send() passes them on unchanged, which lets a test alter a message in between. login() stores
 * the sessionId that request() writes into later messages, and inspect() reduces a reply to a few
 * plain fields.
 */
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
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    // 1000 rounds keep the password derivation short on both sides, since login() computes with
    // the count the server sends.
    std::vector<std::string> args = {HANASIM_PATH, "--port", "0", "--user", user(), "--password", password(),
                                     "--db", dbFile, "--pbkdf2-rounds", "1000"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        if (!stderrFile.empty()) {
            const int err = open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err >= 0)
                dup2(err, 2);
        }
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered output copied
        // from the parent.
        _exit(127);
    }
    // The parent must give up its write end, or read() would never report the end of output when
    // the child dies early.
    close(out[1]);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        // Waiting in slices of 200 ms lets the loop check the deadline even when the server prints
        // nothing.
        if (poll(&p, 1, 200) > 0) {
            char buf[256];
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0)
                break;
            text.append(buf, size_t(n));
            const size_t at = text.find("listening on 127.0.0.1:");
            // Output can arrive in pieces, so the port is read only once its line is complete;
            // otherwise 30015 could be taken as 300.
            if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
                // 23 is the length of the text searched for, so this points at the first digit.
                port_ = std::atoi(text.c_str() + at + 23);
                break;
            }
        }
    }
    close(out[0]);
    if (!port_)
        throw std::runtime_error("hanasim did not start: " + text);
}

HanasimProcess::~HanasimProcess() { stop(); }

void HanasimProcess::stop()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int st = 0;
        waitpid(pid_, &st, 0);
        // Makes a second call do nothing, as when the destructor follows an explicit stop().
        pid_ = -1;
    }
}

bool HanasimProcess::running() const
{
    int st = 0;
    // With WNOHANG, waitpid returns 0 only while the child is alive; an ended child gives its pid
    // or, once reaped, -1.
    return pid_ > 0 && waitpid(pid_, &st, WNOHANG) == 0;
}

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
