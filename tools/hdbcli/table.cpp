/*
 * Turns a flat, row by row list of values into an aligned text table. Each value becomes escaped
 * text, is cut to the width limit and widens its column if needed. Only after all cells are
 * measured are the header, the rule and the rows written, because padding needs the final widths.
 */
#include "table.h"

#include "hdb/lob.h"

namespace hdbcli {

namespace {

bool isNumeric(hdb::TypeCode t)
{
    using hdb::TypeCode;
    switch (t) {
    case TypeCode::TinyInt: case TypeCode::SmallInt: case TypeCode::Int: case TypeCode::BigInt:
    case TypeCode::Decimal: case TypeCode::Real: case TypeCode::Double: case TypeCode::Fixed8:
    case TypeCode::Fixed12: case TypeCode::Fixed16: case TypeCode::SmallDecimal:
        return true;
    default:
        return false;
    }
}

// Display width in characters of UTF-8 text.
size_t width(const std::string& s)
{
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so only the first byte of each
    // character counts.
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Needs maxWidth of at least 3, or the subtraction below wraps; formatTable raises it to 4 or
// more. With maxWidth 5, "abcdef" stops before "c" and gives "ab...". Cutting only at a first byte
// keeps UTF-8 characters whole.
std::string cut(const std::string& s, size_t maxWidth)
{
    if (width(s) <= maxWidth) return s;
    size_t n = 0, i = 0;
    for (; i < s.size(); ++i) {
        if ((uint8_t(s[i]) & 0xC0) != 0x80) {
            if (n == maxWidth - 3) break;
            ++n;
        }
    }
    return s.substr(0, i) + "...";
}

}  // namespace

std::string cellText(const hdb::Value& v, const hdb::ColumnInfo& column)
{
    std::string s;
    // A decimal column with a usable scale passes that scale on to the conversion; other values
    // take the general one.
    if (auto d = std::get_if<hdb::Decimal>(&v); d && column.type == hdb::TypeCode::Decimal && column.fraction > 0 &&
                                                column.fraction < 100)
        s = d->toString(column.fraction);
    else
        s = hdb::toString(v);
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else out.push_back(c);
    }
    return out;
}

std::string formatTable(const std::vector<hdb::ColumnInfo>& columns, const std::vector<hdb::Value>& flat,
                        size_t maxWidth)
{
    const size_t cols = columns.size();
    if (cols == 0) return {};
    if (maxWidth < 4) maxWidth = 4;
    const size_t rows = flat.size() / cols;
    std::vector<std::string> cells(flat.size());
    std::vector<size_t> widths(cols);
    for (size_t c = 0; c < cols; ++c) widths[c] = width(cut(columns[c].name(), maxWidth));
    for (size_t i = 0; i < flat.size(); ++i) {
        cells[i] = cut(cellText(flat[i], columns[i % cols]), maxWidth);
        widths[i % cols] = std::max(widths[i % cols], width(cells[i]));
    }
    std::string out;
    out.reserve((rows + 2) * (cols * 12 + 2));
    auto pad = [&](const std::string& s, size_t c, bool right) {
        // Cannot go below zero, since widths[c] is the maximum over the header and all cells of
        // the column.
        size_t fill = widths[c] - width(s);
        if (right) out.append(fill, ' ');
        out += s;
        // The last column gets no fill on the right, so left-aligned lines have no padding at the
        // end.
        if (!right && c + 1 < cols) out.append(fill, ' ');
        if (c + 1 < cols) out += " | ";
    };
    for (size_t c = 0; c < cols; ++c) pad(cut(columns[c].name(), maxWidth), c, false);
    out += '\n';
    for (size_t c = 0; c < cols; ++c) {
        out.append(widths[c], '-');
        if (c + 1 < cols) out += "-+-";
    }
    out += '\n';
    for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < cols; ++c) pad(cells[r * cols + c], c, isNumeric(columns[c].type));
        out += '\n';
    }
    return out;
}

}  // namespace hdbcli
