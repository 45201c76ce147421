// Tokenizer and HANA-to-SQLite rewrite.
#include "sqltranslate.h"

#include "catalog.h"
#include "checks.h"

#include <algorithm>
#include <map>
#include <cctype>
#include <cstdlib>

namespace hanasim {

// Rewrites one HANA SQL statement into text SQLite can run, and finds the way back from an offset
// in that text to the original. The statement is cut into tokens that together cover all of its
// bytes, and a filtered view without blanks and comments serves for looking ahead and behind.
// translate() classifies the statement, scans ahead for constructs whose rewrite depends on later
// tokens, then walks the tokens once, copying or replacing them. Each piece written also records
// its source position, which originalPos() uses for error messages. Errors found here are left in
// the Translation and not thrown.
std::string upper(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

std::string lower(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

namespace {

// Bytes from 0x80 up count as letters, so a UTF-8 name stays one word. The parameter is unsigned
// because the <cctype> functions are undefined for negative char values.
bool wordStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '#' || c >= 0x80; }
// Digits and $ may continue a word but not begin one: a1$ is one word, while a leading digit
// starts a number.
bool wordChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '#' || c == '$' || c >= 0x80; }

}  // namespace

// The tokens are adjacent and leave no gap, so joining their texts gives the input again;
// translate() relies on this when it copies blanks. The texts are views into s, which must outlive
// the result. Malformed input is not rejected: an unclosed string or comment simply runs to the
// end.
std::vector<Token> tokenize(std::string_view s)
{
    std::vector<Token> out;
    size_t i = 0;
    const size_t n = s.size();
    auto push = [&](Token::Kind k, size_t start, size_t end) {
        out.push_back({k, start, end - start, s.substr(start, end - start)});
    };
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t start = i;
        if (std::isspace(c)) {
            while (i < n && std::isspace(static_cast<unsigned char>(s[i])))
                ++i;
            push(Token::Space, start, i);
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            // Stops before the newline, which becomes part of the next blank token. The line break
            // therefore survives when translate() replaces the comment with a blank.
            while (i < n && s[i] != '\n')
                ++i;
            push(Token::Comment, start, i);
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            size_t e = s.find("*/", i + 2);
            i = e == std::string_view::npos ? n : e + 2;
            push(Token::Comment, start, i);
        } else if (c == '\'' || c == '"') {
            ++i;
            while (i < n) {
                if (s[i] == static_cast<char>(c)) {
                    // A doubled quote stands for one quote inside the text, so 'it''s' stays a
                    // single token. The quotes remain in the token and unquote() removes them
                    // later.
                    if (i + 1 < n && s[i + 1] == static_cast<char>(c)) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            push(c == '\'' ? Token::String : Token::QuotedIdent, start, i);
        } else if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            // Letters are taken too, so 1e5 and 0x1F stay one token. needsExactText() later turns
            // such forms away by their letters.
            while (i < n && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '.'))
                ++i;
            push(Token::Number, start, i);
        } else if (wordStart(c)) {
            while (i < n && wordChar(static_cast<unsigned char>(s[i])))
                ++i;
            push(Token::Word, start, i);
        } else if (c == '?') {  // ? or ?N
            ++i;
            while (i < n && std::isdigit(static_cast<unsigned char>(s[i])))
                ++i;
            push(Token::Param, start, i);
        } else {
            // Any other character is a token of its own. Keeping <= or || together matters because
            // isPunct() accepts one-character tokens alone and so never matches half of an
            // operator.
            ++i;
            // two-character operators stay one token
            if (i < n && ((c == '|' && s[i] == '|') || (c == '<' && (s[i] == '=' || s[i] == '>')) ||
                          (c == '>' && s[i] == '=') || (c == '!' && s[i] == '=')))
                ++i;
            push(Token::Punct, start, i);
        }
    }
    return out;
}

std::pair<int, int> lineCol(std::string_view sql, size_t pos)
{
    pos = std::min(pos, sql.size());
    int line = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i < pos; ++i)
        if (sql[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    return {line, int(pos - lineStart) + 1};
}

std::string positionText(std::string_view sql, size_t pos)
{
    auto [line, col] = lineCol(sql, pos);
    // like the server's, the position counts from 1 (equal to col on the first line)
    return ": line " + std::to_string(line) + " col " + std::to_string(col) + " (at pos " +
           std::to_string(std::min(pos, sql.size()) + 1) + ")";
}

// posMap is sorted by output offset because translate() only appends. The search finds the last
// piece that starts at or before off, and the distance into that piece is added to its source
// position. With entries (0, 0) and (20, 9), offset 23 gives 9 + 3 = 12. An empty map gives 0.
size_t Translation::originalPos(size_t off) const
{
    if (posMap.empty())
        return 0;
    // The largest second value makes the probe sort after entries with the same output offset, so
    // when an empty piece and a real one share an offset, the later one wins.
    auto it = std::upper_bound(posMap.begin(), posMap.end(), std::make_pair(off, size_t(-1)));
    if (it == posMap.begin())
        return posMap.front().second;
    --it;
    return it->second + (off - it->first);
}

namespace {

// Works for strings and quoted names alike, since the quote is read from the first character. The
// first and last characters are dropped and doubled quotes become one: "a""b" gives a"b. Text
// shorter than two characters comes back unchanged.
std::string unquote(std::string_view t)
{
    if (t.size() < 2)
        return std::string(t);
    const char q = t.front();
    std::string r;
    for (size_t i = 1; i + 1 < t.size(); ++i) {
        r += t[i];
        if (t[i] == q && t[i + 1] == q)
            ++i;
    }
    return r;
}

// The significant tokens (no blanks, no comments) with their index in the full list.
struct Sig {
    // Two numberings are in use: k counts significant tokens, and idx[k] is the place of that
    // token in the full list. Mixing them up shifts every rewrite by the blanks and comments in
    // between.
    std::vector<size_t> idx;
    // A reference, so the token vector must outlive this view and must not change while it is in
    // use.
    const std::vector<Token>& all;
    // Returns null beyond the end, so callers can look several tokens ahead without checking
    // bounds. It also covers k - 1 at k = 0, which wraps to the largest size_t and finds nothing.
    const Token* at(size_t k) const { return k < idx.size() ? &all[idx[k]] : nullptr; }
    // w must be lower case. Quoted names never match, so a column called "from" is not mistaken
    // for the keyword.
    bool isWord(size_t k, const char* w) const
    {
        const Token* t = at(k);
        return t && t->kind == Token::Word && lower(t->text) == w;
    }
    bool isPunct(size_t k, char p) const
    {
        const Token* t = at(k);
        return t && t->kind == Token::Punct && t->text.size() == 1 && t->text[0] == p;
    }
};

StatementKind classify(const Sig& s)
{
    // Opening parentheses are skipped so that (select ...) union ... still counts as a query. The
    // first word after them alone decides the kind; text with nothing but blanks, comments or
    // opening parentheses is Empty.
    const Token* t = s.at(0);
    size_t k = 0;
    while (t && t->kind == Token::Punct && t->text == "(")
        t = s.at(++k);
    if (!t)
        return StatementKind::Empty;
    const std::string w = lower(t->text);
    if (w == "select" || w == "with" || w == "values")
        return StatementKind::Select;
    if (w == "insert" || w == "upsert" || w == "replace")
        return StatementKind::Insert;
    if (w == "update")
        return StatementKind::Update;
    if (w == "delete")
        return StatementKind::Delete;
    if (w == "create" || w == "drop" || w == "alter" || w == "truncate" || w == "rename" || w == "comment" ||
        w == "grant" || w == "revoke")
        return StatementKind::Ddl;
    if (w == "call")
        return StatementKind::Call;
    if (w == "commit")
        return StatementKind::Commit;
    if (w == "rollback")
        return StatementKind::Rollback;
    if (w == "set")
        return StatementKind::Set;
    if (w == "explain")
        return StatementKind::Explain;
    return StatementKind::Other;
}

// Prefixes of system objects: SYS objects live unqualified, the others under a
// flattened name.
const char* schemaPrefix(const std::string& schemaLower)
{
    // An empty prefix and null mean different things: empty drops the schema and keeps the bare
    // object name, null says that this is not a system schema and the qualifier stays.
    if (schemaLower == "sys" || schemaLower == "public")
        return "";
    if (schemaLower == "_sys_statistics")
        return "_sys_statistics_";
    if (schemaLower == "sys_databases")
        return "sys_databases_";
    return nullptr;
}

// Keywords of SQLite that it does not take as names, while HANA does not reserve them.
bool isSqliteOnlyKeyword(const std::string& w)
{
    static const std::set<std::string> words = {"nothing", "raise", "isnull", "notnull", "autoincrement"};
    return words.count(w) != 0;
}

// A name token as SQLite reads it: those keywords in brackets.
std::string sqliteName(const Token& t)
{
    const std::string text(t.text);
    // Used where a column name is repeated in generated text, such as a check clause. A quoted
    // name keeps its quotes and is returned as it stands.
    return t.kind == Token::Word && isSqliteOnlyKeyword(lower(text)) ? "[" + lower(text) + "]" : text;
}

bool isDecimalTypeWord(const std::string& w)
{
    return w == "decimal" || w == "dec" || w == "numeric" || w == "smalldecimal";
}

// A number with more significant digits than a double keeps (or an integer
// beyond 64 bits): SQLite would read it as a REAL and drop digits.
bool needsExactText(std::string_view n)
{
    // Leading zeros are not significant: 0.001 has one significant digit and stays a number, while
    // 0.1234567890123456 has sixteen and must become text. Zeros at the end do count.
    size_t digits = 0, significant = 0;
    bool point = false, leading = true;
    for (char c : n) {
        if (c == '.') {
            if (point)
                return false;
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            return false;  // exponents, hex: left alone
        ++digits;
        if (leading && c == '0')
            continue;
        leading = false;
        ++significant;
    }
    if (point)
        return significant > 15;
    // With 19 digits both texts have the same length, so comparing them as strings gives the
    // numeric order: 9223372036854775807 still fits in 64 bits, and one more does not.
    return digits > 19 || (digits == 19 && n > "9223372036854775807");
}

// Being the largest size_t, it also works as "never" in comparisons: k >= storageFrom is false for
// every real index until storageFrom is set.
constexpr size_t kNone = size_t(-1);

// The index of the parenthesis that closes the one at `open`; kNone when none does.
size_t matchingClose(const Sig& s, size_t open)
{
    // The token at `open` must be an opening parenthesis, otherwise the count starts wrong.
    // Parentheses inside strings and comments do not disturb it, as they are not punctuation
    // tokens here.
    int depth = 0;
    for (size_t m = open; s.at(m); ++m) {
        if (s.isPunct(m, '('))
            ++depth;
        else if (s.isPunct(m, ')') && --depth == 0)
            return m;
    }
    return kNone;
}

// The last token of the operand that starts at m (the right side of a division).
size_t operandEnd(const Sig& s, size_t m)
{
    // Signs belong to the operand, so a / -b wraps -b. The result is an index into the significant
    // tokens; kNone tells the caller to leave the division as it is.
    while (s.isPunct(m, '-') || s.isPunct(m, '+'))
        ++m;
    const Token* t = s.at(m);
    if (!t)
        return kNone;
    if (s.isPunct(m, '('))
        return matchingClose(s, m);
    if (t->kind == Token::Number || t->kind == Token::String || t->kind == Token::Param)
        return m;
    if (t->kind != Token::Word && t->kind != Token::QuotedIdent)
        return kNone;
    // Steps over qualified names two tokens at a time, so in a / t.x * c the operand ends at x.
    while (s.isPunct(m + 1, '.') && s.at(m + 2) &&
           (s.at(m + 2)->kind == Token::Word || s.at(m + 2)->kind == Token::QuotedIdent))
        m += 2;
    // A name followed by a parenthesis is a call and reaches to its closing parenthesis: a /
    // sum(x) wraps the whole of sum(x).
    return s.isPunct(m + 1, '(') ? matchingClose(s, m + 1) : m;
}

struct CastSpec {
    // Both are set together, and only when the whole cast was understood. asIdx == kNone means
    // that translate() must leave the CAST alone.
    size_t asIdx = kNone, closeIdx = kNone;
    std::string replacement;  // ", 'TYPE', p, s)"
};

// CAST ( <expression> AS <type>[(p[, s])] ) with the parenthesis at `open`.
CastSpec castSpec(const Sig& s, size_t open)
{
    CastSpec c;
    const size_t close = matchingClose(s, open);
    if (close == kNone)
        return c;
    int depth = 0;
    size_t as = kNone;
    // Only an AS outside inner parentheses belongs to this cast; that of a nested cast lies
    // deeper. The nested one gets its own rewrite when the walk in translate() reaches it.
    for (size_t m = open + 1; m < close; ++m) {
        if (s.isPunct(m, '('))
            ++depth;
        else if (s.isPunct(m, ')'))
            --depth;
        else if (depth == 0 && s.isWord(m, "as"))
            as = m;
    }
    const Token* type = as == kNone ? nullptr : s.at(as + 1);
    if (!type || type->kind != Token::Word)
        return c;
    // Zeros stand for a length or scale that was not written, so the function always receives the
    // same number of arguments.
    std::string p = "0", sc = "0";
    size_t m = as + 2;
    if (s.isPunct(m, '(') && s.at(m + 1) && s.at(m + 1)->kind == Token::Number) {
        p = std::string(s.at(m + 1)->text);
        m += 2;
        if (s.isPunct(m, ',') && s.at(m + 1) && s.at(m + 1)->kind == Token::Number) {
            sc = std::string(s.at(m + 1)->text);
            m += 2;
        }
        if (!s.isPunct(m, ')'))
            return c;
        ++m;
    }
    // The type must end exactly at the closing parenthesis. Anything left over, such as a second
    // type word, means the form is not known and the cast stays as written.
    if (m != close)
        return c;
    c.asIdx = as;
    c.closeIdx = close;
    // This replaces everything from AS to the closing parenthesis: cast(a as decimal(10, 2))
    // becomes hanasim_cast(a , 'DECIMAL', 10, 2).
    c.replacement = ", '" + upper(type->text) + "', " + p + ", " + sc + ")";
    return c;
}

bool isConstraintWord(const std::string& w)
{
    // An entry of a column list that starts with one of these is a table constraint, so the word
    // after it must not be read as a column type.
    return w == "constraint" || w == "primary" || w == "unique" || w == "foreign" || w == "check" || w == "key";
}

// Column types: those hanasim holds, and HANA's that it cannot.
bool isHeldType(const std::string& w)
{
    static const std::set<std::string> held = {
        "tinyint", "smallint", "int", "integer", "bigint", "decimal", "dec", "numeric", "smalldecimal", "real",
        "double", "float", "varchar", "nvarchar", "char", "nchar", "alphanum", "shorttext", "text", "bintext",
        "varbinary", "binary", "blob", "clob", "nclob", "date", "time", "timestamp", "seconddate", "longdate",
        "daydate", "secondtime", "boolean"};
    return held.count(w) > 0;
}
bool isUnheldHanaType(const std::string& w)
{
    // Kept apart from unknown words so that checkColumnTypes() can report an unsupported feature
    // (7) for these and a syntax error (257) for the rest.
    return w == "st_geometry" || w == "st_point" || w == "array" || w == "real_vector" || w == "half_vector";
}

// Words that start the storage clauses after a table's column list (parsed, ignored).
bool isStorageClauseStart(const Sig& s, size_t k)
{
    static const std::set<std::string> words = {"memory", "unload", "no", "auto", "partition", "logging",
                                                "nologging", "group", "numa", "page"};
    const Token* t = s.at(k);
    if (!t || t->kind != Token::Word)
        return false;
    const std::string w = lower(t->text);
    // WITH alone could begin something else, so it counts only when PARAMETERS follows.
    return words.count(w) > 0 || (w == "with" && s.isWord(k + 1, "parameters"));
}

// CREATE [COLUMN | ROW | GLOBAL TEMPORARY | LOCAL TEMPORARY] TABLE name ( ...: the index of "(", else kNone.
size_t columnListOpen(const Sig& s)
{
    if (!s.isWord(0, "create"))
        return kNone;
    size_t k = 1;
    while (s.isWord(k, "column") || s.isWord(k, "row") || s.isWord(k, "global") || s.isWord(k, "local") ||
           s.isWord(k, "temporary") || s.isWord(k, "virtual"))
        ++k;
    if (!s.isWord(k, "table"))
        return kNone;
    // Passes over the name and its schema, and also over the AS of CREATE TABLE t AS (SELECT ...),
    // since that is a word as well.
    for (++k; s.at(k) && (s.at(k)->kind == Token::Word || s.at(k)->kind == Token::QuotedIdent || s.isPunct(k, '.'));
         ++k) {
    }
    // After such an AS the parenthesis opens a query and not a column list, hence the look at the
    // next word.
    return s.isPunct(k, '(') && !s.isWord(k + 1, "select") ? k : kNone;
}

// Checks the type of each column definition between `open` and `close`.
void checkColumnTypes(const Sig& s, size_t open, size_t close, Translation& tr)
{
    // `start` is the first token of the current definition, so the type is expected right after
    // it. The loop includes `close` itself because the last definition has no comma behind it, and
    // it ends at the first error so that this one is reported.
    size_t start = open + 1;
    int depth = 0;
    for (size_t k = open + 1; k <= close && tr.errorCode == 0; ++k) {
        if (s.isPunct(k, '('))
            ++depth;
        else if (s.isPunct(k, ')') && k < close)
            --depth;
        // Commas inside parentheses do not separate columns: the one in decimal(10, 2) is seen at
        // depth 1 and skipped.
        if (depth > 0 || !(s.isPunct(k, ',') || k == close))
            continue;
        const Token* name = s.at(start);
        const Token* type = s.at(start + 1);
        const bool constraint = name && name->kind == Token::Word && isConstraintWord(lower(name->text));
        if (!constraint && type && type->kind == Token::Word) {
            const std::string w = lower(type->text);
            if (isUnheldHanaType(w)) {
                tr.errorCode = 7;
                tr.errorText = "feature not supported: column type " + upper(w);
                tr.errorPos = type->pos;
            } else if (!isHeldType(w)) {
                tr.errorCode = 257;
                tr.errorText = "sql syntax error: incorrect syntax near \"" + std::string(type->text) + "\"";
                tr.errorPos = type->pos;
            }
        }
        start = k + 1;
    }
}

// The identity columns of a column list: GENERATED BY DEFAULT | ALWAYS AS IDENTITY
// [( START WITH n | INCREMENT BY m ... )] becomes DEFAULT (hanasim_identity(table, column)).
void findIdentityColumns(const Sig& s, size_t open, size_t close, Translation& tr,
                         std::map<size_t, std::pair<std::string, size_t>>& at)
{
    // Fills `at` with the replacement text and the last token it covers, keyed by the index of
    // GENERATED; translate() applies them during its walk. tr.createdTable must be set before the
    // call, since it goes into the generated default.
    size_t start = open + 1;
    int depth = 0;
    // Reads an optional sign and a number, which are separate tokens, and returns the index of the
    // last one used, so the caller's ++j goes on behind it. Without a number it returns kNone and
    // leaves v unchanged.
    auto number = [&](size_t k, long long& v) {
        bool neg = false;
        if (s.isPunct(k, '-') || s.isPunct(k, '+')) {
            neg = s.isPunct(k, '-');
            ++k;
        }
        const Token* t = s.at(k);
        if (!t || t->kind != Token::Number)
            return kNone;
        v = std::atoll(std::string(t->text).c_str()) * (neg ? -1 : 1);
        return k;
    };
    for (size_t k = open + 1; k < close && tr.errorCode == 0; ++k) {
        if (s.isPunct(k, '('))
            ++depth;
        else if (s.isPunct(k, ')'))
            --depth;
        if (depth == 0 && s.isPunct(k, ',')) {
            start = k + 1;
            continue;
        }
        if (depth != 0 || !s.isWord(k, "generated"))
            continue;
        Translation::IdentityColumn c;
        size_t m = k + 1;
        if (s.isWord(m, "always")) {
            c.always = true;
            ++m;
        } else if (s.isWord(m, "by") && s.isWord(m + 1, "default")) {
            m += 2;
        } else {
            break;
        }
        const Token* name = s.at(start);
        // `name` is the first token of the definition, the column's name. Anything but AS IDENTITY
        // after the ALWAYS or BY DEFAULT part is refused as a feature, not as a syntax error.
        if (!s.isWord(m, "as") || !s.isWord(m + 1, "identity") || !name) {
            tr.errorCode = 7;  // GENERATED ALWAYS AS (expression) and the like
            tr.errorText = "feature not supported: generated column";
            tr.errorPos = s.at(k)->pos;
            return;
        }
        // m now stands on IDENTITY, which is the last token to replace when no option list
        // follows. With a list, m moves to its closing parenthesis.
        m += 1;
        if (s.isPunct(m + 1, '(')) {
            const size_t end = matchingClose(s, m + 1);
            if (end == kNone || end >= close)
                break;
            for (size_t j = m + 2; j < end; ++j) {
                if (s.isWord(j, "start") && s.isWord(j + 1, "with")) {
                    if (size_t e = number(j + 2, c.start); e != kNone) {
                        j = e;
                        continue;
                    }
                } else if (s.isWord(j, "increment") && s.isWord(j + 1, "by")) {
                    // An increment of 0 fails the condition and so ends in the syntax error below,
                    // as does INCREMENT BY without a number.
                    if (size_t e = number(j + 2, c.increment); e != kNone && c.increment != 0) {
                        j = e;
                        continue;
                    }
                } else if (s.isPunct(j, ',') || s.isWord(j, "no") || s.isWord(j, "cycle") ||
                           s.isWord(j, "nocycle") || s.isWord(j, "cache") || s.isWord(j, "nocache") ||
                           s.isWord(j, "minvalue") || s.isWord(j, "maxvalue") ||
                           (s.at(j) && s.at(j)->kind == Token::Number)) {
                    continue;  // sequence options without effect here
                }
                tr.errorCode = 257;
                tr.errorText = "sql syntax error: incorrect syntax near \"" + std::string(s.at(j)->text) + "\"";
                tr.errorPos = s.at(j)->pos;
                return;
            }
            m = end;
        }
        // A quoted name is lower-cased as well, so the key stored for the column does not depend
        // on how the name was written.
        c.column = name->kind == Token::QuotedIdent ? lower(unquote(name->text)) : lower(name->text);
        // For column id of table t, "generated by default as identity (start with 10)" is replaced
        // by a default that calls hanasim_identity with t and id. The start and increment are not
        // in that text; they travel in tr.identities.
        at[k] = {"default (hanasim_identity(" + sqlQuote(tr.createdTable) + ", " + sqlQuote(c.column) + "))",
                 m};
        tr.identities.push_back(c);
        k = m;
    }
}

}  // namespace

// The tokens keep their positions in sql and their texts are views into it, so sql must outlive
// the result; do not pass a temporary string and keep the tokens.
std::vector<Token> significantTokens(std::string_view sql)
{
    std::vector<Token> toks;
    for (const Token& t : tokenize(sql))
        if (t.kind != Token::Space && t.kind != Token::Comment)
            toks.push_back(t);
    return toks;
}

// An index past the end is simply no match, so callers may look ahead freely. w must be lower
// case.
bool isWordAt(const std::vector<Token>& toks, size_t i, const char* w)
{
    return i < toks.size() && toks[i].kind == Token::Word && lower(toks[i].text) == w;
}

// Folds quoted names too: "Abc" and abc get the same key. It suits lookups that ignore case and
// cannot tell such names apart.
std::string nameKey(const Token& t)
{
    return t.kind == Token::QuotedIdent ? lower(unquote(t.text)) : lower(t.text);
}

// Written into the declaration of decimal columns, so a collation of this name has to be
// registered on a connection before SQLite can compare such a column there.
const char* const kDecimalCollation = "hanasim_decimal";
// SQLite keeps the text of CREATE TABLE from the table's name onwards, comments included, so a
// mark placed after the opening parenthesis can be found again in the stored definition.
const char* const kRowTableMark = "/*hanasim:row*/";

bool isCatalogViewName(const std::string& lowerName)
{
    static const std::set<std::string> names = {"tables",     "table_columns", "views",   "schemas",
                                                "sequences",  "users",         "indexes", "constraints",
                                                "procedures", "procedure_parameters", "functions"};
    return names.count(lowerName) > 0;
}

// Session variables, session control and EXPLAIN return early with their own fields filled and no
// SQL text. Other statements go through scans that only note what to replace, then one walk that
// writes the output, and CALL is finally split into name and arguments. scopeObjects may be null,
// in which case no table is qualified with scopeSchema. An error does not stop the walk, so
// callers must look at errorCode and not at whether sql is filled.
Translation translate(std::string_view sql, const std::string& currentSchema,
                      const std::set<std::string>* scopeObjects, const std::string& scopeSchema)
{
    Translation tr;
    const std::vector<Token> toks = tokenize(sql);
    Sig sig{{}, toks};
    for (size_t i = 0; i < toks.size(); ++i)
        if (toks[i].kind != Token::Space && toks[i].kind != Token::Comment)
            sig.idx.push_back(i);
    tr.kind = classify(sig);

    if (tr.kind == StatementKind::Set && sig.at(1) && sig.at(1)->kind == Token::String && sig.isPunct(2, '=') &&
        sig.at(3)) {
        tr.setKey = unquote(sig.at(1)->text);
        // An unquoted value is taken as its token's text, so 'k' = 5 stores "5".
        tr.setValue = sig.at(3)->kind == Token::String ? unquote(sig.at(3)->text) : std::string(sig.at(3)->text);
        return tr;
    }
    if (sig.isWord(0, "alter") && sig.isWord(1, "system") && (sig.isWord(2, "cancel") || sig.isWord(2, "disconnect"))) {
        tr.kind = StatementKind::SessionControl;
        tr.disconnect = sig.isWord(2, "disconnect");
        size_t k = 3;
        // CANCEL may be written with WORK IN before SESSION; DISCONNECT has no such form here.
        if (!tr.disconnect && sig.isWord(k, "work") && sig.isWord(k + 1, "in"))
            k += 2;
        const Token* id = sig.isWord(k, "session") ? sig.at(k + 1) : nullptr;
        // The target is set only when one string or number follows SESSION and nothing but a
        // single semicolon comes after it. Otherwise sessionTarget stays unset while the kind is
        // already SessionControl.
        if (id && (!sig.at(k + 2) || (sig.isPunct(k + 2, ';') && !sig.at(k + 3))) && (id->kind == Token::String || id->kind == Token::Number))
            tr.sessionTarget = id->kind == Token::String ? unquote(id->text) : std::string(id->text);
        return tr;
    }
    if (tr.kind == StatementKind::Explain) {
        // explain plan set statement_name = 'x' for <statement>
        if (sig.isWord(1, "plan") && sig.isWord(2, "set") && sig.isWord(3, "statement_name") && sig.isPunct(4, '=') &&
            sig.at(5) && sig.at(5)->kind == Token::String && sig.isWord(6, "for") && sig.at(7)) {
            tr.explainName = unquote(sig.at(5)->text);
            // A position in the original text: the statement to explain is not translated here,
            // and this marks where it begins.
            tr.explainStatementPos = sig.at(7)->pos;
        } else if (sig.isWord(1, "plan") && sig.isWord(2, "for") && sig.at(3)) {  // no statement name
            tr.explainStatementPos = sig.at(3)->pos;
        }
        return tr;
    }

    std::string out;
    out.reserve(sql.size() + 32);
    std::string limit;  // from TOP n
    // TOP ? moves a parameter behind the others: then every parameter is numbered
    bool numberParams = false;
    int paramNo = 0;
    // "select top ? a from t where b = ?" becomes "select a from t where b = ?2 limit ?1". With
    // bare question marks SQLite would number them by their new order and swap the two values.
    for (size_t k = 1; k + 1 < sig.idx.size(); ++k)
        numberParams |= sig.isWord(k, "top") && sig.at(k + 1)->kind == Token::Param;
    // All output goes through here. The map entry must be made before the append, while out.size()
    // is still the start of the new piece; text added any other way would have no source position
    // of its own.
    auto copy = [&](std::string_view text, size_t origPos) {
        tr.posMap.emplace_back(out.size(), origPos);
        out.append(text.data(), text.size());
    };
    const std::string curLower = lower(currentSchema);
    // Decimal columns are declared "<type> text[(p, s)] collate hanasim_decimal": the
    // TEXT affinity keeps their values exact (SQLite's NUMERIC affinity would turn
    // them into doubles) and the collation compares and orders them as numbers.
    const bool tableDdl = tr.kind == StatementKind::Ddl && (sig.isWord(0, "create") || sig.isWord(0, "alter"));
    // Long literals become text only where a value is stored or a table is defined. In a query
    // they remain numbers.
    const bool exactLiterals = tr.kind == StatementKind::Insert || tr.kind == StatementKind::Update || tableDdl;
    // The clause must come after the type's parentheses, so the index of their closing one is kept
    // here until the walk gets there.
    size_t collateAfter = size_t(-1);  // index in sig.idx
    size_t columnsOpen = kNone;        // index in sig.idx of a new table's "("

    // Recognises a type by what precedes it: a name, and before that "(", a comma, ADD or COLUMN.
    // In "(id int" the word int qualifies because id is a name and "(" stands before it.
    auto columnTypeAt = [&](size_t k) {
        if (!tableDdl || k < 2)
            return false;
        const Token* name = sig.at(k - 1);
        if (!name || (name->kind != Token::Word && name->kind != Token::QuotedIdent))
            return false;
        return sig.isPunct(k - 2, '(') || sig.isPunct(k - 2, ',') || sig.isWord(k - 2, "add") ||
               sig.isWord(k - 2, "column");
    };

    // storage clauses after a new table's column list are parsed and left out
    size_t storageFrom = kNone;  // index in sig.idx
    // GENERATED ... AS IDENTITY [(...)]: its first index -> (the default clause, its last index)
    std::map<size_t, std::pair<std::string, size_t>> identityAt;
    if (tableDdl)
        if (const size_t open = columnListOpen(sig); open != kNone)
            if (const size_t close = matchingClose(sig, open); close != kNone) {
                checkColumnTypes(sig, open, close, tr);
                columnsOpen = open;
                // The token before the parenthesis is the last part of the name, so for s.t this
                // is t. It has to be set before findIdentityColumns() runs.
                if (const Token* nameTok = sig.at(open - 1))
                    tr.createdTable = nameTok->kind == Token::QuotedIdent ? lower(unquote(nameTok->text))
                                                                          : lower(nameTok->text);
                findIdentityColumns(sig, open, close, tr, identityAt);
                if (isStorageClauseStart(sig, close + 1))
                    storageFrom = close + 1;
            }
    size_t tableWordAt = kNone;  // "table" of CREATE ... TABLE
    bool localTemporary = false, rowTable = false;
    if (sig.isWord(0, "create")) {
        size_t k = 1;
        while (sig.isWord(k, "column") || sig.isWord(k, "row") || sig.isWord(k, "global") || sig.isWord(k, "local") ||
               sig.isWord(k, "temporary")) {
            // TEMPORARY without GLOBAL before it counts as local too.
            localTemporary |= sig.isWord(k, "local") || (sig.isWord(k, "temporary") && !sig.isWord(k - 1, "global"));
            rowTable |= sig.isWord(k, "row");
            ++k;
        }
        if (sig.isWord(k, "table"))
            tableWordAt = k;
    }
    // DROP ... CASCADE / RESTRICT: SQLite drops just the object
    const bool dropStatement = tr.kind == StatementKind::Ddl && sig.isWord(0, "drop");

    // Tokens below this index are used up. A case that replaces several tokens sets it one past
    // the last of them and moves k onto that last one; the two must change together, or tokens are
    // written twice or lost.
    size_t skipUntil = 0;  // index in toks
    // texts appended after the token at an index of sig.idx (closing a wrap, a column's check)
    std::multimap<size_t, std::string> after;
    // CAST(x AS type): the index of AS -> (the replacement up to the closing parenthesis, its index)
    std::map<size_t, std::pair<std::string, size_t>> castAs;
    // Divisions and casts are rewritten in queries and data changes, not in DDL or CALL.
    const bool dml = tr.kind == StatementKind::Select || tr.kind == StatementKind::Insert ||
                     tr.kind == StatementKind::Update || tr.kind == StatementKind::Delete;
    // Handles the token at k and what belongs to it, and leaves k on the last token used. The
    // order of the cases matters: the first that returns wins, so special forms stand before
    // general ones and the plain copy comes last.
    auto body = [&](size_t& k) {
        const size_t i = sig.idx[k];
        // blanks and comments before this token
        for (size_t j = (k == 0 ? 0 : sig.idx[k - 1] + 1); j < i; ++j)
            if (j >= skipUntil)
                copy(toks[j].kind == Token::Comment ? std::string_view(" ") : toks[j].text, toks[j].pos);
        if (i < skipUntil)
            return;
        const Token& t = toks[i];
        // Drops the rest of the statement, but lets a semicolon that ends it through.
        if (k >= storageFrom && !(sig.isPunct(k, ';') && k + 1 == sig.idx.size()))
            return;
        if (dropStatement && k > 2 && (sig.isWord(k, "cascade") || sig.isWord(k, "restrict")) &&
            (k + 1 == sig.idx.size() || sig.isPunct(k + 1, ';')))
            return;
        // Both maps were filled with the index of the last token to swallow, so the whole clause
        // is replaced in one step.
        if (auto c = identityAt.find(k); c != identityAt.end()) {
            copy(c->second.first, t.pos);
            skipUntil = sig.idx[c->second.second] + 1;
            k = c->second.second;
            return;
        }
        if (auto c = castAs.find(k); c != castAs.end()) {  // AS type(p, s)) -> , 'TYPE', p, s)
            // The entry was made when the walk met the word CAST. The expression between that word
            // and AS has by now been translated token by token like any other.
            copy(c->second.first, t.pos);
            skipUntil = sig.idx[c->second.second] + 1;
            k = c->second.second;
            return;
        }
        if (dml && sig.isPunct(k, '/')) {
            if (const size_t e = operandEnd(sig, k + 1); e != kNone) {
                // Only the opening half is written here. The closing parenthesis waits in `after`
                // until the walk has translated the operand, so rewrites inside the operand still
                // happen.
                copy("/ hanasim_divisor(", t.pos);
                after.emplace(e, ")");
                return;
            }
        }
        if (t.kind == Token::QuotedIdent) {
            tr.quotedNames.insert(unquote(t.text));
        }
        if (t.kind == Token::Word || t.kind == Token::QuotedIdent) {
            const std::string w = t.kind == Token::Word ? lower(t.text) : lower(unquote(t.text));
            // sequence.NEXTVAL / schema.sequence.CURRVAL
            if (sig.isPunct(k + 1, '.') && sig.at(k + 2)) {
                // HANA folds unquoted names to upper case and keeps quoted ones, and sequences are
                // looked up by that form.
                auto hanaName = [](const Token& x) {
                    return x.kind == Token::QuotedIdent ? unquote(x.text) : upper(x.text);
                };
                size_t last = kNone;
                std::string name = hanaName(t);
                // seq.nextval becomes a call with 'SEQ' and 1, and currval passes 0. This must
                // come before the schema.object case, which would read seq as a schema and nextval
                // as its object.
                if (sig.isWord(k + 2, "nextval") || sig.isWord(k + 2, "currval")) {
                    last = k + 2;
                } else if (sig.isPunct(k + 3, '.') && (sig.isWord(k + 4, "nextval") || sig.isWord(k + 4, "currval"))) {
                    name += "." + hanaName(*sig.at(k + 2));
                    last = k + 4;
                }
                if (last != kNone) {
                    tr.usesSequence = true;
                    copy("hanasim_sequence(" + sqlQuote(name) + ", " + (sig.isWord(last, "nextval") ? "1" : "0") + ")",
                         t.pos);
                    skipUntil = sig.idx[last] + 1;
                    k = last;
                    return;
                }
            }
            // RETURNING is not HANA's
            if (t.kind == Token::Word && w == "returning" && tr.errorCode == 0 &&
                (tr.kind == StatementKind::Insert || tr.kind == StatementKind::Update ||
                 tr.kind == StatementKind::Delete)) {
                // SQLite knows RETURNING and would run the statement, so it has to be refused
                // here.
                tr.errorCode = 257;
                tr.errorText = "sql syntax error: incorrect syntax near \"" + std::string(t.text) + "\"";
                tr.errorPos = t.pos;
            }
            // TABLE_COLUMNS and PROCEDURE_PARAMETERS without SYS. after FROM / JOIN
            if (t.kind == Token::Word && (w == "table_columns" || w == "procedure_parameters") &&
                (sig.isWord(k - 1, "from") || sig.isWord(k - 1, "join")) && !sig.isPunct(k + 1, '.')) {
                // Gives the same name as the SYS-qualified form further down, so both spellings
                // reach one view.
                copy("_hanasim_sys_" + w, t.pos);
                tr.usesCatalog = true;
                return;
            }
            // local temporary tables: #name
            if (t.kind == Token::Word && t.text[0] == '#') {
                // SQLite does not accept # in a bare name, so the name is quoted with the # kept.
                copy("\"" + std::string(t.text) + "\"", t.pos);
                return;
            }
            // schema.object
            if (sig.isPunct(k + 1, '.') && sig.at(k + 2) &&
                (sig.at(k + 2)->kind == Token::Word || sig.at(k + 2)->kind == Token::QuotedIdent)) {
                const char* prefix = schemaPrefix(w);
                // The current schema's tables live in the main database file, so its name is
                // dropped: with current schema APP, app.t becomes t. Other schemas get no prefix
                // and keep their qualifier.
                if (!prefix && !curLower.empty() && w == curLower)
                    prefix = "";
                if (prefix) {
                    const Token& obj = *sig.at(k + 2);
                    std::string name = obj.kind == Token::Word ? lower(obj.text) : unquote(obj.text);
                    if (obj.kind == Token::QuotedIdent) {
                        tr.quotedNames.insert(name);
                        name = "\"" + std::string(prefix) + name + "\"";
                    } else if (w == "sys" && isCatalogViewName(name)) {
                        // Applies to unquoted names: SYS.TABLES becomes _hanasim_sys_tables. The
                        // flag tells the caller that the statement reads the catalogue.
                        name = "_hanasim_sys_" + name;
                        tr.usesCatalog = true;
                    } else {
                        name = prefix + name;
                    }
                    for (const std::string& v : sessionViewNames())
                        if (lower(name).find(v) != std::string::npos)
                            tr.usesConnections = true;
                    copy(name, t.pos);
                    skipUntil = sig.idx[k + 2] + 1;
                    // Schema, dot and object are used up together. A further part, as in
                    // sys.t.col, then follows as ordinary tokens.
                    k += 2;
                    return;
                }
            }
            if (t.kind == Token::Word && dml && w == "cast" && sig.isPunct(k + 1, '(')) {
                if (CastSpec c = castSpec(sig, k + 1); c.asIdx != kNone) {
                    // Notes the later half of the rewrite, then consumes CAST and its parenthesis.
                    // When the form was not understood, nothing is noted and the word falls
                    // through to the cases below.
                    castAs[c.asIdx] = {c.replacement, c.closeIdx};
                    copy("hanasim_cast(", t.pos);
                    skipUntil = sig.idx[k + 1] + 1;
                    ++k;
                    return;
                }
            }
            if (t.kind == Token::Word && columnTypeAt(k) && !isConstraintWord(lower(sig.at(k - 1)->text))) {
                if (const std::string kind = checkKindOf(w); !kind.empty()) {
                    // The check must follow the type and its length, so it is queued behind the
                    // closing parenthesis. This case does not return: the type word itself is
                    // still handled below.
                    size_t end = k;
                    std::string length = "0";
                    if (sig.isPunct(k + 1, '(')) {
                        if (sig.at(k + 2) && sig.at(k + 2)->kind == Token::Number)
                            length = std::string(sig.at(k + 2)->text);
                        end = matchingClose(sig, k + 1);
                    }
                    if (end != kNone)
                        after.emplace(end, " check(hanasim_fits(" + sqliteName(*sig.at(k - 1)) + ", '" + kind +
                                               "', " + length + "))");
                }
            }
            // SELECT ... FOR UPDATE [OF ...] [NOWAIT | WAIT n]: SQLite's transactions lock whole files
            if (t.kind == Token::Word && tr.kind == StatementKind::Select && w == "for" && sig.isWord(k + 1, "update")) {
                // Cuts up to a semicolon, a closing parenthesis or the end, so the clause can also
                // go from a query in parentheses without taking the parenthesis along.
                size_t e = k + 2;
                while (sig.at(e) && !sig.isPunct(e, ';') && !sig.isPunct(e, ')'))
                    ++e;
                skipUntil = sig.idx[e - 1] + 1;
                k = e - 1;
                return;
            }
            // an unqualified table of the schema SET SCHEMA chose
            if (scopeObjects && !sig.isPunct(k + 1, '(') && !sig.isPunct(k + 1, '.') && !sig.isPunct(k - 1, '.') &&
                (sig.isWord(k - 1, "from") || sig.isWord(k - 1, "join") || sig.isWord(k - 1, "into") ||
                 sig.isWord(k - 1, "update") || sig.isWord(k - 1, "table") || sig.isPunct(k - 1, ',')) &&
                scopeObjects->count(t.kind == Token::Word ? w : unquote(t.text))) {
                // Unquoted names are looked up in lower case, quoted ones exactly. A name followed
                // by a dot or a parenthesis, or preceded by a dot, is not taken as a table here.
                copy("\"" + scopeSchema + "\"." + std::string(t.text), t.pos);
                return;
            }
            // words SQLite reserves that HANA takes as plain names
            if (t.kind == Token::Word && !sig.isPunct(k + 1, '(') && isSqliteOnlyKeyword(w)) {
                copy("[" + w + "]", t.pos);
                return;
            }
            if (t.kind == Token::Word) {
                // Functions are renamed only as plain calls: left(s, 2) changes, but LEFT JOIN and
                // a column t.left do not.
                const bool call = sig.isPunct(k + 1, '(');
                const bool qualified = k > 0 && sig.isPunct(k - 1, '.');
                for (const std::string& v : sessionViewNames())
                    if (w == v)
                        tr.usesConnections = true;
                if (call && !qualified && w == "string_agg") {
                    copy("group_concat", t.pos);
                    return;
                }
                // functions whose names SQLite reserves or spells otherwise
                if (call && !qualified) {
                    static const std::map<std::string, std::string> renamed = {
                        {"left", "hanasim_left"}, {"right", "hanasim_right"}, {"to_smalldecimal", "to_decimal"},
                        {"nchar", "char"}, {"to_char", "to_varchar"}, {"to_number", "to_decimal"}};
                    if (auto it = renamed.find(w); it != renamed.end()) {
                        copy(it->second, t.pos);
                        return;
                    }
                }
                // EXTRACT(part FROM value)
                if (call && !qualified && w == "extract" && sig.at(k + 2) && sig.at(k + 2)->kind == Token::Word &&
                    sig.isWord(k + 3, "from")) {
                    // extract(year from d) becomes hanasim_extract('YEAR', d). The value and the
                    // closing parenthesis are written by the normal walk.
                    copy("hanasim_extract('" + upper(sig.at(k + 2)->text) + "', ", t.pos);
                    skipUntil = sig.idx[k + 3] + 1;
                    k += 3;
                    return;
                }
                if (!call && !qualified && w == "current_time") {
                    copy("hanasim_current_time()", t.pos);
                    return;
                }
                if (!call && !qualified &&
                    (w == "current_schema" || w == "session_user" || w == "current_user" || w == "current_connection" ||
                     w == "current_utctimestamp")) {
                    // Without the parentheses SQLite would read these as column names.
                    copy(w + "()", t.pos);
                    return;
                }
                if (!call && !qualified && w == "current_timestamp") {
                    // SQLite has keywords of the same name for the current date and time, which
                    // give UTC, so the words must not reach it unchanged.
                    copy("now()", t.pos);
                    return;
                }
                if (!call && !qualified && w == "current_date") {
                    copy("current_date_local()", t.pos);
                    return;
                }
                // SELECT [DISTINCT] TOP n | ?
                if (w == "top" && k > 0 && (sig.isWord(k - 1, "select") || sig.isWord(k - 1, "distinct")) &&
                    sig.at(k + 1) && (sig.at(k + 1)->kind == Token::Number || sig.at(k + 1)->kind == Token::Param)) {
                    // The number leaves the text here and returns as LIMIT at the end. A parameter
                    // takes its number now, while the order still matches the original statement.
                    limit = sig.at(k + 1)->kind == Token::Number ? std::string(sig.at(k + 1)->text)
                                                                  : "?" + std::to_string(++paramNo);
                    skipUntil = sig.idx[k + 1] + 1;
                    ++k;
                    return;
                }
                // CREATE [COLUMN | ROW] TABLE, CREATE LOCAL | GLOBAL TEMPORARY [COLUMN | ROW] TABLE:
                // a local temporary table is the session's own, a global one a table
                if (tableWordAt != kNone && k > 0 && k < tableWordAt)
                    return;
                if (k == tableWordAt && localTemporary) {
                    copy("temp table", t.pos);
                    return;
                }
                if (isDecimalTypeWord(w) && columnTypeAt(k)) {
                    // price decimal(10, 2) becomes price decimal text(10, 2) collate
                    // hanasim_decimal. SQLite finds TEXT in the declared type, while the original
                    // type word stays readable for later.
                    copy(std::string(t.text) + " text", t.pos);
                    collateAfter = k;
                    if (sig.isPunct(k + 1, '('))
                        for (size_t m = k + 2; sig.at(m); ++m)
                            if (sig.isPunct(m, ')')) {
                                collateAfter = m;
                                break;
                            }
                    // Without parentheses the collation is written at once, because this case
                    // returns before the general copy below that would add it.
                    if (collateAfter == k)
                        copy(std::string(" collate ") + kDecimalCollation, t.pos + t.len);
                    return;
                }
            }
        }
        if (t.kind == Token::Param && numberParams) {
            copy("?" + std::to_string(++paramNo), t.pos);
            return;
        }
        if (t.kind == Token::Number && exactLiterals && needsExactText(t.text)) {
            copy("'" + std::string(t.text) + "'", t.pos);
            return;
        }
        // a negative one: the sign goes into the text ("-'1.5'" would be a double again)
        if (exactLiterals && sig.isPunct(k, '-') && sig.at(k + 1) && sig.at(k + 1)->kind == Token::Number &&
            needsExactText(sig.at(k + 1)->text) && k > 0 && sig.at(k - 1)->kind == Token::Punct &&
            sig.at(k - 1)->text != ")") {
            // The minus counts as a sign only after punctuation other than ")". After a number, a
            // name or a closing parenthesis it may be a subtraction and stays an operator.
            copy("'-" + std::string(sig.at(k + 1)->text) + "'", t.pos);
            skipUntil = sig.idx[k + 1] + 1;
            ++k;
            return;
        }
        copy(t.text, t.pos);
        if (k == columnsOpen && rowTable && tableWordAt != kNone)  // the kept definition remembers a ROW table
            copy(kRowTableMark, t.pos + t.len);
        if (k == collateAfter)
            copy(std::string(" collate ") + kDecimalCollation, t.pos + t.len);
    };
    for (size_t k = 0; k < sig.idx.size(); ++k) {
        const size_t k0 = k;
        body(k);
        // body() may have used several tokens, so texts queued behind any of them are written now.
        // In a / cast(b as int) the divisor's closing parenthesis hangs on the end of the cast, a
        // token which the walk jumps to and never visits as its own step.
        for (size_t j = k0; j <= k; ++j)
            for (auto [it, last] = after.equal_range(j); it != last; ++it)
                copy(it->second, toks[sig.idx[j]].pos + toks[sig.idx[j]].len);
    }
    // trailing blanks/comments
    if (!sig.idx.empty())
        for (size_t j = sig.idx.back() + 1; j < toks.size(); ++j)
            if (toks[j].kind == Token::Space)
                copy(toks[j].text, toks[j].pos);
    // Trailing comments were not copied, so a final -- comment cannot swallow the LIMIT.
    if (!limit.empty())
        copy(" limit " + limit, sql.size());

    if (tr.kind == StatementKind::Call) {
        // call name ( args )
        size_t k = 1;
        std::string name;
        while (sig.at(k) && (sig.at(k)->kind == Token::Word || sig.at(k)->kind == Token::QuotedIdent ||
                             sig.isPunct(k, '.'))) {
            const Token* t = sig.at(k);
            // Each part overwrites the one before, so of a qualified name only the last remains:
            // call sys.p gives p.
            name = t->kind == Token::QuotedIdent ? unquote(t->text) : (t->text == "." ? std::string() : lower(t->text));
            ++k;
        }
        tr.procName = name;
        if (sig.isPunct(k, '(')) {
            int depth = 0;
            std::string arg;
            // Tells p() from p(x): without it an empty list would yield one empty argument.
            bool any = false;
            for (++k; sig.at(k); ++k) {
                const Token* t = sig.at(k);
                if (t->kind == Token::Punct && t->text == "(")
                    ++depth;
                // A closing parenthesis at depth 0 ends the list and stores the last argument.
                // Deeper ones belong to the argument itself.
                if (t->kind == Token::Punct && t->text == ")") {
                    if (depth == 0) {
                        if (any)
                            tr.procArgs.push_back(arg);
                        break;
                    }
                    --depth;
                }
                // Commas split only at depth 0: p(f(1, 2), 3) gives the arguments f(1,2) and 3.
                if (depth == 0 && t->kind == Token::Punct && t->text == ",") {
                    tr.procArgs.push_back(arg);
                    arg.clear();
                    continue;
                }
                any = true;
                arg += std::string(t->text);
            }
        }
    }
    tr.sql = std::move(out);
    return tr;
}

// Returns the source text of each item in the outermost select list, without its alias. A
// statement that does not begin with SELECT, including one that begins with WITH, gives an empty
// list.
std::vector<std::string> selectItemExpressions(std::string_view sql)
{
    std::vector<Token> toks;
    for (const Token& t : tokenize(sql))
        if (t.kind != Token::Space && t.kind != Token::Comment)
            toks.push_back(t);
    std::vector<std::string> items;
    if (toks.empty() || lower(toks[0].text) != "select")
        return items;
    size_t i = 1;
    while (i < toks.size() && toks[i].kind == Token::Word &&
           (lower(toks[i].text) == "distinct" || lower(toks[i].text) == "all"))
        ++i;
    // TOP n stands before the first item and would otherwise become part of its text.
    if (i + 1 < toks.size() && toks[i].kind == Token::Word && lower(toks[i].text) == "top" &&
        (toks[i + 1].kind == Token::Number || toks[i + 1].kind == Token::Param))
        i += 2;
    int depth = 0;
    size_t start = i;
    auto finish = [&](size_t end) {  // tokens [start, end)
        if (end <= start)
            return;
        size_t last = end;
        if (end - start >= 2) {
            const Token& a = toks[end - 1];
            const Token& b = toks[end - 2];
            const bool aliasTok = a.kind == Token::Word || a.kind == Token::QuotedIdent;
            // A last name is an alias only if an operand ends before it: in a b or f(x) b it is
            // one, in a + b it is not. The dot test beside it keeps t.a whole.
            const bool afterOperand = b.kind != Token::Punct || b.text == ")";
            if (aliasTok && b.text != "." && afterOperand) {
                last = end - 1;
                if (lower(b.text) == "as")
                    last = end - 2;
            }
        }
        if (last <= start)
            return;
        // Cut from the original text and not joined from tokens, so blanks and comments inside the
        // expression are preserved.
        const size_t from = toks[start].pos;
        const size_t to = toks[last - 1].pos + toks[last - 1].len;
        items.emplace_back(sql.substr(from, to - from));
    };
    for (; i < toks.size(); ++i) {
        const Token& t = toks[i];
        if (t.kind == Token::Punct && t.text == "(")
            ++depth;
        else if (t.kind == Token::Punct && t.text == ")")
            --depth;
        else if (depth == 0 && t.kind == Token::Punct && t.text == ",") {
            finish(i);
            start = i + 1;
        } else if (depth == 0 && t.kind == Token::Word) {
            const std::string w = lower(t.text);
            // These words end the list only at depth 0, so the FROM of a subquery or of
            // EXTRACT(YEAR FROM d) does not.
            if (w == "from" || w == "union" || w == "where" || w == "order" || w == "group" || w == "limit" ||
                w == "into" || w == "having" || w == "except" || w == "intersect")
                break;
        }
    }
    // The last item has no comma after it and is closed here, whether the loop stopped at a
    // keyword or at the end of the text.
    finish(i);
    return items;
}

}  // namespace hanasim
