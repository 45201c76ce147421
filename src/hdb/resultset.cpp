/*
 * Hands out the rows of a query, page by page. takePart points the reader at the rows of one
 * reply, fetch decodes from it, and fetchNext asks the server for another page when the current
 * one is used up; the other fetch methods all go through fetch. rowsLeft_ counts undecoded rows of
 * the current page and last_ says that no page follows, so both together mark the end. The session
 * is held weakly, so a result set can outlive its connection and still deliver the rows it has
 * buffered.
 */
#include "hdb/resultset.h"

#include "hdb/lob.h"

namespace hdb {

ResultSet::ResultSet(std::weak_ptr<Session> session, std::vector<ColumnInfo> columns, std::string id,
                     std::shared_ptr<const std::string> buffer, const Part* data, size_t fetchSize)
    : session_(std::move(session)), columns_(std::move(columns)), id_(std::move(id)),
      fetchSize_(fetchSize ? fetchSize : 1)
{
    for (const ColumnInfo& c : columns_)
        if (isLobType(c.type)) hasLobs_ = true;
    // Without data, rowsLeft_ stays 0 and last_ stays false, so the first fetch goes straight to
    // the server.
    if (data) takePart(std::move(buffer), data);
}

ResultSet::~ResultSet() = default;

void ResultSet::takePart(std::shared_ptr<const std::string> buffer, const Part* data)
{
    // rows_ reads directly from this buffer, so the two must be replaced together.
    buffer_ = std::move(buffer);
    rows_ = data->reader();
    rowsLeft_ = data->argumentCount;
    // LastPacket only says that no page follows; the cursor may still be open and need a close.
    // ResultSetClosed implies both, which is why it also sets last_.
    if (data->attributes & PartAttr::LastPacket) last_ = true;
    if (data->attributes & PartAttr::ResultSetClosed) {
        last_ = true;
        serverClosed_ = true;
    }
    if (rowsLeft_ > 0 && columns_.empty()) throw ProtocolError("result rows without column metadata");
}

// Call only when rowsLeft_ is 0, because takePart discards whatever remains of the current page.
void ResultSet::fetchNext()
{
    auto s = session_.lock();
    if (!s) throw OperationalError("the connection of this result set is closed");
    if (id_.empty()) throw ProtocolError("result set without id has more rows");
    std::string size;
    // The size travels as a signed 32-bit number. A fetch size of 3000000000 is sent as 2147483647
    // instead of turning negative.
    Writer(size).i32(int32_t(std::min<size_t>(fetchSize_, 0x7FFFFFFF)));
    Reply r = s->request(MessageType::FetchNext, {{PartKind::ResultSetId, id_}, {PartKind::FetchSize, size}},
                         s->autocommit);
    const Part* p = r.find(PartKind::ResultSet);
    if (!p) throw ProtocolError("FETCHNEXT reply without RESULTSET part");
    takePart(r.buffer, p);
    // Without this check, a server sending empty pages would keep the loop in fetch running
    // forever.
    if (rowsLeft_ == 0 && !last_) throw ProtocolError("FETCHNEXT reply without rows and without the last-packet flag");
}

// May cross several pages. With maxRows 10 and 4 rows left, it takes those 4, fetches a page and
// takes 6 from it; the rest of that page waits for the next call.
size_t ResultSet::fetch(std::vector<Value>& flat, size_t maxRows)
{
    size_t n = 0;
    const size_t cols = columns_.size();
    while (n < maxRows) {
        if (rowsLeft_ == 0) {
            if (last_) break;
            fetchNext();
            continue;
        }
        size_t take = std::min<size_t>(size_t(rowsLeft_), maxRows - n);
        // every value takes at least one byte: a bogus row count cannot make us reserve more
        size_t want = flat.size() + std::min(take * cols, rows_.remaining());
        // Growing at least twofold keeps a long fetch from reallocating and moving all earlier
        // values on every page.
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
        // Leftover bytes mean that the column types and the row data disagree, so the decoded
        // values cannot be relied on.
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
        // The rows are already decoded at this point, so a failed close must not cost the caller
        // the data.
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
    // Row i owns the values from i * cols up to (i + 1) * cols; with 3 columns, row 2 takes
    // flat[6] to flat[8].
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
        if (page.empty()) break;
        out.insert(out.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    }
    return out;
}

// The rest of the page stays buffered, so a 32-row page serves 32 calls with one request.
std::optional<Row> ResultSet::fetchone()
{
    std::vector<Row> r = fetchmany(1);
    if (r.empty()) return std::nullopt;
    return std::move(r[0]);
}

void ResultSet::close()
{
    if (serverClosed_ || id_.empty()) return;
    // Set before the request, so that a failing close is not sent twice and a later fetch ends at
    // once instead of using a closed cursor.
    serverClosed_ = true;
    rowsLeft_ = 0;
    last_ = true;
    auto s = session_.lock();
    if (!s || !s->alive()) return;
    s->request(MessageType::CloseResultSet, {{PartKind::ResultSetId, id_}});
}

}  // namespace hdb
