// Schemas, sequences, SET TRANSACTION, and the HANA statements written as SQLite ones.
#include "hanaddl.h"

#include <sqlite3.h>

#include <cstdlib>

namespace hanasim {

namespace {

// Carries out HANA statements that SQLite does not know, in two ways. prepareHanaCommand
// recognises schema, sequence and SET commands and fills a Prepared, which runHanaCommand then
// applies to the catalog and the session. rewriteHanaStatement instead returns SQLite statements,
// to be run in list order on the same connection, because later ones can depend on what earlier
// ones did. Both read the text through Toks, whose lookups past the last token are harmless, so
// the parsers look ahead freely. Names exist in two forms: HANA's upper-case one for the catalog
// and messages, and the key under which SQLite stores a table.
struct Toks {
    // A reference, not a copy: the string must outlive the Toks and stay unchanged, since the
    // token offsets point into it.
    const std::string& sql;
    std::vector<Token> t;
    explicit Toks(const std::string& s) : sql(s), t(significantTokens(s)) {}
    bool word(size_t i, const char* w) const { return isWordAt(t, i, w); }
    bool punct(size_t i, const char* p) const { return i < t.size() && t[i].kind == Token::Punct && t[i].text == p; }
    bool name(size_t i) const { return i < t.size() && (t[i].kind == Token::Word || t[i].kind == Token::QuotedIdent); }
    // the text from token a up to the end of token b
    std::string text(size_t a, size_t b) const
    {
        // An empty range is normal here, for example the inside of "()", where a is one past b.
        if (a > b || b >= t.size())
            return {};
        return sql.substr(t[a].pos, t[b].pos + t[b].len - t[a].pos);
    }
    std::string rest(size_t a) const { return a < t.size() ? sql.substr(t[a].pos) : std::string(); }
    size_t pos(size_t i) const { return i < t.size() ? t[i].pos : sql.size(); }
    // the index of the parenthesis closing the one at i
    size_t close(size_t i) const
    {
        int depth = 0;
        for (size_t k = i; k < t.size(); ++k) {
            if (punct(k, "("))
                ++depth;
            else if (punct(k, ")") && --depth == 0)
                return k;
        }
        // Not closed: the result is one past the last token, which text() answers with an empty
        // string and punct() and name() with false.
        return t.size();
    }
};

// Returns the error instead of throwing it, so the throw is visible at the place of use. At the
// end of the text the word is empty and the position is the text's length plus 1.
SqlError syntaxError(const Toks& k, size_t i)
{
    const std::string near = i < k.t.size() ? std::string(k.t[i].text) : std::string();
    return SqlError(257, "sql syntax error: incorrect syntax near \"" + near + "\"" + positionText(k.sql, k.pos(i)),
                    int(k.pos(i)) + 1);
}

// A name as HANA keeps it: upper case unless quoted.
std::string objectName(const Token& t)
{
    if (t.kind == Token::QuotedIdent) {
        std::string r;
        // Leaves out the outer quotes and makes a doubled quote one: "a""b" in quotes becomes a"b.
        // The case inside the quotes is kept.
        for (size_t i = 1; i + 1 < t.text.size(); ++i) {
            r += t.text[i];
            if (t.text[i] == '"' && t.text[i + 1] == '"')
                ++i;
        }
        return r;
    }
    return upper(t.text);
}

// [schema.]name at i: sets the parts (schema empty when not given), returns the index after it
size_t qualifiedName(const Toks& k, size_t i, std::string& schema, std::string& name)
{
    if (!k.name(i))
        throw syntaxError(k, i);
    // The first name is taken as the object's until a dot and a second name show that it was the
    // schema. The index returned is i + 1 or i + 3.
    schema.clear();
    name = objectName(k.t[i]);
    if (k.punct(i + 1, ".") && k.name(i + 2)) {
        schema = name;
        name = objectName(k.t[i + 2]);
        return i + 3;
    }
    return i + 1;
}

// The sign is a token of its own, so "- 5" and "-5" both give -5. i ends after the number, and a
// text without one there is a syntax error.
long long numberAt(const Toks& k, size_t& i)
{
    bool neg = false;
    if (k.punct(i, "-") || k.punct(i, "+"))
        neg = k.punct(i++, "-");
    if (i >= k.t.size() || k.t[i].kind != Token::Number)
        throw syntaxError(k, i);
    const long long v = std::atoll(std::string(k.t[i++].text).c_str());
    return neg ? -v : v;
}

// These schemas have no entry in the catalog: SET SCHEMA and CREATE SEQUENCE accept them without
// looking there, and CREATE SCHEMA refuses them. The comparison is exact, so it expects the names
// as objectName gives them.
bool isSystemSchema(const std::string& n)
{
    return n == "SYS" || n == "PUBLIC" || n == "_SYS_STATISTICS" || n == "SYS_DATABASES";
}

// The sequence options after its name (CREATE or ALTER SEQUENCE).
void sequenceOptions(const Toks& k, size_t i, Catalog::Sequence& s, bool& restart, long long& restartWith)
{
    // The defaults depend on the sign of the increment, and the options may come in any order, so
    // the loop just notes what was given and the defaults follow after it.
    bool minGiven = false, maxGiven = false, startGiven = false;
    while (i < k.t.size() && !k.punct(i, ";")) {
        if (k.word(i, "start") && k.word(i + 1, "with")) {
            i += 2;
            s.start = numberAt(k, i);
            startGiven = true;
        } else if (k.word(i, "increment") && k.word(i + 1, "by")) {
            i += 2;
            s.increment = numberAt(k, i);
            // A step of 0 would return the same value for ever. The index is already past the
            // number, hence i - 1 for the error's position.
            if (s.increment == 0)
                throw syntaxError(k, i - 1);
        } else if (k.word(i, "minvalue")) {
            ++i;
            s.minValue = numberAt(k, i);
            minGiven = true;
        } else if (k.word(i, "maxvalue")) {
            ++i;
            s.maxValue = numberAt(k, i);
            maxGiven = true;
        } else if (k.word(i, "no") && (k.word(i + 1, "minvalue") || k.word(i + 1, "maxvalue") ||
                                       k.word(i + 1, "cycle") || k.word(i + 1, "cache"))) {
            // The NO forms are accepted and leave the field as it was.
            i += 2;
        } else if (k.word(i, "cycle")) {
            s.cycle = true;
            ++i;
        } else if (k.word(i, "cache")) {
            ++i;
            // Read for the syntax and to move i; the cache size itself is not kept.
            numberAt(k, i);
        } else if (k.word(i, "restart") && k.word(i + 1, "with")) {
            i += 2;
            // Left to the caller, because RESTART WITH is required for ALTER and an error for
            // CREATE.
            restart = true;
            restartWith = numberAt(k, i);
        } else {
            throw syntaxError(k, i);
        }
    }
    // a descending sequence counts down from -1 unless told otherwise
    if (s.increment < 0) {
        // The order matters, as the start is taken from the maximum: "increment by -1" starts at
        // -1, "increment by -1 maxvalue 100" at 100.
        if (!maxGiven)
            s.maxValue = -1;
        if (!minGiven)
            s.minValue = -4611686018427387903LL;
        if (!startGiven)
            s.start = s.maxValue;
    } else if (!startGiven) {
        // An ascending sequence starts at its minimum: "minvalue 10" without START WITH begins at
        // 10.
        s.start = s.minValue;
    }
    // The first value handed out is the start itself; ALTER SEQUENCE overwrites this with the
    // RESTART value.
    s.next = s.start;
}

std::string sequenceKey(SqlSession& s, const std::string& schema, const std::string& name)
{
    // The key is SCHEMA.NAME, with the session's current schema when none is written. CREATE,
    // ALTER and DROP build it here, so they agree on the same sequence.
    return (schema.empty() ? s.identity().schema : schema) + "." + name;
}

// Objects in a schema (tables, views, sequences).
bool schemaHasObjects(SqlSession& s, const std::string& schema)
{
    // Sequences live in the catalog and not in the schema's database, so a look at sqlite_master
    // would miss them.
    for (const auto& q : s.catalog().sequences())
        if (q.schema == schema)
            return true;
    sqlite3_stmt* st = nullptr;
    const std::string sql = "select count(*) from \"" + schema + "\".sqlite_master where type in ('table', 'view')";
    bool any = false;
    // The schema is read as a database attached to this connection; when that does not prepare,
    // the schema counts as having no tables or views.
    if (sqlite3_prepare_v2(s.db(), sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        any = sqlite3_column_int(st, 0) > 0;
    sqlite3_finalize(st);
    return any;
}

}  // namespace

// Checks the syntax and fills p, without looking whether the objects exist; runHanaCommand does
// that when the command is run. False means another kind of statement, and p is then unchanged.
bool prepareHanaCommand(SqlSession& s, Prepared& p)
{
    const Toks k(p.sql);
    using C = Prepared::Command;
    // Common ending of the recognised commands. SET SCHEMA and SET TRANSACTION count as DDL too.
    auto done = [&](C c) {
        p.command = c;
        p.fc = hdb::FunctionCode::Ddl;
        p.tr.kind = StatementKind::Ddl;
        return true;
    };
    // Nothing may follow at i but a single semicolon that is the very last token.
    auto end = [&](size_t i) {
        if (i < k.t.size() && !(k.punct(i, ";") && i + 1 == k.t.size()))
            throw syntaxError(k, i);
    };
    std::string schema, name;
    if (k.word(0, "create") && k.word(1, "schema")) {
        size_t i = qualifiedName(k, 2, schema, name);
        // A schema has no schema of its own: in "create schema a.b" the dot is token 3, where the
        // error points.
        if (!schema.empty())
            throw syntaxError(k, 3);
        // The owner is accepted and not kept.
        if (k.word(i, "owned") && k.word(i + 1, "by") && k.name(i + 2))
            i += 3;
        end(i);
        p.objectName = name;
        return done(C::CreateSchema);
    }
    if (k.word(0, "drop") && k.word(1, "schema")) {
        size_t i = qualifiedName(k, 2, schema, name);
        // The flag becomes true for CASCADE and false for RESTRICT; when neither is written it
        // keeps the value it had in p.
        if (k.word(i, "cascade") || k.word(i, "restrict"))
            p.cascade = k.word(i++, "cascade");
        end(i);
        p.objectName = name;
        return done(C::DropSchema);
    }
    if (k.word(0, "set") && k.word(1, "schema")) {
        end(qualifiedName(k, 2, schema, name));
        p.objectName = name;
        return done(C::SetSchema);
    }
    if (k.word(0, "set") && k.word(1, "transaction")) {
        size_t i = 2;
        // The transaction settings are checked for their syntax and then dropped: the command
        // becomes a NoOp, so isolation level, access mode and lock timeout change nothing here.
        // One setting per statement is accepted.
        if (k.word(i, "isolation") && k.word(i + 1, "level")) {
            i += 2;
            if (k.word(i, "read") && k.word(i + 1, "committed"))
                i += 2;
            else if (k.word(i, "repeatable") && k.word(i + 1, "read"))
                i += 2;
            else if (k.word(i, "serializable"))
                i += 1;
            else
                throw syntaxError(k, i);
        } else if (k.word(i, "read") && (k.word(i + 1, "only") || k.word(i + 1, "write"))) {
            i += 2;
        } else if (k.word(i, "lock") && k.word(i + 1, "wait") && k.word(i + 2, "timeout")) {
            i += 3;
            numberAt(k, i);
        } else {
            throw syntaxError(k, i);
        }
        end(i);
        return done(C::NoOp);
    }
    if ((k.word(0, "create") || k.word(0, "alter")) && k.word(1, "sequence")) {
        const size_t i = qualifiedName(k, 2, schema, name);
        // The catalog entry needs its schema written out, so the session's current one is filled
        // in at preparation. A later SET SCHEMA does not move it.
        p.sequence.schema = schema.empty() ? s.identity().schema : schema;
        p.sequence.name = name;
        p.objectName = sequenceKey(s, schema, name);
        bool restart = false;
        long long restartWith = 0;
        sequenceOptions(k, i, p.sequence, restart, restartWith);
        if (k.word(0, "alter")) {
            // Just the next value can be changed, so an ALTER SEQUENCE without RESTART WITH is
            // refused. Other options beside it are parsed, but running the command uses only the
            // new next value.
            if (!restart)
                throw SqlError(7, "feature not supported: ALTER SEQUENCE without RESTART WITH" +
                                      positionText(p.sql, 0));
            // Must come after sequenceOptions, which has set next to the start value.
            p.sequence.next = restartWith;
            return done(C::AlterSequence);
        }
        if (restart)
            throw syntaxError(k, i);
        return done(C::CreateSequence);
    }
    if (k.word(0, "drop") && k.word(1, "sequence")) {
        size_t i = qualifiedName(k, 2, schema, name);
        // Both words are accepted and make no difference.
        if (k.word(i, "cascade") || k.word(i, "restrict"))
            ++i;
        end(i);
        p.objectName = sequenceKey(s, schema, name);
        return done(C::DropSequence);
    }
    return false;
}

// Applies a command that prepareHanaCommand has filled in. The checks against the catalog are made
// here, at each run, and a failure is thrown as SqlError.
ExecResult runHanaCommand(SqlSession& s, Prepared& p)
{
    ExecResult r;
    r.fc = p.fc;
    Catalog& cat = s.catalog();
    const std::string& n = p.objectName;
    using C = Prepared::Command;
    switch (p.command) {
    case C::CreateSchema:
        // HANA's code for a schema name in use: unverified (386 as in its error list)
        if (isSystemSchema(n) || n == s.mainSchema() || !cat.createSchema(n, s.mainSchema()))
            throw SqlError(386, "cannot use duplicate schema name: " + n);
        break;
    case C::DropSchema:
        // The order of the checks decides the error: an unknown schema gives 362 even when CASCADE
        // is missing, which would give 417.
        if (!cat.hasSchema(n))
            throw SqlError(362, "invalid schema name: " + n + positionText(p.sql, p.sql.size()));
        // Has to come before the detach, since the tables and views are counted through this
        // connection's attachment of the schema.
        if (!p.cascade && schemaHasObjects(s, n))
            throw SqlError(417, "can't drop without CASCADE specification: " + n);
        // the session's own attachment goes first, the file with the schema
        sqlite3_exec(s.db(), ("detach database \"" + n + "\"").c_str(), nullptr, nullptr, nullptr);
        cat.dropSchema(n);
        break;
    case C::SetSchema:
        // The main schema and the system schemas are accepted by name; any other must be in the
        // catalog.
        if (!isSystemSchema(n) && n != s.mainSchema() && !cat.hasSchema(n))
            throw SqlError(362, "invalid schema name: " + n + positionText(p.sql, p.sql.size()));
        // From here on names without a schema resolve to this one in sequenceKey, and
        // rewriteHanaStatement puts new tables, views and indexes into it.
        s.identityRef().schema = n;
        break;
    case C::CreateSequence:
        // The schema is checked first, so a missing one is reported as such and not as a duplicate
        // sequence.
        if (p.sequence.schema != s.mainSchema() && !isSystemSchema(p.sequence.schema) &&
            !cat.hasSchema(p.sequence.schema))
            throw SqlError(362, "invalid schema name: " + p.sequence.schema);
        // HANA's code for a sequence name in use: unverified
        if (!cat.createSequence(p.sequence))
            throw SqlError(288, "cannot use duplicate sequence name: " + p.sequence.name);
        break;
    case C::DropSequence:
        // The key is SCHEMA.NAME, and the message shows the part after the first dot.
        if (!cat.dropSequence(n))
            throw SqlError(313, "invalid sequence: " + n.substr(n.find('.') + 1));
        break;
    case C::AlterSequence:
        if (!cat.restartSequence(n, p.sequence.next))
            throw SqlError(313, "invalid sequence: " + n.substr(n.find('.') + 1));
        break;
    // A NoOp ends here with the result's function code as its only effect.
    default:
        break;
    }
    return r;
}

namespace {

// The comma-separated items between the parentheses at open and close.
std::vector<std::string> items(const Toks& k, size_t open, size_t close)
{
    // Commas inside inner parentheses do not split: "(a, round(b, 2))" gives "a" and "round(b,
    // 2)". The list's own closing parenthesis is kept out of the depth, so the last item ends at
    // depth 0. Empty items are left out, and "()" gives an empty list.
    std::vector<std::string> out;
    int depth = 0;
    size_t start = open + 1;
    for (size_t i = open + 1; i <= close; ++i) {
        if (k.punct(i, "("))
            ++depth;
        else if (k.punct(i, ")") && i < close)
            --depth;
        if (depth == 0 && (k.punct(i, ",") || i == close)) {
            if (i > start)
                out.push_back(k.text(start, i - 1));
            start = i + 1;
        }
    }
    return out;
}

// The column names of a table as stored (SQLite's names); empty when it does not exist.
std::vector<std::string> tableColumns(SqlSession& s, const std::string& schema, const std::string& table)
{
    std::vector<std::string> cols;
    sqlite3_stmt* st = nullptr;
    const std::string sql = schema.empty() ? "select name from pragma_table_info(?1)"
                                           : "select name from pragma_table_info(?1, ?2)";
    // A failed prepare gives the same empty list as an unknown table, and upsert reports both as
    // an invalid table name.
    if (sqlite3_prepare_v2(s.db(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        return cols;
    sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    if (!schema.empty())
        sqlite3_bind_text(st, 2, schema.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW)
        cols.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return cols;
}

// The table name as SQLite stores it: HANA's upper-case name of an unquoted one is its lower-case key.
std::string storedName(const Token& t) { return nameKey(t); }

// '?' markers of a text renumbered from `first` (?1, ?2, ...); `count` gets the number seen.
std::string numberParameters(const std::string& text, int first, int& count)
{
    // Works on tokens, so a question mark inside a string literal stays as it is. With first = 3,
    // "a = ? and b = ?" becomes "a = ?3 and b = ?4" and count is 2.
    std::string out;
    count = 0;
    for (const Token& t : tokenize(text)) {
        if (t.kind == Token::Param)
            out += "?" + std::to_string(first + count++);
        else
            out.append(t.text.data(), t.text.size());
    }
    return out;
}

// UPSERT / REPLACE t [(columns)] { VALUES (...) [WITH PRIMARY KEY | WHERE ...] | SELECT ... }
std::vector<std::string> upsert(SqlSession& s, const Toks& k)
{
    // Token 0 is UPSERT or REPLACE, and INTO is optional.
    size_t i = 1;
    if (k.word(i, "into"))
        ++i;
    std::string schema, name;
    const size_t nameAt = i;
    i = qualifiedName(k, i, schema, name);
    // Two forms of the same name: the text as written goes into the new statement, while the key
    // is what SQLite's table list is searched with.
    const std::string table = k.text(nameAt, i - 1);
    const std::string tableKey = storedName(k.t[i - 1]);
    std::vector<std::string> cols;
    if (k.punct(i, "(")) {
        const size_t c = k.close(i);
        cols = items(k, i, c);
        i = c + 1;
    } else {
        // Without a column list the values belong to the table's columns in declared order, so the
        // names are fetched; they are needed for the SET list below.
        cols = tableColumns(s, schema.empty() ? std::string() : schema, tableKey);
        if (cols.empty())
            throw SqlError(259, "invalid table name:  Could not find table/view " + name + " in schema " +
                                    (schema.empty() ? s.identity().schema : schema) + positionText(k.sql, k.pos(nameAt)),
                           int(k.pos(nameAt)) + 1);
    }
    std::string colList;
    for (const std::string& c : cols)
        colList += (colList.empty() ? "" : ", ") + c;
    // "insert or replace" removes the row in conflict and inserts a new one, so columns outside
    // the list get their defaults. The VALUES form further down updates the row and leaves them
    // alone.
    if (k.word(i, "select") || k.punct(i, "("))
        return {"insert or replace into " + table + " (" + colList + ") " + k.rest(i)};
    if (!k.word(i, "values") || !k.punct(i + 1, "("))
        throw syntaxError(k, i);
    const size_t vClose = k.close(i + 1);
    const std::vector<std::string> values = items(k, i + 1, vClose);
    // Checked here because the WHERE form pairs cols[c] with values[c] by index.
    if (values.size() != cols.size())
        throw SqlError(257, "sql syntax error: the number of values differs from the number of columns" +
                                positionText(k.sql, k.pos(i)),
                       int(k.pos(i)) + 1);
    size_t after = vClose + 1;
    // The WHERE form becomes an update and an insert that runs when the update changed no row.
    // "upsert t (a, b) values (?, ?) where a = ?" gives "update t set a = ?1, b = ?2 where a = ?3"
    // and "insert into t (a, b) select ?1, ?2 where changes() = 0". changes() speaks of the last
    // completed change on the connection, so no other may run between the two.
    if (k.word(after, "where")) {
        int nValues = 0, nCond = 0;
        // Both statements use the caller's parameters, and plain '?' would count from 1 again in
        // each, so they get fixed numbers.
        std::string valueList = numberParameters(k.text(i + 2, vClose - 1), 1, nValues);
        // Numbers the values one by one, carrying the count on in at, so that a marker has the
        // same number here as in valueList.
        const std::vector<std::string> numbered = [&] {
            std::vector<std::string> v;
            int at = 1;
            for (const std::string& x : values) {
                int n = 0;
                v.push_back(numberParameters(x, at, n));
                at += n;
            }
            return v;
        }();
        std::string set;
        for (size_t c = 0; c < cols.size(); ++c)
            set += (c ? ", " : "") + cols[c] + " = " + numbered[c];
        // The condition's markers follow those of the values: with two in the values the first one
        // here is ?3.
        const std::string cond = numberParameters(k.rest(after + 1), nValues + 1, nCond);
        return {"update " + table + " set " + set + " where " + cond,
                "insert into " + table + " (" + colList + ") select " + valueList + " where changes() = 0"};
    }
    // WITH PRIMARY KEY changes nothing, since the statement below already updates the row on a key
    // conflict.
    if (k.word(after, "with") && k.word(after + 1, "primary") && k.word(after + 2, "key"))
        after += 3;
    if (after < k.t.size() && !k.punct(after, ";"))
        throw syntaxError(k, after);
    // "excluded" is SQLite's name for the row that could not be inserted, so the listed columns
    // take the new values without repeating the expressions or their parameters.
    std::string set;
    for (const std::string& c : cols)
        set += (set.empty() ? "" : ", ") + c + " = excluded." + c;
    return {"insert into " + table + " (" + colList + ") " + k.text(i, vClose) + " on conflict do update set " + set};
}

// MERGE INTO t [[AS] a] USING source [[AS] b] ON cond
//   WHEN MATCHED THEN UPDATE SET ... / WHEN NOT MATCHED THEN INSERT [(cols)] VALUES (...)
std::vector<std::string> merge(const Toks& k)
{
    if (!k.word(1, "into"))
        throw syntaxError(k, 1);
    std::string schema, name;
    size_t i = qualifiedName(k, 2, schema, name);
    // Taken as text now, because schema and name are used again for the source.
    const std::string target = k.text(2, i - 1);
    std::string alias;
    if (k.word(i, "as"))
        ++i;
    // USING ends the target, so a name that is not this word is the alias.
    if (k.name(i) && !k.word(i, "using"))
        alias = std::string(k.t[i++].text);
    if (!k.word(i, "using"))
        throw syntaxError(k, i);
    const size_t srcFrom = ++i;
    // The source is a query in parentheses or a table. Its alias stays in the source text, as it
    // goes unchanged into a FROM clause.
    if (k.punct(i, "("))
        i = k.close(i) + 1;
    else
        i = qualifiedName(k, i, schema, name);
    if (k.word(i, "as"))
        ++i;
    if (k.name(i) && !k.word(i, "on"))
        ++i;
    const std::string source = k.text(srcFrom, i - 1);
    if (!k.word(i, "on"))
        throw syntaxError(k, i);
    const size_t condFrom = ++i;
    // WHEN ends the condition if MATCHED or NOT follows, so the WHEN of a CASE such as "case when
    // s.x = 1" does not cut it short.
    while (i < k.t.size() && !(k.word(i, "when") && (k.word(i + 1, "matched") || k.word(i + 1, "not"))))
        ++i;
    const std::string cond = k.text(condFrom, i - 1);
    // The target with its alias, for the places where the condition must resolve; the INSERT
    // itself names the plain table.
    const std::string targetAs = target + (alias.empty() ? "" : " as " + alias);
    std::vector<std::string> out;
    // One SQLite statement per branch, in the order written. Each looks at the target as the
    // previous one left it.
    while (k.word(i, "when")) {
        const bool matched = k.word(i + 1, "matched");
        // Steps over WHEN MATCHED, two words, or WHEN NOT MATCHED, three.
        i += matched ? 2 : 3;
        if (!k.word(i, "then"))
            throw syntaxError(k, i);
        ++i;
        size_t end = i;
        while (end < k.t.size() && !k.word(end, "when"))
            ++end;
        if (matched) {
            if (!k.word(i, "update") || !k.word(i + 1, "set"))
                throw SqlError(7, "feature not supported: MERGE ... WHEN MATCHED THEN other than UPDATE SET" +
                                      positionText(k.sql, k.pos(i)));
            // the target's name before an assigned column is left out ("t.v = s.v" -> "v = s.v")
            std::string set;
            int depth = 0;
            for (size_t j = i + 2; j < end; ++j) {
                if (k.punct(j, "("))
                    ++depth;
                if (k.punct(j, ")"))
                    --depth;
                // An assignment starts right after SET or after a comma outside parentheses;
                // elsewhere a qualified name is part of an expression and keeps its qualifier.
                const bool itemStart = j == i + 2 || (depth == 0 && k.punct(j - 1, ","));
                if (itemStart && k.name(j) && k.punct(j + 1, ".") && k.name(j + 2) && k.punct(j + 3, "=")) {
                    // Steps over the qualifier, and the loop's own increment over the dot, so the
                    // column name is the next token added.
                    j += 1;
                    continue;
                }
                set += " " + std::string(k.t[j].text);
            }
            // "merge into t using s on t.id = s.id when matched then update set t.v = s.v" becomes
            // "update t set v = s . v from s where t.id = s.id". The tokens are joined by spaces,
            // which SQL allows around the dot.
            out.push_back("update " + targetAs + " set" + set + " from " + source + " where " + cond);
        } else {
            size_t j = i + 1;
            if (!k.word(i, "insert"))
                throw syntaxError(k, i);
            std::string cols;
            if (k.punct(j, "(")) {
                const size_t c = k.close(j);
                cols = " " + k.text(j, c);
                j = c + 1;
            }
            if (!k.word(j, "values") || !k.punct(j + 1, "("))
                throw syntaxError(k, j);
            const size_t vClose = k.close(j + 1);
            // The insert takes the source rows for which no target row meets the condition. The
            // subquery carries the target's alias, so the condition can be used word for word.
            out.push_back("insert into " + target + cols + " select " + k.text(j + 2, vClose - 1) + " from " +
                          source + " where not exists (select 1 from " + targetAs + " where " + cond + ")");
        }
        i = end;
    }
    // At least one WHEN branch is required.
    if (out.empty() || (i < k.t.size() && !k.punct(i, ";")))
        throw syntaxError(k, i);
    return out;
}

// ALTER TABLE t ADD (...) / DROP (...) / ALTER (...)
std::vector<std::string> alterTable(SqlSession& s, const Toks& k)
{
    std::string schema, name;
    size_t i = qualifiedName(k, 2, schema, name);
    const std::string table = k.text(2, i - 1);
    const std::string tableKey = storedName(k.t[i - 1]);
    const bool add = k.word(i, "add"), drop = k.word(i, "drop"), alter = k.word(i, "alter");
    // An empty result leaves the statement as it is: forms with COLUMN, and changes to constraints
    // and keys, are not rewritten here.
    if ((!add && !drop && !alter) || k.word(i + 1, "column") || k.word(i + 1, "constraint") ||
        k.word(i + 1, "primary") || k.word(i + 1, "unique"))
        return {};
    std::vector<std::string> defs;
    if (k.punct(i + 1, "("))
        defs = items(k, i + 1, k.close(i + 1));
    else if (drop && k.name(i + 1))
        defs = {std::string(k.t[i + 1].text)};
    else
        return {};
    std::vector<std::string> out;
    // ADD (definition, ...) and ALTER (column new-definition, ...): the table's
    // declaration is changed in place, as SQLite's own ADD COLUMN does; the rows stay
    // (a row without the new column reads NULL; SQLite keeps any value in any column).
    // DROP (column, ...): the column's check is taken out so, then SQLite drops it.
    sqlite3_stmt* st = nullptr;
    // An attached schema has its own sqlite_master, so the read here and the update below must
    // name the same one.
    const std::string master = schema.empty() ? "sqlite_master" : "\"" + schema + "\".sqlite_master";
    std::string create;
    // Fetches the CREATE text that SQLite keeps for the table; the new declaration is made from
    // it. No text means no such table.
    if (sqlite3_prepare_v2(s.db(), ("select sql from " + master + " where type = 'table' and name = ?1").c_str(), -1,
                           &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, tableKey.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW)
            create = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    if (create.empty())
        throw SqlError(259, "invalid table name:  Could not find table/view " + name + " in schema " +
                                (schema.empty() ? s.identity().schema : schema) + positionText(k.sql, k.pos(2)),
                       int(k.pos(2)) + 1);
    // The offsets in c point into create, which therefore must stay unchanged until rebuilt is put
    // together.
    const Toks c(create);
    size_t open = 0;
    while (open < c.t.size() && !c.punct(open, "("))
        ++open;
    const size_t close = c.close(open);
    // The items are column definitions and also table constraints, each as its text. A column is
    // recognised by the first token of its item.
    std::vector<std::string> cols = items(c, open, close);
    for (const std::string& d : defs) {
        const std::vector<Token> dt = significantTokens(d);
        if (dt.empty())
            continue;
        const std::string key = nameKey(dt[0]);
        // the new definition as translate() makes it for a table
        std::string made = translate("create table x (" + d + ")", s.identity().schema).sql;
        // Takes what stands between the first "(" and the last ")", so inner parentheses stay:
        // "create table x (v decimal(10,2))" gives "v decimal(10,2)".
        made = made.substr(made.find('(') + 1);
        made = made.substr(0, made.rfind(')'));
        bool found = false;
        if (drop) {
            // the column's own check goes first: SQLite drops no column that a CHECK names
            for (std::string& col : cols) {
                const std::vector<Token> ct = significantTokens(col);
                // Looks for the exact text that translate() writes for the check, including the
                // space before it and the lower case. A change of that spelling has to be made
                // here too, or the check stays in and SQLite refuses the drop.
                const size_t at = col.find(" check(hanasim_fits(");
                if (!ct.empty() && nameKey(ct[0]) == key && at != std::string::npos) {
                    // Cuts through the first "))" after the start, which closes hanasim_fits and
                    // the check. This close is an offset in the column's text and hides the token
                    // index of the same name, which is used again after the loop.
                    const size_t close = col.find("))", at);
                    col.erase(at, close == std::string::npos ? std::string::npos : close + 2 - at);
                }
                // Set for a column without a check as well, since it is there to be dropped.
                found |= !ct.empty() && nameKey(ct[0]) == key;
            }
            if (!found)
                throw SqlError(260, "invalid column name: " + upper(key) + positionText(k.sql, k.pos(i + 2)),
                               int(k.pos(i + 2)) + 1);
            // Kept aside: the drop may run only after the declaration without the check is in
            // force.
            out.push_back("alter table " + table + " drop column " + d);
            continue;
        }
        if (add) {
            // cols already holds the columns added earlier in this statement, so naming one twice
            // in a single ADD is caught too.
            for (const std::string& col : cols) {
                const std::vector<Token> ct = significantTokens(col);
                if (!ct.empty() && nameKey(ct[0]) == key)
                    throw SqlError(308, "column name already exists: " + upper(key));  // (code unverified)
            }
            cols.push_back(made);
            continue;
        }
        for (std::string& col : cols) {
            const std::vector<Token> ct = significantTokens(col);
            if (!ct.empty() && nameKey(ct[0]) == key) {
                // The whole definition is replaced, so a default or NOT NULL that the new one does
                // not repeat is gone.
                col = made;
                found = true;
            }
        }
        if (!found)
            throw SqlError(260, "invalid column name: " + upper(key) + positionText(k.sql, k.pos(i + 2)),
                           int(k.pos(i + 2)) + 1);
    }
    // The head up to "(", the items joined by commas, and the tail from ")" on, which keeps
    // whatever followed the column list.
    std::string rebuilt = create.substr(0, c.t[open].pos + 1);
    for (size_t n = 0; n < cols.size(); ++n)
        rebuilt += (n ? ", " : "") + cols[n];
    rebuilt += create.substr(c.t[close].pos);
    // The version is read now, while the statements are being built, and goes into them as a fixed
    // number, so they are meant to run before another schema change.
    int version = 0;
    const std::string pragma = schema.empty() ? "pragma " : "pragma \"" + schema + "\".";
    if (sqlite3_prepare_v2(s.db(), (pragma + "schema_version").c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        version = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    // The order is binding: sqlite_master can be written only while writable_schema is on, and the
    // new schema_version makes SQLite read the changed declaration again instead of using the one
    // in memory.
    std::vector<std::string> steps = {pragma + "writable_schema = on",
                                      "update " + master + " set sql = " + sqlQuote(rebuilt) +
                                          " where type = 'table' and name = " + sqlQuote(tableKey),
                                      pragma + "schema_version = " + std::to_string(version + 1),
                                      pragma + "writable_schema = off"};
    // The DROP COLUMN statements come last, when the declaration without the checks is the one
    // SQLite works with.
    steps.insert(steps.end(), out.begin(), out.end());
    return steps;
}

}  // namespace

// Tries the HANA forms one after the other by their first words. An empty list means that nothing
// was rewritten, and kind then keeps its value; a form that is recognised but malformed throws.
std::vector<std::string> rewriteHanaStatement(SqlSession& s, const std::string& sql, StatementKind& kind)
{
    const Toks k(sql);
    if (k.word(0, "truncate") && k.word(1, "table")) {
        kind = StatementKind::Ddl;
        // SQLite has no TRUNCATE; a delete without a condition empties the table and keeps its
        // declaration.
        return {"delete from " + k.rest(2)};
    }
    if (k.word(0, "rename") && k.word(1, "table")) {
        std::string schema, name;
        size_t i = qualifiedName(k, 2, schema, name);
        if (!k.word(i, "to") || !k.name(i + 1))
            throw syntaxError(k, i);
        kind = StatementKind::Ddl;
        return {"alter table " + k.text(2, i - 1) + " rename to " + k.rest(i + 1)};
    }
    if (k.word(0, "rename") && k.word(1, "column")) {
        // RENAME COLUMN [schema.]table.column TO name
        size_t i = 2;
        // Collects the token index of every name in the dotted path. In "rename column s.t.c to d"
        // these are 2, 4 and 6: the last is the column, and the text from the first to the last
        // but one, "s.t", is the table.
        std::vector<size_t> parts{i};
        while (k.punct(parts.back() + 1, ".") && k.name(parts.back() + 2))
            parts.push_back(parts.back() + 2);
        i = parts.back() + 1;
        // A table and a column are the least that is needed; a single name cannot tell which table
        // is meant.
        if (parts.size() < 2 || !k.word(i, "to") || !k.name(i + 1))
            throw syntaxError(k, i);
        kind = StatementKind::Ddl;
        return {"alter table " + k.text(2, parts[parts.size() - 2]) + " rename column " +
                std::string(k.t[parts.back()].text) + " to " + k.rest(i + 1)};
    }
    if (k.word(0, "alter") && k.word(1, "table")) {
        std::vector<std::string> r = alterTable(s, k);
        // ALTER forms that alterTable leaves alone come back empty and go on unchanged.
        if (!r.empty())
            kind = StatementKind::Ddl;
        return r;
    }
    if (k.word(0, "upsert") || k.word(0, "replace")) {
        // Counted as an insert even where the statements made from it are an update followed by an
        // insert.
        kind = StatementKind::Insert;
        return upsert(s, k);
    }
    if (k.word(0, "merge")) {
        kind = StatementKind::Insert;
        return merge(k);
    }
    // a new object of the session's schema when that is not the main one
    const std::string current = s.identity().schema;
    // SQLite would create an object without a schema in the main database, so the current schema
    // is written in front of its name. A current schema that the catalog does not hold leaves the
    // text as it is.
    if (k.word(0, "create") && current != s.mainSchema() && s.catalog().hasSchema(current)) {
        size_t i = 1;
        while (k.word(i, "column") || k.word(i, "row") || k.word(i, "global") || k.word(i, "temporary") ||
               k.word(i, "unique") || k.word(i, "or") || k.word(i, "replace"))
            ++i;
        // A dot after the name means that the schema is already given, and the statement is left
        // alone.
        if ((k.word(i, "table") || k.word(i, "view") || k.word(i, "index")) && k.name(i + 1) &&
            !k.punct(i + 2, ".")) {
            kind = StatementKind::Ddl;
            const size_t at = k.t[i + 1].pos;
            // Just the prefix is put in: with the current schema S1, "create table t (a integer)"
            // becomes "create table "S1".t (a integer)". For an index the prefix goes before the
            // index name, where SQLite expects it.
            return {sql.substr(0, at) + "\"" + current + "\"." + sql.substr(at)};
        }
    }
    return {};
}

}  // namespace hanasim
