// LOB parameters that continue in WRITELOB requests.
//
// The EXECUTE reply names each incomplete LOB with a locator (WRITELOBREPLY)
// and, for DML, the rows it will affect; the statement itself runs when the
// last piece arrives, in the transaction mode of the EXECUTE. A failure then
// is the error of that WRITELOB reply. Pieces are appended in the order they
// come; their offsets are not used (clients send 0 or -1 there).
#include "session.h"

#include "hdb/lob.h"

namespace hanasim {

using hdb::FunctionCode;
using hdb::PartKind;

FunctionCode Session::beginLobWrite(std::shared_ptr<Prepared> p, ParameterRows params, bool commit,
                                    hdb::MessageBuilder& mb)
{
    LobWrite lw;
    lw.statement = std::move(p);
    lw.commit = commit;
    for (size_t i = 0; i < params.open.size(); ++i)
        lw.locators.push_back(newId());
    lw.params = std::move(params);

    mb.addPart(PartKind::WriteLobReply, hdb::encodeWriteLobReply(lw.locators), int32_t(lw.locators.size()));
    if (hdb::isDml(lw.statement->fc)) {
        std::string ra;
        hdb::Writer w(ra);
        for (size_t i = 0; i < lw.params.rows.size(); ++i)
            w.i32(1);
        mb.addPart(PartKind::RowsAffected, ra, int32_t(lw.params.rows.size()));
    }
    const FunctionCode fc = lw.statement->fc;
    lobWrite_ = std::move(lw);
    return fc;
}

FunctionCode Session::writeLob(const hdb::Message& m, hdb::MessageBuilder& mb, bool& drop)
{
    const hdb::Part* p = m.find(PartKind::WriteLobRequest);
    if (!p)
        throw hdb::ProtocolError("WRITELOB without a WRITELOBREQUEST part");
    if (!lobWrite_)
        throw SqlError(2, "general error: invalid LOB locator (no LOB parameter is being written)");
    LobWrite& lw = *lobWrite_;
    for (const hdb::WriteLobPiece& piece : hdb::decodeWriteLobRequest(*p)) {
        size_t k = 0;
        while (k < lw.locators.size() && lw.locators[k] != piece.locator)
            ++k;
        if (k == lw.locators.size() || lw.params.open[k].complete) {
            lobWrite_.reset();
            throw SqlError(2, "general error: invalid LOB locator");
        }
        OpenLob& lob = lw.params.open[k];
        if (lob.data.size() + piece.data.size() > cfg_.maxMessageSize * 16) {
            lobWrite_.reset();
            throw SqlError(4, "cannot allocate enough memory: LOB parameter too large");
        }
        lob.data.append(piece.data);
        lob.complete = (piece.options & hdb::LobOption::LastData) != 0;
    }
    std::vector<std::string> open;
    for (size_t k = 0; k < lw.locators.size(); ++k)
        if (!lw.params.open[k].complete)
            open.push_back(lw.locators[k]);
    mb.addPart(PartKind::WriteLobReply, hdb::encodeWriteLobReply(open), int32_t(open.size()));
    if (!open.empty())
        return FunctionCode::WriteLob;

    LobWrite done = std::move(lw);
    lobWrite_.reset();
    for (const OpenLob& lob : done.params.open)
        done.params.rows[lob.row][lob.column] = lobParameterValue(lob.type, lob.data);
    ExecResult r = sql_->execute(*done.statement, done.params.rows, done.commit || m.segment.commit);
    drop = r.dropOwnConnection;
    if (!hdb::isDml(r.fc))  // rows affected came with the EXECUTE reply
        addResult(mb, r, true, fetchSizeOf(m, kDefaultFetchSize));
    return FunctionCode::WriteLob;
}

}  // namespace hanasim
