// Built-in procedures and explain plan.
#include "procedures.h"

#include "sqlscript.h"

#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace hanasim {

using hdb::TypeCode;

namespace {

hdb::ParameterInfo param(const char* name, TypeCode t, uint8_t dir, int16_t length, int16_t fraction = 0)
{
    hdb::ParameterInfo p;
    p.name = name;
    p.type = t;
    p.direction = dir;
    p.length = length;
    p.fraction = fraction;
    return p;
}

hdb::ColumnInfo column(const char* name, TypeCode t, int16_t length, int16_t fraction = 0)
{
    hdb::ColumnInfo c;
    c.type = t;
    c.length = length;
    c.fraction = fraction;
    c.columnName = c.label = name;
    return c;
}

// Lenient conversion for arguments of the built-in procedures: fractions are cut off, and text is
// read as far as it is numeric, so "12abc" gives 12. NULL, unreadable text and text out of range
// give 0 instead of an error.
int64_t asInteger(const hdb::Value& v)
{
    if (auto x = std::get_if<int64_t>(&v))
        return *x;
    if (auto d = std::get_if<double>(&v))
        return int64_t(*d);
    if (auto dec = std::get_if<hdb::Decimal>(&v))
        return int64_t(dec->toDouble());
    if (auto s = std::get_if<std::string>(&v)) {
        try {
            return std::stoll(*s);
        } catch (...) {
        }
    }
    return 0;
}

// Counterpart of asInteger with the same fallback: NULL or text that does not start with a number
// counts as 0.
double asReal(const hdb::Value& v)
{
    if (auto x = std::get_if<int64_t>(&v))
        return double(*x);
    if (auto d = std::get_if<double>(&v))
        return *d;
    if (auto dec = std::get_if<hdb::Decimal>(&v))
        return dec->toDouble();
    if (auto s = std::get_if<std::string>(&v)) {
        try {
            return std::stod(*s);
        } catch (...) {
        }
    }
    return 0;
}

}  // namespace

// The list is built on the first call and never changes, so the returned pointers stay valid for
// the life of the program. Names are compared exactly, in lower case. Returns nullptr for a name
// that is not built in.
const ProcedureDef* findProcedure(const std::string& name)
{
    using namespace hdb::ParamDirection;
    static const std::vector<ProcedureDef> procs = {
        {"hanasim_proc_with_output",
         {param("N", TypeCode::Int, In, 10), param("MESSAGE", TypeCode::NVarChar, Out, 256),
          param("TOTAL", TypeCode::BigInt, Out, 19)},
         3, nullptr},
        {"hanasim_drop_connection", {param("CONNECTION_ID", TypeCode::Int, In, 10)}, 0, nullptr},
        {"hanasim_sleep", {param("SECONDS", TypeCode::Double, In, 15)}, 1, nullptr},
        {"hanasim_two_results", {param("N", TypeCode::Int, In, 10)}, 1, nullptr},
    };
    for (const ProcedureDef& p : procs)
        if (name == p.name)
            return &p;
    return nullptr;
}

// Resolves the procedure and checks the arguments, then fills p.params with the parameters the
// client has to bind. runCall depends on p.proc, p.params and p.procArgParam as they are set here.
void prepareCall(SqlSession& s, Prepared& p)
{
    const ProcedureDef* def = findProcedure(p.tr.procName);
    // Built-ins are looked up first, so a created procedure of the same name is not reached. For a
    // created one p.proc points into p.ownedProc, which must therefore live as long as p.proc is
    // used.
    if (!def && !p.tr.procName.empty()) {
        p.ownedProc = loadProcedure(s, p.tr.procName);
        def = p.ownedProc.get();
    }
    if (!def) {
        // Finds where the name stands in the statement, falling back to the start of the text. The
        // offset counts from 0, while the position given to SqlError counts from 1.
        const size_t pos = lower(p.sql).find(p.tr.procName.empty() ? "call" : p.tr.procName);
        throw SqlError(328, "invalid name of function or procedure: " + upper(p.tr.procName) +
                                positionText(p.sql, pos == std::string::npos ? 0 : pos),
                       int(pos == std::string::npos ? 0 : pos) + 1);
    }
    const auto& args = p.tr.procArgs;
    // Trailing arguments may be left out down to minArgs: hanasim_drop_connection takes none or
    // one, hanasim_proc_with_output exactly three.
    if (args.size() > def->params.size() || args.size() < def->minArgs)
        throw SqlError(1281, "wrong number or types of parameters in call: " + upper(def->name) + ": expected " +
                                 std::to_string(def->params.size()) + " arguments, got " + std::to_string(args.size()));
    p.proc = def;
    p.fc = hdb::FunctionCode::DbProcedureCall;
    p.params.clear();
    // One entry per argument: the index of its marker in p.params, or -1 if it has none. For
    // hanasim_proc_with_output(5, ?, ?) the entries are -1, 0, 1 and p.params holds MESSAGE and
    // TOTAL.
    p.procArgParam.clear();
    for (size_t i = 0; i < args.size(); ++i) {
        const bool marker = args[i] == "?";
        if (i < def->tableParams.size() && def->tableParams[i]) {
            p.procArgParam.push_back(-1);
            continue;
        }
        // A literal has nowhere to put a result, so an output parameter is accepted only as a
        // marker.
        if (!marker && def->params[i].isOutput())
            throw SqlError(1281, "wrong number or types of parameters in call: output parameter " +
                                     def->params[i].name + " needs a parameter marker");
        p.procArgParam.push_back(marker ? int(p.params.size()) : -1);
        if (marker)
            p.params.push_back(def->params[i]);
    }
}

ExecResult runCall(SqlSession& s, Prepared& p, const std::vector<hdb::Value>& row, bool commit)
{
    const ProcedureDef* def = p.proc;
    // argument values in procedure order: input markers from the row, literals evaluated
    std::vector<hdb::Value> args(def->params.size());
    // `row` holds values for input markers only, so it needs a counter of its own. With (?, ?, ?)
    // for hanasim_proc_with_output it has one value, which goes to args[0]; the two output slots
    // stay NULL. An input marker beyond the end of `row` is passed as NULL.
    size_t inputIndex = 0;
    for (size_t i = 0; i < p.procArgParam.size(); ++i) {
        const int pi = p.procArgParam[i];
        if (pi < 0 && !(i < def->tableParams.size() && def->tableParams[i]))
            args[i] = s.evaluate(p.tr.procArgs[i]);
        else if (p.params[size_t(pi)].isInput())
            args[i] = inputIndex < row.size() ? row[inputIndex++] : hdb::Value{};
    }
    // Created procedures leave here with their arguments already evaluated; the names compared
    // below are the built-in ones.
    if (def->created)
        return runCreatedProcedure(s, p, args, commit);
    ExecResult r;
    r.fc = hdb::FunctionCode::DbProcedureCall;
    const std::string name = def->name;
    if (name == "hanasim_proc_with_output") {
        // The limit bounds the rows built in memory. NULL or a negative N gives an empty result
        // set, not an error.
        const int64_t n = std::max<int64_t>(0, std::min<int64_t>(asInteger(args[0]), 1000000));
        auto rc = std::make_unique<RowsCursor>();
        rc->columns = {column("ID", TypeCode::Int, 10), column("NAME", TypeCode::NVarChar, 64),
                       column("AMOUNT", TypeCode::Decimal, 10, 2), column("NOTE", TypeCode::NClob, 0)};
        for (int64_t i = 1; i <= n; ++i) {
            hdb::Decimal amount;
            // The amount is i * 1.25 held as an exact decimal: row 3 has coefficient 375 and
            // exponent -2, which is 3.75.
            amount.coefficient = static_cast<unsigned __int128>(i * 125);
            amount.exponent = -2;
            rc->rows.push_back({i, "row " + std::to_string(i), amount, "note for row " + std::to_string(i)});
        }
        // Lined up with the procedure's parameters, so the input N has an empty slot at index 0.
        // For n = 4 the others are "Hello from hanasim: 4 rows" and 10.
        std::vector<hdb::Value> outs = {hdb::Value{},
                                        std::string("Hello from hanasim: ") + std::to_string(n) + " rows",
                                        int64_t(n * (n + 1) / 2)};
        // Outputs are described and returned in argument order. Both vectors grow together, so
        // entry k of one belongs to entry k of the other.
        for (size_t i = 0; i < p.procArgParam.size(); ++i) {
            const int pi = p.procArgParam[i];
            if (pi >= 0 && p.params[size_t(pi)].isOutput()) {
                r.outputParams.push_back(p.params[size_t(pi)]);
                r.outputs.push_back(outs[i]);
            }
        }
        r.procCursors.push_back(std::move(rc));
        r.fc = hdb::FunctionCode::DbProcedureCallWithResult;
    } else if (name == "hanasim_two_results") {
        // Same limit as above; it also keeps the largest square at 10^12, well within a BIGINT.
        const int64_t n = std::max<int64_t>(0, std::min<int64_t>(asInteger(args[0]), 1000000));
        auto first = std::make_unique<RowsCursor>();
        first->columns = {column("ID", TypeCode::Int, 10), column("SQUARE", TypeCode::BigInt, 19)};
        for (int64_t i = 1; i <= n; ++i)
            first->rows.push_back({i, i * i});
        auto second = std::make_unique<RowsCursor>();
        second->columns = {column("ROW_COUNT", TypeCode::BigInt, 19), column("LABEL", TypeCode::NVarChar, 64)};
        second->rows.push_back({n, std::string("two result sets")});
        // The second cursor's ROW_COUNT repeats the number of rows in the first, so the order of
        // these two calls matters to a reader of the results.
        r.procCursors.push_back(std::move(first));
        r.procCursors.push_back(std::move(second));
        r.fc = hdb::FunctionCode::DbProcedureCallWithResult;
    } else if (name == "hanasim_drop_connection") {
        // An omitted argument is still NULL in `args`, so a call without one, with NULL or with
        // the session's own id means this connection. That case only sets a flag in the result;
        // another connection is dropped right here, and an unknown id is an error.
        if (args.empty() || hdb::isNull(args[0]) || asInteger(args[0]) == s.identity().connectionId)
            r.dropOwnConnection = true;
        else if (!s.catalog().dropConnection(int(asInteger(args[0]))))
            throw SqlError(2, "general error: connection " + std::to_string(asInteger(args[0])) + " does not exist");
    } else if (name == "hanasim_sleep") {
        // Limits the sleep to ten minutes and treats negative values as zero. Fractions of a
        // second count: 0.25 becomes 250 ms.
        const double sec = std::clamp(asReal(args[0]), 0.0, 600.0);
        // The wait goes through the session's interrupt object, so it can end early; a false
        // return is reported as a cancelled statement.
        if (!s.interrupt().sleepFor(std::chrono::milliseconds(int64_t(sec * 1000))))
            throw SqlError(kCancelledCode, kCancelledText);
    }
    return r;
}

// explain plan set statement_name = 'name' for <statement>
ExecResult SqlSession::explain(Prepared& p, bool commitFlag)
{
    // Only the part after the EXPLAIN PLAN prefix is translated. It is prepared for its query plan
    // and never run itself.
    Prepared inner;
    inner.sql = p.sql;
    inner.tr = translate(std::string_view(p.sql).substr(p.tr.explainStatementPos), identity_->schema);
    // The map was built for the substring, so its source positions are moved to count from the
    // start of p.sql. With the statement at offset 40, position 5 becomes 45, and errors point
    // into the text the client sent.
    for (auto& m : inner.tr.posMap)
        m.second += p.tr.explainStatementPos;
    sqlite3_stmt* st = nullptr;
    const std::string q = "explain query plan " + inner.tr.sql;
    if (sqlite3_prepare_v2(db_, q.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        // Compiled again without the "explain query plan" prefix, which would shift the error's
        // offset. If this compiles after all, the statement is released and the general error
        // below is raised.
        sqlite3_finalize(compile(inner, inner.tr.sql));  // reports the error at its position
        throw SqlError(2, "general error: cannot explain the statement");
    }
    struct Op {
        int id, parent;
        std::string detail;
    };
    std::vector<Op> ops;
    // SQLite returns id, parent, an unused column and the detail text. The whole plan is read and
    // its statement finalized before the inserts begin.
    while (sqlite3_step(st) == SQLITE_ROW) {
        const char* d = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
        ops.push_back({sqlite3_column_int(st, 0), sqlite3_column_int(st, 1), d ? d : ""});
    }
    sqlite3_finalize(st);

    beginIfNeeded(commitFlag, true);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db_,
                       "insert into explain_plan_table (statement_name, operator_id, parent_operator_id, level, "
                       "position, operator_name, operator_details, table_name, schema_name, execution_engine, "
                       "output_size, subtree_cost) values (?, ?, ?, ?, ?, ?, ?, ?, ?, 'ROW', ?, ?)",
                       -1, &ins, nullptr);
    // Writes one plan row through the shared insert statement. SQLITE_TRANSIENT makes SQLite copy
    // each string, so the caller's temporaries may go away.
    auto add = [&](int id, int parent, int level, int position, const std::string& name, const std::string& details,
                   const std::string& table) {
        if (p.tr.explainName.empty())
            sqlite3_bind_null(ins, 1);
        else
            sqlite3_bind_text(ins, 1, p.tr.explainName.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(ins, 2, id);
        // Operator ids start at 1, so parent 0 marks the root, stored with a NULL parent.
        if (parent > 0)
            sqlite3_bind_int(ins, 3, parent);
        else
            sqlite3_bind_null(ins, 3);
        sqlite3_bind_int(ins, 4, level);
        sqlite3_bind_int(ins, 5, position);
        sqlite3_bind_text(ins, 6, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 7, details.c_str(), -1, SQLITE_TRANSIENT);
        if (table.empty())
            sqlite3_bind_null(ins, 8);
        else
            sqlite3_bind_text(ins, 8, table.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 9, table.empty() ? "" : identity_->schema.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(ins, 10, 1.0);
        sqlite3_bind_double(ins, 11, 1.0);
        sqlite3_step(ins);
        // A reset alone keeps the old bindings, so they are cleared too, and the statement is
        // ready for the next row.
        sqlite3_reset(ins);
        sqlite3_clear_bindings(ins);
    };
    std::string summary = inner.tr.sql.substr(0, 200);
    add(1, 0, 1, 1, "ROW SEARCH", summary, "");
    // SQLite uses 0 as the parent of top-level steps; mapping it to row 1, level 1 hangs them
    // under ROW SEARCH. Steps (id 2, parent 0) and (id 5, parent 2) become row 2 at level 2 under
    // row 1, and row 3 at level 3 under row 2.
    std::map<int, int> level{{0, 1}}, rowId{{0, 1}};
    int position = 1;
    for (const Op& op : ops) {
        // A step whose parent has not been seen is placed directly below the root, here and in the
        // parent id passed to add.
        const int lv = (level.count(op.parent) ? level[op.parent] : 1) + 1;
        level[op.id] = lv;
        const int id = int(rowId.size()) + 1;
        rowId[op.id] = id;
        std::string name = op.detail.substr(0, op.detail.find(' '));
        std::string table;
        if (name == "SCAN" || name == "SEARCH") {
            // The table is taken as the second word of the detail: "SEARCH t USING INDEX i" gives
            // T. If no further space follows, substr stops at the end of the text.
            const size_t a = op.detail.find(' ') + 1;
            table = upper(op.detail.substr(a, op.detail.find(' ', a) - a));
            name = name == "SCAN" ? "TABLE SCAN" : "INDEX SEARCH";
        }
        add(id, rowId.count(op.parent) ? rowId[op.parent] : 1, lv, ++position, name, op.detail, table);
    }
    // The insert statement is finalized before endIfNeeded, so it is no longer open when the
    // transaction handling finishes.
    sqlite3_finalize(ins);
    endIfNeeded(commitFlag);
    ExecResult r;
    r.fc = hdb::FunctionCode::Ddl;
    return r;
}

}  // namespace hanasim
