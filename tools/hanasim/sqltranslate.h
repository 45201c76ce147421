#pragma once
// HANA SQL to SQLite SQL: a tokenizer and a token-level rewrite of the few
// HANA spellings the program and its users send (schema-qualified system views,
// functions written without parentheses, TOP n, column/row table DDL), plus the
// classification of a statement and the mapping of error offsets back to the
// text the client sent.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hanasim {

struct Token {
    enum Kind { Word, QuotedIdent, String, Number, Param, Punct, Space, Comment };
    Kind kind;
    size_t pos;  // byte offset in the source text
    size_t len;
    std::string_view text;
};

// Never fails: an unterminated string or comment runs to the end of the text.
std::vector<Token> tokenize(std::string_view sql);

enum class StatementKind {
    Select, Insert, Update, Delete, Ddl, Call, Commit, Rollback, Set, Explain,
    SessionControl,  // ALTER SYSTEM CANCEL [WORK IN] SESSION / DISCONNECT SESSION
    Empty, Other
};

struct Translation {
    std::string sql;  // the SQLite text
    StatementKind kind = StatementKind::Other;
    // (offset in sql, offset in the original) at the start of every copied token
    std::vector<std::pair<size_t, size_t>> posMap;
    std::set<std::string> quotedNames;  // identifiers written in double quotes
    bool usesConnections = false;       // reads m_connections, m_active_statements or m_session_context

    // SET 'KEY' = 'VALUE'
    std::string setKey, setValue;
    // EXPLAIN PLAN SET STATEMENT_NAME = 'name' FOR <statement>
    std::string explainName;
    size_t explainStatementPos = 0;  // offset of <statement> in the original text
    // ALTER SYSTEM CANCEL SESSION 'id' (cancel) or DISCONNECT SESSION 'id'
    bool disconnect = false;
    std::string sessionTarget;  // the id as written (empty: not given as a literal)
    // CALL name(args): lower-cased name; args are the translated argument texts
    std::string procName;
    std::vector<std::string> procArgs;

    // A statement refused before SQLite sees it (a column type that is unknown,
    // or one hanasim cannot hold): HANA's code, text and the offset in the original.
    int errorCode = 0;
    std::string errorText;
    size_t errorPos = 0;

    size_t originalPos(size_t translatedOffset) const;
};

// The collation of decimal columns (registered with the session functions):
// compares decimal texts as numbers, exactly.
extern const char* const kDecimalCollation;

// `currentSchema` is the session's schema (upper case); a prefix naming it is dropped.
Translation translate(std::string_view sql, const std::string& currentSchema);

// The expressions of the outermost select list, without their aliases ("now() n"
// gives "now()"); empty when the text is not a plain select.
std::vector<std::string> selectItemExpressions(std::string_view sql);

// ": line N col M (at pos P)" for a byte offset, as HANA appends to its errors.
std::string positionText(std::string_view sql, size_t pos);
// Line / column of a byte offset (1-based).
std::pair<int, int> lineCol(std::string_view sql, size_t pos);

std::string upper(std::string_view s);
std::string lower(std::string_view s);

}  // namespace hanasim
