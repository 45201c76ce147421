#pragma once
// One protocol session on a transport: sends request messages and reads the
// replies. Shared (weakly) by the connection, its cursors, result sets and LOBs.
#include "hdb/codec.h"
#include "hdb/transport.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hdb {

// Process-wide request limits. A request larger than the message size (or a
// segment larger than the segment size) is refused before it is sent.
void setMaxMessageSize(size_t bytes);
void setMaxSegmentSize(size_t bytes);
size_t maxMessageSize();
size_t maxSegmentSize();
// Upper bound for a reply; larger announcements are a protocol error.
void setMaxReplySize(size_t bytes);
size_t maxReplySize();

// A reply message; parts refer into the buffer, which the reply shares.
struct Reply {
    std::shared_ptr<const std::string> buffer;
    Message message;
    std::vector<ErrorEntry> warnings;

    FunctionCode functionCode() const { return message.segment.functionCode; }
    const Part* find(PartKind kind) const { return message.find(kind); }
    const std::vector<Part>& parts() const { return message.parts; }
};

// One part of a request: kind, argument count, buffer.
struct RequestPart {
    PartKind kind;
    std::string data;
    int32_t argumentCount = 1;
};

class Session {
public:
    Transport transport;
    int64_t sessionId = 0;
    int32_t packetCount = 0;
    int dataFormatVersion = 1;
    int32_t connectionId = 0;
    std::string serverVersion, systemId, databaseName, authMethod;
    bool autocommit = true;

    // A request builder with this session's id and the next packet count.
    MessageBuilder newRequest(MessageType type, bool commit = false, uint8_t commandOptions = 0);
    // Sends a finished message and reads its reply. Errors from the server
    // throw DatabaseError; transport failures and bad replies close the
    // session and throw DatabaseError "Lost connection ..." / ProtocolError.
    Reply exchange(MessageBuilder& request);
    // Builds, sends and reads in one step.
    Reply request(MessageType type, const std::vector<RequestPart>& parts, bool commit = false,
                  uint8_t commandOptions = 0);

    // Read-ahead of one reply: sends the request now and leaves its reply on the
    // wire for takeReply(ticket). An exchange in between reads that reply first
    // and keeps it, so requests and replies stay in step; at most one reply is
    // outstanding. Returns 0 when nothing was sent (a reply is outstanding
    // already, or the session is dead): exchange as usual then. A failure to
    // send is kept for takeReply, which throws it.
    uint64_t sendAhead(MessageBuilder& request);
    // The reply of sendAhead's request, read now when it is still on the wire;
    // throws what sending or reading it threw.
    Reply takeReply(uint64_t ticket);
    // The reply of ticket is not wanted: it is dropped, or read and dropped at
    // the next exchange. Never throws nor waits (also while another thread
    // exchanges on the session).
    void dropReply(uint64_t ticket) noexcept { dropped_ = ticket; }

    bool alive() const { return alive_ && transport.isOpen(); }
    void markDead() { alive_ = false; transport.close(); }
    void markAlive() { alive_ = true; }

    std::recursive_mutex mutex;  // one request at a time

private:
    struct Ahead {
        uint64_t ticket = 0;  // 0: none outstanding
        bool onWire = false;  // sent, reply not read yet
        Reply reply;
        std::exception_ptr error;
    };
    std::string encode(MessageBuilder& request);
    void noteFailure();
    void settleAhead();
    Reply readReply();
    bool alive_ = false;
    Ahead ahead_;
    uint64_t lastTicket_ = 0;
    std::atomic<uint64_t> dropped_{0};  // the ticket whose reply is not wanted
};

}  // namespace hdb
