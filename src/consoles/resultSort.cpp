/*
 * Computes row orders as lists of fetched row indices and leaves the store itself untouched.
 * sortedRows extracts one key per non-null value, sorts the keys with compare and appends the null
 * rows. filteredRows then thins such a list, or the natural order, by a predicate. Keys refer to
 * characters inside the store, so the store must not change during a sort.
 */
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
    std::string_view ref; // text: its characters, bytes: its bytes
    int row = 0;
};

// Gives a number that orders like the time stamp but is not a true elapsed time, as every month
// counts 31 days. January 31, 2024 gives day 752990 and February 1 gives 752991; after a shorter
// month there is a gap, which does not affect the order.
int64_t timeSeconds(const dbTimestamp& t)
{
    const int64_t days = (int64_t(t.year) * 12 + t.month) * 31 + t.day;
    return ((days * 24 + t.hour) * 60 + t.minute) * 60 + t.second;
}

// True for a non-null value; fills the key.
bool keyOf(const rowStore& rows, size_t r, size_t c, sortKey& k, std::vector<std::string>& lobTexts)
{
    switch (rows.typeAt(r, c)) {
    case rowStore::integer:
        k.whole = rows.integerAt(r, c);
        k.num = double(k.whole);
        // Marks the key for comparison as int64_t, since a double cannot tell all integers above
        // 2^53 apart.
        k.exact = true;
        return true;
    case rowStore::real:
        k.num = rows.realAt(r, c);
        return true;
    case rowStore::text:
        k.rank = sortKey::text;
        k.ref = rows.textAt(r, c);
        return true;
    case rowStore::bytes:
        k.rank = sortKey::bytes;
        k.ref = rows.textAt(r, c);
        return true;
    case rowStore::time: {
        const dbTimestamp t = rows.timeAt(r, c);
        k.rank = sortKey::time;
        k.whole = timeSeconds(t);
        k.ns = t.nanosecond;
        return true;
    }
    case rowStore::decimal:
        // strtod needs a terminated string, which a view does not promise, hence the copy.
        // Decimals therefore compare as doubles.
        k.num = std::strtod(std::string(rows.textAt(r, c)).c_str(), nullptr);
        return true;
    case rowStore::lob: {
        const auto& lob = rows.lobAt(r, c);
        if (!lob)
            return false;
        k.rank = sortKey::lob;
        // The key keeps an index into lobTexts, not a view, because a growing vector may move its
        // strings. Only the loaded part of a LOB takes part in the order.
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
    // Different ranks decide at once, so the fields below are read only for keys of the same rank.
    // Callers test just the sign of the result.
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
    case sortKey::bytes: // both compare as unsigned bytes
        // Case matters: "Z" (0x5A) comes before "a" (0x61).
        return a.ref.compare(b.ref);
    default:
        return lobTexts[size_t(a.whole)].compare(lobTexts[size_t(b.whole)]);
    }
}

} // namespace

// Null rows come last in both directions. For the values 5, null, 7, 5 the ascending result is 0,
// 3, 2, 1 and the descending one 2, 0, 3, 1.
std::vector<int> sortedRows(const rowStore& rows, int col, bool descending)
{
    std::vector<sortKey> keys;
    std::vector<int> nulls;
    std::vector<std::string> lobTexts;
    keys.reserve(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        sortKey k;
        k.row = int(r);
        if (keyOf(rows, r, size_t(col), k, lobTexts))
            keys.push_back(k);
        else
            nulls.push_back(int(r));
    }
    // Descending swaps the arguments instead of reversing the result, so equal values keep their
    // fetched order in both directions.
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
    // An empty order stands for the rows 0 to rowCount - 1. With the order 2, 0, 1 and row 0
    // rejected, the result is 2, 1.
    const int n = order.empty() ? rowCount : int(order.size());
    for (int i = 0; i < n; ++i) {
        const int r = order.empty() ? i : order[size_t(i)];
        if (keep(r))
            out.push_back(r);
    }
    return out;
}
