#pragma once
// Byte-level codec of the HANA protocol: a bounds-checked little-endian reader,
// a writer, message / segment / part headers, whole messages, length-indicated
// values, option parts and authentication field lists.
//
// Every decoding function throws ProtocolError with a clear text on truncated
// data, wrong lengths or sizes beyond the limits; none reads out of bounds.
#include "hdb/errors.h"
#include "hdb/protocol.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hdb {

inline size_t align8(size_t n) { return (n + 7) & ~size_t(7); }

// Reads little-endian values from a byte range it does not own.
class Reader {
public:
    Reader() = default;
    Reader(const void* data, size_t size) : p_(static_cast<const uint8_t*>(data)), end_(p_ + size) {}
    explicit Reader(std::string_view s) : Reader(s.data(), s.size()) {}

    size_t remaining() const { return size_t(end_ - p_); }
    bool atEnd() const { return p_ == end_; }
    const uint8_t* pos() const { return p_; }

    void need(size_t n, const char* what = "value") const
    {
        if (n > remaining()) truncated(n, what);
    }
    uint8_t u8() { need(1); return *p_++; }
    int8_t i8() { return int8_t(u8()); }
    uint16_t u16() { return le<uint16_t>(); }
    int16_t i16() { return int16_t(le<uint16_t>()); }
    uint32_t u32() { return le<uint32_t>(); }
    int32_t i32() { return int32_t(le<uint32_t>()); }
    uint64_t u64() { return le<uint64_t>(); }
    int64_t i64() { return int64_t(le<uint64_t>()); }
    uint16_t u16be() { need(2); uint16_t v = uint16_t(p_[0] << 8 | p_[1]); p_ += 2; return v; }
    uint32_t u32be()
    {
        need(4);
        uint32_t v = uint32_t(p_[0]) << 24 | uint32_t(p_[1]) << 16 | uint32_t(p_[2]) << 8 | p_[3];
        p_ += 4;
        return v;
    }
    float f32() { uint32_t b = u32(); float f; std::memcpy(&f, &b, 4); return f; }
    double f64() { uint64_t b = u64(); double d; std::memcpy(&d, &b, 8); return d; }
    std::string_view bytes(size_t n, const char* what = "value")
    {
        need(n, what);
        std::string_view v(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return v;
    }
    void skip(size_t n, const char* what = "value") { need(n, what); p_ += n; }
    Reader sub(size_t n, const char* what = "value")
    {
        need(n, what);
        Reader r(p_, n);
        p_ += n;
        return r;
    }

    [[noreturn]] static void truncated(size_t wanted, const char* what);

private:
    template <typename T> T le()
    {
        need(sizeof(T));
        T v = 0;
        for (size_t i = 0; i < sizeof(T); ++i) v |= T(p_[i]) << (8 * i);
        p_ += sizeof(T);
        return v;
    }
    const uint8_t* p_ = nullptr;
    const uint8_t* end_ = nullptr;
};

// Appends little-endian values to a byte string.
class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}
    std::string& buffer() { return out_; }
    size_t size() const { return out_.size(); }

    void u8(uint8_t v) { out_.push_back(char(v)); }
    void i8(int8_t v) { u8(uint8_t(v)); }
    void u16(uint16_t v) { le(v); }
    void i16(int16_t v) { le(uint16_t(v)); }
    void u32(uint32_t v) { le(v); }
    void i32(int32_t v) { le(uint32_t(v)); }
    void u64(uint64_t v) { le(v); }
    void i64(int64_t v) { le(uint64_t(v)); }
    void u16be(uint16_t v) { u8(uint8_t(v >> 8)); u8(uint8_t(v)); }
    void u32be(uint32_t v) { u16be(uint16_t(v >> 16)); u16be(uint16_t(v)); }
    void f32(float f) { uint32_t b; std::memcpy(&b, &f, 4); u32(b); }
    void f64(double d) { uint64_t b; std::memcpy(&b, &d, 8); u64(b); }
    void bytes(std::string_view b) { out_.append(b.data(), b.size()); }
    void zeros(size_t n) { out_.append(n, '\0'); }
    // Overwrites a u32 / i16 at an earlier offset.
    void patchU32(size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) out_[at + i] = char(v >> (8 * i)); }
    void patchI16(size_t at, int16_t v) { out_[at] = char(uint16_t(v)); out_[at + 1] = char(uint16_t(v) >> 8); }

private:
    template <typename T> void le(T v)
    {
        char b[sizeof(T)];
        for (size_t i = 0; i < sizeof(T); ++i) b[i] = char(v >> (8 * i));
        out_.append(b, sizeof(T));
    }
    std::string& out_;
};

// ---- length-indicated values ("LI": 0..245 | F6 i16 | F7 i32 | FF null) ----

constexpr uint8_t kLiNull = 0xFF;
void writeLI(Writer& w, std::string_view data);
void writeLINull(Writer& w);
// Returns nullopt for the NULL marker.
std::optional<std::string_view> readLI(Reader& r);

// ---- headers ----

struct MessageHeader {
    int64_t sessionId = 0;
    int32_t packetCount = 0;
    uint32_t varPartLength = 0;
    uint32_t varPartSize = 0;
    int16_t segmentCount = 1;
    int8_t packetOptions = 0;
    uint32_t compressionVarPartLength = 0;

    void encode(Writer& w) const;
    static MessageHeader decode(Reader& r);
};

struct SegmentHeader {
    int32_t segmentLength = 0;
    int32_t segmentOffset = 0;
    int16_t partCount = 0;
    int16_t segmentNumber = 1;
    SegmentKind kind = SegmentKind::Request;
    // request segments
    MessageType messageType = MessageType::Nil;
    bool commit = false;
    uint8_t commandOptions = 0;
    // reply / error segments
    FunctionCode functionCode = FunctionCode::Nil;

    void encode(Writer& w) const;
    static SegmentHeader decode(Reader& r);
};

struct PartHeader {
    int8_t kind = 0;
    uint8_t attributes = 0;
    int32_t argumentCount = 0;  // already resolved from the big-argument-count escape
    int32_t bufferLength = 0;
    int32_t bufferSize = 0;

    void encode(Writer& w) const;
    static PartHeader decode(Reader& r);
};

// One part of a decoded message; data points into the message buffer.
struct Part {
    PartKind kind = PartKind::Nil;
    uint8_t attributes = 0;
    int32_t argumentCount = 0;
    std::string_view data;

    Reader reader() const { return Reader(data); }
};

// A decoded message (one segment). Parts refer into the buffer given to decode.
struct Message {
    MessageHeader header;
    SegmentHeader segment;
    std::vector<Part> parts;

    // First part of a kind, or nullptr.
    const Part* find(PartKind kind) const;
};

// Limits applied while decoding. Unknown part kinds are an error when strict.
struct DecodeLimits {
    size_t maxMessageSize = size_t(1) << 30;
    bool strictPartKinds = true;
};

// Reads the varpart length out of a 32-byte message header and checks it
// against the limit; the caller then reads that many more bytes.
uint32_t messageBodyLength(std::string_view header32, size_t maxMessageSize);

// Decodes a whole message (32-byte header + body). Only the first segment is
// kept; further segments are validated and skipped.
Message decodeMessage(std::string_view bytes, const DecodeLimits& limits = {});

// Builds a one-segment message part by part.
class MessageBuilder {
public:
    // A request segment.
    MessageBuilder(int64_t sessionId, int32_t packetCount, MessageType type, bool commit = false,
                   uint8_t commandOptions = 0);
    // A reply (kind 2) or error (kind 5) segment.
    MessageBuilder(int64_t sessionId, int32_t packetCount, SegmentKind kind, FunctionCode fc);

    // Starts a part; write its buffer through the returned writer, then call endPart.
    Writer beginPart(PartKind kind, int32_t argumentCount = 1, uint8_t attributes = 0);
    void endPart();
    // Convenience: one part with the given buffer.
    void addPart(PartKind kind, std::string_view data, int32_t argumentCount = 1, uint8_t attributes = 0);
    // Sets the argument count of the part in progress.
    void setArgumentCount(int32_t n);
    size_t sizeSoFar() const { return buf_.size(); }

    // Finishes the message; varPartSize is the capacity announced to the peer
    // (0 = the message's own varpart length).
    std::string finish(uint32_t varPartSize = 0);

private:
    std::string buf_;
    size_t partStart_ = 0;
    bool inPart_ = false;
    int16_t parts_ = 0;
};

// ---- option parts ----

using OptionValue = std::variant<bool, int8_t, int16_t, int32_t, int64_t, double, std::string>;

struct Option {
    uint8_t key = 0;
    TypeCode type = TypeCode::Int;  // wire type of the value (decides the encoding)
    OptionValue value;
};

struct Options {
    std::vector<Option> items;

    void add(uint8_t key, bool v) { items.push_back({key, TypeCode::Boolean, v}); }
    void add(uint8_t key, int32_t v) { items.push_back({key, TypeCode::Int, v}); }
    void add(uint8_t key, int64_t v) { items.push_back({key, TypeCode::BigInt, v}); }
    void add(uint8_t key, double v) { items.push_back({key, TypeCode::Double, v}); }
    void add(uint8_t key, std::string v) { items.push_back({key, TypeCode::String, std::move(v)}); }
    void addBytes(uint8_t key, std::string v) { items.push_back({key, TypeCode::BString, std::move(v)}); }

    const Option* find(uint8_t key) const;
    std::optional<int64_t> integer(uint8_t key) const;  // any integer / boolean type
    std::optional<std::string> text(uint8_t key) const;
    std::optional<bool> flag(uint8_t key) const;
};

// Encodes the options; returns the count for the part's argument count.
int32_t encodeOptions(Writer& w, const Options& options);
// Decodes by buffer length and the transmitted type bytes (not by argc).
Options decodeOptions(std::string_view data);

// ---- authentication field lists ----

// u16 count, then fields with a 1-byte length (F6/F7/FF escapes for long ones).
std::string encodeFields(const std::vector<std::string>& fields);
std::vector<std::string> decodeFields(std::string_view data);

// ---- small fixed parts ----

struct ErrorEntry {
    int32_t code = 0;
    int32_t position = 0;
    int8_t level = ErrorLevel::Error;
    std::string sqlState = "HY000";
    std::string text;
};
// ERROR part buffer (single entry: length 18 + n + 1, like real servers).
std::string encodeErrors(const std::vector<ErrorEntry>& errors);
std::vector<ErrorEntry> decodeErrors(const Part& part);

std::vector<int32_t> decodeRowsAffected(const Part& part);

struct ReadLobRequest {
    std::string locator;  // 8 bytes
    int64_t offset = 1;   // 1-based
    int32_t length = 0;
};
std::string encodeReadLobRequest(const ReadLobRequest& r);
ReadLobRequest decodeReadLobRequest(std::string_view data);

struct ReadLobReply {
    std::string_view locator;
    uint8_t options = 0;
    std::string_view chunk;
};
std::string encodeReadLobReply(std::string_view locator, uint8_t options, std::string_view chunk);
ReadLobReply decodeReadLobReply(std::string_view data);

// 8-byte ids (statement, result set, locator).
std::string_view decodeId(const Part& part, const char* what);

}  // namespace hdb
