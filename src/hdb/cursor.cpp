#include "hdb/cursor.h"

#include "hdb/lob.h"

#include <cctype>

namespace hdb {

// Keeps the declared order, which is the order encodeParameterRow gets the columns in. A parameter
// that passes both isInput and isOutput appears in both lists.
std::vector<ParameterInfo> PreparedStatement::inputs() const
{
    std::vector<ParameterInfo> out;
    for (const ParameterInfo& p : parameters)
        if (p.isInput()) out.push_back(p);
    return out;
}

std::vector<ParameterInfo> PreparedStatement::outputs() const
{
    std::vector<ParameterInfo> out;
    for (const ParameterInfo& p : parameters)
        if (p.isOutput()) out.push_back(p);
    return out;
}

Cursor::Cursor(Connection& connection) : conn_(connection) {}

// Result sets stay open on the server until they are read to the end or
// closed explicitly: their ids may still be used after the cursor is gone.
Cursor::~Cursor() = default;

// Gate for sending requests: a closed cursor gives InterfaceError, a missing or dead session a
// fatal DatabaseError (level 2). The returned shared_ptr keeps the session object alive while the
// caller uses it.
std::shared_ptr<Session> Cursor::session()
{
    if (closed_) throw InterfaceError("Cursor is closed");
    auto s = conn_.session();
    if (!s || !s->alive())
        throw DatabaseError(std::string(kLostConnection) + ": the connection is closed", -10709, 0, {}, 2);
    return s;
}

// Forgets the last execution but keeps prepared_ and pendingDrop_, which outlive it. Clearing
// results_ destroys the ResultSet objects, so references obtained from resultSet() end here.
void Cursor::reset()
{
    results_.clear();
    fc_ = FunctionCode::Nil;
    rowsAffected_ = -1;
    rowsAffectedList_.clear();
    outputRow_.reset();
    outputInfo_.clear();
    warnings_.clear();
}

void Cursor::executeDirect(const std::string& sql)
{
    // Must come before the new results arrive: the pending statements belong to the previous
    // execution, whose result sets are now given up.
    dropPending();
    auto s = session();
    reset();
    MessageBuilder b = s->newRequest(MessageType::ExecuteDirect, s->autocommit, CommandOption::HoldCursorsOverCommit);
    b.addPart(PartKind::Command, utf8ToCesu8(sql));
    Reply r = s->exchange(b);
    handleReply(r, nullptr, false);
}

static bool startsWithCall(const std::string& sql)
{
    size_t i = 0;
    for (;;) {  // skip blanks and comments
        while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
        if (sql.compare(i, 2, "--") == 0) {
            i = sql.find('\n', i);
            if (i == std::string::npos) return false;
        } else if (sql.compare(i, 2, "/*") == 0) {
            i = sql.find("*/", i);
            if (i == std::string::npos) return false;
            i += 2;
        } else {
            break;
        }
    }
    if (i + 4 > sql.size()) return false;
    std::string word = sql.substr(i, 4);
    for (char& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
    return word == "call" && (i + 4 == sql.size() || !std::isalnum(static_cast<unsigned char>(sql[i + 4])));
}

void Cursor::execute(const std::string& sql, const std::vector<Value>& params)
{
    // a procedure call may return output parameters, which only prepared statements describe
    if (params.empty() && !startsWithCall(sql)) {
        executeDirect(sql);
        return;
    }
    dropPending();
    std::string id = prepare(sql);
    try {
        executePrepared(id, {params});
    } catch (...) {
        // A failure while dropping is swallowed so that the caller sees the execution error, not
        // the one from the cleanup.
        try {
            dropStatement(id);
        } catch (...) {
        }
        throw;
    }
    // the statement goes when its result sets are read (at the next execution or close)
    bool open = false;
    // An empty id means there is nothing to close on the server, as with the output parameter row,
    // so such a set does not delay the drop.
    for (auto& rs : results_)
        if (!rs->closedOnServer() && !rs->id().empty()) open = true;
    if (open) pendingDrop_.push_back(id);
    else dropStatement(id);
}

void Cursor::dropPending()
{
    std::vector<std::string> ids;
    // The list is emptied before the first request, so an id is not sent a second time if a drop
    // throws.
    ids.swap(pendingDrop_);
    for (const std::string& id : ids) dropStatement(id);
}

// Registers the statement under the server's id, which later calls use as the key. Both metadata
// parts are optional: without them the parameter and column lists stay empty. A reply without an
// id is a protocol error, since the statement could not be addressed.
std::string Cursor::prepare(const std::string& sql)
{
    auto s = session();
    reset();
    MessageBuilder b = s->newRequest(MessageType::Prepare, false, CommandOption::HoldCursorsOverCommit);
    b.addPart(PartKind::Command, utf8ToCesu8(sql));
    Reply r = s->exchange(b);
    const Part* idp = r.find(PartKind::StatementId);
    if (!idp) throw ProtocolError("PREPARE reply without STATEMENTID");
    PreparedStatement ps;
    ps.id = std::string(decodeId(*idp, "statement id"));
    ps.functionCode = r.functionCode();
    if (const Part* pm = r.find(PartKind::ParameterMetadata)) ps.parameters = decodeParameterMetadata(*pm);
    if (const Part* rm = r.find(PartKind::ResultSetMetadata)) ps.resultColumns = decodeResultSetMetadata(*rm);
    fc_ = ps.functionCode;
    // Copied before the move below empties ps.
    std::string id = ps.id;
    prepared_[id] = std::move(ps);
    return id;
}

const PreparedStatement& Cursor::preparedStatement(const std::string& id) const
{
    auto it = prepared_.find(id);
    if (it == prepared_.end()) throw InterfaceError("Unknown statement id");
    return it->second;
}

namespace {

// A parameter row with at most `room` bytes in all; the rest of its LOBs goes to `rest`.
std::string encodeLobRow(const std::vector<ParameterInfo>& inputs, const Row& row, size_t room, LobRest& rest)
{
    std::string fields;
    Writer probe(fields);
    rest.budget = 0;
    encodeParameterRow(probe, 0, inputs, row, &rest);
    if (fields.size() >= room) throw InterfaceError("parameter row too large for one request");
    rest = LobRest{};
    rest.budget = room - fields.size();
    std::string out;
    Writer w(out);
    encodeParameterRow(w, 0, inputs, row, &rest);
    return out;
}

}  // namespace

void Cursor::executePrepared(const std::string& id, const std::vector<Row>& rows)
{
    const PreparedStatement& ps = preparedStatement(id);
    auto s = session();
    reset();
    const std::vector<ParameterInfo> inputs = ps.inputs();
    const size_t maxMsg = std::min(maxMessageSize(), maxSegmentSize() + kMessageHeaderSize);
    // fixed overhead: message + segment headers, STATEMENTID part, PARAMETERS part header
    const size_t overhead = kMessageHeaderSize + kSegmentHeaderSize + kPartHeaderSize + 8 + kPartHeaderSize;

    std::vector<std::string> batches;   // PARAMETERS buffers
    std::vector<int32_t> batchRows;
    std::map<size_t, LobRest> lobRests;  // batch -> LOB data that follows in WRITELOB requests
    if (inputs.empty()) {
        batches.emplace_back();
        batchRows.push_back(0);
    } else {
        if (rows.empty()) throw InterfaceError("no parameter rows given");
        std::string cur;
        int32_t n = 0;
        for (const Row& row : rows) {
            std::string one;
            Writer w(one);
            encodeParameterRow(w, 0, inputs, row);
            if (overhead + align8(one.size()) > maxMsg) {  // too large alone: its LOBs continue in WRITELOB
                if (n > 0) {
                    batches.push_back(std::move(cur));
                    batchRows.push_back(n);
                }
                LobRest& rest = lobRests[batches.size()];
                batches.push_back(encodeLobRow(inputs, row, maxMsg - overhead - 8, rest));
                batchRows.push_back(1);
                cur.clear();
                n = 0;
                continue;
            }
            if (n > 0 && overhead + align8(cur.size() + one.size()) > maxMsg) {
                batches.push_back(std::move(cur));
                batchRows.push_back(n);
                cur.clear();
                n = 0;
            }
            if (n == 0) {
                cur = std::move(one);
            } else {
                // LOB positions are relative to the part start: encode again at the final offset
                Writer w2(cur);
                encodeParameterRow(w2, 0, inputs, row);
            }
            ++n;
        }
        if (n > 0) {
            batches.push_back(std::move(cur));
            batchRows.push_back(n);
        }
    }

    const bool autocommit = s->autocommit;
    for (size_t i = 0; i < batches.size(); ++i) {
        const auto rest = lobRests.find(i);
        const bool single = autocommit && batches.size() == 1;
        bool commit = single && rest == lobRests.end();
        MessageBuilder b = s->newRequest(MessageType::Execute, commit, CommandOption::HoldCursorsOverCommit);
        b.addPart(PartKind::StatementId, ps.id);
        if (!inputs.empty()) b.addPart(PartKind::Parameters, batches[i], batchRows[i]);
        Reply r;
        try {
            r = s->exchange(b);
        } catch (DatabaseError& e) {
            if (e.failedRow >= 0)  // rows of the earlier messages come first
                for (size_t k = 0; k < i; ++k) e.failedRow += batchRows[k];
            throw;
        }
        handleReply(r, &ps, i > 0);
        if (rest != lobRests.end()) writeLobRest(*s, r, rest->second, maxMsg, single);
    }
    if (autocommit && batches.size() > 1) s->request(MessageType::Commit, {});
}

// Walks the parts of a reply in order and stores what they carry. ps is null for direct execution;
// accumulate is true from the second message of a batch on, so that row counts add up.
void Cursor::handleReply(const Reply& r, const PreparedStatement* ps, bool accumulate)
{
    fc_ = r.functionCode();
    for (const ErrorEntry& w : r.warnings) warnings_.push_back(w);
    switch (fc_) {
    case FunctionCode::Nil: case FunctionCode::Ddl: case FunctionCode::Insert: case FunctionCode::Update:
    case FunctionCode::Delete: case FunctionCode::Select: case FunctionCode::SelectForUpdate:
    case FunctionCode::Explain: case FunctionCode::DbProcedureCall: case FunctionCode::DbProcedureCallWithResult:
    case FunctionCode::Fetch: case FunctionCode::Commit: case FunctionCode::Rollback:
        break;
    default:
        throw InterfaceError("Invalid or unsupported function code received: " + std::to_string(int(fc_)));
    }
    auto s = conn_.session();
    std::weak_ptr<Session> weak = s;

    struct Pending {
        const Part* meta = nullptr;
        const Part* id = nullptr;
        const Part* data = nullptr;
        bool any() const { return meta || id || data; }
    } pending;
    bool usedStatementColumns = false;
    // Builds one result set from the collected parts. Columns come from the reply's metadata, or,
    // for the first set of the reply only, from the prepared statement.
    auto flush = [&]() {
        if (!pending.any()) return;
        std::vector<ColumnInfo> cols;
        if (pending.meta) cols = decodeResultSetMetadata(*pending.meta);
        else if (ps && !usedStatementColumns) cols = ps->resultColumns;
        usedStatementColumns = true;
        std::string id = pending.id ? std::string(decodeId(*pending.id, "result set id")) : std::string();
        results_.push_back(std::make_unique<ResultSet>(weak, std::move(cols), std::move(id), r.buffer, pending.data,
                                                       fetchSize));
        pending = {};
    };

    // Metadata, id and data are gathered in that order, and a part that cannot follow what is
    // pending starts a new set. The sequence id, data, id, data therefore gives two result sets.
    for (const Part& p : r.parts()) {
        switch (p.kind) {
        case PartKind::ResultSetMetadata:
            if (pending.meta || pending.id || pending.data) flush();
            pending.meta = &p;
            break;
        case PartKind::ResultSetId:
            if (pending.id || pending.data) flush();
            pending.id = &p;
            break;
        case PartKind::ResultSet:
            if (pending.data) flush();
            pending.data = &p;
            break;
        case PartKind::RowsAffected: {
            std::vector<int32_t> counts = decodeRowsAffected(p);
            if (!accumulate) {
                rowsAffectedList_.clear();
                rowsAffected_ = -1;
            }
            for (int32_t c : counts) {
                rowsAffectedList_.push_back(c);
                // Negative counts stay in the list but out of the sum: 1, -2, 3 gives 4. If no
                // count is zero or more, the total remains -1.
                if (c >= 0) rowsAffected_ = (rowsAffected_ < 0 ? 0 : rowsAffected_) + c;
            }
            break;
        }
        case PartKind::OutputParameters: {
            if (!ps) throw ProtocolError("output parameters for a statement that was not prepared");
            outputInfo_ = ps->outputs();
            std::vector<ColumnInfo> cols;
            for (const ParameterInfo& pi : outputInfo_) {
                ColumnInfo c;
                c.type = pi.type;
                c.fraction = pi.fraction;
                c.length = pi.length;
                c.columnName = c.label = pi.name;
                cols.push_back(std::move(c));
            }
            // The values are laid out like one row, so the part is relabelled as a complete,
            // closed result set and decoded by ResultSet.
            Part row = p;
            row.argumentCount = 1;
            row.attributes |= PartAttr::LastPacket | PartAttr::ResultSetClosed;
            auto rs = std::make_unique<ResultSet>(weak, std::move(cols), std::string(), r.buffer, &row, 1);
            std::vector<Value> flat;
            rs->fetch(flat, 1);
            outputRow_ = Row(flat.begin(), flat.end());
            // output parameters come first among the result sets
            auto again = std::make_unique<ResultSet>(weak, rs->columns(), std::string(), r.buffer, &row, 1);
            results_.insert(results_.begin(), std::move(again));
            break;
        }
        default:
            break;
        }
    }
    flush();
}

// The local entry goes first, so the id is forgotten here even when the session is gone and the
// request throws.
void Cursor::dropStatement(const std::string& id)
{
    prepared_.erase(id);
    auto s = session();
    s->request(MessageType::DropStatementId, {{PartKind::StatementId, id}});
}

const Row& Cursor::outputParameters() const
{
    if (!outputRow_) throw InterfaceError("The last execution returned no output parameters");
    return *outputRow_;
}

ResultSet& Cursor::resultSet(size_t k)
{
    if (k >= results_.size())
        throw InterfaceError("No result set " + std::to_string(k) + " (the execution returned " +
                             std::to_string(results_.size()) + ")");
    return *results_[k];
}

// Skips the output parameter row, so after a call that returned one, entry 0 here describes
// resultSet(1).
std::vector<std::vector<ColumnInfo>> Cursor::descriptions() const
{
    std::vector<std::vector<ColumnInfo>> out;
    for (size_t i = outputRow_ ? 1 : 0; i < results_.size(); ++i) out.push_back(results_[i]->columns());
    return out;
}

std::vector<std::string> Cursor::resultSetIds() const
{
    std::vector<std::string> out;
    for (size_t i = outputRow_ ? 1 : 0; i < results_.size(); ++i) out.push_back(results_[i]->id());
    return out;
}

// Here k counts the output parameter row: after a call that returned one, fetchall() yields that
// row and the procedure's first own set is k = 1.
std::vector<Row> Cursor::fetchall(size_t k) { return resultSet(k).fetchall(); }
std::vector<Row> Cursor::fetchmany(size_t n, size_t k) { return resultSet(k).fetchmany(n); }
std::optional<Row> Cursor::fetchone(size_t k) { return resultSet(k).fetchone(); }

void Cursor::closeResults()
{
    for (auto& rs : results_) {
        if (rs->hasLobColumns()) continue;  // LOBs may still be read; the owner closes these by id
        if (!rs->closedOnServer() && !rs->id().empty()) rs->close();
    }
}

// closed_ is set last because dropPending needs session(), which refuses a closed cursor. Calling
// close() again finds both lists empty and sends nothing.
void Cursor::close()
{
    closeResults();
    dropPending();
    results_.clear();
    closed_ = true;
}

}  // namespace hdb
