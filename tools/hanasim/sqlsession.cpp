// HANA statements on a session's SQLite connection.
#include "sqlsession.h"
#include "functions.h"

#include "checks.h"
#include "hanaddl.h"
#include "identity.h"
#include "procedures.h"
#include "sqlscript.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>

namespace hanasim {

using hdb::TypeCode;

// ---------------------------------------------------------------- types

TypeSpec typeFromDeclaration(const std::string& declIn, int dfv)
{
    // The part before the parenthesis selects the type and the numbers inside give length,
    // precision and scale. "decimal(10, 2)" leaves base = "DECIMAL" with a1 = 10 and a2 = 2.
    // Blanks before the parenthesis are trimmed, so "VARCHAR (20)" matches too.
    const std::string decl = upper(declIn);
    std::string base = decl.substr(0, decl.find('('));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    // decimal columns as created here: "DECIMAL TEXT(p, s)" (see translate())
    if (base.size() > 5 && base.compare(base.size() - 5, 5, " TEXT") == 0) {
        // Only the decimal names are unwrapped: "DECIMAL TEXT(10, 2)" becomes "DECIMAL", while any
        // other name ending in " TEXT" keeps its full form and runs through the tests below
        // unchanged.
        const std::string b = base.substr(0, base.size() - 5);
        if (b == "DECIMAL" || b == "NUMERIC" || b == "DEC" || b == "SMALLDECIMAL")
            base = b;
    }
    // -1 stands for "not given". sscanf leaves a variable alone when its number is missing, so
    // "(10)" sets a1 only and the scale later falls back to 0.
    int a1 = -1, a2 = -1;
    const size_t open = decl.find('(');
    if (open != std::string::npos)
        std::sscanf(decl.c_str() + open + 1, "%d , %d", &a1, &a2);
    // The length travels in 16 bits, hence the cap: NVARCHAR(40000) is described as 32767, and
    // NVARCHAR without a length takes the default passed in.
    auto sized = [&](TypeCode t, int def) {
        return TypeSpec{t, int16_t(a1 > 0 ? std::min(a1, 32767) : def), 0};
    };
    if (base == "BINTEXT")  // (before the integer types: it holds "INT")
        return {TypeCode::BinText, 0, 0};
    if (base == "TINYINT")
        return {TypeCode::TinyInt, 3, 0};
    if (base == "SMALLINT")
        return {TypeCode::SmallInt, 5, 0};
    if (base == "INT" || base == "INTEGER" || base == "MEDIUMINT")
        return {TypeCode::Int, 10, 0};
    // The exact integer names have to be tested before this line, because it accepts whatever else
    // contains "INT". BIGINT lands here, in line with SQLite's own rule that such a declared type
    // has integer affinity.
    if (base.find("INT") != std::string::npos)
        return {TypeCode::BigInt, 19, 0};
    // SMALLDECIMAL goes as a floating DECIMAL: SAP's own npm client "hdb" cannot decode type code 47
    if (base == "SMALLDECIMAL")
        return {TypeCode::Decimal, 16, 32767};
    if (base == "DECIMAL" || base == "NUMERIC" || base == "DEC") {
        if (a1 <= 0)
            return {TypeCode::Decimal, 34, 32767};  // floating decimal
        // A missing or negative scale counts as 0. From data format version 8 the precision picks
        // the width: 18 digits fit a signed 64-bit integer, 28 digits fit 96 bits, and the rest
        // take 128. DECIMAL(10,2) holding 12.34 thus goes as Fixed8 with the integer 1234.
        const int16_t p = int16_t(a1), s = int16_t(a2 > 0 ? a2 : 0);
        if (dfv < 8)
            return {TypeCode::Decimal, p, s};
        // fixed-point decimals as integers of value * 10^scale
        return {p <= 18 ? TypeCode::Fixed8 : p <= 28 ? TypeCode::Fixed12 : TypeCode::Fixed16, p, s};
    }
    if (base == "REAL")
        return {TypeCode::Real, 7, 0};
    if (base == "DOUBLE" || base == "FLOAT" || base == "DOUBLE PRECISION")
        return {TypeCode::Double, 15, 0};
    if (base == "SHORTTEXT")
        return sized(TypeCode::ShortText, 5000);
    if (base == "TEXT")
        return {TypeCode::Text, 0, 0};
    if (base == "ALPHANUM")
        return sized(TypeCode::AlphaNum, 127);
    if (base == "NVARCHAR" || base == "NCHAR" || base == "STRING")
        return sized(TypeCode::NVarChar, 5000);
    if (base == "VARCHAR" || base == "CHAR" || base == "CHARACTER" || base == "VARCHAR2")
        return sized(TypeCode::VarChar, 5000);
    if (base == "VARBINARY" || base == "BINARY")
        return sized(TypeCode::VarBinary, 5000);
    if (base == "BLOB")
        return {TypeCode::Blob, 0, 0};
    if (base == "CLOB")
        return {TypeCode::Clob, 0, 0};
    if (base == "NCLOB")
        return {TypeCode::NClob, 0, 0};
    // Here and for the other date and time types, clients below data format version 4 get the
    // older type codes. Length and fraction describe the text form and do not depend on the
    // version, except where the BOOLEAN fallback changes the type altogether.
    if (base == "DATE" || base == "DAYDATE")
        return {dfv >= 4 ? TypeCode::DayDate : TypeCode::Date, 10, 0};
    if (base == "TIME" || base == "SECONDTIME")
        return {dfv >= 4 ? TypeCode::SecondTime : TypeCode::Time, 8, 0};
    if (base == "SECONDDATE")
        return {dfv >= 4 ? TypeCode::SecondDate : TypeCode::Timestamp, 19, 0};
    if (base == "TIMESTAMP" || base == "DATETIME" || base == "LONGDATE")
        return {dfv >= 4 ? TypeCode::LongDate : TypeCode::Timestamp, 27, 7};
    if (base == "BOOLEAN" || base == "BOOL")
        return dfv >= 7 ? TypeSpec{TypeCode::Boolean, 1, 0} : TypeSpec{TypeCode::TinyInt, 3, 0};
    // Unknown and empty declarations end up as NVARCHAR(5000), so the function gives a type for
    // every input and never fails.
    return {TypeCode::NVarChar, 5000, 0};
}

namespace {

// Prefix test on text that must already be lower case. Arguments may follow, so "add_seconds(ts,
// 5)" matches, but a blank before the parenthesis does not.
bool isTimestampExpression(const std::string& nameLower)
{
    static const char* fns[] = {"now()", "add_seconds(", "add_days(", "to_timestamp(", "to_seconddate(",
                                "current_timestamp", "current_utctimestamp"};
    for (const char* f : fns)
        if (nameLower.rfind(f, 0) == 0)
            return true;
    return false;
}

// The type HANA would give a select-list expression, when its form tells it.
std::optional<TypeSpec> typeFromExpression(const std::string& exprIn, const std::map<std::string, std::string>& cols,
                                           int dfv)
{
    // Leading parentheses are dropped so that the prefix tests below see the function name. An
    // empty result means that the text does not tell the type; describe() then goes on to the next
    // source.
    std::string e = lower(exprIn);
    while (!e.empty() && e.front() == '(')
        e.erase(0, 1);
    if (e == "true" || e == "false" || e == "unknown")
        return typeFromDeclaration("BOOLEAN", dfv);
    if (e == "current_date")
        return typeFromDeclaration("DATE", dfv);
    // ADD_DAYS / ADD_MONTHS / ADD_YEARS / ADD_WORKDAYS keep a DATE a date
    for (const char* fn : {"add_days(", "add_months(", "add_years(", "add_workdays("}) {
        // Each ADD_ function is handled by finding its first argument and asking for that
        // argument's type, which decides whether the result is a date or a timestamp.
        if (e.rfind(fn, 0) != 0)
            continue;
        const std::string args = e.substr(std::strlen(fn));
        // Only a comma outside inner parentheses ends the first argument. In "add_days(to_date(a,
        // b), 1)" the comma after a is at depth 1 and is skipped, so first becomes "to_date(a,
        // b)".
        int depth = 0;
        size_t comma = std::string::npos;
        for (size_t i = 0; i < args.size() && comma == std::string::npos; ++i) {
            depth += args[i] == '(' ? 1 : args[i] == ')' ? -1 : 0;
            if (depth == 0 && args[i] == ',')
                comma = i;
        }
        std::string first = args.substr(0, comma);
        first.erase(0, first.find_first_not_of(' '));
        first.erase(first.find_last_not_of(' ') + 1);
        // The recursion resolves nested calls such as add_days(add_months(d, 1), 2). Without a
        // comma there is no complete argument list, so neither the recursion nor the column lookup
        // below is tried.
        std::optional<TypeSpec> t = comma == std::string::npos ? std::nullopt : typeFromExpression(first, cols, dfv);
        if (!t && comma != std::string::npos) {
            // A plain column is looked up without its qualifier: "t.due" is searched as "due". The
            // keys of cols are lower case, as is the expression here.
            const std::string col = first.substr(first.rfind('.') == std::string::npos ? 0 : first.rfind('.') + 1);
            if (auto it = cols.find(col); it != cols.end() && !it->second.empty())
                t = typeFromDeclaration(it->second, dfv);
        }
        if (t && (t->type == TypeCode::Date || t->type == TypeCode::DayDate))
            return t;
        // ADD_DAYS gives a timestamp even when its argument's type is unknown. The other functions
        // do so only for a known type other than NVARCHAR; otherwise the loop ends and, as no
        // later test matches their names, the result is empty.
        if (std::strcmp(fn, "add_days(") == 0 || (t && t->type != TypeCode::NVarChar))
            return typeFromDeclaration("TIMESTAMP", dfv);
        break;
    }
    // This has to stay behind the ADD_ loop: the list of prefixes also holds "add_days(", which
    // would turn a date result into a timestamp.
    if (isTimestampExpression(e))
        return typeFromDeclaration("TIMESTAMP", dfv);
    auto starts = [&](const char* p) { return e.rfind(p, 0) == 0; };
    if (starts("to_date(") || starts("current_date_local("))
        return typeFromDeclaration("DATE", dfv);
    auto ends = [&](const char* x) { return e.size() > std::strlen(x) && e.compare(e.size() - std::strlen(x), std::string::npos, x) == 0; };
    if (ends(".nextval") || ends(".currval"))
        return TypeSpec{TypeCode::BigInt, 19, 0};
    // Only the start of the expression is compared here and in the next tests, so "count(*) + 1"
    // is a BIGINT just like "count(*)".
    if (starts("count(") || starts("to_bigint(") || starts("seconds_between(") || starts("days_between("))
        return TypeSpec{TypeCode::BigInt, 19, 0};
    if (starts("to_integer(") || starts("to_int(") || starts("locate("))
        return TypeSpec{TypeCode::Int, 10, 0};
    if (starts("to_nvarchar(") || starts("to_varchar("))
        return TypeSpec{TypeCode::NVarChar, 5000, 0};
    if (starts("to_double("))
        return TypeSpec{TypeCode::Double, 15, 0};
    if (starts("to_time("))
        return typeFromDeclaration("TIME", dfv);
    if (starts("to_decimal(")) {  // to_decimal(x, p, s) is DECIMAL(p, s)
        // The numbers are read after the first comma of the whole expression, and both must be
        // there: to_decimal(x, 10, 2) gives DECIMAL(10,2). With "to_decimal(round(x, 1), 10, 2)"
        // the scan stops after the 1, and the result is described as a floating DECIMAL.
        int prec = 0, scale = 0;
        const size_t comma = e.find(',');
        if (comma != std::string::npos && std::sscanf(e.c_str() + comma + 1, " %d , %d )", &prec, &scale) == 2)
            return typeFromDeclaration("DECIMAL(" + std::to_string(prec) + "," + std::to_string(scale) + ")", dfv);
        return typeFromDeclaration("DECIMAL", dfv);
    }
    if (starts("cast(") && e.back() == ')') {  // cast(x as type)
        // The last " as " is taken, so that a cast nested in the operand does not win. For "cast(a
        // as decimal(10,2))" it is at 6, and 24 - 6 - 5 = 13 characters from 10 on give
        // "decimal(10,2)" without the closing parenthesis.
        const size_t as = e.rfind(" as ");
        if (as != std::string::npos)
            return typeFromDeclaration(e.substr(as + 4, e.size() - as - 5), dfv);
    }
    // min(col) / max(col) keep the column's type
    for (const char* agg : {"min(", "max("}) {
        if (!starts(agg) || e.back() != ')')
            continue;
        // "max(t.price)" has 12 characters; the 7 from index 4 are "t.price", of which "price" is
        // looked up. An inner expression that is no known column finds nothing and leaves the type
        // open.
        std::string inner = e.substr(4, e.size() - 5);
        inner.erase(0, inner.find_first_not_of(' '));
        inner.erase(inner.find_last_not_of(' ') + 1);
        if (size_t dot = inner.rfind('.'); dot != std::string::npos)
            inner = inner.substr(dot + 1);
        auto it = cols.find(inner);
        if (it != cols.end() && !it->second.empty())
            return typeFromDeclaration(it->second, dfv);
    }
    return std::nullopt;
}

// Last resort of describe(): the type follows from the storage class of a value in the first row.
// The name is tested first because SQLite has no storage class for timestamps. Text and NULL both
// give NVARCHAR(5000), so a result without rows still gets a usable description.
TypeSpec typeFromValue(int sqliteType, const std::string& nameLower, int dfv)
{
    if (isTimestampExpression(nameLower))
        return typeFromDeclaration("TIMESTAMP", dfv);
    switch (sqliteType) {
    case SQLITE_INTEGER:
        return {TypeCode::BigInt, 19, 0};
    case SQLITE_FLOAT:
        return {TypeCode::Double, 15, 0};
    case SQLITE_BLOB:
        return {TypeCode::VarBinary, 5000, 0};
    default:
        return {TypeCode::NVarChar, 5000, 0};
    }
}

}  // namespace

// Turns the current row's column into a value by its storage class, not by its declared type. Text
// takes its length from sqlite3_column_bytes, so an embedded zero byte does not cut it short. NULL
// becomes the empty Value.
hdb::Value columnValue(sqlite3_stmt* st, int i)
{
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
        return int64_t(sqlite3_column_int64(st, i));
    case SQLITE_FLOAT:
        return sqlite3_column_double(st, i);
    case SQLITE_TEXT:
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)), size_t(sqlite3_column_bytes(st, i)));
    case SQLITE_BLOB: {
        const void* p = sqlite3_column_blob(st, i);
        return hdb::Binary{std::string(static_cast<const char*>(p), size_t(sqlite3_column_bytes(st, i)))};
    }
    default:
        return {};
    }
}

namespace {

// Encodes a value in the column's wire type; a value that does not convert is sent as NULL.
void writeValue(hdb::Writer& w, const hdb::ColumnInfo& col, const hdb::Value& v)
{
    // The encoder may have written some bytes before it throws. Cutting the buffer back to this
    // mark removes them, so that the NULL written instead starts where the client expects the
    // cell.
    const size_t mark = w.size();
    try {
        hdb::encodeResultValue(w, col.type, v, col.fraction);
    } catch (const hdb::Error& e) {
        // A decimal is the exception to the NULL rule: it raises an error, because a silent NULL
        // would hide a number that the client could read with a newer data format.
        if (col.type == TypeCode::Decimal && !hdb::isNull(v))  // a value this encoding cannot carry
            throw SqlError(339, std::string("invalid number: ") + e.what() +
                                    " (a data format version of 8 or more sends it as FIXED16)");
        w.buffer().resize(mark);
        hdb::encodeResultValue(w, col.type, hdb::Value{}, col.fraction);
    }
}

// Writes one cell in one of three ways: LOB columns as a descriptor through the LobStore, integers
// in integer columns directly, and the rest by way of columnValue() and writeValue().
void writeCell(hdb::Writer& w, const hdb::ColumnInfo& col, sqlite3_stmt* st, int i, LobStore& lobs)
{
    // The storage class is read before any other access to the column, since sqlite3_column_text
    // may convert the value and the class is undefined after that.
    const int t = sqlite3_column_type(st, i);
    if (hdb::isLobType(col.type)) {
        if (t == SQLITE_NULL)
            return lobs.writeDescriptor(w, col.type, nullptr, 0, true);
        // A number in a LOB column is converted to text by SQLite, and sqlite3_column_bytes then
        // gives the length of that text.
        const char* p = t == SQLITE_BLOB ? static_cast<const char*>(sqlite3_column_blob(st, i))
                                         : reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        return lobs.writeDescriptor(w, col.type, p, size_t(sqlite3_column_bytes(st, i)), false);
    }
    // Shortcut for the common integer cells: the leading 1 marks a value that is not NULL, and the
    // integer follows without a detour through Value.
    if (t == SQLITE_INTEGER && col.type == TypeCode::BigInt) {
        w.u8(1);
        w.i64(sqlite3_column_int64(st, i));
        return;
    }
    if (t == SQLITE_INTEGER && col.type == TypeCode::Int) {
        w.u8(1);
        w.i32(int32_t(sqlite3_column_int64(st, i)));
        return;
    }
    writeValue(w, col, columnValue(st, i));
}

// Reads a SELECT row by row for the client. It is built from a statement that was already stepped
// once and owns it from then on; hasRow_ means that the statement stands on a row not yet sent.
// Destroying the cursor finalizes the statement.
class StmtCursor : public Cursor {
public:
    StmtCursor(sqlite3_stmt* st, bool hasRow) : st_(st), hasRow_(hasRow) {}
    ~StmtCursor() override { sqlite3_finalize(st_); }
    bool done() const override { return !hasRow_; }
    int fetch(hdb::Writer& w, int maxRows, size_t budget, LobStore& lobs) override
    {
        const size_t start = w.size();
        const int n = int(columns.size());
        int rows = 0;
        // The budget is checked before a row and not for the first one. Each call with a waiting
        // row and a positive maxRows therefore makes progress, even if a single row is larger than
        // the budget, and the last row may go past it.
        while (hasRow_ && rows < maxRows && (rows == 0 || w.size() - start < budget)) {
            for (int c = 0; c < n; ++c)
                writeCell(w, columns[size_t(c)], st_, c, lobs);
            ++rows;
            // The next row is fetched right after one was written, so done() is exact without
            // another fetch. An error in a later row shows up here, after execute() has long
            // returned.
            const int rc = sqlite3_step(st_);
            hasRow_ = rc == SQLITE_ROW;
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
                const std::string m = sqlite3_errmsg(sqlite3_db_handle(st_));
                if (const int code = checkErrorCode(m))
                    throw SqlError(code, m);
                throw SqlError(2, "general error: " + m);
            }
        }
        return rows;
    }

private:
    sqlite3_stmt* st_;
    bool hasRow_;
};

// Finalizes a statement when its scope ends, also through an exception; SQLite ignores a null
// pointer there. release() hands the statement on, as execute() does when a StmtCursor takes it
// over.
struct StmtGuard {
    sqlite3_stmt* st = nullptr;
    ~StmtGuard() { sqlite3_finalize(st); }
    sqlite3_stmt* release()
    {
        sqlite3_stmt* s = st;
        st = nullptr;
        return s;
    }
};

// Gives the eight raw bytes of the number, lowest first, and no hexadecimal digits: 258 (0x0102)
// becomes the bytes 2, 1 and six zeros.
std::string hex8(uint64_t v)
{
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i)
        s[size_t(i)] = char(v >> (8 * i));
    return s;
}

}  // namespace

// Serves rows held in memory under the same limits as StmtCursor::fetch. pos_ keeps the place
// between calls, so each row is sent once.
int RowsCursor::fetch(hdb::Writer& w, int maxRows, size_t budget, LobStore& lobs)
{
    const size_t start = w.size();
    int n = 0;
    while (pos_ < rows.size() && n < maxRows && (n == 0 || w.size() - start < budget)) {
        const auto& row = rows[pos_++];
        for (size_t c = 0; c < columns.size(); ++c) {
            // A row shorter than the column list is filled up with NULL, because the client
            // expects a cell for every column.
            const hdb::Value v = c < row.size() ? row[c] : hdb::Value{};
            if (hdb::isLobType(columns[c].type)) {
                const std::string* s = std::get_if<std::string>(&v);
                const hdb::Binary* b = std::get_if<hdb::Binary>(&v);
                // A LOB column takes text or binary values; any other kind of value is sent as a
                // NULL LOB. The reference keeps the selected string alive until the descriptor is
                // written.
                const std::string& data = s ? *s : b ? b->bytes : std::string();
                lobs.writeDescriptor(w, columns[c].type, data.data(), data.size(), !s && !b);
            } else {
                writeValue(w, columns[c], v);
            }
        }
        ++n;
    }
    return n;
}

// ---------------------------------------------------------------- LOBs

void LobStore::writeDescriptor(hdb::Writer& w, TypeCode type, const char* data, size_t size, bool isNull)
{
    hdb::LobDescriptor d;
    d.type = type;
    if (isNull) {
        d.options = hdb::LobOption::Null;
        hdb::encodeLobDescriptor(w, d);
        return;
    }
    // The start of a LOB goes along with the row, and only a longer one is kept for later reading.
    // For binary data the limit is 1024 bytes.
    constexpr int64_t kInline = 1024;
    Lob lob{type, {}, 0};
    const std::string_view raw(data ? data : "", size);
    size_t chunkBytes;
    // Character LOBs are converted first, and all lengths refer to the converted text: an emoji of
    // 4 bytes in UTF-8 has 6 bytes in CESU-8 and counts as 2 UTF-16 units. The end of the chunk
    // comes from cesu8PrefixBytes, since a plain byte limit could split a character.
    if (hdb::isCharLobType(type)) {
        lob.data = hdb::utf8ToCesu8(raw);
        lob.charLength = hdb::utf16Length(lob.data);
        chunkBytes = hdb::cesu8PrefixBytes(lob.data, kInline);
    } else {
        lob.data.assign(raw);
        lob.charLength = int64_t(size);
        chunkBytes = std::min<size_t>(size, kInline);
    }
    // An empty or short value is complete with its first chunk and marked as such. The client has
    // nothing more to ask for, so it is not stored below.
    const bool whole = chunkBytes >= lob.data.size();
    d.options = hdb::LobOption::DataIncluded | (whole ? hdb::LobOption::LastData : 0);
    d.charLength = lob.charLength;
    d.byteLength = int64_t(lob.data.size());
    // The counter in the low bytes makes each locator of this store different from the ones
    // before. It also moves on for values that are not kept.
    d.locator = hex8(next_++ | (uint64_t(0x4C) << 56));
    d.chunk = lob.data.substr(0, chunkBytes);
    hdb::encodeLobDescriptor(w, d);
    if (whole)
        return;
    // total_, order_ and lobs_ have to change together: the eviction loop trusts that each locator
    // in order_ has its entry in lobs_ and that its size was added to total_.
    total_ += lob.data.size();
    order_.push_back(d.locator);
    lobs_.emplace(d.locator, std::move(lob));
    constexpr size_t kKeep = size_t(512) << 20;
    // The oldest LOBs are dropped while more than 512 MiB are held. The newest one stays even if
    // it is larger than that on its own, because its descriptor has just been written. A dropped
    // locator is no longer found by find().
    while (total_ > kKeep && order_.size() > 1) {
        auto it = lobs_.find(order_.front());
        total_ -= it->second.data.size();
        lobs_.erase(it);
        order_.pop_front();
    }
}

// Null for a locator that was never stored or has been evicted. The pointer leads into the store,
// so it must not be kept across a writeDescriptor(), which may drop the entry.
const LobStore::Lob* LobStore::find(const std::string& locator) const
{
    auto it = lobs_.find(locator);
    return it == lobs_.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------- session

SqlSession::SqlSession(Catalog& catalog, SessionIdentity identity, int dfv)
    : catalog_(catalog), identity_(std::make_unique<SessionIdentity>(std::move(identity))), dfv_(dfv)
{
    db_ = catalog_.openConnection();
    interrupt_.attach(db_);
    // NEXTVAL / CURRVAL: CURRVAL is the session's last NEXTVAL of the sequence
    identity_->sequence = [this, current = std::map<std::string, long long>()](const std::string& written,
                                                                               bool next) mutable {
        // Sequences are keyed as "SCHEMA.NAME". A name without a schema takes the current one at
        // the time of the call, so after SET SCHEMA the same text may mean another sequence.
        const std::string key = written.find('.') == std::string::npos ? identity_->schema + "." + written : written;
        const std::string name = key.substr(key.find('.') + 1);
        // CURRVAL is answered from this session's own map and never asks the catalog for a number.
        // If the map has none, the list of sequences tells one not yet used here from one that
        // does not exist (313).
        if (!next) {
            auto it = current.find(key);
            if (it != current.end())
                return it->second;
            for (const auto& s : catalog_.sequences())
                if (s.schema + "." + s.name == key)  // HANA's code for this: unverified
                    throw SqlError(2, "general error: CURRVAL of sequence " + name + " is not yet defined in this session");
            throw SqlError(313, "invalid sequence: " + name);
        }
        // An empty result means an unknown sequence, a range_error one that has no further value.
        // Both leave by an exception before current is updated, so CURRVAL keeps its last good
        // value.
        std::optional<long long> v;
        try {
            v = catalog_.nextValue(key);
        } catch (const std::range_error& e) {
            throw SqlError(2, std::string("general error: ") + e.what());
        }
        if (!v)
            throw SqlError(313, "invalid sequence: " + name);
        current[key] = *v;
        return *v;
    };
    std::string err;
    // The connection is closed by hand here, because the destructor does not run for an object
    // whose constructor throws.
    if (!registerFunctions(db_, identity_.get(), err) || !registerIdentityFunction(db_)) {
        sqlite3_close_v2(db_);
        throw std::runtime_error(err.empty() ? std::string("cannot register hanasim_identity") : err);
    }
    // The views of the connection registry, filled when a statement reads them
    exec("create temp table m_connections (connection_id integer, host varchar(64), port integer, "
         "user_name nvarchar(256), connection_status varchar(128), client_host nvarchar(256), client_ip varchar(45), "
         "client_port integer, start_time timestamp, idle_time bigint, connection_type varchar(128), own varchar(5), "
         "current_statement_id varchar(256), current_schema_name nvarchar(256), application nvarchar(256))");
    // refreshConnections() inserts into these tables without naming columns. A column added,
    // removed or moved here needs the same change in its INSERT.
    exec("create temp table m_active_statements (host varchar(64), port integer, connection_id integer, "
         "statement_id varchar(20), statement_hash varchar(32), start_mvcc_timestamp bigint, compiled_time timestamp, "
         "statement_status varchar(128), statement_string nclob, allocated_memory_size bigint, "
         "used_memory_size bigint, plan_id bigint, last_executed_time timestamp, last_action_time timestamp, "
         "recompile_count bigint, execution_count bigint, avg_execution_time bigint, max_execution_time bigint, "
         "min_execution_time bigint, total_execution_time bigint, total_preparation_time bigint, "
         "total_preparation_count bigint, has_holdable_cursor varchar(5), cursor_type varchar(18), "
         "parent_statement_id varchar(256), application_source nvarchar(256), workload_class_name nvarchar(256))");
    exec("create temp table m_session_context (host varchar(64), port integer, connection_id integer, "
         "key varchar(32), value nvarchar(512), section varchar(8))");
}

SqlSession::~SqlSession()
{
    // Work that was not committed is undone right away. Left to the close, the rollback would wait
    // for the last open cursor and the transaction would keep its locks until then.
    if (db_ && !sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);  // closes once the last cursor is finalized
}

// For statements the simulator issues itself. There is no client text to point into, so each
// failure becomes the general error 2 without a position. The message is copied before SQLite's
// buffer is freed.
void execOrSqlError(sqlite3* db, const std::string& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw SqlError(2, "general error: " + msg);
    }
}

void SqlSession::exec(const std::string& sql) { execOrSqlError(db_, sql); }

// Computes one expression by running it as a SELECT without a table, so it passes the same
// translation as client SQL: "1 + 2" returns the integer 3. Parameters are not bound and would
// count as NULL.
hdb::Value SqlSession::evaluate(const std::string& expression)
{
    Prepared p;
    p.sql = expression;
    p.tr = translate(expression, mainSchema());
    StmtGuard g;
    g.st = compile(p, "select " + p.tr.sql);
    const int rc = sqlite3_step(g.st);
    if (rc != SQLITE_ROW)
        throw error(p, rc);
    return columnValue(g.st, 0);
}

// Runs a prepared statement to its end and returns all rows in memory, unlike execute(), which
// leaves them behind a cursor. An error in a later row discards the rows read so far.
std::vector<std::vector<hdb::Value>> SqlSession::queryValues(Prepared& p, const std::vector<hdb::Value>& row)
{
    StmtGuard g;
    g.st = compile(p, p.tr.sql);
    bind(g.st, p, row);
    std::vector<std::vector<hdb::Value>> rows;
    int rc;
    while ((rc = sqlite3_step(g.st)) == SQLITE_ROW) {
        std::vector<hdb::Value> r;
        for (int i = 0; i < sqlite3_column_count(g.st); ++i)
            r.push_back(columnValue(g.st, i));
        rows.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE)
        throw error(p, rc);
    return rows;
}

// Does nothing without an open transaction, where SQLite would reject a COMMIT. Clients may thus
// commit as often as they like; rollback() follows the same rule.
void SqlSession::commit()
{
    if (!sqlite3_get_autocommit(db_))
        exec("commit");
}

void SqlSession::rollback()
{
    if (!sqlite3_get_autocommit(db_))
        exec("rollback");
}

// SQLite commits each statement by itself unless a transaction is open. A write without the commit
// flag therefore opens one, which later calls join until commit(), rollback() or a statement with
// the flag ends it.
void SqlSession::beginIfNeeded(bool commitFlag, bool writes)
{
    if (!commitFlag && writes && sqlite3_get_autocommit(db_))
        exec("begin");
}

// A statement with the commit flag also commits what earlier calls without the flag left open,
// since they share one transaction.
void SqlSession::endIfNeeded(bool commitFlag)
{
    if (commitFlag && !sqlite3_get_autocommit(db_))
        exec("commit");
}

// Translates SQLite's last message into a HANA error code and text. It must run directly after the
// failed call, because the next call on the connection replaces the message. The first matching
// form decides, so the order of the tests counts.
SqlError SqlSession::error(const Prepared& p, int rc) const
{
    const std::string msg = sqlite3_errmsg(db_);
    const int off = sqlite3_error_offset(db_);
    const std::string& sql = p.sql;
    // SQLite's offset refers to the translated SQL and is mapped back to the client's text. It is
    // -1 when no token is to blame; then the tests below search for the name. Positions count from
    // 0 here and from 1 in SqlError.
    size_t pos = off >= 0 ? p.tr.originalPos(size_t(off)) : std::string::npos;
    // Position of a name in the original text when SQLite gave none.
    auto find = [&](const std::string& name) {
        const std::string ls = lower(sql), ln = lower(name);
        size_t at = ls.find(ln);
        return at == std::string::npos ? size_t(0) : at;
    };
    auto after = [&](const char* prefix) -> std::string {
        return msg.rfind(prefix, 0) == 0 ? msg.substr(std::strlen(prefix)) : std::string();
    };
    if (std::string t = after("no such table: "); !t.empty()) {
        if (pos == std::string::npos)
            pos = find(t);
        std::string schema = identity_->schema;
        std::string name = upper(t);
        // With a qualified name the schema is checked first: for "sales.orders" an unknown SALES
        // is error 362, a known one without ORDERS is error 259. An unqualified name is reported
        // in the session's current schema.
        if (size_t dot = name.find('.'); dot != std::string::npos) {
            schema = name.substr(0, dot);
            name = name.substr(dot + 1);
            if (schema != mainSchema() && !catalog_.hasSchema(schema))
                return SqlError(362, "invalid schema name: " + schema + positionText(sql, pos), int(pos) + 1);
        }
        return SqlError(259, "invalid table name:  Could not find table/view " + name + " in schema " + schema +
                                 positionText(sql, pos), int(pos) + 1);
    }
    if (std::string c = after("no such column: "); !c.empty()) {
        if (pos == std::string::npos)
            pos = find(c);
        return SqlError(260, "invalid column name: " + upper(c) + positionText(sql, pos), int(pos) + 1);
    }
    if (std::string f = after("no such function: "); !f.empty()) {
        if (pos == std::string::npos)
            pos = find(f);
        return SqlError(328, "invalid name of function or procedure: " + upper(f) + positionText(sql, pos), int(pos) + 1);
    }
    if (msg.find("syntax error") != std::string::npos || msg.find("incomplete input") != std::string::npos ||
        msg.find("unrecognized token") != std::string::npos) {
        std::string near;
        // From the message near "form": syntax error the word form is taken, 6 characters after
        // the start of the match. Without such a word and without an offset, as for incomplete
        // input, the error points to the end of the statement.
        if (size_t a = msg.find("near \""); a != std::string::npos)
            near = msg.substr(a + 6, msg.find('"', a + 6) - a - 6);
        if (pos == std::string::npos)
            pos = near.empty() ? sql.size() : find(near);
        // With a position but no word from SQLite, the word at that position is cut from the
        // client's text, up to the next blank, comma or parenthesis.
        if (near.empty() && pos < sql.size())
            near = sql.substr(pos, sql.find_first_of(" \t\r\n,()", pos) - pos);
        return SqlError(257, "sql syntax error: incorrect syntax near \"" + near + "\"" + positionText(sql, pos),
                        int(pos) + 1);
    }
    // Messages known to checkErrorCode() carry their own code. If the text starts with '#', its
    // first word is cut off; without a blank, find() + 1 wraps to 0 and the whole text stays. SQL
    // state 22012 is division by zero, 23000 a violated constraint.
    if (const int code = checkErrorCode(msg))
        return SqlError(code, msg[0] == '#' ? msg.substr(std::min(msg.size(), msg.find(' ') + 1)) : msg, 0,
                        code == 304 ? "22012" : code == 301 ? "23000" : "HY000");
    // "table orders has no column named qty" loses its prefix, then everything up to and including
    // the 21 characters of " has no column named ", which leaves qty.
    if (std::string c = after("table "); !c.empty() && c.find(" has no column named ") != std::string::npos) {
        c = c.substr(c.find(" has no column named ") + 21);
        if (pos == std::string::npos)
            pos = find(c);
        return SqlError(260, "invalid column name: " + upper(c) + positionText(sql, pos), int(pos) + 1);
    }
    // Schemas other than the main one are reached as attached databases, so a database unknown to
    // SQLite is an unknown schema to the client.
    if (std::string d = after("unknown database "); !d.empty())
        return SqlError(362, "invalid schema name: " + upper(d) + positionText(sql, find(d)), int(find(d)) + 1);
    if (std::string u = after("UNIQUE constraint failed: "); !u.empty())
        return SqlError(301, "unique constraint violated: " + upper(u), 0, "23000");
    if (std::string n = after("NOT NULL constraint failed: "); !n.empty())
        return SqlError(287, "cannot insert NULL or update to NULL: " + upper(n), 0, "23000");
    if (msg.find("already exists") != std::string::npos)
        return SqlError(288, "cannot use duplicate table name: " + msg, 0);
    // Lock conflicts are the one case recognized by the result code; the tests above go by the
    // message text.
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        return SqlError(131, "transaction rolled back by lock wait timeout: " + msg, 0);
    return SqlError(2, "general error: " + msg + (pos != std::string::npos ? positionText(sql, pos) : ""),
                    pos != std::string::npos ? int(pos) + 1 : 0);
}

// Compiles exactly one statement and passes its ownership to the caller. p supplies the client's
// text for error positions, while sql may be a different text, such as one of the follow-up steps
// in p.more.
sqlite3_stmt* SqlSession::compile(const Prepared& p, const std::string& sql)
{
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &st, &tail);
    if (rc != SQLITE_OK)
        throw error(p, rc);
    // SQLite reports success with a null statement for text of blanks or comments only.
    if (!st)
        throw SqlError(257, "sql syntax error: empty statement" + positionText(p.sql, 0));
    const size_t used = size_t(tail - sql.c_str());
    // Only blanks and semicolons may follow the statement. For "select 1; select 2" the first one
    // ends at 9, rest is 10 and the second "select" is reported. The statement is finalized before
    // the throw, as the caller does not own it yet.
    const size_t rest = sql.find_first_not_of(" \t\r\n;", used);
    if (rest != std::string::npos) {
        sqlite3_finalize(st);
        const size_t pos = p.tr.originalPos(rest);
        throw SqlError(257, "sql syntax error: incorrect syntax near \"" +
                                p.sql.substr(pos, p.sql.find_first_of(" \t\r\n", pos) - pos) + "\"" +
                                positionText(p.sql, pos),
                       int(pos) + 1);
    }
    return st;
}

// Fills p.columns from the compiled statement. rowAvailable says that st stands on a row, so that
// the storage class of its values may serve as the last hint for a type.
void SqlSession::describe(Prepared& p, sqlite3_stmt* st, bool rowAvailable)
{
    const int n = sqlite3_column_count(st);
    p.columns.clear();
    std::vector<std::string> exprs;
    std::map<std::string, std::string> cols;
    // The select items are split up only if some column has no declared type; a SELECT of plain
    // table columns skips this.
    for (int i = 0; i < n && exprs.empty(); ++i)
        if (!sqlite3_column_decltype(st, i)) {
            // the expressions as the client wrote them (CAST and divisions are rewritten)
            exprs = selectItemExpressions(p.sql);
            if (int(exprs.size()) != n)
                exprs = selectItemExpressions(p.tr.sql);
            cols = tableColumnTypes(tokenize(p.tr.sql));
        }
    // Items are matched to columns by index, which needs equal numbers. "select *, 1 from t" has 2
    // items but 4 columns if t has 3, so the expressions are not used.
    if (int(exprs.size()) != n)
        exprs.clear();
    // an expression without alias is labelled as the client wrote it (CURRENT_DATE, not its translation)
    std::vector<std::string> written = selectItemExpressions(p.sql), translated = selectItemExpressions(p.tr.sql);
    if (int(written.size()) != n || int(translated.size()) != n)
        written.clear();
    for (int i = 0; i < n; ++i) {
        hdb::ColumnInfo c;
        const char* name = sqlite3_column_name(st, i);
        std::string label = name ? name : "";
        // A label holding "hanasim_" shows an internal function, so the expression takes its
        // place. Otherwise the written text is used if the column is no table column and its label
        // is still the translated expression, which means that the client gave no alias.
        if (label.find("hanasim_") != std::string::npos && !exprs.empty())
            label = exprs[size_t(i)];
        else if (!written.empty() && !sqlite3_column_origin_name(st, i) && label == translated[size_t(i)])
            label = written[size_t(i)];
        const char* decl = sqlite3_column_decltype(st, i);
        std::optional<TypeSpec> fromExpr;
        if (!decl && !exprs.empty())
            fromExpr = typeFromExpression(exprs[size_t(i)], cols, dfv_);
        if (!decl && !fromExpr && !p.expandedSql.empty()) {  // a created function's declared type
            const std::vector<std::string> expanded = selectItemExpressions(p.expandedSql);
            if (int(expanded.size()) == n)
                fromExpr = typeFromExpression(expanded[size_t(i)], cols, dfv_);
        }
        // The most reliable source comes first: a table column's declaration, then the form of the
        // expression, then the value in the first row.
        const TypeSpec spec =
            decl       ? typeFromDeclaration(decl, dfv_)
            : fromExpr ? *fromExpr
                       : typeFromValue(rowAvailable ? sqlite3_column_type(st, i) : SQLITE_NULL, lower(label), dfv_);
        c.type = spec.type;
        c.length = spec.length;
        c.fraction = spec.fraction;
        c.options = hdb::ColumnOption::Optional;
        // Unquoted names are shown in upper case as HANA does; a name the client quoted keeps its
        // case.
        c.label = p.tr.quotedNames.count(label) ? label : upper(label);
        if (const char* origin = sqlite3_column_origin_name(st, i))
            c.columnName = upper(origin);
        else
            c.columnName = c.label;
        // a NOT NULL or primary key column of a table is mandatory
        if (const char* origin = sqlite3_column_origin_name(st, i)) {
            // The primary key flag is asked for separately, because in an ordinary SQLite table a
            // key column is not NOT NULL unless it was declared so.
            int notNull = 0, primary = 0, autoinc = 0;
            const char *type = nullptr, *coll = nullptr;
            if (sqlite3_table_column_metadata(db_, sqlite3_column_database_name(st, i), sqlite3_column_table_name(st, i),
                                              origin, &type, &coll, &notNull, &primary, &autoinc) == SQLITE_OK &&
                (notNull || primary))
                c.options = hdb::ColumnOption::Mandatory;
        }
        if (const char* table = sqlite3_column_table_name(st, i)) {
            std::string t = upper(table);
            const bool system = std::find(systemObjectNames().begin(), systemObjectNames().end(), lower(t)) !=
                                systemObjectNames().end();
            // The prefix has 13 characters, so "_HANASIM_SYS_TABLES" is shown to the client as
            // table TABLES in schema SYS.
            const bool catalogView = t.rfind("_HANASIM_SYS_", 0) == 0;  // SYS.TABLES and the like
            c.tableName = catalogView ? t.substr(13) : t;
            const char* dbName = sqlite3_column_database_name(st, i);
            const std::string db = dbName ? dbName : "main";
            // Tables in "main" and "temp" both appear under the main schema's name; for any other
            // attached database its name is the schema.
            c.schemaName = system || catalogView ? "SYS" : db == "main" || db == "temp" ? mainSchema() : db;
        }
        p.columns.push_back(std::move(c));
    }
}

std::map<std::string, std::string> SqlSession::tableColumnTypes(
    const std::vector<Token>& toks, std::map<std::string, std::vector<std::pair<std::string, std::string>>>* tablesOut)
{
    // Every name in the statement is tried as a table name instead of parsing the FROM clause.
    // Words such as "select" simply return no columns. This also covers joins and subqueries
    // without knowing their syntax.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> tables;
    std::map<std::string, std::string> columns;
    std::set<std::string> seen;
    for (const Token& t : toks) {
        if (t.kind != Token::Word && t.kind != Token::QuotedIdent)
            continue;
        std::string tn(t.text);
        // Unquoted words are compared in lower case, quoted names without their quotes and in
        // their own case. seen saves a second lookup for a name that occurs again.
        tn = t.kind == Token::QuotedIdent && tn.size() >= 2 ? tn.substr(1, tn.size() - 2) : lower(tn);
        if (!seen.insert(tn).second)
            continue;
        sqlite3_stmt* info = nullptr;
        const std::string q = "pragma table_info(\"" + tn + "\")";
        if (sqlite3_prepare_v2(db_, q.c_str(), -1, &info, nullptr) != SQLITE_OK) {
            sqlite3_finalize(info);
            continue;
        }
        std::vector<std::pair<std::string, std::string>> cols;
        while (sqlite3_step(info) == SQLITE_ROW) {
            const char* cn = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
            const char* ct = reinterpret_cast<const char*>(sqlite3_column_text(info, 2));
            cols.emplace_back(lower(cn ? cn : ""), ct ? ct : "");
        }
        sqlite3_finalize(info);
        if (cols.empty())
            continue;
        // emplace() keeps an existing entry, so if two tables have a column of the same name, the
        // table named first in the statement gives its type. The loop must run before cols is
        // moved into tables.
        for (const auto& [cn, ct] : cols)
            columns.emplace(cn, ct);
        tables.emplace(tn, std::move(cols));
    }
    if (tablesOut)
        *tablesOut = std::move(tables);
    return columns;
}

// SQLite knows no parameter types, so they are guessed from the tokens around each '?'. A
// parameter for which no pattern fits stays an input NVARCHAR(5000).
void SqlSession::inferParameters(Prepared& p, sqlite3_stmt* st)
{
    const int n = sqlite3_bind_parameter_count(st);
    p.params.assign(size_t(std::max(n, 0)), hdb::ParameterInfo{});
    for (auto& prm : p.params) {
        prm.type = TypeCode::NVarChar;
        prm.length = 5000;
        prm.direction = hdb::ParamDirection::In;
    }
    if (n <= 0)
        return;

    // Blanks and comments are left out, so that a neighbour in the text is also a neighbour by
    // index. The patterns below depend on that.
    const std::vector<Token> all = tokenize(p.tr.sql);
    std::vector<Token> toks;
    for (const Token& t : all)
        if (t.kind != Token::Space && t.kind != Token::Comment)
            toks.push_back(t);
    auto name = [](const Token& t) {
        std::string s(t.text);
        if (t.kind == Token::QuotedIdent && s.size() >= 2)
            return s.substr(1, s.size() - 2);
        return lower(s);
    };

    std::map<std::string, std::vector<std::pair<std::string, std::string>>> tables;
    const std::map<std::string, std::string> columns = tableColumnTypes(all, &tables);
    auto setType = [&](size_t paramIndex, const std::string& decl) {
        if (paramIndex >= p.params.size() || decl.empty())
            return;
        TypeSpec s = typeFromDeclaration(decl, dfv_);
        p.params[paramIndex].type = s.type;
        p.params[paramIndex].length = s.length;
        p.params[paramIndex].fraction = s.fraction;
    };

    std::vector<size_t> paramAt;  // token index of each parameter ('?N' is the Nth)
    for (size_t i = 0, next = 0; i < toks.size(); ++i)
        if (toks[i].kind == Token::Param) {
            // A plain '?' takes the number after the previous parameter: "?2" followed by "?"
            // gives the indexes 1 and 2. A number that does not occur keeps token 0, which the
            // test at < 2 further down skips.
            const size_t n = toks[i].text.size() > 1 ? size_t(std::stoul(std::string(toks[i].text.substr(1)))) - 1 : next;
            next = n + 1;
            if (paramAt.size() <= n)
                paramAt.resize(n + 1, 0);
            paramAt[n] = i;
        }

    // INSERT INTO t [(c1, ...)] VALUES (...)
    std::set<size_t> done;
    if (p.tr.kind == StatementKind::Insert) {
        size_t i = 0;
        while (i < toks.size() && !(toks[i].kind == Token::Word && lower(toks[i].text) == "into"))
            ++i;
        if (i + 1 < toks.size()) {
            const std::string tn = name(toks[i + 1]);
            std::vector<std::string> target;
            size_t k = i + 2;
            if (k < toks.size() && toks[k].text == "(") {
                for (++k; k < toks.size() && toks[k].text != ")"; ++k)
                    if (toks[k].kind == Token::Word || toks[k].kind == Token::QuotedIdent)
                        target.push_back(name(toks[k]));
                ++k;
            } else if (tables.count(tn)) {
                for (const auto& c : tables[tn])
                    target.push_back(c.first);
            }
            if (k < toks.size() && lower(toks[k].text) == "values" && k + 1 < toks.size() && toks[k + 1].text == "(") {
                size_t item = 0;
                int depth = 0;
                size_t itemStart = k + 2;
                for (size_t j = k + 2; j < toks.size(); ++j) {
                    const std::string_view tx = toks[j].text;
                    if (tx == "(")
                        ++depth;
                    // The end of an item is decided before depth is lowered. In "upper(?), ?" the
                    // first ")" is still at depth 1 and so does not end the item; the comma after
                    // it does.
                    const bool end = (tx == ")" && depth == 0) || (tx == "," && depth == 0);
                    if (tx == ")" && depth > 0)
                        --depth;
                    if (!end)
                        continue;
                    // Only an item that is a lone parameter takes the column's type. For values
                    // (?, upper(?)) the first one does, while the second is part of an expression
                    // and is left to the loop below.
                    if (j == itemStart + 1 && toks[itemStart].kind == Token::Param && item < target.size()) {
                        const size_t pi = size_t(std::find(paramAt.begin(), paramAt.end(), itemStart) - paramAt.begin());
                        auto it = columns.find(target[item]);
                        // The type is taken from the target table itself, as the merged columns
                        // map may hold a column of the same name from another table in the
                        // statement.
                        if (tables.count(tn))
                            for (const auto& c : tables[tn])
                                if (c.first == target[item])
                                    setType(pi, c.second);
                        (void)it;
                        done.insert(pi);
                    }
                    ++item;
                    itemStart = j + 1;
                    if (tx == ")")
                        break;
                }
            }
        }
    }
    // <column> <op> ?   and   <column> between ? and ?
    for (size_t pi = 0; pi < paramAt.size(); ++pi) {
        if (done.count(pi))
            continue;
        const size_t at = paramAt[pi];
        if (at < 2)
            continue;
        const std::string op = lower(toks[at - 1].text);
        if (op == "limit" || op == "offset") {  // (TOP ? comes as LIMIT)
            setType(pi, "INTEGER");
            continue;
        }
        // Index of the token that should be the column. In "a = ?" and "a between ?" it is two
        // before the parameter; for the second one in "a between ? and ?" the tokens between, ?
        // and "and" lie in between, which makes it four.
        size_t colTok = std::string::npos;
        static const std::set<std::string> ops = {"=", "<", ">", "<=", ">=", "<>", "!="};
        if (ops.count(op))
            colTok = at - 2;
        else if (op == "between")
            colTok = at - 2;
        else if (op == "and" && at >= 4 && toks[at - 2].kind == Token::Param && lower(toks[at - 3].text) == "between")
            colTok = at - 4;
        // <column> [NOT] LIKE ?: the column's type, as HANA describes it
        if (op == "like")
            colTok = at >= 3 && lower(toks[at - 2].text) == "not" ? at - 3 : at - 2;
        // arithmetic: a number
        const std::string next = at + 1 < toks.size() ? std::string(toks[at + 1].text) : std::string();
        // Arithmetic wins over a comparison: in "a = ? + 1" the parameter is a DOUBLE, whatever
        // the type of a.
        if (op == "*" || op == "/" || op == "+" || op == "-" || next == "*" || next == "/" || next == "+" ||
            next == "-") {
            p.params[pi].type = TypeCode::Double;
            p.params[pi].length = 15;
            continue;
        }
        if (colTok == std::string::npos)
            continue;
        // If the token is no name, as the ")" in "length(a) = ?", nothing is known about the
        // operand and the default stays.
        const Token& ct = toks[colTok];
        if (ct.kind != Token::Word && ct.kind != Token::QuotedIdent)
            continue;
        auto it = columns.find(name(ct));
        if (it != columns.end())
            setType(pi, it->second);
    }
}

// Binds one row of values; first is the index in row of the value for parameter 1. Buffers on the
// stack are bound as SQLITE_TRANSIENT, which makes SQLite copy them before they go out of scope.
void SqlSession::bind(sqlite3_stmt* st, const Prepared&, const std::vector<hdb::Value>& row, size_t first)
{
    // Without this a row shorter than the parameter list would reuse values of the row bound
    // before. Cleared parameters are NULL.
    sqlite3_clear_bindings(st);
    const int n = sqlite3_bind_parameter_count(st);
    for (int i = 0; i < n && first + size_t(i) < row.size(); ++i) {
        const hdb::Value& v = row[first + size_t(i)];
        const int k = i + 1;
        if (auto b = std::get_if<bool>(&v))
            sqlite3_bind_int(st, k, *b ? 1 : 0);
        else if (auto x = std::get_if<int64_t>(&v))
            sqlite3_bind_int64(st, k, *x);
        else if (auto d = std::get_if<double>(&v))
            sqlite3_bind_double(st, k, *d);
        else if (auto dec = std::get_if<hdb::Decimal>(&v)) {
            // Integers as integers, up to 15 digits as doubles (which give the same
            // digits back), longer values as their exact text: decimal columns keep
            // text, other columns convert it by their affinity.
            const std::string s = dec->toString();
            // Counts the coefficient's digits: 42 is bound as an integer, 12.34 (4 digits) as a
            // double, 1234567890.12345678 (18 digits) as text. The limit of 18 characters keeps
            // std::stoll within 64 bits.
            size_t digits = 0;
            for (auto c = dec->coefficient; c; c /= 10)
                ++digits;
            if (s.find_first_of(".eE") == std::string::npos && s.size() <= 18)
                sqlite3_bind_int64(st, k, std::stoll(s));
            else if (digits <= 15)
                sqlite3_bind_double(st, k, std::strtod(s.c_str(), nullptr));
            else
                sqlite3_bind_text(st, k, s.c_str(), int(s.size()), SQLITE_TRANSIENT);
        } else if (auto s = std::get_if<std::string>(&v))
            sqlite3_bind_text(st, k, s->data(), int(s->size()), SQLITE_TRANSIENT);
        else if (auto bin = std::get_if<hdb::Binary>(&v))
            sqlite3_bind_blob(st, k, bin->bytes.data(), int(bin->bytes.size()), SQLITE_TRANSIENT);
        else if (auto date = std::get_if<hdb::Date>(&v)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", date->year, date->month, date->day);
            sqlite3_bind_text(st, k, buf, -1, SQLITE_TRANSIENT);
        } else if (auto tm = std::get_if<hdb::Time>(&v)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm->hour, tm->minute, tm->second);
            sqlite3_bind_text(st, k, buf, -1, SQLITE_TRANSIENT);
        } else if (auto ts = std::get_if<hdb::Timestamp>(&v)) {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", ts->date.year, ts->date.month,
                          ts->date.day, ts->time.hour, ts->time.minute, ts->time.second);
            std::string text = buf;
            // The fraction is written in units of 100 ns with leading zeros: 5000000 ns become
            // 50000 and thus ".0050000". A time without a fraction ends with its seconds.
            if (ts->time.nanosecond) {
                std::snprintf(buf, sizeof buf, ".%07d", ts->time.nanosecond / 100);
                text += buf;
            }
            sqlite3_bind_text(st, k, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
        } else
            sqlite3_bind_null(st, k);
    }
}

// Rebuilds the three views as a snapshot of the connection registry. execute() calls it just
// before a statement that reads them, so they may be out of date at any other time.
void SqlSession::refreshConnections()
{
    exec("delete from temp.m_connections");
    exec("delete from temp.m_active_statements");
    exec("delete from temp.m_session_context");
    const double now = localNow();
    const std::string nowText = timestampText(now);
    sqlite3_stmt* conn = nullptr;
    sqlite3_stmt* active = nullptr;
    sqlite3_stmt* context = nullptr;
    sqlite3_prepare_v2(db_, "insert into temp.m_connections values (?, 'hana01', 30040, ?, ?, ?, ?, ?, ?, ?, "
                            "'Remote', ?, ?, ?, ?)", -1, &conn, nullptr);
    // Numbered parameters let one value fill several columns: ?5 is both the compile time and the
    // last execution time, ?7 both memory sizes, ?10 the average, maximum, minimum and total run
    // time.
    sqlite3_prepare_v2(db_, "insert into temp.m_active_statements values ('hana01', 30040, ?1, ?2, ?3, ?4, ?5, "
                            "'ACTIVE', ?6, ?7, ?7, ?8, ?5, ?9, 0, 1, ?10, ?10, ?10, ?10, 120, 1, 'FALSE', "
                            "'FORWARD', '', '', '_SYS_DEFAULT')", -1, &active, nullptr);
    sqlite3_prepare_v2(db_, "insert into temp.m_session_context values ('hana01', 30040, ?, ?, ?, 'USER')", -1,
                       &context, nullptr);
    auto text = [](sqlite3_stmt* st, int k, const std::string& v) {
        sqlite3_bind_text(st, k, v.c_str(), int(v.size()), SQLITE_TRANSIENT);
    };
    for (const ConnectionEntry& e : catalog_.connections()) {
        const bool own = e.id == identity_->connectionId;
        const bool running = !e.statement.empty();
        // Preset to now, for an entry whose text gives no start time: its computed durations are
        // then 0. Times are in seconds and are scaled to milliseconds for idle_time and to
        // microseconds for the run times.
        double started = now;
        parseTimestampText(e.statementStart, started);
        // The connection id is placed above the low 20 bits of its statement count: id 3 with
        // count 5 gives 3 * 1048576 + 5 = 3145733. Both views use the same text, so they can be
        // joined on it.
        const std::string statementId = running ? std::to_string((long long)e.id << 20 | (e.statementCount & 0xFFFFF)) : "";
        sqlite3_bind_int(conn, 1, e.id);
        text(conn, 2, e.user);
        text(conn, 3, running ? "RUNNING" : "IDLE");
        text(conn, 4, e.clientHost);
        text(conn, 5, e.clientHost);
        sqlite3_bind_int(conn, 6, e.clientPort);
        text(conn, 7, e.startTime);
        sqlite3_bind_int64(conn, 8, running || e.statementStart.empty() ? 0 : (long long)((now - started) * 1000));
        text(conn, 9, own ? "TRUE" : "FALSE");
        text(conn, 10, statementId);
        text(conn, 11, own ? identity_->schema : upper(e.user));
        text(conn, 12, e.application);
        sqlite3_step(conn);
        // A statement has to be reset before it can be bound again for the next connection.
        sqlite3_reset(conn);
        if (running) {
            const long long micros = (long long)((now - started) * 1e6);
            sqlite3_bind_int(active, 1, e.id);
            text(active, 2, statementId);
            text(active, 3, statementHash(e.statement));
            sqlite3_bind_int64(active, 4, 7200000000LL + e.statementCount);
            text(active, 5, e.statementStart);
            text(active, 6, e.statement);
            sqlite3_bind_int64(active, 7, 2LL << 20);
            sqlite3_bind_int64(active, 8, 1000000LL + e.id);
            text(active, 9, nowText);
            sqlite3_bind_int64(active, 10, micros);
            sqlite3_step(active);
            sqlite3_reset(active);
        }
        // The own variables come from the session itself, those of other connections from the
        // registry. emplace() adds the application name only if no APPLICATION variable was set.
        std::map<std::string, std::string> vars = own ? identity_->variables : e.variables;
        if (!e.application.empty())
            vars.emplace("APPLICATION", e.application);
        for (const auto& [key, value] : vars) {
            sqlite3_bind_int(context, 1, e.id);
            text(context, 2, key);
            text(context, 3, value);
            sqlite3_step(context);
            sqlite3_reset(context);
        }
    }
    sqlite3_finalize(conn);
    sqlite3_finalize(active);
    sqlite3_finalize(context);
}

std::shared_ptr<Prepared> SqlSession::prepare(const std::string& original)
{
    syncSchemas();
    auto p = std::make_shared<Prepared>();
    p->sql = original;
    // User, procedure and other special commands are recognized on the original text and fill p
    // themselves. They never reach translate() or SQLite's parser here; execute() dispatches them
    // by their command fields.
    if (prepareUserCommand(*p) || prepareProcedureDdl(*this, *p) || prepareHanaCommand(*this, *p))
        return p;
    StatementKind kind = StatementKind::Other;
    // Function DDL is looked for first: expanding created functions inside a definition would
    // change the definition. Only if it is none are the functions expanded and the HANA rewrites
    // tried. Empty steps mean that the text is translated as it is.
    std::vector<std::string> steps = rewriteFunctionDdl(*this, original, kind);
    // (created functions expanded; labels and positions stay those of the original text)
    const std::string sql = steps.empty() ? expandFunctions(*this, original) : original;
    if (steps.empty())
        steps = rewriteHanaStatement(*this, sql, kind);
    if (sql != original)
        p->expandedSql = sql;
    // after SET SCHEMA: that schema's tables and views hide the main schema's
    std::set<std::string> scope;
    // In the main schema no names need to be hidden. If the list cannot be read, scope stays empty
    // and the names resolve as without it.
    const bool scoped = identity_->schema != mainSchema() && catalog_.hasSchema(identity_->schema);
    if (scoped) {
        sqlite3_stmt* st = nullptr;
        const std::string q = "select name from \"" + identity_->schema + "\".sqlite_master where type in ('table', 'view')";
        if (sqlite3_prepare_v2(db_, q.c_str(), -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                scope.insert(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    p->tr = translate(steps.empty() ? sql : steps.front(), mainSchema(), scoped ? &scope : nullptr, identity_->schema);
    // The first step becomes the statement itself, and execute() runs the others after it for each
    // row. The kind comes from the rewriter, because the text of the first step may no longer show
    // what the client asked for.
    if (!steps.empty()) {
        p->tr.kind = kind;
        for (size_t i = 1; i < steps.size(); ++i) {
            Translation more = translate(steps[i], mainSchema());
            if (more.errorCode)
                throw SqlError(more.errorCode, more.errorText + positionText(steps[i], more.errorPos));
            p->more.push_back(more.sql);
        }
    }
    if (p->tr.errorCode)
        throw SqlError(p->tr.errorCode, p->tr.errorText + positionText(sql, p->tr.errorPos));
    switch (p->tr.kind) {
    case StatementKind::Empty:
        throw SqlError(257, "sql syntax error: empty statement" + positionText(sql, 0));
    case StatementKind::Set:
        if (p->tr.setKey.empty())
            throw SqlError(257, "sql syntax error: incorrect syntax near \"set\"" + positionText(sql, 0));
        p->fc = hdb::FunctionCode::Ddl;
        return p;
    case StatementKind::Commit:
    case StatementKind::Rollback:
        // Code 1: the npm client rejects COMMIT/ROLLBACK function codes for SQL text.
        p->fc = hdb::FunctionCode::Ddl;
        return p;
    case StatementKind::Explain: {
        // The position 0 can only mean that no statement was found, as the word EXPLAIN itself
        // stands in front of it.
        if (p->tr.explainStatementPos == 0)
            throw SqlError(257, "sql syntax error: incorrect syntax near \"explain\"" + positionText(sql, 0));
        Prepared inner;
        inner.sql = sql;
        // Only the inner statement is translated, and its positions are then moved back to the
        // full text: in "explain plan for select x" it starts at 17, so its position 0 becomes 17.
        // Compiling it here reports errors already at prepare time.
        inner.tr = translate(std::string_view(sql).substr(p->tr.explainStatementPos), identity_->schema);
        for (auto& m : inner.tr.posMap)
            m.second += p->tr.explainStatementPos;
        sqlite3_finalize(compile(inner, inner.tr.sql));
        p->fc = hdb::FunctionCode::Ddl;
        return p;
    }
    case StatementKind::Call:
        prepareCall(*this, *p);
        return p;
    case StatementKind::SessionControl:
        if (p->tr.sessionTarget.empty())
            throw SqlError(257, "sql syntax error: incorrect syntax near \"session\"" + positionText(sql, 0));
        p->fc = hdb::FunctionCode::Ddl;
        return p;
    case StatementKind::Insert:
        checkIdentityInsert(db_, sql);
        break;
    default:
        break;
    }
    if (p->tr.usesCatalog)
        refreshCatalog();
    StmtGuard g;
    g.st = compile(*p, p->tr.sql);
    if (sqlite3_column_count(g.st) > 0) {
        p->fc = hdb::FunctionCode::Select;
        // A column without a declared type is an expression, whose type may show only in a value.
        // The statement is stepped once for that and reset afterwards; a failure here is ignored
        // and comes up again in execute().
        bool needPeek = false;
        for (int i = 0; i < sqlite3_column_count(g.st); ++i)
            needPeek |= sqlite3_column_decltype(g.st, i) == nullptr;
        bool row = false;
        // No peek if it would have an effect or tell nothing: a sequence would use up a number,
        // and the connection views are filled only by execute().
        if (needPeek && !p->tr.usesConnections && !p->tr.usesSequence)
            row = sqlite3_step(g.st) == SQLITE_ROW;
        describe(*p, g.st, row);
        sqlite3_reset(g.st);
    } else {
        // The function code also controls the reply: execute() collects row counts only for the
        // codes that hdb::isDml() accepts.
        switch (p->tr.kind) {
        case StatementKind::Insert: p->fc = hdb::FunctionCode::Insert; break;
        case StatementKind::Update: p->fc = hdb::FunctionCode::Update; break;
        case StatementKind::Delete: p->fc = hdb::FunctionCode::Delete; break;
        default: p->fc = hdb::FunctionCode::Ddl; break;
        }
    }
    inferParameters(*p, g.st);
    return p;
}

// Runs a statement without separate parameter values. Any '?' it contains is bound to NULL, as the
// single row consists of empty values.
ExecResult SqlSession::executeDirect(const std::string& sql, bool commitFlag)
{
    std::shared_ptr<Prepared> p = prepare(sql);
    std::vector<std::vector<hdb::Value>> rows(1, std::vector<hdb::Value>(p->params.size()));
    return execute(*p, rows, commitFlag);
}

// Recognizes CREATE USER and DROP USER and only records the request; execute() changes the
// catalog. For any other statement it returns false before touching p.
bool SqlSession::prepareUserCommand(Prepared& p)
{
    std::vector<Token> toks;
    for (const Token& t : tokenize(p.sql))
        if (t.kind != Token::Space && t.kind != Token::Comment)
            toks.push_back(t);
    auto word = [&](size_t i, const char* w) { return i < toks.size() && toks[i].kind == Token::Word && lower(toks[i].text) == w; };
    if (!(word(0, "create") || word(0, "drop")) || !word(1, "user"))
        return false;
    // Reads a name or password given as a word or in double quotes, which are removed. The case is
    // kept; the callers convert user names to upper case.
    auto ident = [&](size_t i) {
        if (i >= toks.size() || (toks[i].kind != Token::Word && toks[i].kind != Token::QuotedIdent))
            throw SqlError(257, "sql syntax error: incorrect syntax near \"user\"" +
                                    positionText(p.sql, i < toks.size() ? toks[i].pos : p.sql.size()));
        const std::string text(toks[i].text);
        return toks[i].kind == Token::QuotedIdent ? text.substr(1, text.size() - 2) : text;
    };
    p.fc = hdb::FunctionCode::Ddl;
    p.tr.kind = StatementKind::Ddl;
    if (word(0, "drop")) {
        p.userCommand = Prepared::UserCommand::Drop;
        p.userName = upper(ident(2));
        return true;
    }
    p.userCommand = Prepared::UserCommand::Create;
    p.userName = upper(ident(2));
    if (!word(3, "password"))
        throw SqlError(257, "sql syntax error: incorrect syntax near \"" +
                                std::string(toks.size() > 3 ? toks[3].text : std::string_view("user")) + "\"" +
                                positionText(p.sql, toks.size() > 3 ? toks[3].pos : p.sql.size()));
    p.userPassword = ident(4);  // as written: passwords are case-sensitive
    return true;
}

// ALTER SYSTEM CANCEL SESSION 'id' / DISCONNECT SESSION 'id'
ExecResult SqlSession::sessionControl(const Prepared& p)
{
    ExecResult r;
    r.fc = p.fc;
    const std::string& t = p.tr.sessionTarget;
    char* end = nullptr;
    const long id = std::strtol(t.c_str(), &end, 10);
    // The whole text must be a positive number that fits an int: "12x" fails because end does not
    // reach the end of the text.
    if (end == t.c_str() || *end || id <= 0 || id > INT32_MAX)
        throw SqlError(2, "general error: invalid connection id: " + t);
    // The own connection is not dropped here but only flagged in the result, so that the caller
    // still has a session to answer from.
    if (id == identity_->connectionId) {
        r.dropOwnConnection = p.tr.disconnect;  // cancelling the own session cancels nothing else
        return r;
    }
    // Cancelling comes first for DISCONNECT as well. It also tells whether the connection exists,
    // so an unknown id fails before anything is dropped.
    if (!catalog_.cancelConnection(int(id)))
        throw SqlError(2, "general error: connection " + t + " does not exist");
    if (p.tr.disconnect)
        catalog_.dropConnection(int(id));
    return r;
}

ExecResult SqlSession::execute(Prepared& p, const std::vector<std::vector<hdb::Value>>& rowsIn, bool commitFlag)
{
    // Without parameter rows the statement still runs once, with an empty row.
    static const std::vector<std::vector<hdb::Value>> oneEmpty(1);
    const auto& rows = rowsIn.empty() ? oneEmpty : rowsIn;
    // the statement is active (m_active_statements, m_connections) until it returns
    struct Running {
        Catalog& catalog;
        int id;
        ~Running() { catalog.setStatement(id, ""); }
    } running{catalog_, identity_->connectionId};
    // The guard above was created first, so the entry is cleared on every way out, including
    // exceptions. Rows that the client fetches later from the cursor no longer count as a running
    // statement.
    catalog_.setStatement(identity_->connectionId, p.sql);
    ExecResult r;
    r.fc = p.fc;
    if (p.userCommand == Prepared::UserCommand::Create) {
        // HANA's code for a name in use: unverified (331 as in its error list)
        if (p.userName == upper(identity_->user) || !catalog_.createUser(p.userName, p.userPassword))
            throw SqlError(331, "user name already exists: " + p.userName);
        return r;
    }
    if (p.userCommand == Prepared::UserCommand::Drop) {
        if (!catalog_.dropUser(p.userName))
            throw SqlError(332, "invalid user name: " + p.userName);
        return r;
    }
    if (p.procedureCommand != Prepared::ProcedureCommand::None)
        return runProcedureDdl(*this, p);
    if (p.command != Prepared::Command::None)
        return runHanaCommand(*this, p);
    switch (p.tr.kind) {
    case StatementKind::Set:
        // The variables are kept in the session and copied to the registry, where other sessions
        // find them for m_session_context.
        identity_->variables[upper(p.tr.setKey)] = p.tr.setValue;
        catalog_.setVariables(identity_->connectionId, identity_->variables);
        if (upper(p.tr.setKey) == "APPLICATION")
            catalog_.setApplication(identity_->connectionId, p.tr.setValue);
        return r;
    case StatementKind::Commit:
        commit();
        return r;
    case StatementKind::Rollback:
        rollback();
        return r;
    case StatementKind::Explain:
        return explain(p, commitFlag);
    case StatementKind::Call:
        return runCall(*this, p, rows.front(), commitFlag);
    case StatementKind::SessionControl:
        return sessionControl(p);
    default:
        break;
    }
    // Both refreshes must be done before the first step, since the statement reads what they
    // write.
    if (p.tr.usesConnections)
        refreshConnections();
    if (p.tr.usesCatalog)
        refreshCatalog();
    if (p.fc == hdb::FunctionCode::Select) {
        // The statement is compiled anew for each execution, so several open cursors of one
        // prepared statement do not disturb each other. Only the first parameter row is used.
        StmtGuard g;
        g.st = compile(p, p.tr.sql);
        bind(g.st, p, rows.front());
        // The first step is taken here, so that errors in evaluating the query belong to execute()
        // and not to a later fetch. It also gives describe() a row if the columns are not known
        // yet.
        const int rc = sqlite3_step(g.st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw error(p, rc);
        if (p.columns.empty())
            describe(p, g.st, rc == SQLITE_ROW);
        auto c = std::make_unique<StmtCursor>(g.release(), rc == SQLITE_ROW);
        c->columns = p.columns;
        r.cursor = std::move(c);
        return r;
    }
    const bool batch = rows.size() > 1;
    // A batch with the commit flag gets a transaction of its own, so that it succeeds or fails as
    // a whole. If the client already has one open, the batch joins it.
    const bool ownTx = commitFlag && batch && sqlite3_get_autocommit(db_);
    if (ownTx)
        exec("begin");
    else
        beginIfNeeded(commitFlag, true);
    try {
        StmtGuard g;
        g.st = compile(p, p.tr.sql);
        for (const auto& row : rows) {
            bind(g.st, p, row);
            int rc;
            // Rows that a statement returns on this path are passed over; stepping to the end
            // makes sure that its work is complete.
            while ((rc = sqlite3_step(g.st)) == SQLITE_ROW) {
            }
            if (rc != SQLITE_DONE) {
                // The error is built at once, before another call can replace SQLite's message.
                SqlError e = error(p, rc);
                if (batch) {
                    e.rowsAffected = r.rowsAffected;
                    // The reply has an entry for each row up to the failed one: -2 for success
                    // without a count, -3 for the failure. If the third row of an insert fails
                    // after two single inserts, it is 1, 1, -3.
                    e.rowsAffected.resize(size_t(&row - rows.data()), -2);
                    e.rowsAffected.push_back(-3);
                }
                throw e;
            }
            // The count is read before the follow-up steps run, as their changes would replace it.
            // Their own counts are added: 2 rows updated and 1 inserted are reported as 3.
            int changes = sqlite3_changes(db_);
            sqlite3_reset(g.st);
            for (const std::string& step : p.more) {
                StmtGuard m;
                m.st = compile(p, step);
                bind(m.st, p, row);
                while ((rc = sqlite3_step(m.st)) == SQLITE_ROW) {
                }
                if (rc != SQLITE_DONE)
                    throw error(p, rc);
                changes += sqlite3_changes(db_);
            }
            if (hdb::isDml(p.fc))
                r.rowsAffected.push_back(int32_t(changes));
        }
        identityAfterDdl(db_, p.sql, p.tr);
    } catch (...) {
        // Only a transaction opened here is rolled back; one that the client has open stays its
        // own decision. sqlite3_exec is called directly because exec() could throw and hide the
        // original error.
        if (ownTx)
            sqlite3_exec(db_, "rollback", nullptr, nullptr, nullptr);
        throw;
    }
    // Commits the batch's own transaction or one left open by earlier calls. Without the commit
    // flag the transaction stays open.
    endIfNeeded(commitFlag);
    return r;
}

}  // namespace hanasim
