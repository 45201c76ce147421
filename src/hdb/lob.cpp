/*
 * Reads a LOB through a cache that grows from the start of the value. Both read methods first call
 * fetchUntil to extend the cache over the wanted range, then cut the result out with slice and
 * move the position. Positions count bytes for binary LOBs and UTF-16 units for text, so text
 * offsets are converted before the CESU-8 cache is indexed.
 */
#include "hdb/lob.h"

#include "hdb/session.h"

namespace hdb {

Lob::Lob(LobDescriptor descriptor, std::weak_ptr<Session> session)
    : d_(std::move(descriptor)), session_(std::move(session))
{
    cache_ = d_.chunk;
    unitsCached_ = isBinary() ? int64_t(cache_.size()) : utf16Length(cache_);
    loadedText_ = isBinary() ? cache_ : cesu8ToUtf8(cache_);
    complete_ = (d_.options & LobOption::LastData) || unitsCached_ >= length();
    d_.chunk.clear();
}

void Lob::fetchUntil(int64_t units)
{
    while (!complete_ && unitsCached_ < units) {
        auto s = session_.lock();
        if (!s || !s->alive()) throw OperationalError("LOB cannot be read: the connection is closed");
        ReadLobRequest q;
        q.locator = d_.locator;
        // Offsets in the request are 1-based. With length 300000 and 1000 units cached, the first
        // request asks for 262144 from 1001; if that comes in full, the next asks for 36856 from
        // 263145.
        q.offset = unitsCached_ + 1;
        q.length = int32_t(std::min<int64_t>(std::max<int64_t>(units - unitsCached_, kChunk), kChunk));
        q.length = int32_t(std::min<int64_t>(q.length, std::max<int64_t>(length() - unitsCached_, 1)));
        Reply r = s->request(MessageType::ReadLob, {{PartKind::ReadLobRequest, encodeReadLobRequest(q)}},
                             s->autocommit);
        const Part* p = r.find(PartKind::ReadLobReply);
        if (!p) throw ProtocolError("READLOB reply without READLOBREPLY part");
        ReadLobReply rep = decodeReadLobReply(p->data);
        if (rep.locator != d_.locator) throw ProtocolError("READLOB reply for another LOB");
        // An empty chunk that is not the last would leave unitsCached_ unchanged and the loop
        // would never end.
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
    // Units become byte offsets: in "aé", slice(1, 1) takes bytes 1 to 3.
    size_t a = cesu8PrefixBytes(cache_, from);
    size_t b = a + cesu8PrefixBytes(std::string_view(cache_).substr(a), n);
    return cesu8ToUtf8(std::string_view(cache_).substr(a, b - a));
}

std::string Lob::read()
{
    fetchUntil(INT64_MAX);
    std::string out = slice(pos_, INT64_MAX);
    // After a seek past the end this brings the position back to the end.
    pos_ = unitsCached_;
    return out;
}

std::string Lob::read(int64_t n)
{
    if (n <= 0) return {};
    fetchUntil(pos_ + n);
    std::string out = slice(pos_, n);
    pos_ = std::min(pos_ + n, unitsCached_);
    return out;
}

// Sends nothing; a position beyond the cache is fetched by the next read.
void Lob::seek(int64_t position)
{
    if (position < 0) throw InterfaceError("negative LOB position");
    pos_ = position;
}

}  // namespace hdb
