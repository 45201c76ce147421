// User-defined functions and table types:
//   CREATE [OR REPLACE] FUNCTION f (a type, ...) RETURNS r type | type AS BEGIN r = <expression>; END
//   CREATE [OR REPLACE] FUNCTION f (a type, ...) RETURNS TABLE (...) AS BEGIN RETURN SELECT ...; END
//   DROP FUNCTION f;  CREATE TYPE t AS TABLE (...);  DROP TYPE t
// A function is kept in _hanasim_functions and expanded where a statement calls it: a scalar
// function becomes its expression, a table function its query, each parameter the argument
// written. A table type is the empty table _hanasim_type_<name>.
#include "functions.h"

#include <sqlite3.h>

namespace hanasim {

namespace {

// Keeps user-defined functions as their own CREATE text and works by text substitution.
// rewriteFunctionDdl turns the DDL into SQLite statements on _hanasim_functions and on the tables
// behind table types. expandFunctions later looks up a called name there, parses the stored text
// again and puts the body in place of the call. parseFunction serves both sides, so a definition
// it cannot read is refused at creation and does not reach the table. The text offsets of the
// tokens are what the cutting and splicing rest on, so tokens belong to exactly the string they
// were made from.
bool word(const std::vector<Token>& t, size_t i, const char* w) { return isWordAt(t, i, w); }
bool punct(const std::vector<Token>& t, size_t i, const char* p)
{
    return i < t.size() && t[i].kind == Token::Punct && t[i].text == p;
}
bool isName(const std::vector<Token>& t, size_t i)
{
    return i < t.size() && (t[i].kind == Token::Word || t[i].kind == Token::QuotedIdent);
}

// An index past the last token reports an empty word at the end of the text. Token offsets count
// from 0, the position given to SqlError from 1.
[[noreturn]] void syntaxAt(const std::string& sql, const std::vector<Token>& t, size_t i)
{
    const size_t pos = i < t.size() ? t[i].pos : sql.size();
    throw SqlError(257, "sql syntax error: incorrect syntax near \"" + (i < t.size() ? std::string(t[i].text) : "") +
                            "\"" + positionText(sql, pos), int(pos) + 1);
}

// Returns the index of the parenthesis matching the one at open, or t.size() when it is not
// closed, so callers compare with the size before using it. In "f ( a , ( b ) )" with open 1 the
// depth goes 1, 2, 1, 0 and the result is 7.
size_t closeOf(const std::vector<Token>& t, size_t open)
{
    int depth = 0;
    for (size_t k = open; k < t.size(); ++k) {
        depth += punct(t, k, "(") ? 1 : punct(t, k, ")") ? -1 : 0;
        if (depth == 0)
            return k;
    }
    return t.size();
}

// [schema.]name at i (moved past it), lower case without the schema
std::string objectName(const std::string& sql, const std::vector<Token>& t, size_t& i)
{
    if (!isName(t, i))
        syntaxAt(sql, t, i);
    std::string name = nameKey(t[i++]);
    // The schema is read and dropped, so functions and table types are known by their bare name
    // alone. i moves by one token for "f" and by three for "s.f".
    if (punct(t, i, ".") && isName(t, i + 1)) {
        name = nameKey(t[i + 1]);
        i += 2;
    }
    return name;
}

std::optional<std::string> storedFunction(sqlite3* db, const std::string& name)
{
    sqlite3_stmt* st = nullptr;
    std::optional<std::string> r;
    // A statement that does not prepare, for instance because the table is absent, gives the same
    // empty result as an unknown name.
    if (sqlite3_prepare_v2(db, "select definition from main._hanasim_functions where name = ?", -1, &st, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        // The text belongs to the statement and dies with sqlite3_finalize, so it is copied into r
        // before that.
        if (sqlite3_step(st) == SQLITE_ROW)
            r = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    return r;
}

bool tableExists(sqlite3* db, const std::string& name)
{
    sqlite3_stmt* st = nullptr;
    bool found = false;
    // The name is compared as it stands, so the caller passes it in the lower case that
    // tableTypeTable builds on.
    if (sqlite3_prepare_v2(db, "select 1 from main.sqlite_master where type = 'table' and name = ?", -1, &st,
                           nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        found = sqlite3_step(st) == SQLITE_ROW;
    }
    sqlite3_finalize(st);
    return found;
}

}  // namespace

// Creation, the duplicate check and DROP TYPE go through this one spelling; a change here would
// lose the types already stored.
std::string tableTypeTable(const std::string& lowerName) { return "_hanasim_type_" + lowerName; }

// Reads the text from left to right for the header and from its end for the body, then copies the
// body out of the source between the two. The caller has already checked the leading CREATE
// FUNCTION words.
UserFunction parseFunction(const std::string& sql)
{
    const std::vector<Token> t = significantTokens(sql);
    UserFunction f;
    // The name is token 2 after "create function" and token 4 after "create or replace function".
    size_t i = word(t, 1, "or") && word(t, 2, "replace") ? 4 : 2;
    f.name = objectName(sql, t, i);
    if (punct(t, i, "(")) {
        const size_t close = closeOf(t, i);
        size_t start = i + 1;
        for (size_t k = i + 1; k <= close && k < t.size(); ++k) {
            if (k != close && (!punct(t, k, ",") || closeOf(t, i) < k))
                continue;
            size_t n = start;
            if (word(t, n, "in"))
                ++n;
            // With an empty list "f ()" start is already the closing parenthesis, so no parameter
            // is added. Of a parameter just the name is kept; its type plays no part in the
            // expansion.
            if (n < k) {
                if (!isName(t, n))
                    syntaxAt(sql, t, n);
                f.params.push_back(nameKey(t[n]));
            }
            start = k + 1;
        }
        i = close + 1;
    }
    if (!word(t, i, "returns"))
        syntaxAt(sql, t, i);
    ++i;
    if (word(t, i, "table") && punct(t, i + 1, "(")) {
        f.table = true;
        // The declared columns of a table function are stepped over, not stored; its query decides
        // the columns a caller sees.
        i = closeOf(t, i + 1) + 1;
    } else {
        // Two names in a row mean that the first is the result's name: "returns r integer as"
        // gives r, while in "returns integer as" the second word is a keyword and integer is the
        // type.
        if (isName(t, i) && isName(t, i + 1) && !word(t, i + 1, "as") && !word(t, i + 1, "language") &&
            !word(t, i + 1, "sql") && !word(t, i + 1, "reads") && !word(t, i + 1, "deterministic"))
            f.result = nameKey(t[i++]);
        const size_t typeAt = i++;
        if (punct(t, i, "("))
            i = closeOf(t, i) + 1;
        // Cut from the source text so that the length or precision stays with the type:
        // "decimal(10, 2)" is kept whole and later goes into the cast.
        if (typeAt < t.size())
            f.resultType = sql.substr(t[typeAt].pos, t[i - 1].pos + t[i - 1].len - t[typeAt].pos);
    }
    // Passes over the options between the type and AS, such as LANGUAGE or READS SQL DATA; they
    // have no effect here.
    while (i < t.size() && !word(t, i, "as"))
        ++i;
    if (!word(t, i + 1, "begin"))
        syntaxAt(sql, t, i + 1);
    // From the end: a closing semicolon is dropped, then END must stand there, and then the
    // semicolons before it go too. "begin r = a; end;" leaves "r = a".
    size_t end = t.size();
    if (end > 0 && punct(t, end - 1, ";"))
        --end;
    if (end == 0 || !word(t, end - 1, "end"))
        syntaxAt(sql, t, end);
    --end;
    size_t from = i + 2, to = end;
    while (to > from && punct(t, to - 1, ";"))
        --to;
    // the one statement of the body
    if (f.table) {
        if (!word(t, from, "return"))
            throw SqlError(7, "feature not supported: a table function's body other than RETURN SELECT" +
                                  positionText(sql, from < t.size() ? t[from].pos : 0));
        // What follows RETURN is taken as the query without further checks here; SQLite judges it
        // once it is expanded into a statement.
        ++from;
    } else if (word(t, from, "return")) {
        // A scalar body may be RETURN <expression> as well as an assignment. In the assignment the
        // left side must be the declared result name, or may be any name when RETURNS gave none.
        ++from;
    } else if (isName(t, from) && punct(t, from + 1, "=") && (f.result.empty() || nameKey(t[from]) == f.result)) {
        from += 2;
    } else {
        throw SqlError(7, "feature not supported: a scalar function's body other than one assignment" +
                              positionText(sql, from < t.size() ? t[from].pos : 0));
    }
    // The last semicolons are gone already, so one found here separates two statements, which a
    // single substituted expression or query cannot express.
    for (size_t k = from; k < to; ++k)
        if (punct(t, k, ";"))
            throw SqlError(7, "feature not supported: a function body of several statements" +
                                  positionText(sql, t[k].pos));
    // An empty body is an error, and the check also keeps the copy below from reading t[to - 1]
    // before the body's start.
    if (from >= to)
        syntaxAt(sql, t, to);
    f.body = sql.substr(t[from].pos, t[to - 1].pos + t[to - 1].len - t[from].pos);
    return f;
}

// Returns the statements to run instead of running them. kind is set just when the text is one of
// the four commands; otherwise the list is empty and kind keeps its value.
std::vector<std::string> rewriteFunctionDdl(SqlSession& s, const std::string& sql, StatementKind& kind)
{
    const std::vector<Token> t = significantTokens(sql);
    const bool orReplace = word(t, 1, "or") && word(t, 2, "replace");
    const size_t what = orReplace ? 3 : 1;
    if (word(t, 0, "create") && word(t, what, "function")) {
        // Parsed before anything is stored, both to get the name and to reject a body that
        // expandFunctions could not use.
        const UserFunction f = parseFunction(sql);
        // This check alone tells CREATE from CREATE OR REPLACE, because the same "insert or
        // replace" is returned for both.
        if (storedFunction(s.db(), f.name) && !orReplace)
            // (the code and text of a procedure's duplicate name: not established for functions)
            throw SqlError(329, "cannot use duplicate name of function or procedure: " + upper(f.name));
        kind = StatementKind::Ddl;
        return {"insert or replace into main._hanasim_functions (name, definition) values (" + sqlQuote(f.name) +
                ", " + sqlQuote(sql) + ")"};
    }
    if (word(t, 0, "drop") && word(t, 1, "function")) {
        size_t i = 2;
        const std::string name = objectName(sql, t, i);
        if (!storedFunction(s.db(), name))
            throw SqlError(328, "invalid name of function or procedure: " + upper(name) + positionText(sql, t[2].pos),
                           int(t[2].pos) + 1);
        kind = StatementKind::Ddl;
        return {"delete from main._hanasim_functions where name = " + sqlQuote(name)};
    }
    if (word(t, 0, "create") && word(t, 1, "type")) {
        size_t i = 2;
        const std::string name = objectName(sql, t, i);
        if (!word(t, i, "as") || !word(t, i + 1, "table") || !punct(t, i + 2, "("))
            syntaxAt(sql, t, i);
        if (tableExists(s.db(), tableTypeTable(name)))
            throw SqlError(288, "cannot use duplicate table name: " + upper(name));
        kind = StatementKind::Ddl;
        // The column list goes to SQLite as written, from its opening parenthesis to the end of
        // the text.
        return {"create table main." + tableTypeTable(name) + " " + sql.substr(t[i + 2].pos)};
    }
    if (word(t, 0, "drop") && word(t, 1, "type")) {
        size_t i = 2;
        const std::string name = objectName(sql, t, i);
        if (!tableExists(s.db(), tableTypeTable(name)))
            throw SqlError(259, "invalid table name:  Could not find table/view " + upper(name) + " in schema " +
                                    s.mainSchema() + positionText(sql, t[2].pos), int(t[2].pos) + 1);
        kind = StatementKind::Ddl;
        return {"drop table main." + tableTypeTable(name)};
    }
    return {};
}

std::string expandFunctions(SqlSession& s, const std::string& sqlIn)
{
    std::string sql = sqlIn;
    // A body put in by one round may contain further calls, which the next round finds. Eight
    // rounds are the limit, which also ends the expansion of a function that calls itself.
    for (int round = 0; round < 8; ++round) {  // functions that call functions
        const std::vector<Token> t = significantTokens(sql);
        std::string out;
        size_t copied = 0;
        bool changed = false;
        for (size_t i = 0; i + 1 < t.size(); ++i) {
            // A call is an unquoted word directly before "(" with no dot in front of it. Built-in
            // functions look the same, so it takes the lookup below to tell them apart.
            if (t[i].kind != Token::Word || !punct(t, i + 1, "(") || (i > 0 && punct(t, i - 1, ".")))
                continue;
            const std::optional<std::string> def = storedFunction(s.db(), lower(t[i].text));
            if (!def)
                continue;
            const UserFunction f = parseFunction(*def);
            const size_t close = closeOf(t, i + 1);
            // A call without its closing parenthesis stays as written, and SQLite reports it.
            if (close >= t.size())
                continue;
            std::vector<std::string> args;
            size_t start = i + 2;
            int depth = 0;
            // Splits at commas outside inner parentheses: f(a, g(b, c)) gives "a" and "g(b, c)".
            // The call's own closing parenthesis is left out of the depth so that the last
            // argument ends at depth 0, and f() gives no argument.
            for (size_t k = i + 2; k <= close; ++k) {
                depth += punct(t, k, "(") ? 1 : punct(t, k, ")") && k != close ? -1 : 0;
                if ((depth == 0 && punct(t, k, ",")) || k == close) {
                    if (k > start)
                        args.push_back(sql.substr(t[start].pos, t[k - 1].pos + t[k - 1].len - t[start].pos));
                    start = k + 1;
                }
            }
            if (args.size() != f.params.size())
                throw SqlError(328, "invalid name of function or procedure: " + upper(f.name) + ": wrong number of "
                                    "arguments" + positionText(sql, t[i].pos), int(t[i].pos) + 1);
            // the body with :param (and a bare param name) as the argument
            std::string body;
            // tokenize, not significantTokens: the body is put together again from its tokens, so
            // the text between the words must be among them.
            const std::vector<Token> b = tokenize(f.body);
            for (size_t k = 0; k < b.size(); ++k) {
                const bool colon = b[k].kind == Token::Punct && b[k].text == ":" && k + 1 < b.size();
                const Token& n = colon ? b[k + 1] : b[k];
                size_t p = f.params.size();
                if (n.kind == Token::Word || n.kind == Token::QuotedIdent)
                    for (size_t q = 0; q < f.params.size(); ++q)
                        if (f.params[q] == nameKey(n))
                            p = q;
                // In a scalar expression a bare name can stand for the parameter, but in a table
                // function's query it may be a column, so there the colon is required.
                if (p < f.params.size() && (colon || !f.table)) {
                    // The parentheses keep the argument together: with the body "a * 2" and the
                    // argument 1 + 2 the result is (1 + 2) * 2 = 6, where plain text would give 5.
                    body += "(" + args[p] + ")";
                    k += colon ? 1 : 0;
                } else {
                    body += std::string(b[k].text);
                }
            }
            // a scalar function's value has its declared type
            out += sql.substr(copied, t[i].pos - copied) +
                   (f.table || f.resultType.empty() ? "(" + body + ")" : "cast((" + body + ") as " + f.resultType + ")");
            copied = t[close].pos + t[close].len;
            // Goes on after the call. Calls inside its arguments were copied as they are and wait
            // for the next round.
            i = close;
            changed = true;
        }
        // No replacement in a round means that no stored function is called any more, so the text
        // is final.
        if (!changed)
            return sql;
        sql = out + sql.substr(copied);
    }
    return sql;
}

}  // namespace hanasim
