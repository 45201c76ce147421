// HANA driver: execute_query, execute_query_desc and the cursor they use.
#include "db/hanaCursor.h"
#include "db/rowStore.h"

#include "common/log.h"
#include "hdb/errors.h"
#include "hdb/lob.h"

#include <cstring>

namespace {

// Presents a LOB of the HANA client through the driver's interface. It shares ownership, so the
// client object lives as long as a result value refers to it.
class hanaLob : public dbLob {
public:
    explicit hanaLob(std::shared_ptr<hdb::Lob> lob) : lob_(std::move(lob)) {}
    bool isBinary() const override { return lob_->isBinary(); }
    std::string read() override { return lob_->read(); }
    void seekStart() override { lob_->seek(0); }
    std::string loaded() const override { return lob_->loaded(); }

private:
    std::shared_ptr<hdb::Lob> lob_;
};

void logStatement(const std::string& sql, const dbParams& params)
{
    log("[SQL]: " + sql, 5);
    if (!params.empty())
        log("[PRMS]: " + paramsText(params), 5);
}

bool lostConnection(const std::exception& e)
{
    // Only the beginning of the message is compared, so details after the fixed part do not
    // matter, but a message that gains a prefix is no longer recognised.
    return std::strncmp(e.what(), hdb::kLostConnection, std::strlen(hdb::kLostConnection)) == 0;
}

// A failure while preparing: CONN for a lost connection, else unclassified.
[[noreturn]] void prepareFailed(const std::string& sql, const std::exception& e, bool logCode)
{
    // The callers catch std::exception, so the cast finds out whether the database reported the
    // failure. Each path ends in a throw, on which the callers rely: they go on with a prepared id
    // after this call.
    if (const auto* de = dynamic_cast<const hdb::DatabaseError*>(&e)) {
        if (logCode)
            log("DatabaseError: " + std::to_string(de->code), 2);
        // Cut to 256 characters, which keeps a long statement from filling the log; the unexpected
        // case below logs it whole.
        log("[!] SQL Error: " + sql.substr(0, 256), 2);
        log(std::string("[!] SQL Error: ") + de->what(), 2);
        if (lostConnection(*de)) {
            log("[!] SQL Error: related to connection", 2);
            // The CONN code lets a caller tell a dead connection from a bad statement.
            throw dbException(de->what(), dbException::CONN);
        }
        throw dbException(de->what());
    }
    log("[!] unexpected DB exception, sql: " + sql, 2);
    log(std::string("[!] unexpected DB exception: ") + e.what(), 2);
    // typeid on the reference names the actual class of the exception and not just std::exception.
    log(std::string("[!] unexpected DB exception: ") + typeid(e).name(), 2);
    throw dbException(e.what());
}

// A failure while executing or fetching: CONN when the connection went with it.
[[noreturn]] void executeFailed(const hdb::DatabaseError& e)
{
    log(std::string("[!] sql execution issue: ") + e.what(), 2);
    throw dbException(e.what(), lostConnection(e) ? dbException::CONN : dbException::NONE);
}

hdb::Row toRow(const dbParams& params)
{
    hdb::Row row;
    row.reserve(params.size());
    // Keeps the order, since values and markers are matched by position. LOB parameters are read
    // in full at this point, through toHdb.
    for (const dbValue& v : params)
        row.push_back(toHdb(v));
    return row;
}

dbResultSet convertRows(std::vector<hdb::Row>&& rows)
{
    dbResultSet out;
    out.reserve(rows.size());
    for (hdb::Row& r : rows) {
        dbRow row;
        row.reserve(r.size());
        for (const hdb::Value& v : r)
            row.push_back(fromHdb(v));
        out.push_back(std::move(row));
    }
    return out;
}

} // namespace

std::string idBytes(uint64_t id)
{
    std::string b(8, '\0');
    // Lowest byte first, whatever the machine's own byte order: 258 gives the bytes 2 and 1 and
    // then six zeros. idNumber reverses this.
    for (int i = 0; i < 8; ++i)
        b[size_t(i)] = char((id >> (8 * i)) & 0xff);
    return b;
}

uint64_t idNumber(const std::string& bytes)
{
    uint64_t id = 0;
    // Bytes past the eighth are ignored and missing ones count as zero: 2 and 1 give 2 + 256 =
    // 258. The cast to uint8_t keeps a byte such as 0xff from being sign-extended over the higher
    // bits.
    for (size_t i = 0; i < bytes.size() && i < 8; ++i)
        id |= uint64_t(uint8_t(bytes[i])) << (8 * i);
    return id;
}

dbValue fromHdb(const hdb::Value& v)
{
    // std::visit picks the operator by the type the value holds, so a kind added to hdb::Value
    // needs its own operator here.
    struct V {
        dbValue operator()(std::monostate) const { return std::monostate{}; }
        // The driver's values have no boolean, so it becomes the integer 1 or 0.
        dbValue operator()(bool b) const { return int64_t(b ? 1 : 0); }
        dbValue operator()(int64_t i) const { return i; }
        dbValue operator()(double d) const { return d; }
        // Kept as text, so that no digits are lost to a double.
        dbValue operator()(const hdb::Decimal& d) const { return dbDecimal{d.toString()}; }
        dbValue operator()(const std::string& s) const { return s; }
        dbValue operator()(const hdb::Binary& b) const
        {
            return dbBytes{std::vector<uint8_t>(b.bytes.begin(), b.bytes.end())};
        }
        dbValue operator()(const hdb::Date& d) const
        {
            dbTimestamp t;
            // kind records that there is no time part; toHdb reads it to send a date back as a
            // date. Times are marked in the same way below.
            t.kind = dbTimestamp::Date;
            t.year = d.year, t.month = d.month, t.day = d.day;
            return t;
        }
        dbValue operator()(const hdb::Time& tm) const
        {
            dbTimestamp t;
            t.kind = dbTimestamp::Time;
            t.hour = tm.hour, t.minute = tm.minute, t.second = tm.second, t.nanosecond = tm.nanosecond;
            return t;
        }
        dbValue operator()(const hdb::Timestamp& ts) const
        {
            dbTimestamp t;
            t.year = ts.date.year, t.month = ts.date.month, t.day = ts.date.day;
            t.hour = ts.time.hour, t.minute = ts.time.minute, t.second = ts.time.second;
            t.nanosecond = ts.time.nanosecond;
            return t;
        }
        dbValue operator()(const std::shared_ptr<hdb::Lob>& l) const
        {
            // A null pointer is a null value. Otherwise just a wrapper is made, and the content is
            // not read here.
            if (!l)
                return std::monostate{};
            return std::shared_ptr<dbLob>(std::make_shared<hanaLob>(l));
        }
    };
    return std::visit(V{}, v);
}

// Counterpart of fromHdb, but not an exact inverse: a boolean that became an integer stays one,
// and a LOB goes out as its content, either binary or text.
hdb::Value toHdb(const dbValue& v)
{
    struct V {
        hdb::Value operator()(std::monostate) const { return std::monostate{}; }
        hdb::Value operator()(int64_t i) const { return i; }
        hdb::Value operator()(double d) const { return d; }
        hdb::Value operator()(const std::string& s) const { return s; }
        hdb::Value operator()(const dbBytes& b) const
        {
            return hdb::Binary{std::string(b.data.begin(), b.data.end())};
        }
        hdb::Value operator()(const dbTimestamp& t) const
        {
            // Both parts are built first; kind then decides whether one of them or the two
            // together are sent.
            hdb::Date d{t.year, t.month, t.day};
            hdb::Time tm{t.hour, t.minute, t.second, t.nanosecond};
            if (t.kind == dbTimestamp::Date)
                return d;
            if (t.kind == dbTimestamp::Time)
                return tm;
            return hdb::Timestamp{d, tm};
        }
        hdb::Value operator()(const dbDecimal& d) const { return hdb::Decimal::parse(d.text); }
        hdb::Value operator()(const std::shared_ptr<dbLob>& l) const
        {
            if (!l)
                return std::monostate{};
            // Rewound because the LOB may have been read before. The whole content is then held in
            // memory.
            l->seekStart();
            std::string content = l->read();
            if (l->isBinary())
                return hdb::Binary{std::move(content)};
            return content;
        }
    };
    return std::visit(V{}, v);
}

dbColumn describeColumn(const hdb::ColumnInfo& c)
{
    dbColumn d;
    d.name = c.name();
    // The type is the client's number, where the SQLite driver gives names such as "int"; the
    // readable name goes into detail.
    d.type = int(c.type);
    d.detail = hdb::typeName(c.type);
    // One length from the client serves as both display size and precision.
    d.displaySize = c.length;
    d.precision = c.length;
    d.scale = c.fraction;
    d.nullable = c.nullable();
    return d;
}

// ---------------------------------------------------------------------------
// hanaCursor

hanaCursor::hanaCursor(std::shared_ptr<hanaConnection> conn) : conn_(std::move(conn)), cur_(conn_->conn->cursor()) {}

hanaCursor::~hanaCursor() = default;

// The returned text identifies the prepared statement. execute takes it as it is, and idNumber
// turns it into the number that results and drop_statement use.
std::string hanaCursor::prepare(const std::string& sql)
{
    return cur_->prepare(sql);
}

void hanaCursor::execute(const std::string& id, const hdb::Row& row)
{
    // A single row of values, passed as a batch of one.
    cur_->executePrepared(id, {row});
}

dbResultSet hanaCursor::fetchmany(size_t n, size_t k)
{
    return convertRows(cur_->fetchmany(n, k));
}

// Does the work of fetchmany without the detour through dbValue for numbers and texts. n is the
// highest number of rows and k selects the result set; each call fills a store of its own.
rowStore hanaCursor::fetchStore(size_t n, size_t k)
{
    rowStore s;
    fillStore(s, cur_->resultSet(k), n);
    return s;
}

std::vector<dbDescription> hanaCursor::descriptions() const
{
    std::vector<dbDescription> out;
    for (const auto& cols : cur_->descriptions()) {
        dbDescription d;
        for (const hdb::ColumnInfo& c : cols)
            d.push_back(describeColumn(c));
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<dbResultSetId> hanaCursor::resultSetIds() const
{
    std::vector<dbResultSetId> out;
    // The client has the ids as bytes, the driver interface as numbers.
    for (const std::string& id : cur_->resultSetIds())
        out.push_back(idNumber(id));
    return out;
}

// ---------------------------------------------------------------------------
// Execution

dbResultSet hdbi::execute_query(const dbConnectionPtr& conn, const std::string& sql, const dbParams& params)
{
    return query(conn, sql, params, std::nullopt);
}

dbResultSet hdbi::execute_query_limited(const dbConnectionPtr& conn, const std::string& sql, const dbParams& params,
                                        size_t maxRows)
{
    return query(conn, sql, params, maxRows);
}

dbResultSet hdbi::query(const dbConnectionPtr& conn, const std::string& sql, const dbParams& params,
                        std::optional<size_t> maxRows)
{
    // A missing connection is no error here: it is logged and the result is empty, which looks the
    // same as a query without rows.
    if (!conn) {
        log("no db connection...");
        return {};
    }
    auto c = asHana(conn);
    logStatement(sql, params);

    std::unique_ptr<hdb::Cursor> cur;
    std::string id;
    // Prepare and execute have separate try blocks, because their failures are logged and
    // classified by different functions.
    try {
        cur = c->conn->cursor();
        id = cur->prepare(sql);
    } catch (const std::exception& e) {
        prepareFailed(sql, e, false);
    }
    try {
        cur->executePrepared(id, {toRow(params)});
        dbResultSet rows;
        // A statement without a result set, such as an insert, leaves rows empty.
        if (cur->resultSetCount() > 0)
            rows = convertRows(maxRows ? cur->fetchmany(*maxRows) : cur->fetchall());
        // Dropped only after the rows have been fetched and converted.
        drop_statement(conn, idNumber(id));
        return rows;
    } catch (const hdb::DatabaseError& e) {
        executeFailed(e);
    } catch (const dbException&) {
        // Passed on with its code intact. Handlers are tried in order, so this one has to stand
        // before the general one, which would make an unclassified error of it.
        throw;
    } catch (const std::exception& e) {
        log(std::string("[E] unexpected error: ") + e.what(), 2);
        throw dbException(e.what());
    }
}

// Where runQuery puts the rows: the output parameters' row first (when there are
// output parameters), then each result set.
class hanaRowsSink {
public:
    // runQuery calls output at most once and before the result sets, and sets once at the end, so
    // an implementation can simply append in the order of the calls.
    virtual ~hanaRowsSink() = default;
    virtual void output(const hdb::Row& row) = 0;
    // Without a limit the whole result set is to be taken.
    virtual void resultSet(hdb::ResultSet& rs, std::optional<int64_t> limit) = 0;
    // What runQuery returns as results.
    virtual std::vector<dbResultSet> sets() = 0;
};

namespace {

// All rows as result sets.
class setsSink : public hanaRowsSink {
public:
    // The output values become a result set with a single row.
    void output(const hdb::Row& row) override { sets_.push_back(convertRows({row})); }
    void resultSet(hdb::ResultSet& rs, std::optional<int64_t> limit) override
    {
        // A negative limit counts as 0; converted directly, -1 would become the largest size_t and
        // fetch everything.
        sets_.push_back(convertRows(limit ? rs.fetchmany(size_t(std::max<int64_t>(*limit, 0))) : rs.fetchall()));
    }
    // Moves the rows out, so they can be had only once.
    std::vector<dbResultSet> sets() override { return std::move(sets_); }

private:
    std::vector<dbResultSet> sets_;
};

// Puts one client value into a store: numbers and texts directly.
struct storeVisitor {
    // Both members are references that need to live just for the one visit in storeValue. v is the
    // same value that is being visited.
    rowStore& s;
    const hdb::Value& v;
    void operator()(std::monostate) const { s.addNull(); }
    void operator()(bool b) const { s.addInteger(b ? 1 : 0); }
    void operator()(int64_t i) const { s.addInteger(i); }
    void operator()(double d) const { s.addReal(d); }
    void operator()(const std::string& t) const { s.addText(t); }
    // The second argument marks what the text stands for, here raw bytes and below a decimal, so
    // that it is not taken for plain text.
    void operator()(const hdb::Binary& b) const { s.addText(b.bytes, rowStore::bytes); }
    void operator()(const hdb::Decimal& d) const { s.addText(d.toString(), rowStore::decimal); }
    // dates, times and LOBs as the driver contract has them
    template <class T>
    void operator()(const T&) const
    {
        // The overloads above win over the template for the types they name. The rest needs the
        // whole value v, because fromHdb takes that and not a single alternative.
        s.add(fromHdb(v));
    }
};

void storeValue(rowStore& s, const hdb::Value& v)
{
    std::visit(storeVisitor{s, v}, v);
}

// Rows a page at a time, straight into compact stores.
class storeSink : public hanaRowsSink {
public:
    // The caller owns stores, which has to outlive the sink. What it held before is dropped.
    explicit storeSink(std::vector<rowStore>& stores) : stores_(stores) { stores_.clear(); }
    void output(const hdb::Row& row) override
    {
        rowStore s;
        s.push_back(convertRows({row}).front());
        stores_.push_back(std::move(s));
    }
    void resultSet(hdb::ResultSet& rs, std::optional<int64_t> limit) override
    {
        // The store is created in place and then filled, so if a fetch fails, the rows read until
        // then remain in stores.
        stores_.emplace_back();
        fillStore(stores_.back(), rs, limit ? size_t(std::max<int64_t>(*limit, 0)) : SIZE_MAX);
    }
    // The rows themselves are in stores; the empty sets only make results as long as that list,
    // index by index.
    std::vector<dbResultSet> sets() override { return std::vector<dbResultSet>(stores_.size()); }

private:
    std::vector<rowStore>& stores_;
};

} // namespace

// Appends up to maxRows rows to s, fetching at most 4096 at a time, so that no more than one page
// of unpacked values is held. A limit of 10000 is read as 4096, 4096 and 1808, if there are that
// many rows.
void fillStore(rowStore& s, hdb::ResultSet& rs, size_t maxRows)
{
    constexpr size_t pageRows = 4096;
    // The column count is set only while the store is empty, before the first value goes in; a
    // store that already has rows keeps its own.
    if (s.empty())
        s.setColumns(rs.columns().size());
    std::vector<hdb::Value> flat;
    for (size_t left = maxRows; left > 0;) {
        // clear keeps the vector's memory, so later pages can reuse it.
        flat.clear();
        const size_t want = std::min(left, pageRows);
        const size_t got = rs.fetch(flat, want);
        // Without columns there are no values to store even if rows were fetched, so empty rows
        // are added to keep the count right.
        if (s.columns() == 0)
            for (size_t i = 0; i < got; ++i)
                s.push_back(dbRow{});
        // The values come as one flat list without row boundaries; the store has to tell the rows
        // apart by its column count.
        for (const hdb::Value& v : flat)
            storeValue(s, v);
        left -= got;
        // Fewer rows than asked for means that the result set is at its end. This also stops the
        // loop when nothing came, as left would no longer shrink.
        if (got < want)
            break;
    }
}

dbQueryResult hdbi::execute_query_desc(const dbConnectionPtr& conn, const std::string& sql, const dbParams& params,
                                       std::optional<int64_t> resultSize, bool noLogging)
{
    setsSink sink;
    return runQuery(conn, sql, params, resultSize, noLogging, sink);
}

dbQueryResult hdbi::execute_query_stored(const dbConnectionPtr& conn, const std::string& sql,
                                         std::optional<int64_t> resultSize, std::vector<rowStore>& stores)
{
    // The rows end up in stores, while the returned results hold only empty sets. There is no way
    // to pass parameters here.
    storeSink sink(stores);
    return runQuery(conn, sql, {}, resultSize, false, sink);
}

// Shared path of execute_query_desc and execute_query_stored: the sink decides on the form of the
// rows, this function on the order of the steps. The statement is not dropped here; its id and
// cursor go back with the result.
dbQueryResult hdbi::runQuery(const dbConnectionPtr& conn, const std::string& sql, const dbParams& params,
                             std::optional<int64_t> resultSize, bool noLogging, hanaRowsSink& sink)
{
    if (!conn) {
        log("no db connection...");
        return {};
    }
    auto c = asHana(conn);
    // Shared, because result.cursor holds on to it after the return.
    std::shared_ptr<hanaCursor> cur;
    std::string id;
    try {
        cur = std::make_shared<hanaCursor>(c);
        if (!noLogging)
            logStatement(sql, params);
        id = cur->prepare(sql);
    } catch (const std::exception& e) {
        prepareFailed(sql, e, true);
    }

    const hdb::PreparedStatement& ps = cur->client().preparedStatement(id);
    hdb::Row row = toRow(params);
    std::vector<hdb::ParameterInfo> outputs;
    // More markers than values means output parameters, or inputs the caller left out. With two
    // inputs, one output and a single value given, 3 > 1 leads here, and the loop below adds one
    // placeholder.
    if (ps.parameters.size() > params.size()) {
        outputs = ps.outputs();
        if (!resultSize) {
            log("[E] execute_query_desc without result size is meant only for Gantt data extraction", 2);
            log("[E] it does not support scalar output!", 2);
            throw dbException("Unsupported use of execute_query_desc, check logs.");
        }
        for (const hdb::ParameterInfo& p : outputs)
            log("Okay, Scalar output parameter: [" + p.name + "]");
        // Input markers the caller left out get a placeholder of their kind.
        const auto inputs = ps.inputs();
        // Starts behind the values that were given. A LOB input gets an empty text, other kinds a
        // null.
        for (size_t i = row.size(); i < inputs.size(); ++i)
            row.push_back(hdb::isLobType(inputs[i].type) ? hdb::Value(std::string()) : hdb::Value());
    }

    dbQueryResult result;
    try {
        cur->execute(id, row);
        result.descriptions = cur->descriptions();
        // Notes a change that is still to be committed: autocommit is off, no result set came back
        // and it was no DDL. A select has a description and so leaves the flag alone.
        if (!c->conn->autocommit() && result.descriptions.empty() && cur->functionCode() != hdb::FunctionCode::Ddl)
            c->changes = true;
        // Set before the return for DDL, so that the caller gets the cursor and the id in that
        // case too.
        result.cursor = cur;
        result.statementId = idNumber(id);

        // DDL brings no rows, so the sink is not used and results stays empty.
        if (cur->functionCode() == hdb::FunctionCode::Ddl) {
            log("that was a ddl...", 4);
            return result;
        }
        hdb::Cursor& cl = cur->client();
        const bool withOutput = cl.hasOutputParameters();
        if (withOutput) {
            dbDescription outDesc;
            for (const hdb::ParameterInfo& p : cl.outputParameterInfo())
                outDesc.push_back(dbColumn{p.name, int(p.type), "SCALAR"});
            // The description of the output parameters takes the first place, like their row in
            // the sink.
            std::vector<dbDescription> descs{outDesc};
            if (!result.descriptions.empty())
                descs.push_back(result.descriptions.front());
            const hdb::Row& out = cl.outputParameters();
            // Values and descriptions belong together by position, so with differing counts the
            // row could not be described.
            if (out.size() != cl.outputParameterInfo().size())
                throw dbException("Inconsistent metadata for scalar output row, some HANA revisions are affected, "
                                  "some are not, see Tarnwick issue #555");
            sink.output(out);
            // every further result set keeps its own description
            for (size_t i = 1; i < result.descriptions.size(); ++i)
                descs.push_back(result.descriptions[i]);
            result.descriptions = std::move(descs);
        }
        const size_t first = withOutput ? 1 : 0;
        for (size_t i = first; i < cl.resultSetCount(); ++i)
            sink.resultSet(cl.resultSet(i), resultSize);
        // Taken after the last result set has been read, since setsSink gives its rows away.
        result.results = sink.sets();
    } catch (const hdb::DatabaseError& e) {
        executeFailed(e);
    } catch (const dbException&) {
        throw;
    } catch (const std::exception& e) {
        log(std::string("[E] unexpected DB error: ") + e.what(), 2);
        throw dbException(e.what());
    }
    return result;
}

// Rows go to the server in chunks; the client packs each chunk into as few
// EXECUTE messages as the packet size allows. The connection leaves autocommit
// for good: the caller commits once at the end.
int64_t hdbi::execute_batch(const dbConnectionPtr& conn, const std::string& sql, const std::vector<dbParams>& rows)
{
    // With 10000 rows the chunks are 0 to 4095, 4096 to 8191 and 8192 to 9999.
    constexpr size_t kChunk = 4096;
    auto c = asHana(conn);
    logStatement(sql, {});
    std::unique_ptr<hdb::Cursor> cur;
    std::string id;
    try {
        // Switched off before the first chunk goes out, so that chunks already sent can still be
        // rolled back when a later one fails.
        c->conn->setAutocommit(false);
        cur = c->conn->cursor();
        id = cur->prepare(sql);
    } catch (const std::exception& e) {
        prepareFailed(sql, e, false);
    }
    int64_t done = 0;
    // Declared outside the try block, because the handler needs it to work out the failed row.
    size_t from = 0;
    const size_t inputs = cur->preparedStatement(id).inputs().size();
    try {
        for (; from < rows.size(); from += kChunk) {
            std::vector<hdb::Row> chunk;
            const size_t to = std::min(rows.size(), from + kChunk);
            chunk.reserve(to - from);
            for (size_t i = from; i < to; ++i) {
                // Checked while the chunk is built, so no row of this chunk has been sent yet;
                // earlier chunks have been executed already. The error carries the row's index in
                // the whole batch.
                if (rows[i].size() != inputs) {
                    cur->dropStatement(id);
                    throw dbBatchError("statement has " + std::to_string(inputs) + " input parameters but " +
                                           std::to_string(rows[i].size()) + " values were given",
                                       int64_t(i));
                }
                chunk.push_back(toRow(rows[i]));
            }
            cur->executePrepared(id, chunk);
            done += cur->rowsAffected() > 0 ? cur->rowsAffected() : int64_t(to - from);
        }
    } catch (const hdb::DatabaseError& e) {
        log(std::string("[!] batch execution issue: ") + e.what(), 2);
        // failedRow counts within the chunk: 10 in the second chunk is row 4096 + 10 = 4106 of the
        // batch. A negative one names no row and becomes -1.
        const int64_t row = e.failedRow >= 0 ? int64_t(from) + e.failedRow : -1;
        // If the drop fails as well, for instance on a lost connection, that must not replace the
        // error being reported.
        try {
            cur->dropStatement(id);
        } catch (...) {
        }
        throw dbBatchError(e.what(), row);
    } catch (const dbBatchError&) {
        // Keeps the row index from the count check above, which the next handler would turn into
        // -1.
        throw;
    } catch (const std::exception& e) {
        throw dbBatchError(e.what(), -1);
    }
    // Reached only after the last chunk went through, as the handlers above all throw.
    drop_statement(conn, idNumber(id));
    return done;
}
