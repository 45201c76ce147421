/*
 * Turns the pages of a server cursor into rows. fetch() is the core that the other fetch methods
 * build on: it decodes from the current page, keeps at most one request for the following page
 * under way, and calls fetchNext() when the page is used up. takePart() installs each page, and
 * its flags decide whether more may be asked for. The session is held weakly, so a result set does
 * not keep its connection alive. Closing must first settle the outstanding request.
 */
#include "hdb/resultset.h"

#include "hdb/lob.h"

#include <utility>

namespace hdb {

ResultSet::ResultSet(std::weak_ptr<Session> session, std::vector<ColumnInfo> columns, std::string id,
                     std::shared_ptr<const std::string> buffer, const Part* data, size_t fetchSize)
    : session_(std::move(session)), columns_(std::move(columns)), id_(std::move(id)),
      fetchSize_(fetchSize ? fetchSize : 1)
{
    for (const ColumnInfo& c : columns_)
        if (isLobType(c.type)) hasLobs_ = true;
    if (data) takePart(std::move(buffer), data);
}

// A reply that is still to come is dropped by the session.
ResultSet::~ResultSet()
{
    if (!ahead_) return;
    if (auto s = session_.lock()) s->dropReply(ahead_);
}

void ResultSet::takePart(std::shared_ptr<const std::string> buffer, const Part* data)
{
    // rows_ reads directly from this buffer, so the shared pointer has to live as long as the page
    // is being decoded.
    buffer_ = std::move(buffer);
    rows_ = data->reader();
    rowsLeft_ = data->argumentCount;
    if (data->attributes & PartAttr::LastPacket) last_ = true;
    // A cursor closed by the server has no further pages, so this flag implies the last one, and
    // no close request is needed later.
    if (data->attributes & PartAttr::ResultSetClosed) {
        last_ = true;
        serverClosed_ = true;
    }
    if (rowsLeft_ > 0 && columns_.empty()) throw ProtocolError("result rows without column metadata");
}

namespace {
MessageBuilder fetchRequest(Session& s, const std::string& id, size_t fetchSize)
{
    std::string size;
    // The wire field is a signed 32-bit number; larger sizes are clamped to its maximum.
    Writer(size).i32(int32_t(std::min<size_t>(fetchSize, 0x7FFFFFFF)));
    MessageBuilder b = s.newRequest(MessageType::FetchNext, s.autocommit);
    b.addPart(PartKind::ResultSetId, id);
    b.addPart(PartKind::FetchSize, size);
    return b;
}
}  // namespace

void ResultSet::fetchNext()
{
    auto s = session_.lock();
    if (!s) throw OperationalError("the connection of this result set is closed");
    if (id_.empty()) throw ProtocolError("result set without id has more rows");
    Reply r;
    if (ahead_) {
        // The ticket is cleared before the reply is taken, so if that throws, neither a retry nor
        // the destructor uses it again.
        const uint64_t ticket = std::exchange(ahead_, 0);
        r = s->takeReply(ticket);
    } else {
        MessageBuilder b = fetchRequest(*s, id_, fetchSize_);
        r = s->exchange(b);
    }
    const Part* p = r.find(PartKind::ResultSet);
    if (!p) throw ProtocolError("FETCHNEXT reply without RESULTSET part");
    takePart(r.buffer, p);
    // Such a page would bring fetch() no nearer to its end, and it could go on asking forever.
    if (rowsLeft_ == 0 && !last_) throw ProtocolError("FETCHNEXT reply without rows and without the last-packet flag");
}

// Puts the request for the next page on the wire while this one is decoded.
void ResultSet::sendAhead()
{
    if (ahead_ || last_ || id_.empty()) return;
    auto s = session_.lock();
    if (!s) return;
    MessageBuilder b = fetchRequest(*s, id_, fetchSize_);
    ahead_ = s->sendAhead(b);
}

// Before the cursor is closed: the page asked for ahead is read (and left
// unused); a reply that ends the result set closes it on the server.
void ResultSet::settleAhead()
{
    if (!ahead_) return;
    const uint64_t ticket = std::exchange(ahead_, 0);
    auto s = session_.lock();
    if (!s) return;
    try {
        Reply r = s->takeReply(ticket);
        const Part* p = r.find(PartKind::ResultSet);
        if (p && (p->attributes & PartAttr::ResultSetClosed)) serverClosed_ = true;
    } catch (const Error&) {
        // a lost connection is seen below; a refused fetch leaves the cursor to close
    }
}

size_t ResultSet::fetch(std::vector<Value>& flat, size_t maxRows)
{
    size_t n = 0;
    const size_t cols = columns_.size();
    // A call may span pages and stop inside one. With pages of 1024 rows and maxRows 1500, it
    // takes 1024 rows, then 476 of the next page, and the other 548 wait for the next call.
    while (n < maxRows) {
        if (rowsLeft_ == 0) {
            if (last_) break;
            fetchNext();
            continue;
        }
        sendAhead();
        size_t take = std::min<size_t>(size_t(rowsLeft_), maxRows - n);
        // every value takes at least one byte: a bogus row count cannot make us reserve more
        size_t want = flat.size() + std::min(take * cols, rows_.remaining());
        // Growing at least twofold keeps a caller that appends many pages to one vector from
        // copying all values for each page.
        if (want > flat.capacity()) flat.reserve(std::max(want, flat.capacity() * 2));
        for (size_t i = 0; i < take; ++i) {
            for (const ColumnInfo& c : columns_) {
                if (isLobType(c.type)) {
                    LobDescriptor d = decodeLobDescriptor(rows_, c.type);
                    if (d.isNull()) flat.emplace_back();
                    else flat.emplace_back(std::make_shared<Lob>(std::move(d), session_));
                } else {
                    flat.push_back(decodeResultValue(rows_, c.type, c.fraction));
                }
            }
        }
        rowsLeft_ -= int64_t(take);
        n += take;
        // Checked only once the page's last row is decoded; leftover bytes mean that the row count
        // or column types do not match the data.
        if (rowsLeft_ == 0 && !rows_.atEnd())
            throw ProtocolError(std::to_string(rows_.remaining()) + " bytes left over after the rows of a RESULTSET part");
    }
    finishIfDone();
    return n;
}

void ResultSet::finishIfDone()
{
    // release the server cursor at the end, except when LOBs may still be read from it
    if (exhausted() && !serverClosed_ && !hasLobs_) {
        // The rows are already decoded, so a failing close must not cost the caller the result.
        try {
            close();
        } catch (const Error&) {
        }
    }
}

std::vector<Row> ResultSet::fetchmany(size_t maxRows)
{
    std::vector<Value> flat;
    size_t n = fetch(flat, maxRows);
    std::vector<Row> out(n);
    const size_t cols = columns_.size();
    // The values lie row after row: with 3 columns, row 2 takes elements 6 to 8. They are moved
    // out, not copied.
    for (size_t i = 0; i < n; ++i)
        out[i].assign(std::make_move_iterator(flat.begin() + long(i * cols)),
                      std::make_move_iterator(flat.begin() + long((i + 1) * cols)));
    return out;
}

std::vector<Row> ResultSet::fetchall()
{
    std::vector<Row> out;
    for (;;) {
        std::vector<Row> page = fetchmany(std::max<size_t>(fetchSize_, 1));
        // Only an empty page ends the loop. A short one is followed by one more call, which finds
        // last_ set and sends no fetch.
        if (page.empty()) break;
        out.insert(out.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    }
    return out;
}

std::optional<Row> ResultSet::fetchone()
{
    std::vector<Row> r = fetchmany(1);
    if (r.empty()) return std::nullopt;
    return std::move(r[0]);
}

void ResultSet::close()
{
    // Returns before rowsLeft_ is touched, so rows already received stay readable when there is no
    // server cursor to close.
    if (serverClosed_ || id_.empty()) return;
    settleAhead();
    // Read after settleAhead(), which may have learned that the server closed the cursor itself.
    const bool closedAlready = serverClosed_;
    // The state is set before the request goes out: a second close() does nothing even if this one
    // throws, and later fetches return no rows.
    serverClosed_ = true;
    rowsLeft_ = 0;
    last_ = true;
    auto s = session_.lock();
    if (closedAlready || !s || !s->alive()) return;
    s->request(MessageType::CloseResultSet, {{PartKind::ResultSetId, id_}});
}

}  // namespace hdb
