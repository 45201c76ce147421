/*
 * Pages large values in both directions. For reading, a Lob grows one contiguous cache from the
 * start of the value: read() first has fetchUntil() extend it far enough, then slice() cuts out
 * the wanted range and the position moves on. Positions count bytes for binary LOBs and UTF-16
 * units for text, while the cache keeps the raw wire bytes. For writing, writeLobRest() matches
 * the locators of an earlier reply with the unsent data and packs pieces into WRITELOB requests,
 * one after the other, through the encoders and decoders here.
 */
#include "hdb/lob.h"

#include "hdb/session.h"

namespace hdb {

Lob::Lob(LobDescriptor descriptor, std::weak_ptr<Session> session)
    : d_(std::move(descriptor)), session_(std::move(session))
{
    // The cache stays in CESU-8 for text, because later chunks are appended raw and slice()
    // converts only the range it returns. The descriptor's own copy is dropped once it has been
    // taken over.
    cache_ = d_.chunk;
    unitsCached_ = isBinary() ? int64_t(cache_.size()) : utf16Length(cache_);
    loadedText_ = isBinary() ? cache_ : cesu8ToUtf8(cache_);
    complete_ = (d_.options & LobOption::LastData) || unitsCached_ >= length();
    d_.chunk.clear();
}

void Lob::fetchUntil(int64_t units)
{
    // Each round appends exactly behind what is cached, so the cache never has gaps, even after a
    // seek far ahead.
    while (!complete_ && unitsCached_ < units) {
        auto s = session_.lock();
        if (!s || !s->alive()) throw OperationalError("LOB cannot be read: the connection is closed");
        ReadLobRequest q;
        q.locator = d_.locator;
        // Offsets on the wire start at 1, those in the cache at 0.
        q.offset = unitsCached_ + 1;
        // Even a small read asks for a full kChunk, cut down to what is left of the value but at
        // least 1. With length 300000 and 1000 units cached, the requests are 262144 units at
        // offset 1001, then 36856 at offset 263145.
        q.length = int32_t(std::min<int64_t>(std::max<int64_t>(units - unitsCached_, kChunk), kChunk));
        q.length = int32_t(std::min<int64_t>(q.length, std::max<int64_t>(length() - unitsCached_, 1)));
        Reply r = s->request(MessageType::ReadLob, {{PartKind::ReadLobRequest, encodeReadLobRequest(q)}},
                             s->autocommit);
        const Part* p = r.find(PartKind::ReadLobReply);
        if (!p) throw ProtocolError("READLOB reply without READLOBREPLY part");
        ReadLobReply rep = decodeReadLobReply(p->data);
        if (rep.locator != d_.locator) throw ProtocolError("READLOB reply for another LOB");
        // An empty chunk without the last-data flag would leave unitsCached_ unchanged and repeat
        // the same request forever.
        if (rep.chunk.empty() && !(rep.options & LobOption::LastData))
            throw ProtocolError("READLOB reply without data");
        cache_.append(rep.chunk);
        unitsCached_ += isBinary() ? int64_t(rep.chunk.size()) : utf16Length(rep.chunk);
        if ((rep.options & LobOption::LastData) || unitsCached_ >= length()) complete_ = true;
        if (int64_t(cache_.size()) > d_.byteLength && d_.byteLength > 0 && isBinary())
            throw ProtocolError("LOB longer than announced");
    }
}

std::string Lob::slice(int64_t from, int64_t n) const
{
    if (isBinary()) {
        if (from >= int64_t(cache_.size())) return {};
        return cache_.substr(size_t(from), size_t(std::min<int64_t>(n, int64_t(cache_.size()) - from)));
    }
    // Text positions are in UTF-16 units, so both ends are turned into byte offsets by walking the
    // cached CESU-8; the second walk starts at the first result.
    size_t a = cesu8PrefixBytes(cache_, from);
    size_t b = a + cesu8PrefixBytes(std::string_view(cache_).substr(a), n);
    return cesu8ToUtf8(std::string_view(cache_).substr(a, b - a));
}

std::string Lob::read()
{
    fetchUntil(INT64_MAX);
    std::string out = slice(pos_, INT64_MAX);
    pos_ = unitsCached_;
    return out;
}

std::string Lob::read(int64_t n)
{
    if (n <= 0) return {};
    fetchUntil(pos_ + n);
    std::string out = slice(pos_, n);
    // Stops at the end of the value, so tell() does not run past it after a short read.
    pos_ = std::min(pos_ + n, unitsCached_);
    return out;
}

void Lob::seek(int64_t position)
{
    if (position < 0) throw InterfaceError("negative LOB position");
    // No upper check and no request here; data is fetched by the next read.
    pos_ = position;
}

}  // namespace hdb

namespace hdb {

std::string encodeWriteLobRequest(const std::vector<WriteLobPiece>& pieces)
{
    std::string out;
    Writer w(out);
    for (const WriteLobPiece& p : pieces) {
        // Locators carry no length field, so another size would shift every field after it. The
        // fixed fields take 8 + 1 + 8 + 4 = 21 bytes, which is kWriteLobPieceHeader.
        if (p.locator.size() != 8) throw InterfaceError("LOB locator of " + std::to_string(p.locator.size()) + " bytes");
        w.bytes(p.locator);
        w.u8(p.options);
        w.i64(p.offset);
        w.i32(int32_t(p.data.size()));
        w.bytes(p.data);
    }
    return out;
}

std::vector<WriteLobPiece> decodeWriteLobRequest(const Part& part)
{
    std::vector<WriteLobPiece> out;
    Reader r = part.reader();
    for (int32_t i = 0; i < part.argumentCount; ++i) {
        WriteLobPiece p;
        p.locator = std::string(r.bytes(8, "LOB locator"));
        p.options = r.u8();
        p.offset = r.i64();
        const int32_t n = r.i32();
        if (n < 0) throw ProtocolError("negative WRITELOB piece length");
        p.data = r.bytes(size_t(n), "WRITELOB data");
        out.push_back(p);
    }
    return out;
}

std::string encodeWriteLobReply(const std::vector<std::string>& locators)
{
    std::string out;
    for (const std::string& l : locators) out += l;
    return out;
}

std::vector<std::string> decodeWriteLobReply(const Part& part)
{
    std::vector<std::string> out;
    Reader r = part.reader();
    for (int32_t i = 0; i < part.argumentCount; ++i) out.emplace_back(r.bytes(8, "LOB locator"));
    return out;
}

Reply writeLobRest(Session& session, const Reply& reply, const LobRest& rest, size_t maxRequest, bool commit)
{
    const Part* p = reply.find(PartKind::WriteLobReply);
    if (!p) throw ProtocolError("no WRITELOBREPLY for LOB parameters sent in part");
    const std::vector<std::string> locators = decodeWriteLobReply(*p);
    // Locators and items are paired by index alone, so the counts must agree.
    if (locators.size() != rest.items.size())
        throw ProtocolError("WRITELOBREPLY names " + std::to_string(locators.size()) + " LOBs, " +
                            std::to_string(rest.items.size()) + " were sent in part");
    const size_t overhead = kMessageHeaderSize + kSegmentHeaderSize + kPartHeaderSize + 8;
    // Guarantees that a fresh request has room for data: at the minimum of 165 bytes, room is 85
    // and the piece budget 57.
    if (maxRequest < overhead + kWriteLobPieceHeader + 64) throw InterfaceError("maximum message size too small for WRITELOB");
    std::vector<size_t> sent(rest.items.size(), 0);
    Reply last;
    size_t next = 0;
    while (next < rest.items.size()) {
        std::vector<WriteLobPiece> pieces;
        size_t room = maxRequest - overhead;
        // Fills one request with pieces of successive LOBs. For binary items of 500 and 2000 bytes
        // and maxRequest 1000, room is 920: the first item goes whole, leaving 399, and 371 bytes
        // of the second follow. The next requests carry 892 and the final 737. The loop condition
        // also keeps the unsigned subtraction below from wrapping.
        while (next < rest.items.size() && room > kWriteLobPieceHeader + 8) {
            const LobRest::Item& item = rest.items[next];
            const std::string_view left = std::string_view(item.data).substr(sent[next]);
            const size_t n = lobPieceSize(left, room - kWriteLobPieceHeader - 7, item.characters);
            // Not even one character fits in the remaining room, so it waits for the next request.
            // An empty item passes and still gets its last-data piece.
            if (n == 0 && !left.empty()) break;
            WriteLobPiece piece;
            piece.locator = locators[next];
            piece.data = left.substr(0, n);
            piece.offset = int64_t(sent[next]);
            const bool done = n == left.size();
            piece.options = LobOption::DataIncluded | (done ? LobOption::LastData : 0);
            pieces.push_back(piece);
            room -= kWriteLobPieceHeader + n;
            sent[next] += n;
            if (!done) break;
            ++next;
        }
        // Only the request that finishes the last LOB may commit; an earlier commit would come
        // before the data is complete.
        const bool final = next >= rest.items.size();
        last = session.request(MessageType::WriteLob,
                               {{PartKind::WriteLobRequest, encodeWriteLobRequest(pieces), int32_t(pieces.size())}},
                               final && commit);
    }
    return last;
}

}  // namespace hdb
