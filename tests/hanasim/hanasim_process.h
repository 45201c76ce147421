#pragma once
// tools/hanasim for the server's own tests, started by hanasimLauncher; a raw
// protocol client for feeding it hand-made (and broken) messages.
#include "../support/hanasimLauncher.h"
#include "hdb/codec.h"

#include <memory>

#include <string>
#include <sys/types.h>

class HanasimProcess {
public:
    // Extra arguments are appended to --port 0 --user --password --db; standard
    // error goes to stderrFile when one is named.
    explicit HanasimProcess(const std::string& dbFile, const std::vector<std::string>& extra = {},
                            const std::string& stderrFile = {});
    ~HanasimProcess();
    int port() const { return proc_->port(); }
    pid_t pid() const { return proc_->pid(); }
    // Stops the server (SIGTERM) and waits for it.
    void stop();
    bool running() const;  // false once the process has ended (a crash included)
    static const char* user() { return "TESTER"; }
    static const char* password() { return "Secret-1"; }

private:
    std::unique_ptr<hanasimLauncher> proc_;
};

class RawClient {
public:
    // Connects and, unless told otherwise, does the initialization handshake.
    explicit RawClient(int port, bool handshake = true);
    ~RawClient();
    bool ok() const { return fd_ >= 0 && initOk_; }
    int fd() const { return fd_; }

    bool send(const std::string& bytes);
    // The next whole reply message, or "" when the server closed the connection
    // (or nothing came within the timeout).
    std::string receive(int timeoutMs = 10000);
    // True when the server closed the connection (EOF within the timeout).
    bool closedByPeer(int timeoutMs = 5000);

    // SCRAMSHA256 login; true on success.
    bool login(const std::string& user, const std::string& password);
    // A request message of one segment with the given parts.
    std::string request(hdb::MessageType type, const std::vector<std::pair<hdb::PartKind, std::string>>& parts);
    // EXECUTEDIRECT; returns the decoded reply's buffer (empty on closure).
    std::string executeDirect(const std::string& sql);

    int64_t sessionId = 0;
    int32_t packetCount = 0;

private:
    int fd_ = -1;
    bool initOk_ = false;
};

// Segment kind and first error code of a reply message.
struct ReplyInfo {
    bool valid = false;
    hdb::SegmentKind kind = hdb::SegmentKind::Invalid;
    int errorCode = 0;
    std::string errorText;
    int16_t functionCode = 0;
};
ReplyInfo inspect(const std::string& reply);

// Sets the little-endian u32 at an offset of a message.
void putU32(std::string& message, size_t at, uint32_t v);
// The 32-byte header of a request announcing `bodyLength` body bytes (an
// EXECUTEDIRECT as far as it goes), for clients that never send the body.
std::string announcingHeader(RawClient& c, uint32_t bodyLength);

// A number of /proc/<pid>/status in its unit ("VmRSS", "VmHWM": kB; "Threads"); -1 when unknown.
long procStatus(pid_t pid, const char* key);
