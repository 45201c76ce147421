#pragma once
// A LOB value of a result row. It holds the part that came with the row and
// reads the rest from the server on demand (READLOB), while the result set is
// still open there. What was read stays cached, so seeking back to the start
// and reading again needs no further round trip.
#include "hdb/types.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hdb {

class Session;
struct Part;
struct Reply;

// ---- LOB parameters larger than one request (WRITELOB) ----
//
// A LOB parameter whose data does not fit into the EXECUTE request goes with
// as much as fits (options "data included" without "last data"); the reply
// names each such LOB with a locator (WRITELOBREPLY, in parameter order), and
// the rest follows in WRITELOB requests (WRITELOBREQUEST: per piece locator,
// options, offset, length, data) until every LOB had its last piece.

struct WriteLobPiece {
    std::string locator;  // 8 bytes
    uint8_t options = 0;  // LobOption::DataIncluded, LobOption::LastData
    int64_t offset = 0;   // not relied upon: pieces are appended
    std::string_view data;
};
constexpr size_t kWriteLobPieceHeader = 21;
std::string encodeWriteLobRequest(const std::vector<WriteLobPiece>& pieces);
// Pieces view into the part's buffer.
std::vector<WriteLobPiece> decodeWriteLobRequest(const Part& part);
std::string encodeWriteLobReply(const std::vector<std::string>& locators);
std::vector<std::string> decodeWriteLobReply(const Part& part);

// The bytes of a parameter row's LOBs that stayed out of the EXECUTE request,
// in parameter order; `budget` is how many LOB bytes the row may carry.
struct LobRest {
    struct Item {
        std::string data;
        bool characters;
    };
    size_t budget = SIZE_MAX;
    std::vector<Item> items;
    bool empty() const { return items.empty(); }
};
// How many of `data`'s first `budget` bytes go into one piece: character LOB
// data (CESU-8) is not cut inside a character.
size_t lobPieceSize(std::string_view data, size_t budget, bool characters);

// Sends the rest of the LOBs that `reply` (of the EXECUTE) asks for, in
// WRITELOB requests of at most `maxRequest` bytes; returns the last reply.
Reply writeLobRest(Session& session, const Reply& reply, const LobRest& rest, size_t maxRequest, bool commit);

class Lob {
public:
    Lob(LobDescriptor descriptor, std::weak_ptr<Session> session);

    TypeCode type() const { return d_.type; }
    bool isBinary() const { return d_.type == TypeCode::Blob || d_.type == TypeCode::BinText; }
    // Total length: characters (UTF-16 units) for text LOBs, bytes for BLOBs.
    int64_t length() const { return isBinary() ? d_.byteLength : d_.charLength; }
    int64_t byteLength() const { return d_.byteLength; }
    // The data that came with the row (UTF-8 text or raw bytes).
    const std::string& loaded() const { return loadedText_; }
    bool complete() const { return complete_; }

    // The whole value from the current position to the end (UTF-8 text or bytes).
    std::string read();
    // Up to n characters / bytes from the current position.
    std::string read(int64_t n);
    // Position in characters / bytes; 0 = start.
    void seek(int64_t position);
    int64_t tell() const { return pos_; }

    // Units read per READLOB request.
    static constexpr int32_t kChunk = 262144;

private:
    void fetchUntil(int64_t units);
    int64_t unitsCached() const { return unitsCached_; }
    std::string slice(int64_t from, int64_t n) const;

    LobDescriptor d_;
    std::weak_ptr<Session> session_;
    std::string cache_;       // raw bytes (CESU-8 for text) from the start of the value
    int64_t unitsCached_ = 0; // characters / bytes in cache_
    std::string loadedText_;
    bool complete_ = false;
    int64_t pos_ = 0;
};

}  // namespace hdb
