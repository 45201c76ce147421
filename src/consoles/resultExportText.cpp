// CSV, TSV, JSON, SQL insert statements and Markdown.
#include "consoles/resultExportFormats.h"

#include <cmath>
#include <cstdio>

namespace {

// s between quote characters, each quote inside doubled (CSV fields, SQL literals).
void appendQuoted(std::string& out, const std::string& s, char quote)
{
    // With a single quote, O'Brien becomes 'O''Brien'; an empty s gives just the two quotes.
    out += quote;
    for (char c : s) {
        if (c == quote)
            out += quote;
        out += c;
    }
    out += quote;
}

// An empty text needs no quotes, so in CSV it looks the same as a null.
bool needsQuotes(const std::string& s, char delimiter)
{
    for (char c : s)
        if (c == delimiter || c == '"' || c == '\n' || c == '\r')
            return true;
    return false;
}

// One line per row, the fields between delimiters, an optional header line.
class delimitedExporter : public textExporter {
public:
    delimitedExporter(const std::string& path, const exportColumns& cols, char delimiter, bool header,
                      const char* eol)
        : textExporter(path, cols), delim_(delimiter), header_(header), eol_(eol)
    {
    }

protected:
    // Appends one value to buf_ in the escaping of the format, without a delimiter. Column names
    // pass through it too, so a header is escaped like the data.
    virtual void field(const std::string& s) = 0;
    char delim_;

private:
    void start() override
    {
        if (!header_)
            return;
        for (size_t i = 0; i < columns(); ++i)
            next(i, cols_.names[i]);
        buf_ += eol_;
    }
    void formatRow(bool) override
    {
        for (size_t i = 0; i < columns(); ++i)
            next(i, text(i));
        buf_ += eol_;
    }
    void next(size_t i, const std::string& s)
    {
        // The delimiter goes ahead of each field but the first, so three columns get two
        // delimiters and a line never ends in one.
        if (i)
            buf_ += delim_;
        field(s);
    }
    bool header_;
    // Not copied: it must outlive the exporter, as the string literals of both subclasses do.
    const char* eol_;
};

// RFC 4180: a field with the delimiter, a quote or a line break is quoted, its
// quotes doubled; records end with CR LF.
class csvExporter : public delimitedExporter {
public:
    csvExporter(const std::string& path, const exportColumns& cols, char delimiter, bool header)
        : delimitedExporter(path, cols, delimiter, header, "\r\n")
    {
    }

private:
    void field(const std::string& s) override
    {
        // With ';' as delimiter the text a,b stays bare, while a;b is put in quotes.
        if (!needsQuotes(s, delim_)) {
            buf_ += s;
            return;
        }
        appendQuoted(buf_, s, '"');
    }
};

// Tab separated: tabs, line breaks and backslashes in values as \t, \n, \r, \\.
class tsvExporter : public delimitedExporter {
public:
    tsvExporter(const std::string& path, const exportColumns& cols, bool header)
        : delimitedExporter(path, cols, '\t', header, "\n")
    {
    }

private:
    void field(const std::string& s) override
    {
        for (char c : s) {
            switch (c) {
            case '\t': buf_ += "\\t"; break;
            case '\n': buf_ += "\\n"; break;
            case '\r': buf_ += "\\r"; break;
            // Doubling the backslash keeps a value that holds a backslash and an n apart from one
            // that holds a line break.
            case '\\': buf_ += "\\\\"; break;
            default: buf_ += c;
            }
        }
    }
};

// True for whatever is not a double, so callers pair it with numericValue.
bool finiteNumber(const dbValue& v)
{
    const auto* d = std::get_if<double>(&v);
    return !d || std::isfinite(*d);
}

bool numericValue(const dbValue& v)
{
    return std::holds_alternative<int64_t>(v) || std::holds_alternative<double>(v) ||
           std::holds_alternative<dbDecimal>(v);
}

// A decimal text that JSON and SQL read as a number: sign, digits, optional point
// and digits.
bool plainNumber(const std::string& s)
{
    // Skips a leading minus. "-12.50" passes; "+3", ".5", "5.", "1e5" and a lone "-" do not.
    size_t i = !s.empty() && s[0] == '-';
    size_t digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9')
            ++digits;
        else if (s[i] == '.' && !point && digits)
            point = true;
        else
            return false;
    }
    // digits > 0 comes first, which also keeps back() from being called on an empty text.
    return digits > 0 && s.back() != '.';
}

// Only decimals have their text checked, as they arrive as text; one that fails is written as a
// string. A double may keep its exponent, as in 1e+20, which JSON and SQL both read.
bool writtenAsNumber(const dbValue& v, const std::string& text)
{
    return numericValue(v) && finiteNumber(v) && (!std::holds_alternative<dbDecimal>(v) || plainNumber(text));
}

void jsonString(std::string& out, const std::string& s)
{
    out += '"';
    // Unsigned, because with a signed char the bytes of UTF-8 sequences would be negative, fall
    // under the 0x20 test and be escaped one by one.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

// An array of objects, one per row: numbers as numbers, null as null, the rest as
// strings.
class jsonExporter : public textExporter {
public:
    using textExporter::textExporter;

private:
    void start() override { buf_ += "["; }
    void formatRow(bool first) override
    {
        // The comma goes ahead of each row after the first, so no row needs to know whether it is
        // the last.
        buf_ += first ? "\n{" : ",\n{";
        for (size_t i = 0; i < columns(); ++i) {
            if (i)
                buf_ += ", ";
            jsonString(buf_, cols_.names[i]);
            buf_ += ": ";
            const dbValue& v = value(i);
            const std::string t = text(i);
            // Has to come before the text is used: JSON has no NaN or infinity, and t would hold
            // such a word here.
            if (isNull(v) || (numericValue(v) && !finiteNumber(v)))
                buf_ += "null";
            else if (writtenAsNumber(v, t))
                buf_ += t;
            else
                jsonString(buf_, t);
        }
        buf_ += '}';
    }
    // With no rows this closes the "[" of start to "[]"; otherwise the bracket gets a line of its
    // own.
    void end() override { buf_ += rows_ ? "\n]\n" : "]\n"; }
};

// Lower case counts as not plain because standard SQL reads an unquoted name as upper case:
// TOTAL_1 stays bare, while Total and 1A are quoted.
bool plainIdentifier(const std::string& s)
{
    if (s.empty() || (s[0] >= '0' && s[0] <= '9'))
        return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

void sqlString(std::string& out, const std::string& s) { appendQuoted(out, s, '\''); }

// Has to agree with exportText on which values come out in hexadecimal, since the SQL exporter
// wraps exactly these in X'..'. A LOB pointer that is not set counts as not binary.
bool binaryValue(const dbValue& v, colKind kind)
{
    if (std::holds_alternative<dbBytes>(v))
        return true;
    const auto* lob = std::get_if<std::shared_ptr<dbLob>>(&v);
    return lob && *lob && ((*lob)->isBinary() || kind == colKind::blob);
}

// "insert into T (A, B) values (1, 'x');" per row; bytes as X'..'.
class sqlExporter : public textExporter {
public:
    sqlExporter(const std::string& path, const exportColumns& cols, const std::string& table)
        : textExporter(path, cols)
    {
        // Built once, as it is the same for each row. The table name goes in as given, so any
        // quoting or schema is up to the caller; for table T with columns ID and Total this
        // becomes: insert into T (ID, "Total") values (
        prefix_ = "insert into " + table + " (";
        for (size_t i = 0; i < cols.names.size(); ++i) {
            if (i)
                prefix_ += ", ";
            const std::string& n = cols.names[i];
            if (plainIdentifier(n))
                prefix_ += n;
            else
                prefix_ += "\"" + n + "\"";
        }
        prefix_ += ") values (";
    }

private:
    void formatRow(bool) override
    {
        buf_ += prefix_;
        for (size_t i = 0; i < columns(); ++i) {
            if (i)
                buf_ += ", ";
            const dbValue& v = value(i);
            const std::string t = text(i);
            // The order of the tests matters: null first, then bare numbers, then bytes, which
            // would otherwise end up as a character string of hex digits. What is left, time
            // stamps included, becomes a quoted literal, so a row may read (1, null, 'O''Brien').
            if (isNull(v) || (numericValue(v) && !finiteNumber(v)))
                buf_ += "null";
            else if (writtenAsNumber(v, t))
                buf_ += t;
            else if (binaryValue(v, cols_.kinds[i]))
                buf_ += "X'" + t + "'";
            else
                sqlString(buf_, t);
        }
        buf_ += ");\n";
    }
    std::string prefix_;
};

// A pipe table; numeric columns right-aligned; "|" escaped, line breaks as <br>.
class markdownExporter : public textExporter {
public:
    using textExporter::textExporter;

private:
    void start() override
    {
        for (size_t i = 0; i < columns(); ++i)
            cell(cols_.names[i]);
        buf_ += "|\n";
        // The rule line that makes the lines around it a table; the colon after the dashes aligns
        // a column to the right.
        for (size_t i = 0; i < columns(); ++i)
            buf_ += isNumericKind(cols_.kinds[i]) ? "| ---: " : "| --- ";
        buf_ += "|\n";
    }
    void formatRow(bool) override
    {
        for (size_t i = 0; i < columns(); ++i)
            cell(text(i));
        buf_ += "|\n";
    }
    // Opens a cell but does not close it: the next cell's bar does, or the "|" that ends the line.
    void cell(const std::string& s)
    {
        buf_ += "| ";
        for (char c : s) {
            // An unescaped bar would start another column and shift the rest of the row.
            if (c == '|')
                buf_ += "\\|";
            else if (c == '\n')
                buf_ += "<br>";
            else if (c != '\r')
                buf_ += c;
        }
        buf_ += ' ';
    }
};

} // namespace

// The exporter classes are local to this file, so create reaches them through these functions.
// Each constructor opens its file at once, so a path that cannot be opened throws here, before any
// row is written.
std::unique_ptr<resultExporter> makeCsvExporter(const std::string& path, const exportColumns& cols, char delimiter,
                                                bool header)
{
    return std::make_unique<csvExporter>(path, cols, delimiter, header);
}

std::unique_ptr<resultExporter> makeTsvExporter(const std::string& path, const exportColumns& cols, bool header)
{
    return std::make_unique<tsvExporter>(path, cols, header);
}

std::unique_ptr<resultExporter> makeJsonExporter(const std::string& path, const exportColumns& cols)
{
    return std::make_unique<jsonExporter>(path, cols);
}

std::unique_ptr<resultExporter> makeSqlExporter(const std::string& path, const exportColumns& cols,
                                                const std::string& table)
{
    return std::make_unique<sqlExporter>(path, cols, table);
}

std::unique_ptr<resultExporter> makeMarkdownExporter(const std::string& path, const exportColumns& cols)
{
    return std::make_unique<markdownExporter>(path, cols);
}
