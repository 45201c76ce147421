// Created SQLScript procedures: parsing the subset, keeping it, running a CALL.
#include "sqlscript.h"

#include "catalog.h"
#include "procedures.h"

#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <optional>
#include <set>

namespace hanasim {

using hdb::TypeCode;

// Turns the text of a CREATE PROCEDURE into parameters and a flat list of statements with '?'
// markers, and runs that list for a CALL. prepareProcedureDdl recognises the statement and parses
// a CREATE just to reject what lies beyond the subset; runProcedureDdl then stores or deletes the
// source text in _hanasim_procedures. loadProcedure parses the stored text anew, and
// runCreatedProcedure walks the statements in order, with one value slot per parameter carrying
// data from one to the next. Parameter indexes link the pieces: markers, assignment targets and
// value slots share them.
struct CreatedProcedure {
    std::string name;  // lower case
    // This vector, paramNames and tableParams run in parallel: parse appends to the three
    // together, and one index addresses the same parameter in each.
    std::vector<hdb::ParameterInfo> params;
    std::vector<std::string> paramNames;  // lower case
    std::vector<bool> tableParams;        // TABLE (...) or a table type
    struct Statement {
        enum Kind { Query, Assign, SelectInto, Dml, TableAssign } kind;
        std::string text;                   // with '?' for each parameter used
        // Holds one entry per marker in text order, repeats included: with a as parameter 0, ":a +
        // :a" gives {0, 0}.
        std::vector<size_t> uses;           // the parameter of each '?'
        std::vector<size_t> targets;        // Assign / SelectInto: the OUT parameters set
    };
    std::vector<Statement> body;
};

namespace {

bool isWord(const std::vector<Token>& t, size_t i, const char* w) { return isWordAt(t, i, w); }
// False beyond the last token, which lets the parser look ahead without testing the size first.
bool isPunct(const std::vector<Token>& t, size_t i, const char* p) { return i < t.size() && t[i].kind == Token::Punct && t[i].text == p; }

[[noreturn]] void unsupported(const std::string& what, const std::string& sql, size_t pos)
{
    // Token positions count from 0, the position in the error from 1.
    throw SqlError(7, "feature not supported: " + what + positionText(sql, pos), int(pos) + 1);
}

[[noreturn]] void syntaxError(const std::string& sql, const std::vector<Token>& t, size_t i)
{
    // An index past the last token is allowed and reports the end of the text with an empty
    // "near".
    const size_t pos = i < t.size() ? t[i].pos : sql.size();
    const std::string near = i < t.size() ? std::string(t[i].text) : std::string();
    throw SqlError(257, "sql syntax error: incorrect syntax near \"" + near + "\"" + positionText(sql, pos),
                   int(pos) + 1);
}

// CREATE [OR REPLACE] PROCEDURE: index of the name, or 0 when the text is none
size_t createNameIndex(const std::vector<Token>& t, bool* orReplace)
{
    if (!isWord(t, 0, "create"))
        return 0;
    size_t i = 1;
    if (isWord(t, 1, "or") && isWord(t, 2, "replace")) {
        // The flag is set before PROCEDURE has been seen, so it counts for the caller only when
        // the returned index is not 0. It is not cleared here and must start out false.
        i = 3;
        if (orReplace)
            *orReplace = true;
    }
    // 0 can stand for "none" because a name comes at index 2 at the earliest.
    return isWord(t, i, "procedure") ? i + 1 : 0;
}

// [schema.]name at i (moved past it), lower case
std::string procedureName(const std::string& sql, const std::vector<Token>& t, size_t& i)
{
    std::string name;
    // Each part overwrites the one before, so of "s.p" the p remains and the schema is not kept.
    while (i < t.size() && (t[i].kind == Token::Word || t[i].kind == Token::QuotedIdent)) {
        name = nameKey(t[i++]);
        if (isPunct(t, i, "."))
            ++i;
        else
            break;
    }
    if (name.empty())
        syntaxError(sql, t, i);
    return name;
}

bool scalarType(const std::string& w)
{
    // The word must be in lower case. parse uses the answer to tell a scalar parameter from a
    // table one.
    static const std::set<std::string> types = {
        "tinyint", "smallint", "integer", "int", "bigint", "decimal", "dec", "smalldecimal", "real", "double",
        "float", "nvarchar", "varchar", "nchar", "char", "alphanum", "shorttext", "boolean"};
    return types.count(w) > 0;
}

// The text of statement tokens [from, to) with each parameter reference replaced by '?'
// (`:name` everywhere; a bare name too when `bare`).
CreatedProcedure::Statement statementText(const std::string& sql, const std::vector<Token>& t, size_t from, size_t to,
                                          const CreatedProcedure& proc, bool bare)
{
    CreatedProcedure::Statement st{CreatedProcedure::Statement::Query, {}, {}, {}};
    auto paramIndex = [&](const Token& tok) -> long {
        if (tok.kind != Token::Word && tok.kind != Token::QuotedIdent)
            return -1;
        const std::string n = nameKey(tok);
        // Yields the parameter's index, or -1 for a name that is none, which the caller may treat
        // as an error or as ordinary SQL.
        for (size_t p = 0; p < proc.paramNames.size(); ++p)
            if (proc.paramNames[p] == n)
                return long(p);
        return -1;
    };
    size_t last = from;
    std::string out;
    for (size_t i = from; i < to; ++i) {
        // Copies what stood between the two tokens in the source, so the statement keeps its
        // spacing and words do not run together.
        if (i > from)
            out += sql.substr(t[i - 1].pos + t[i - 1].len, t[i].pos - (t[i - 1].pos + t[i - 1].len));
        // The colon must touch the name. "k = :x" becomes "k = ?" and records the index of x; a
        // colon followed by a blank is copied as it is.
        if (isPunct(t, i, ":") && i + 1 < to && t[i + 1].pos == t[i].pos + 1) {
            const long p = paramIndex(t[i + 1]);
            if (p < 0)
                unsupported("SQLScript variable " + upper(std::string(t[i + 1].text)) + " is not a parameter", sql,
                            t[i].pos);
            out += "?";
            st.uses.push_back(size_t(p));
            // Steps over the name as well, so the next gap is measured from the end of the name
            // and not from the colon.
            ++i;
            continue;
        }
        // Bare names are replaced just where they can stand for a value: not next to a dot, as in
        // a qualified name, nor before "(", as in a function call. Quoted names stay as they are
        // too.
        if (bare && t[i].kind == Token::Word && !(i > from && isPunct(t, i - 1, ".")) && !isPunct(t, i + 1, "(") &&
            !isPunct(t, i + 1, ".")) {
            const long p = paramIndex(t[i]);
            if (p >= 0) {
                out += "?";
                st.uses.push_back(size_t(p));
                continue;
            }
        }
        out += std::string(t[i].text);
        last = i;
    }
    (void)last;
    st.text = out;
    return st;
}

// Throws SqlError for what the subset does not cover. The text must have passed createNameIndex,
// whose result is used here without a check. dfv affects how the declared types are resolved.
std::shared_ptr<CreatedProcedure> parse(const std::string& sql, int dfv)
{
    const std::vector<Token> t = significantTokens(sql);
    auto proc = std::make_shared<CreatedProcedure>();
    size_t i = createNameIndex(t, nullptr);
    proc->name = procedureName(sql, t, i);
    // parameters
    if (isPunct(t, i, "(")) {
        ++i;
        while (i < t.size() && !isPunct(t, i, ")")) {
            uint8_t dir = hdb::ParamDirection::In;
            if (isWord(t, i, "in")) {
                ++i;
            } else if (isWord(t, i, "out")) {
                dir = hdb::ParamDirection::Out;
                ++i;
            } else if (isWord(t, i, "inout")) {
                unsupported("INOUT parameters", sql, t[i].pos);
            }
            if (i >= t.size() || (t[i].kind != Token::Word && t[i].kind != Token::QuotedIdent))
                syntaxError(sql, t, i);
            const std::string pname = nameKey(t[i++]);
            if (i >= t.size() || t[i].kind != Token::Word)
                syntaxError(sql, t, i);
            const std::string type = lower(t[i].text);
            if (!scalarType(type)) {  // TABLE (...) or [schema.]table_type: an OUT one is a result set
                // A table parameter can be nothing but OUT here, because its content reaches the
                // caller as a result set.
                if (dir != hdb::ParamDirection::Out)
                    unsupported("table-typed IN parameters", sql, t[i].pos);
                if (type == "table" && isPunct(t, i + 1, "(")) {
                    int depth = 0;
                    // Walks to the parenthesis matching the first one, so inner pairs such as
                    // decimal(5,2) do not end the list early. The column definitions are skipped
                    // and not recorded.
                    for (++i; i < t.size(); ++i) {
                        depth += isPunct(t, i, "(") ? 1 : isPunct(t, i, ")") ? -1 : 0;
                        if (depth == 0)
                            break;
                    }
                    ++i;
                } else {
                    procedureName(sql, t, i);
                }
            }
            hdb::ParameterInfo pi;
            pi.name = upper(pname);
            pi.direction = dir;
            if (scalarType(type)) {
                // Joins the tokens of the type without blanks: "decimal ( 10, 2 )" becomes
                // "decimal(10,2)" for typeFromDeclaration.
                std::string decl = type;
                ++i;
                if (isPunct(t, i, "(")) {
                    while (i < t.size() && !isPunct(t, i, ")"))
                        decl += std::string(t[i++].text);
                    if (i >= t.size())
                        syntaxError(sql, t, i);
                    decl += ")";
                    ++i;
                }
                if (isWord(t, i, "default"))
                    unsupported("parameter defaults", sql, t[i].pos);
                // Reached for scalar parameters; a table parameter keeps the default type fields
                // of ParameterInfo.
                const TypeSpec ts = typeFromDeclaration(decl, dfv);
                pi.type = ts.type;
                pi.length = ts.length;
                pi.fraction = ts.fraction;
            }
            proc->params.push_back(pi);
            proc->paramNames.push_back(pname);
            proc->tableParams.push_back(!scalarType(type));
            if (isPunct(t, i, ","))
                ++i;
            else if (!isPunct(t, i, ")"))
                syntaxError(sql, t, i);
        }
        if (i >= t.size())
            syntaxError(sql, t, i);
        ++i;
    }
    // options up to AS
    while (i < t.size() && !isWord(t, i, "as")) {
        if (isWord(t, i, "begin"))
            syntaxError(sql, t, i);
        if (isWord(t, i, "language")) {
            if (!isWord(t, i + 1, "sqlscript"))
                unsupported("procedure language " + upper(std::string(i + 1 < t.size() ? t[i + 1].text : "")), sql,
                            i + 1 < t.size() ? t[i + 1].pos : t[i].pos);
            i += 2;
        } else if (isWord(t, i, "sql") && isWord(t, i + 1, "security") &&
                   (isWord(t, i + 2, "invoker") || isWord(t, i + 2, "definer"))) {
            i += 3;
        } else if (isWord(t, i, "reads") && isWord(t, i + 1, "sql") && isWord(t, i + 2, "data")) {
            i += 3;
        } else if (isWord(t, i, "default") && isWord(t, i + 1, "schema") && i + 2 < t.size()) {
            i += 3;
        } else {
            unsupported("procedure option " + upper(std::string(t[i].text)), sql, t[i].pos);
        }
    }
    if (!isWord(t, i, "as"))
        syntaxError(sql, t, i);
    if (!isWord(t, i + 1, "begin"))
        unsupported("procedure body without BEGIN ... END", sql, i + 1 < t.size() ? t[i + 1].pos : sql.size());
    // END is located from the back: with 20 tokens ending in "end ;", end goes 20, 19, then 18,
    // the index of END. The loop below stops there and never sees END as a statement.
    size_t end = t.size();
    if (end > 0 && isPunct(t, end - 1, ";"))
        --end;
    if (end == 0 || !isWord(t, end - 1, "end"))
        syntaxError(sql, t, end);
    --end;  // index of END
    // statements of the body
    size_t from = i + 2;
    while (from < end) {
        size_t to = from;
        int depth = 0;
        // A semicolon ends the statement only outside parentheses. The last statement may go
        // without one, as the loop also stops at END.
        while (to < end && !(depth == 0 && isPunct(t, to, ";"))) {
            if (isPunct(t, to, "("))
                ++depth;
            else if (isPunct(t, to, ")"))
                --depth;
            ++to;
        }
        if (to == from) {  // an empty statement
            ++from;
            continue;
        }
        using Statement = CreatedProcedure::Statement;
        const std::string first = t[from].kind == Token::Word ? lower(t[from].text) : std::string();
        // Returns the index of an OUT parameter or throws; IN parameters cannot be assigned, and
        // other names would need DECLARE.
        auto outParam = [&](size_t k) -> size_t {
            const std::string n = nameKey(t[k]);
            for (size_t p = 0; p < proc->paramNames.size(); ++p)
                if (proc->paramNames[p] == n) {
                    if (!proc->params[p].isOutput())
                        unsupported("assigning the IN parameter " + upper(n), sql, t[k].pos);
                    return p;
                }
            unsupported("SQLScript variable " + upper(n) + " is not a parameter (DECLARE)", sql, t[k].pos);
        };
        if (first == "select" || first == "with") {
            // SELECT list INTO a, b FROM ...
            size_t into = 0;
            int d = 0;
            // INTO counts only outside parentheses, so one inside a subquery is not taken for the
            // target list. 0 can mean "not found" since the body never starts at token 0.
            for (size_t k = from; k < to; ++k) {
                if (isPunct(t, k, "("))
                    ++d;
                else if (isPunct(t, k, ")"))
                    --d;
                else if (d == 0 && isWord(t, k, "into")) {
                    into = k;
                    break;
                }
            }
            if (into) {
                std::vector<size_t> targets;
                size_t k = into + 1;
                // Commas and colons are skipped, so "into a, b" and "into :a, :b" give the same
                // targets. Without a FROM the list runs to the end of the statement.
                for (; k < to && !isWord(t, k, "from"); ++k) {
                    if (isPunct(t, k, ","))
                        continue;
                    if (isPunct(t, k, ":"))
                        continue;
                    targets.push_back(outParam(k));
                }
                // The INTO part is cut out so that SQLite gets a plain query: "select x into a
                // from t where k = :k" becomes "select x from t where k = ?".
                Statement head = statementText(sql, t, from, into, *proc, false);
                Statement tail = k < to ? statementText(sql, t, k, to, *proc, false) : Statement{};
                Statement st{Statement::SelectInto, head.text + " " + tail.text, head.uses, targets};
                // Appending the tail's uses after the head's keeps them in the order of the
                // markers in the joined text.
                st.uses.insert(st.uses.end(), tail.uses.begin(), tail.uses.end());
                proc->body.push_back(st);
            } else {
                Statement st = statementText(sql, t, from, to, *proc, false);
                st.kind = Statement::Query;
                proc->body.push_back(st);
            }
        } else if (first == "insert" || first == "update" || first == "delete") {
            Statement st = statementText(sql, t, from, to, *proc, false);
            st.kind = Statement::Dml;
            proc->body.push_back(st);
        } else if ((t[from].kind == Token::Word || t[from].kind == Token::QuotedIdent) && from + 1 < to &&
                   isPunct(t, from + 1, "=")) {
            const size_t target = outParam(from);
            if (proc->tableParams[target]) {  // out_table = SELECT ...
                if (!isWord(t, from + 2, "select") && !isWord(t, from + 2, "with"))
                    unsupported("a table parameter assigned other than a query", sql, t[from].pos);
                Statement st = statementText(sql, t, from + 2, to, *proc, false);
                st.kind = Statement::TableAssign;
                st.targets = {target};
                proc->body.push_back(st);
                // The continue bypasses the step at the end of the loop, so the move past the
                // semicolon has to happen here.
                from = to + 1;
                continue;
            }
            if (isWord(t, from + 2, "select"))
                unsupported("table variables", sql, t[from + 2].pos);
            if (from + 2 >= to)
                syntaxError(sql, t, to);
            // In an expression a parameter may be written without its colon, hence bare = true.
            // "total = a + :b" ends up as "select ? + ? from dummy" with the indexes of a and b,
            // and runs like any other query.
            Statement st = statementText(sql, t, from + 2, to, *proc, true);
            st.kind = Statement::Assign;
            st.text = "select " + st.text + " from dummy";
            st.targets = {target};
            proc->body.push_back(st);
        } else {
            unsupported("SQLScript statement " + upper(std::string(t[from].text)) + " in a hanasim procedure", sql,
                        t[from].pos);
        }
        // Skips the semicolon. When the statement ended at END instead, from passes end and the
        // loop is done.
        from = to + 1;
    }
    return proc;
}

std::shared_ptr<const ProcedureDef> defOf(std::shared_ptr<CreatedProcedure> proc)
{
    auto def = std::make_shared<ProcedureDef>();
    // Points into the CreatedProcedure, which def keeps alive through created. Moving the shared
    // pointer below does not move the object, so the pointer stays valid.
    def->name = proc->name.c_str();
    def->params = proc->params;
    def->tableParams = proc->tableParams;
    // Every parameter must be passed, as parse refuses defaults.
    def->minArgs = proc->params.size();
    def->created = std::move(proc);
    return def;
}

std::optional<std::string> storedDefinition(sqlite3* db, const std::string& name)
{
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "select definition from _hanasim_procedures where name = ?", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    std::optional<std::string> r;
    // The column's text belongs to the statement and is gone after finalize, so it is copied into
    // r first.
    if (sqlite3_step(st) == SQLITE_ROW)
        r = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return r;
}

// A value in the type of an OUT parameter.
hdb::Value outputValue(const hdb::Value& v, const hdb::ParameterInfo& p)
{
    // NULL fits every type and skips the conversion.
    if (hdb::isNull(v))
        return v;
    const std::string* s = std::get_if<std::string>(&v);
    const int64_t* i = std::get_if<int64_t>(&v);
    const double* d = std::get_if<double>(&v);
    try {
        switch (p.type) {
        case TypeCode::TinyInt: case TypeCode::SmallInt: case TypeCode::Int: case TypeCode::BigInt:
        case TypeCode::Boolean:
            if (i)
                return *i;
            // The cast drops the fraction toward zero: 2.9 becomes 2 and -2.9 becomes -2.
            if (d)
                return int64_t(*d);
            if (s)
                return int64_t(std::stoll(*s));
            break;
        case TypeCode::Real: case TypeCode::Double:
            if (i)
                return double(*i);
            if (d)
                return *d;
            if (s)
                return std::stod(*s);
            break;
        case TypeCode::Decimal: case TypeCode::SmallDecimal: case TypeCode::Fixed8: case TypeCode::Fixed12:
        case TypeCode::Fixed16:
            if (i)
                return hdb::Decimal::fromInt(*i);
            if (d)
                return hdb::Decimal::parse(std::to_string(*d));
            if (s)
                return hdb::Decimal::parse(*s);
            break;
        default:
            if (i)
                return std::to_string(*i);
            if (d) {
                // Fifteen significant digits hide the binary rounding of a double: 0.1 prints as
                // "0.1" and 3.0 as "3".
                char buf[32];
                std::snprintf(buf, sizeof buf, "%.15g", *d);
                return std::string(buf);
            }
            return v;
        }
    } catch (...) {
    }
    // Two ways lead here: a conversion that threw, such as stoll on text without digits, and a
    // value that is no integer, double or string where a number is wanted.
    throw SqlError(339, "invalid number: the value for the parameter " + p.name);
}

}  // namespace

// False means that the statement is no procedure DDL and p is unchanged, so the caller can try
// something else. A faulty CREATE throws here already, before execution.
bool prepareProcedureDdl(SqlSession& s, Prepared& p)
{
    const std::vector<Token> t = significantTokens(p.sql);
    bool orReplace = false;
    if (size_t i = createNameIndex(t, &orReplace)) {
        p.procedureName = procedureName(p.sql, t, i);
        parse(p.sql, s.dfv());  // refuses what is beyond the subset
        p.procedureCommand = Prepared::ProcedureCommand::Create;
        p.orReplace = orReplace;
    } else if (isWord(t, 0, "drop") && isWord(t, 1, "procedure")) {
        size_t k = 2;
        p.procedureName = procedureName(p.sql, t, k);
        p.procedureCommand = Prepared::ProcedureCommand::Drop;
    } else {
        return false;
    }
    p.fc = hdb::FunctionCode::Ddl;
    p.tr.kind = StatementKind::Ddl;
    return true;
}


ExecResult runProcedureDdl(SqlSession& s, Prepared& p)
{
    ExecResult r;
    r.fc = hdb::FunctionCode::Ddl;
    // A name counts as taken when findProcedure knows it or when a definition is stored. The two
    // are told apart below, because only stored procedures can be dropped or replaced.
    const bool exists = findProcedure(p.procedureName) || storedDefinition(s.db(), p.procedureName);
    if (p.procedureCommand == Prepared::ProcedureCommand::Drop) {
        if (!exists || findProcedure(p.procedureName)) {
            // The stored name is in lower case, so the search runs over a lower-case copy of the
            // text. If it is not found there, the error points to position 1.
            const size_t pos = lower(p.sql).find(p.procedureName);
            throw SqlError(328, "invalid name of function or procedure: " + upper(p.procedureName) +
                                    positionText(p.sql, pos == std::string::npos ? 0 : pos),
                           int(pos == std::string::npos ? 0 : pos) + 1);
        }
        execOrSqlError(s.db(), "delete from _hanasim_procedures where name = " + sqlQuote(p.procedureName));
        return r;
    }
    // OR REPLACE helps against a stored definition but not against a name that findProcedure
    // knows.
    if (exists && (!p.orReplace || findProcedure(p.procedureName))) {
        // HANA's code and text for this are not established: hanasim's choice
        throw SqlError(329, "cannot use duplicate name of function or procedure: " + upper(p.procedureName));
    }
    // The whole CREATE text is stored, not the parsed form, so it must remain parseable by parse
    // for later calls.
    execOrSqlError(s.db(), "insert or replace into _hanasim_procedures (name, definition) values (" +
                    sqlQuote(p.procedureName) + ", " + sqlQuote(p.sql) + ")");
    return r;
}

std::shared_ptr<const ProcedureDef> loadProcedure(SqlSession& s, const std::string& lowerName)
{
    const std::optional<std::string> text = storedDefinition(s.db(), lowerName);
    if (!text)
        return nullptr;
    // Parses on each load with the dfv of the calling session, so the parameter types follow that
    // session and not the one that created the procedure. A null return means no such definition.
    return defOf(parse(*text, s.dfv()));
}

ExecResult runCreatedProcedure(SqlSession& s, Prepared& p, const std::vector<hdb::Value>& argsIn, bool commit)
{
    const CreatedProcedure& proc = *p.proc->created;
    std::vector<hdb::Value> vars = argsIn;
    vars.resize(proc.params.size());
    // OUT parameters start out empty whatever the CALL passed for them, so one that the body never
    // assigns does not echo its argument.
    for (size_t i = 0; i < vars.size(); ++i)
        if (proc.params[i].isOutput())
            vars[i] = hdb::Value{};
    ExecResult r;
    std::map<size_t, std::unique_ptr<Cursor>> tables;  // OUT table parameters
    for (const CreatedProcedure::Statement& st : proc.body) {
        std::vector<hdb::Value> row;
        // Binds the current values in marker order, so a statement sees what earlier assignments
        // have left in vars.
        for (size_t u : st.uses)
            row.push_back(vars[u]);
        // Prepared just before it runs and not up front, so a statement can rely on the effects of
        // the ones before it.
        std::shared_ptr<Prepared> q = s.prepare(st.text);
        // A '?' written in the body itself has no entry in uses. With "x = ? and y = :a" there are
        // two markers for one value, and the call is refused instead of binding the wrong one.
        if (q->params.size() != row.size())
            throw SqlError(7, "feature not supported: parameter markers in a procedure's statement");
        switch (st.kind) {
        case CreatedProcedure::Statement::Query: {
            ExecResult er = s.execute(*q, {row}, commit);
            if (er.cursor)
                r.procCursors.push_back(std::move(er.cursor));
            break;
        }
        case CreatedProcedure::Statement::Dml:
            s.execute(*q, {row}, commit);
            break;
        case CreatedProcedure::Statement::TableAssign: {
            ExecResult er = s.execute(*q, {row}, commit);
            if (!er.cursor)
                throw SqlError(7, "feature not supported: a table parameter assigned other than a query");
            // A second assignment to the same parameter replaces the earlier cursor, so the last
            // one is returned.
            tables[st.targets[0]] = std::move(er.cursor);
            break;
        }
        case CreatedProcedure::Statement::Assign:
        case CreatedProcedure::Statement::SelectInto: {
            const auto rows = s.queryValues(*q, row);
            // HANA's codes for SELECT INTO without a row / with several (unverified)
            if (rows.empty())
                throw SqlError(1299, "no data found");
            // Several rows are an error for SELECT INTO alone; an assignment takes the first row.
            if (rows.size() > 1 && st.kind == CreatedProcedure::Statement::SelectInto)
                throw SqlError(1300, "fetch returns more than requested number of rows");
            // Columns and targets pair up by position. A target without a column is emptied, and
            // surplus columns are ignored.
            for (size_t k = 0; k < st.targets.size(); ++k)
                vars[st.targets[k]] = k < rows[0].size() ? rows[0][k] : hdb::Value{};
            break;
        }
        }
    }
    // the OUT table parameters in parameter order come before the body's own result sets
    // (an unassigned one: no result set)
    std::vector<std::unique_ptr<Cursor>> results;
    // The map iterates by parameter index, so the order does not depend on which table the body
    // assigned first.
    for (auto& [index, cursor] : tables)
        results.push_back(std::move(cursor));
    for (auto& c : r.procCursors)
        results.push_back(std::move(c));
    r.procCursors = std::move(results);
    for (size_t i = 0; i < p.procArgParam.size(); ++i) {
        // Links argument i to a parameter marker of the CALL; a negative number means there is
        // none to return a value through. With {-1, 0}, argument 1 is reported as the CALL's
        // parameter 0, with its value taken from vars[1].
        const int pi = p.procArgParam[i];
        if (pi >= 0 && p.params[size_t(pi)].isOutput()) {
            r.outputParams.push_back(p.params[size_t(pi)]);
            // The value is converted to the type the procedure declares, while the entry pushed
            // above describes the marker of the CALL.
            r.outputs.push_back(outputValue(vars[i], proc.params[i]));
        }
    }
    // The function code must tell whether result sets follow, so it is chosen after the cursors
    // have been gathered.
    r.fc = r.procCursors.empty() ? hdb::FunctionCode::DbProcedureCall : hdb::FunctionCode::DbProcedureCallWithResult;
    return r;
}

}  // namespace hanasim
