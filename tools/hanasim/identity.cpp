// Identity columns: their sequences and the check of GENERATED ALWAYS.
#include "identity.h"

#include "catalog.h"
#include "sqlsession.h"

#include <sqlite3.h>

#include <vector>

namespace hanasim {

namespace {

// SQL function that hands out the next value of an identity column, given the table and column
// names. The counter lives in _hanasim_identity_columns, where identityAfterDdl puts it; a pair
// without a row there yields NULL.
void identityValue(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    // Returning without setting a result makes SQLite give NULL.
    if (argc != 2)
        return;
    sqlite3* db = sqlite3_context_db_handle(ctx);
    sqlite3_stmt* st = nullptr;
    // One statement both advances the counter and reads it. RETURNING sees the row after the
    // update, so the increment is taken off again: with next_value 10 and increment 5 the row
    // becomes 15 and the result is 10.
    sqlite3_prepare_v2(db,
                       "update _hanasim_identity_columns set next_value = next_value + increment "
                       "where table_name = ?1 and column_name = ?2 returning next_value - increment",
                       -1, &st, nullptr);
    sqlite3_bind_value(st, 1, argv[0]);
    sqlite3_bind_value(st, 2, argv[1]);
    if (sqlite3_step(st) == SQLITE_ROW)
        sqlite3_result_int64(ctx, sqlite3_column_int64(st, 0));
    else
        sqlite3_result_null(ctx);
    // Steps on until the update reports that it is done, so it is finalized as a completed
    // statement.
    while (sqlite3_step(st) == SQLITE_ROW) {
    }
    sqlite3_finalize(st);
}

// [schema.]name from index i: the name (lower case), i moved past it; empty when none
std::string qualifiedName(const std::vector<Token>& toks, size_t& i)
{
    std::string name;
    while (i < toks.size() && (toks[i].kind == Token::Word || toks[i].kind == Token::QuotedIdent)) {
        // Each further part overwrites the one before, so only the last survives: for SAPHXE.T1
        // the schema is dropped and T1's key returned, with i on the token after it.
        name = nameKey(toks[i++]);
        if (i < toks.size() && toks[i].text == ".")
            ++i;
        else
            break;
    }
    return name;
}

}  // namespace

bool registerIdentityFunction(sqlite3* db)
{
    // Not flagged deterministic, since each call changes the counter and SQLite must not reuse an
    // earlier result.
    return sqlite3_create_function(db, "hanasim_identity", 2, SQLITE_UTF8, nullptr, identityValue, nullptr,
                                   nullptr) == SQLITE_OK;
}

void identityAfterDdl(sqlite3* db, const std::string& sql, const Translation& tr)
{
    if (tr.kind != StatementKind::Ddl)
        return;
    std::string table = tr.createdTable;
    const std::vector<Token> toks = significantTokens(sql);
    // For DROP TABLE the name comes from the statement itself, as the translation names only a
    // created table.
    if (table.empty() && isWordAt(toks, 0, "drop") && isWordAt(toks, 1, "table")) {
        size_t i = 2;
        table = qualifiedName(toks, i);
    }
    if (table.empty())
        return;
    // Old rows go first, so a table created again under the same name starts with fresh counters.
    execOrSqlError(db, "delete from _hanasim_identity_columns where table_name = " + sqlQuote(table));
    for (const Translation::IdentityColumn& c : tr.identities)
        execOrSqlError(db, "insert into _hanasim_identity_columns (table_name, column_name, always, next_value, increment) "
                "values (" + sqlQuote(table) + ", " + sqlQuote(c.column) + ", " + (c.always ? "1" : "0") + ", " +
                    std::to_string(c.start) + ", " + std::to_string(c.increment) + ")");
}

void checkIdentityInsert(sqlite3* db, const std::string& sql)
{
    const std::vector<Token> toks = significantTokens(sql);
    size_t i = 0;
    if (!isWordAt(toks, i, "insert") || !isWordAt(toks, i + 1, "into"))
        return;
    i += 2;
    const std::string table = qualifiedName(toks, i);
    if (table.empty())
        return;
    std::vector<std::string> always;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "select column_name from _hanasim_identity_columns where table_name = ? and always = 1",
                       -1, &st, nullptr);
    sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW)
        always.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    if (always.empty())
        return;
    // the columns given values: the column list, else all of them
    std::vector<std::pair<std::string, size_t>> given;
    // A parenthesis followed by SELECT opens a subquery, not a column list, and then counts as
    // giving values to all columns.
    bool list = i < toks.size() && toks[i].text == "(" && !isWordAt(toks, i + 1, "select");
    if (list) {
        for (size_t k = i + 1; k < toks.size() && toks[k].text != ")"; ++k)
            if (toks[k].kind == Token::Word || toks[k].kind == Token::QuotedIdent)
                given.emplace_back(nameKey(toks[k]), toks[k].pos);
    }
    for (const std::string& col : always) {
        size_t pos = std::string::npos;
        // Without a list every column gets a value, so the error points at the INSERT word.
        if (!list)
            pos = toks[0].pos;
        for (const auto& g : given)
            if (g.first == col)
                pos = g.second;
        // The column was not listed, so its value is left to be generated.
        if (pos == std::string::npos)
            continue;
        // HANA's code and text for this are not established: hanasim's choice
        throw SqlError(7, "feature not supported: cannot insert a value into the identity column " + upper(col) +
                              " that is GENERATED ALWAYS" + positionText(sql, pos),
                       int(pos) + 1);
    }
}

}  // namespace hanasim
