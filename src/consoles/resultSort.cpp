#include "consoles/resultSort.h"

#include <algorithm>
#include <cstdlib>

namespace {

// What a value sorts by: values of different kinds sort numbers first, then time
// stamps, texts, bytes and LOBs.
struct sortKey {
    enum Rank : uint8_t { number, time, text, bytes, lob };
    Rank rank = number;
    int32_t ns = 0;     // time: fraction
    int64_t whole = 0;  // number: integer value; time: seconds since year 0
    double num = 0;     // number: value
    bool exact = false; // number: held as an integer (whole)
    const void* ref = nullptr; // text: std::string, bytes: dbBytes, LOB: loaded text
    int row = 0;
};

int64_t timeSeconds(const dbTimestamp& t)
{
    const int64_t days = (int64_t(t.year) * 12 + t.month) * 31 + t.day;
    return ((days * 24 + t.hour) * 60 + t.minute) * 60 + t.second;
}

// True for a non-null value; fills the key.
bool keyOf(const dbValue& v, sortKey& k, std::vector<std::string>& lobTexts)
{
    switch (v.index()) {
    case 1:
        k.whole = std::get<int64_t>(v);
        k.num = double(k.whole);
        k.exact = true;
        return true;
    case 2:
        k.num = std::get<double>(v);
        return true;
    case 3:
        k.rank = sortKey::text;
        k.ref = &std::get<std::string>(v);
        return true;
    case 4:
        k.rank = sortKey::bytes;
        k.ref = &std::get<dbBytes>(v);
        return true;
    case 5:
        k.rank = sortKey::time;
        k.whole = timeSeconds(std::get<dbTimestamp>(v));
        k.ns = std::get<dbTimestamp>(v).nanosecond;
        return true;
    case 6:
        k.num = std::strtod(std::get<dbDecimal>(v).text.c_str(), nullptr);
        return true;
    case 7: {
        const auto& lob = std::get<std::shared_ptr<dbLob>>(v);
        if (!lob)
            return false;
        k.rank = sortKey::lob;
        lobTexts.push_back(lob->loaded());
        k.whole = int64_t(lobTexts.size() - 1);
        return true;
    }
    default:
        return false;
    }
}

// -1, 0, 1.
int compare(const sortKey& a, const sortKey& b, const std::vector<std::string>& lobTexts)
{
    if (a.rank != b.rank)
        return a.rank < b.rank ? -1 : 1;
    switch (a.rank) {
    case sortKey::number:
        if (a.exact && b.exact)
            return a.whole < b.whole ? -1 : a.whole > b.whole;
        return a.num < b.num ? -1 : a.num > b.num;
    case sortKey::time:
        if (a.whole != b.whole)
            return a.whole < b.whole ? -1 : 1;
        return a.ns < b.ns ? -1 : a.ns > b.ns;
    case sortKey::text:
        return static_cast<const std::string*>(a.ref)->compare(*static_cast<const std::string*>(b.ref));
    case sortKey::bytes: {
        const auto& x = static_cast<const dbBytes*>(a.ref)->data;
        const auto& y = static_cast<const dbBytes*>(b.ref)->data;
        return x < y ? -1 : y < x;
    }
    default:
        return lobTexts[size_t(a.whole)].compare(lobTexts[size_t(b.whole)]);
    }
}

} // namespace

std::vector<int> sortedRows(const dbResultSet& rows, int col, bool descending)
{
    std::vector<sortKey> keys;
    std::vector<int> nulls;
    std::vector<std::string> lobTexts;
    keys.reserve(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        sortKey k;
        k.row = int(r);
        const dbRow& row = rows[r];
        if (size_t(col) < row.size() && keyOf(row[size_t(col)], k, lobTexts))
            keys.push_back(k);
        else
            nulls.push_back(int(r));
    }
    if (descending)
        std::stable_sort(keys.begin(), keys.end(),
                         [&](const sortKey& a, const sortKey& b) { return compare(b, a, lobTexts) < 0; });
    else
        std::stable_sort(keys.begin(), keys.end(),
                         [&](const sortKey& a, const sortKey& b) { return compare(a, b, lobTexts) < 0; });
    std::vector<int> out;
    out.reserve(rows.size());
    for (const sortKey& k : keys)
        out.push_back(k.row);
    out.insert(out.end(), nulls.begin(), nulls.end());
    return out;
}

std::vector<int> filteredRows(const std::vector<int>& order, int rowCount, const std::function<bool(int)>& keep)
{
    std::vector<int> out;
    const int n = order.empty() ? rowCount : int(order.size());
    for (int i = 0; i < n; ++i) {
        const int r = order.empty() ? i : order[size_t(i)];
        if (keep(r))
            out.push_back(r);
    }
    return out;
}
