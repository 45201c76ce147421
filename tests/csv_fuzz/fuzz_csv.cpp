// Fuzz target: the CSV reader on any text, in a buffer of exactly its size so that
// any read beyond the end is caught. The first byte picks the delimiter. The only
// acceptable failure is a csvException; a result has one value per column in
// every row, each of its column's type, and alignTypes accepts the rows.
#include "common/csv.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

// The reader logs its steps; the fuzzer has no log.
void log(const std::string&, int, bool, bool, const char*) {}

namespace {

bool fits(const csvValue& v, const std::string& type)
{
    if (std::holds_alternative<std::monostate>(v))
        return true;
    if (type == "int")
        return std::holds_alternative<std::int64_t>(v);
    if (type == "timestamp")
        return std::holds_alternative<csvDateTime>(v);
    return std::holds_alternative<std::string>(v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const char delimiters[] = {';', ',', '\t'};
    const char delimiter = delimiters[data[0] % 3];
    const size_t n = size - 1;
    std::unique_ptr<char[]> text(new char[n ? n : 1]);
    if (n)
        std::memcpy(text.get(), data + 1, n);
    csvData d;
    try {
        d = parseCSV(std::string_view(text.get(), n), delimiter);
    } catch (const csvException&) {
        return 0;
    }
    if (d.columns.empty())
        std::abort();
    for (const csvRow& row : d.rows) {
        if (row.size() != d.columns.size())
            std::abort();
        for (size_t c = 0; c < row.size(); ++c)
            if (!fits(row[c], d.columns[c].type))
                std::abort();
    }
    std::vector<csvRow> rows = d.rows;
    const auto types = alignTypes(rows);
    if (!rows.empty() && (!types || types->size() != d.columns.size()))
        std::abort();
    return 0;
}
