/*
 * Turns messages, headers and part buffers into bytes and back. On the way out, MessageBuilder
 * writes headers with zero lengths into one string, contents are appended behind them, and endPart
 * and finish patch the real lengths in at fixed offsets. On the way in, messageBodyLength judges
 * the 32-byte header, decodeMessage splits the complete bytes into parts, and the payload decoders
 * each work on one part's data. Parts, length-indicated values, ids and LOB chunks are views into
 * the input, so its buffer must outlive them; options, fields and error entries are copied.
 */
#include "hdb/codec.h"

#include <cstdio>

namespace hdb {

namespace {
// The numbers travel through C varargs as long long, so every placeholder must be %lld. Surplus
// zeros are ignored, and the text is cut at 255 characters.
std::string str(const char* fmt, long long a, long long b = 0, long long c = 0)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}
}  // namespace

void Reader::truncated(size_t wanted, const char* what)
{
    throw ProtocolError(std::string("truncated data: ") + what + " needs " + std::to_string(wanted) +
                        " more bytes than present");
}

// ---- LI ----

void writeLI(Writer& w, std::string_view data)
{
    size_t n = data.size();
    // One byte carries lengths up to 245 because 246 (0xF6) is the first marker. A value of 300
    // bytes gets the prefix F6 2C 01, one of 40000 bytes F7 40 9C 00 00.
    if (n <= 245) {
        w.u8(uint8_t(n));
    } else if (n <= 32767) {
        w.u8(0xF6);
        w.i16(int16_t(n));
    } else {
        if (n > 0x7FFFFFFFu) throw InterfaceError("value too large for the protocol (" + std::to_string(n) + " bytes)");
        w.u8(0xF7);
        w.i32(int32_t(n));
    }
    w.bytes(data);
}

void writeLINull(Writer& w) { w.u8(kLiNull); }

// Consumes prefix and value together. A zero-length value gives an empty view, which callers must
// keep apart from the nullopt for NULL. Prefix bytes 0xF8 to 0xFE are rejected, although
// decodeFields accepts some of them as lengths.
std::optional<std::string_view> readLI(Reader& r)
{
    uint8_t b = r.u8();
    size_t n;
    if (b <= 245) {
        n = b;
    } else if (b == 0xF6) {
        int16_t v = r.i16();
        if (v < 0) throw ProtocolError("negative length " + std::to_string(v) + " in length indicator");
        n = size_t(v);
    } else if (b == 0xF7) {
        int32_t v = r.i32();
        if (v < 0) throw ProtocolError("negative length " + std::to_string(v) + " in length indicator");
        n = size_t(v);
    } else if (b == kLiNull) {
        return std::nullopt;
    } else {
        throw ProtocolError("invalid length indicator byte " + std::to_string(b));
    }
    return r.bytes(n, "length-indicated value");
}

// ---- headers ----

void MessageHeader::encode(Writer& w) const
{
    // The field order puts varPartLength at byte 12 and varPartSize at byte 16, the literal
    // offsets that finish() patches. Moving a field here means changing them there.
    w.i64(sessionId);
    w.i32(packetCount);
    w.u32(varPartLength);
    w.u32(varPartSize);
    w.i16(segmentCount);
    w.i8(packetOptions);
    w.u8(0);
    w.u32(compressionVarPartLength);
    w.u32(0);
}

MessageHeader MessageHeader::decode(Reader& r)
{
    r.need(kMessageHeaderSize, "message header");
    MessageHeader h;
    h.sessionId = r.i64();
    h.packetCount = r.i32();
    h.varPartLength = r.u32();
    h.varPartSize = r.u32();
    h.segmentCount = r.i16();
    h.packetOptions = r.i8();
    r.skip(1);
    h.compressionVarPartLength = r.u32();
    r.skip(4);
    return h;
}

void SegmentHeader::encode(Writer& w) const
{
    w.i32(segmentLength);
    w.i32(segmentOffset);
    w.i16(partCount);
    w.i16(segmentNumber);
    w.i8(int8_t(kind));
    // Both branches fill the header up to 24 bytes. 13 are written so far; a request adds three
    // one-byte fields and 8 zeros, a reply one zero, a two-byte function code and 8 zeros.
    if (kind == SegmentKind::Request) {
        w.i8(int8_t(messageType));
        w.u8(commit ? 1 : 0);
        w.u8(commandOptions);
        w.zeros(8);
    } else {
        w.u8(0);
        w.i16(int16_t(functionCode));
        w.zeros(8);
    }
}

SegmentHeader SegmentHeader::decode(Reader& r)
{
    r.need(kSegmentHeaderSize, "segment header");
    SegmentHeader h;
    h.segmentLength = r.i32();
    h.segmentOffset = r.i32();
    h.partCount = r.i16();
    h.segmentNumber = r.i16();
    int8_t kind = r.i8();
    h.kind = SegmentKind(kind);
    if (h.kind == SegmentKind::Request) {
        h.messageType = MessageType(r.i8());
        h.commit = r.u8() != 0;
        h.commandOptions = r.u8();
    } else if (h.kind == SegmentKind::Reply || h.kind == SegmentKind::Error) {
        r.skip(1);
        h.functionCode = FunctionCode(r.i16());
    } else {
        throw ProtocolError("invalid segment kind " + std::to_string(kind));
    }
    r.skip(8);
    // The cast keeps the comparison signed, so a negative length is rejected too. decodeMessage
    // relies on this minimum when it subtracts the header size.
    if (h.segmentLength < int32_t(kSegmentHeaderSize))
        throw ProtocolError("segment length " + std::to_string(h.segmentLength) + " is smaller than its header");
    if (h.partCount < 0) throw ProtocolError("negative part count " + std::to_string(h.partCount));
    return h;
}

void PartHeader::encode(Writer& w) const
{
    w.i8(kind);
    w.u8(attributes);
    // Counts above 32767 do not fit the short field, so it holds -1 and the 32-bit field has the
    // count: 40000 is written as -1, 40000, while 12 is written as 12, 0.
    if (argumentCount > 32767) {
        w.i16(-1);
        w.i32(argumentCount);
    } else {
        w.i16(int16_t(argumentCount));
        w.i32(0);
    }
    w.i32(bufferLength);
    w.i32(bufferSize);
}

PartHeader PartHeader::decode(Reader& r)
{
    r.need(kPartHeaderSize, "part header");
    PartHeader h;
    h.kind = r.i8();
    h.attributes = r.u8();
    int16_t argc = r.i16();
    int32_t big = r.i32();
    h.argumentCount = argc == -1 ? big : argc;
    h.bufferLength = r.i32();
    h.bufferSize = r.i32();
    // Runs after the -1 escape is resolved, so it catches a short count of -5 as well as a
    // negative 32-bit count. Later code converts counts and lengths to size_t and depends on them
    // not being negative.
    if (h.argumentCount < 0)
        throw ProtocolError("negative argument count " + std::to_string(h.argumentCount) + " in " +
                            partKindName(h.kind) + " part");
    if (h.bufferLength < 0)
        throw ProtocolError("negative buffer length " + std::to_string(h.bufferLength) + " in " +
                            partKindName(h.kind) + " part");
    return h;
}

// ---- messages ----

const Part* Message::find(PartKind kind) const
{
    for (const Part& p : parts)
        if (p.kind == kind) return &p;
    return nullptr;
}

uint32_t messageBodyLength(std::string_view header32, size_t maxMessageSize)
{
    Reader r(header32);
    MessageHeader h = MessageHeader::decode(r);
    if (h.packetOptions == 2) throw ProtocolError("compressed messages are not supported");
    // The length is widened before 32 is added, so with a 64-bit size_t a value near 2^32 cannot
    // wrap around and pass as small.
    if (size_t(h.varPartLength) + kMessageHeaderSize > maxMessageSize)
        throw ProtocolError(str("message of %lld bytes exceeds the limit of %lld bytes",
                                (long long)h.varPartLength + 32, (long long)maxMessageSize));
    if (h.varPartLength < kSegmentHeaderSize && h.segmentCount > 0)
        throw ProtocolError(str("message body of %lld bytes cannot hold a segment", h.varPartLength));
    return h.varPartLength;
}

Message decodeMessage(std::string_view bytes, const DecodeLimits& limits)
{
    Reader all(bytes);
    Message m;
    m.header = MessageHeader::decode(all);
    if (m.header.packetOptions == 2) throw ProtocolError("compressed messages are not supported");
    if (size_t(m.header.varPartLength) + kMessageHeaderSize > limits.maxMessageSize)
        throw ProtocolError(str("message of %lld bytes exceeds the limit of %lld bytes",
                                (long long)m.header.varPartLength + 32, (long long)limits.maxMessageSize));
    // Trailing bytes are as much an error as missing ones, so the input must hold exactly one
    // message.
    if (m.header.varPartLength != all.remaining())
        throw ProtocolError(str("message header announces %lld body bytes but %lld arrived",
                                m.header.varPartLength, (long long)all.remaining()));
    if (m.header.segmentCount < 1)
        throw ProtocolError("message without segments (count " + std::to_string(m.header.segmentCount) + ")");
    Reader body = all.sub(all.remaining());
    for (int s = 0; s < m.header.segmentCount; ++s) {
        // This copy keeps the position before the header. segmentLength counts the header as well,
        // so it has to be compared with what remained from here.
        Reader segStart = body;
        SegmentHeader sh = SegmentHeader::decode(body);
        size_t segLen = size_t(sh.segmentLength);
        if (segLen > segStart.remaining())
            throw ProtocolError(str("segment length %lld exceeds the %lld bytes of the message",
                                    (long long)segLen, (long long)segStart.remaining()));
        // A 72-byte segment leaves 48 bytes for its parts after the 24-byte header. Parts are read
        // from this sub-reader and cannot reach into the next segment, while body already stands
        // behind the current one.
        Reader segBody = body.sub(segLen - kSegmentHeaderSize, "segment");
        if (s > 0) continue;  // later segments: only checked for length
        m.segment = sh;
        m.parts.reserve(size_t(sh.partCount));
        for (int i = 0; i < sh.partCount; ++i) {
            PartHeader ph = PartHeader::decode(segBody);
            if (size_t(ph.bufferLength) > segBody.remaining())
                throw ProtocolError(std::string(partKindName(ph.kind)) +
                                    str(" part announces %lld bytes but only %lld remain in the segment",
                                        ph.bufferLength, (long long)segBody.remaining()));
            if (limits.strictPartKinds && !isKnownPartKind(ph.kind))
                throw ProtocolError("unknown part kind " + std::to_string(ph.kind));
            Part p;
            p.kind = PartKind(ph.kind);
            p.attributes = ph.attributes;
            p.argumentCount = ph.argumentCount;
            p.data = segBody.bytes(size_t(ph.bufferLength));
            // padding: tolerate a missing pad after the last part
            size_t pad = align8(size_t(ph.bufferLength)) - size_t(ph.bufferLength);
            // With 13 data bytes the pad is 16 - 13 = 3. If only one byte is left in the segment,
            // just that byte is skipped.
            segBody.skip(std::min(pad, segBody.remaining()));
            m.parts.push_back(p);
        }
    }
    return m;
}

namespace {
// Lengths and part count stay zero here until finish() knows them. segmentCount keeps its default
// of 1, which fits the single segment a builder holds.
std::string startMessage(int64_t sessionId, int32_t packetCount, const SegmentHeader& segment)
{
    std::string buf;
    buf.reserve(256);
    Writer w(buf);
    MessageHeader h;
    h.sessionId = sessionId;
    h.packetCount = packetCount;
    h.encode(w);
    segment.encode(w);
    return buf;
}
}  // namespace

MessageBuilder::MessageBuilder(int64_t sessionId, int32_t packetCount, MessageType type, bool commit,
                               uint8_t commandOptions)
{
    SegmentHeader s;
    s.kind = SegmentKind::Request;
    s.messageType = type;
    s.commit = commit;
    s.commandOptions = commandOptions;
    buf_ = startMessage(sessionId, packetCount, s);
}

MessageBuilder::MessageBuilder(int64_t sessionId, int32_t packetCount, SegmentKind kind, FunctionCode fc)
{
    SegmentHeader s;
    s.kind = kind;
    s.functionCode = fc;
    buf_ = startMessage(sessionId, packetCount, s);
}

// Closes a part left open, so its length is settled before the next header goes down. The start is
// kept as an offset because buf_ may reallocate as it grows. The returned writer refers to the
// string object itself and survives that growth, but must not be used once finish() has moved the
// contents out.
Writer MessageBuilder::beginPart(PartKind kind, int32_t argumentCount, uint8_t attributes)
{
    if (inPart_) endPart();
    partStart_ = buf_.size();
    Writer w(buf_);
    PartHeader ph;
    ph.kind = int8_t(kind);
    ph.attributes = attributes;
    ph.argumentCount = argumentCount;
    ph.encode(w);
    inPart_ = true;
    return Writer(buf_);
}

// Serves counts known only after the contents are written, as with encodeOptions. It follows the
// same escape rule as PartHeader::encode and clears the 32-bit field for small counts, so an
// earlier large count leaves nothing behind. Without an open part it does nothing.
void MessageBuilder::setArgumentCount(int32_t n)
{
    if (!inPart_) return;
    Writer w(buf_);
    if (n > 32767) {
        w.patchI16(partStart_ + 2, -1);
        w.patchU32(partStart_ + 4, uint32_t(n));
    } else {
        w.patchI16(partStart_ + 2, int16_t(n));
        w.patchU32(partStart_ + 4, 0);
    }
}

void MessageBuilder::endPart()
{
    if (!inPart_) return;
    size_t len = buf_.size() - partStart_ - kPartHeaderSize;
    if (len > 0x7FFFFFFFu) throw InterfaceError("part too large");
    Writer w(buf_);
    // The stored length excludes the padding and the stored size includes it: 13 content bytes
    // give 13 and 16, then 3 zeros follow. The length must be measured before the zeros are
    // appended, or they would count as content.
    w.patchU32(partStart_ + 8, uint32_t(len));
    w.patchU32(partStart_ + 12, uint32_t(align8(len)));
    w.zeros(align8(len) - len);
    inPart_ = false;
    ++parts_;
}

void MessageBuilder::addPart(PartKind kind, std::string_view data, int32_t argumentCount, uint8_t attributes)
{
    Writer w = beginPart(kind, argumentCount, attributes);
    w.bytes(data);
    endPart();
}

// Ends an open part, then patches the headers from the final size. The buffer is moved into the
// result, so a builder can be finished only once.
std::string MessageBuilder::finish(uint32_t varPartSize)
{
    endPart();
    size_t varLen = buf_.size() - kMessageHeaderSize;
    if (varLen > 0xFFFFFFF0u) throw InterfaceError("message too large");
    Writer w(buf_);
    // One part of 8 bytes makes 32 + 24 + 16 + 8 = 80 bytes, so varLen is 48. The segment length
    // gets the same number because the only segment fills the whole body.
    w.patchU32(12, uint32_t(varLen));
    w.patchU32(16, varPartSize ? varPartSize : uint32_t(varLen));
    w.patchU32(kMessageHeaderSize + 0, uint32_t(varLen));  // segment length
    w.patchI16(kMessageHeaderSize + 8, parts_);
    return std::move(buf_);
}

// ---- options ----

const Option* Options::find(uint8_t key) const
{
    // With duplicate keys the first entry wins, for the typed accessors too. The pointer is good
    // only until items changes.
    for (const Option& o : items)
        if (o.key == key) return &o;
    return nullptr;
}

// Widens the stored bool or integer to 64 bits, so true reads as 1. Text and floating-point values
// give nullopt just like a missing key, and callers cannot tell these cases apart.
std::optional<int64_t> Options::integer(uint8_t key) const
{
    const Option* o = find(key);
    if (!o) return std::nullopt;
    return std::visit([](const auto& v) -> std::optional<int64_t> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, double>) return std::nullopt;
        else return int64_t(v);
    }, o->value);
}

std::optional<std::string> Options::text(uint8_t key) const
{
    const Option* o = find(key);
    if (!o) return std::nullopt;
    if (auto s = std::get_if<std::string>(&o->value)) return *s;
    return std::nullopt;
}

std::optional<bool> Options::flag(uint8_t key) const
{
    auto v = integer(key);
    if (!v) return std::nullopt;
    return *v != 0;
}

int32_t encodeOptions(Writer& w, const Options& options)
{
    for (const Option& o : options.items) {
        w.u8(o.key);
        w.u8(uint8_t(o.type));
        std::visit([&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                if (v.size() > 32767) throw InterfaceError("option value too long");
                w.i16(int16_t(v.size()));
                w.bytes(v);
            } else if constexpr (std::is_same_v<T, double>) {
                w.f64(v);
            } else {
                int64_t x = int64_t(v);
                // The wire type picks the width, not the type held in the variant: the number 1
                // takes one byte as Boolean and eight as BigInt. A number tagged as text or Double
                // throws.
                switch (o.type) {
                case TypeCode::Boolean: w.u8(x ? 1 : 0); break;
                case TypeCode::TinyInt: w.u8(uint8_t(x)); break;
                case TypeCode::SmallInt: w.i16(int16_t(x)); break;
                case TypeCode::Int: w.i32(int32_t(x)); break;
                case TypeCode::BigInt: w.i64(x); break;
                default: throw InterfaceError("option type does not match its value");
                }
            }
        }, o.value);
    }
    return int32_t(options.items.size());
}

Options decodeOptions(std::string_view data)
{
    Options out;
    Reader r(data);
    // Each type byte determines how many bytes its value takes. An unknown type has to end
    // decoding, because the start of the next option could not be found.
    while (!r.atEnd()) {
        Option o;
        o.key = r.u8();
        uint8_t type = r.u8();
        o.type = TypeCode(type);
        switch (o.type) {
        case TypeCode::Boolean: o.value = r.u8() != 0; break;
        case TypeCode::TinyInt: o.value = int8_t(r.u8()); break;
        case TypeCode::SmallInt: o.value = r.i16(); break;
        case TypeCode::Int: o.value = r.i32(); break;
        case TypeCode::BigInt: o.value = r.i64(); break;
        case TypeCode::Double: o.value = r.f64(); break;
        case TypeCode::String:
        case TypeCode::NString:
        case TypeCode::BString: {
            int16_t n = r.i16();
            if (n < 0) throw ProtocolError("negative option length " + std::to_string(n));
            o.value = std::string(r.bytes(size_t(n), "option value"));
            break;
        }
        default:
            throw ProtocolError("option " + std::to_string(o.key) + " has unsupported type " + std::to_string(type));
        }
        out.items.push_back(std::move(o));
    }
    return out;
}

// ---- field lists ----

std::string encodeFields(const std::vector<std::string>& fields)
{
    std::string out;
    Writer w(out);
    w.u16(uint16_t(fields.size()));
    for (const std::string& f : fields) {
        if (f.size() <= 245) {
            w.u8(uint8_t(f.size()));
        } else if (f.size() <= 32767) {
            w.u8(0xF6);
            w.u16(uint16_t(f.size()));
        } else {
            w.u8(0xF7);
            w.u32(uint32_t(f.size()));
        }
        w.bytes(f);
    }
    return out;
}

std::vector<std::string> decodeFields(std::string_view data)
{
    Reader r(data);
    uint16_t n = r.u16();
    std::vector<std::string> out;
    out.reserve(n);
    for (uint16_t i = 0; i < n; ++i) {
        uint8_t b = r.u8();
        size_t len;
        // 246 and 247 are markers, while 248 to 250 stand for themselves as lengths. The length
        // after 0xFF is big-endian, unlike those after 0xF6 and 0xF7, so FF 01 2C means 300.
        // encodeFields does not write that form.
        if (b <= 245 || (b >= 248 && b <= 250)) len = b;
        else if (b == 0xF6) len = r.u16();
        else if (b == 0xF7) {
            len = r.u32();
            if (len > 0x7FFFFFFF) throw ProtocolError("authentication field too long");
        } else if (b == 0xFF) len = r.u16be();
        else throw ProtocolError("invalid authentication field length byte " + std::to_string(b));
        out.emplace_back(r.bytes(len, "authentication field"));
    }
    return out;
}

// ---- errors, rows affected, LOB requests ----

std::string encodeErrors(const std::vector<ErrorEntry>& errors)
{
    std::string out;
    Writer w(out);
    for (size_t i = 0; i < errors.size(); ++i) {
        const ErrorEntry& e = errors[i];
        w.i32(e.code);
        w.i32(e.position);
        w.i32(int32_t(e.text.size()));
        w.i8(e.level);
        std::string state = e.sqlState;
        // Fills with blanks or cuts to exactly five bytes, because decodeErrors reads five without
        // a length.
        state.resize(5, ' ');
        w.bytes(state);
        w.bytes(e.text);
        // 18 is the fixed size of an entry: three 4-byte numbers, the level and the five-byte
        // state. A 10-byte text makes 28 bytes, so 4 zeros align the next entry at 32. The last of
        // several entries gets no padding.
        if (errors.size() == 1) w.u8(0);
        else if (i + 1 < errors.size()) w.zeros(align8(18 + e.text.size()) - (18 + e.text.size()));
    }
    return out;
}

std::vector<ErrorEntry> decodeErrors(const Part& part)
{
    std::vector<ErrorEntry> out;
    Reader r = part.reader();
    // The count has to end the loop as well as the data. A single entry from encodeErrors with a
    // 6-byte text fills 24 bytes and needs no padding, so its closing zero byte would otherwise be
    // taken for a second entry.
    for (int32_t i = 0; i < part.argumentCount && !r.atEnd(); ++i) {
        ErrorEntry e;
        e.code = r.i32();
        e.position = r.i32();
        int32_t len = r.i32();
        if (len < 0) throw ProtocolError("negative error text length");
        e.level = r.i8();
        e.sqlState = std::string(r.bytes(5, "SQL state"));
        e.text = std::string(r.bytes(size_t(len), "error text"));
        size_t pad = align8(18 + size_t(len)) - (18 + size_t(len));
        r.skip(std::min(pad, r.remaining()));
        out.push_back(std::move(e));
    }
    if (out.empty()) throw ProtocolError("ERROR part without entries");
    return out;
}

std::vector<int32_t> decodeRowsAffected(const Part& part)
{
    Reader r = part.reader();
    // Comes before the allocation, so a huge count on a short buffer fails without claiming memory
    // for it. Bytes beyond the counted values are ignored.
    if (size_t(part.argumentCount) * 4 > r.remaining())
        throw ProtocolError("ROWSAFFECTED part shorter than its argument count");
    std::vector<int32_t> out(size_t(part.argumentCount));
    for (auto& v : out) v = r.i32();
    return out;
}

std::string encodeReadLobRequest(const ReadLobRequest& q)
{
    std::string out;
    Writer w(out);
    std::string loc = q.locator;
    // Shorter locators are filled with zero bytes and longer ones cut, since the field has no
    // length. The request comes to 24 bytes, and the decoder leaves the last four unread.
    loc.resize(8, '\0');
    w.bytes(loc);
    w.i64(q.offset);
    w.i32(q.length);
    w.i32(0);
    return out;
}

ReadLobRequest decodeReadLobRequest(std::string_view data)
{
    Reader r(data);
    ReadLobRequest q;
    q.locator = std::string(r.bytes(8, "LOB locator"));
    q.offset = r.i64();
    q.length = r.i32();
    return q;
}

std::string encodeReadLobReply(std::string_view locator, uint8_t options, std::string_view chunk)
{
    std::string out;
    Writer w(out);
    std::string loc(locator);
    loc.resize(8, '\0');
    w.bytes(loc);
    w.u8(options);
    w.i32(int32_t(chunk.size()));
    // These three bytes complete a 16-byte header of 8 + 1 + 4 + 3. decodeReadLobReply skips them
    // before it takes the chunk.
    w.zeros(3);
    w.bytes(chunk);
    return out;
}

ReadLobReply decodeReadLobReply(std::string_view data)
{
    Reader r(data);
    ReadLobReply rep;
    rep.locator = r.bytes(8, "LOB locator");
    rep.options = r.u8();
    int32_t n = r.i32();
    if (n < 0) throw ProtocolError("negative LOB chunk length");
    r.skip(3, "READLOBREPLY header");
    rep.chunk = r.bytes(size_t(n), "LOB chunk");
    return rep;
}

// Returns a view, so an id that must outlive the message buffer has to be copied.
std::string_view decodeId(const Part& part, const char* what)
{
    if (part.data.size() != 8)
        throw ProtocolError(std::string(what) + " has " + std::to_string(part.data.size()) + " bytes instead of 8");
    return part.data;
}

}  // namespace hdb
