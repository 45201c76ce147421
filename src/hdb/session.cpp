/*
 * Turns finished request builders into wire messages and wire bytes into decoded replies, keeping
 * the two in step on one connection. exchange sends and reads in one go, while sendAhead sends now
 * and leaves the reply for takeReply, matched by ticket. Both paths share the recursive mutex,
 * packetCount and the one ahead_ slot, and hand failures to noteFailure, which decides whether the
 * session is over.
 */
#include "hdb/session.h"

namespace hdb {

namespace {
std::atomic<size_t> gMaxMessage{131072};
std::atomic<size_t> gMaxSegment{131072 - 32};
std::atomic<size_t> gMaxReply{size_t(256) << 20};
}  // namespace

void setMaxMessageSize(size_t bytes) { gMaxMessage = bytes; }
void setMaxSegmentSize(size_t bytes) { gMaxSegment = bytes; }
size_t maxMessageSize() { return gMaxMessage; }
size_t maxSegmentSize() { return gMaxSegment; }
void setMaxReplySize(size_t bytes) { gMaxReply = bytes; }
size_t maxReplySize() { return gMaxReply; }

MessageBuilder Session::newRequest(MessageType type, bool commit, uint8_t commandOptions)
{
    // The count moves on in exchange and sendAhead after encode has succeeded, so a request
    // refused for its size uses up no number.
    return MessageBuilder(sessionId, packetCount, type, commit, commandOptions);
}

Reply Session::request(MessageType type, const std::vector<RequestPart>& parts, bool commit, uint8_t commandOptions)
{
    MessageBuilder b = newRequest(type, commit, commandOptions);
    for (const RequestPart& p : parts) b.addPart(p.kind, p.data, p.argumentCount);
    return exchange(b);
}

std::string Session::encode(MessageBuilder& request)
{
    size_t maxMsg = maxMessageSize();
    // The default limit gives 131040. Raising a tiny limit to 64 first keeps the unsigned
    // subtraction from wrapping: a limit of 10 gives 32.
    uint32_t capacity = uint32_t(std::min<size_t>(std::max<size_t>(maxMsg, 64) - 32, 0x7FFFFFFF));
    std::string msg = request.finish(capacity);
    if (msg.size() > maxMsg)
        throw InterfaceError("Request of " + std::to_string(msg.size()) + " bytes exceeds the maximum message size of " +
                             std::to_string(maxMsg) + " bytes");
    if (msg.size() - kMessageHeaderSize > maxSegmentSize())
        throw InterfaceError("Request segment of " + std::to_string(msg.size() - kMessageHeaderSize) +
                             " bytes exceeds the maximum segment size of " + std::to_string(maxSegmentSize()) +
                             " bytes");
    return msg;
}

Reply Session::exchange(MessageBuilder& request)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    std::string msg = encode(request);
    // The older reply comes first on the wire, so without this readReply would take it for ours.
    // Reading it can end the session, hence alive() is checked afterwards.
    settleAhead();
    if (!alive()) throw DatabaseError(std::string(kLostConnection) + ": the connection is closed", -10709, 0, {}, 2);
    ++packetCount;
    transport.beginOperation();
    try {
        transport.writeAll(msg.data(), msg.size());
        return readReply();
    } catch (...) {
        noteFailure();
        throw;
    }
}

// In a handler: a broken stream (bad reply, lost connection) ends the session.
void Session::noteFailure()
{
    try {
        // Rethrows the exception the caller is handling, to sort it by type; outside a handler
        // this would terminate the process.
        throw;
    } catch (const ProtocolError&) {
        markDead();
    } catch (const DatabaseError& e) {
        if (std::string(e.what()).rfind(kLostConnection, 0) == 0) markDead();
    } catch (...) {
    }
}

uint64_t Session::sendAhead(MessageBuilder& request)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    settleAhead();  // a reply nobody wants is read off the wire first
    // A ticket still set after settling belongs to a reply its owner has yet to take; a second
    // request would overwrite it.
    if (ahead_.ticket || !alive()) return 0;
    ahead_ = Ahead{};
    ahead_.ticket = ++lastTicket_;
    try {
        // Encoding inside the try turns an oversized request into a stored error, which takeReply
        // throws.
        std::string msg = encode(request);
        ++packetCount;
        transport.beginOperation();
        ahead_.onWire = true;
        transport.writeAll(msg.data(), msg.size());
    } catch (...) {
        noteFailure();
        ahead_.onWire = false;
        ahead_.error = std::current_exception();
    }
    return ahead_.ticket;
}

// Reads the outstanding reply, if any, and keeps it (or its error) for its
// owner; one that was dropped goes.
void Session::settleAhead()
{
    if (ahead_.onWire) {
        ahead_.onWire = false;
        try {
            // Restarts the clock, so the time the caller spent between sending and reading does
            // not count against the timeout.
            transport.beginOperation();
            ahead_.reply = readReply();
        } catch (...) {
            noteFailure();
            ahead_.error = std::current_exception();
        }
    }
    // dropReply merely stores a number; the slot is cleared here, under the caller's lock. A
    // dropped ticket 5 leaves a slot with ticket 6 alone.
    if (ahead_.ticket && ahead_.ticket == dropped_) ahead_ = Ahead{};
}

Reply Session::takeReply(uint64_t ticket)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!ticket || ticket != ahead_.ticket) throw InterfaceError("No reply outstanding for this request");
    settleAhead();
    // The slot is emptied before a stored error is thrown, so the error is delivered once and the
    // next sendAhead finds room.
    Ahead a = std::move(ahead_);
    ahead_ = Ahead{};
    if (a.error) std::rethrow_exception(a.error);
    return std::move(a.reply);
}


Reply Session::readReply()
{
    auto buf = std::make_shared<std::string>();
    buf->resize(kMessageHeaderSize);
    transport.readExact(buf->data(), kMessageHeaderSize);
    uint32_t body = messageBodyLength(*buf, maxReplySize());
    // grow as the data arrives, so that a bogus length cannot make us allocate it all at once
    size_t have = 0;
    while (have < body) {
        size_t step = std::min<size_t>(body - have, size_t(4) << 20);
        buf->resize(kMessageHeaderSize + have + step);
        // The address is taken anew in each round because resize may have moved the buffer.
        transport.readExact(buf->data() + kMessageHeaderSize + have, step);
        have += step;
    }
    DecodeLimits limits;
    limits.maxMessageSize = maxReplySize();
    limits.strictPartKinds = false;
    Reply r;
    r.message = decodeMessage(*buf, limits);
    // The parts point into this buffer, so the reply must hold it for as long as they are used.
    r.buffer = buf;
    if (r.message.segment.kind == SegmentKind::Error) {
        const Part* ep = r.message.find(PartKind::Error);
        if (!ep) throw ProtocolError("error reply without ERROR part");
        std::vector<ErrorEntry> errors = decodeErrors(*ep);
        const ErrorEntry* first = nullptr;
        for (const ErrorEntry& e : errors) {
            if (e.level >= ErrorLevel::Error) {
                if (!first) first = &e;
            } else {
                r.warnings.push_back(e);
            }
        }
        if (first) {
            // Done here because noteFailure goes by the message text and would not notice a fatal
            // server error.
            if (first->level >= ErrorLevel::Fatal) markDead();
            DatabaseError err(first->text, first->code, first->position, first->sqlState, first->level);
            // a failed batch names its rows: -3 marks the one that failed
            if (const Part* rp = r.message.find(PartKind::RowsAffected)) {
                const std::vector<int32_t> counts = decodeRowsAffected(*rp);
                // Counts of 1, 1, -3 give failedRow 2, counted from zero; the loop stops at the
                // first hit.
                for (size_t i = 0; i < counts.size() && err.failedRow < 0; ++i)
                    if (counts[i] == -3) err.failedRow = int64_t(i);
            }
            throw err;
        }
    } else if (r.message.segment.kind != SegmentKind::Reply) {
        throw ProtocolError("reply with segment kind " + std::to_string(int(r.message.segment.kind)));
    } else if (const Part* wp = r.message.find(PartKind::Error)) {
        r.warnings = decodeErrors(*wp);  // an ERROR part in a normal reply carries warnings
    }
    if (const Part* tf = r.message.find(PartKind::TransactionFlags)) {
        Options o = decodeOptions(tf->data);
        if (o.flag(TransactionFlag::SessionClosingTransactionError).value_or(false)) markDead();
    }
    return r;
}

}  // namespace hdb
