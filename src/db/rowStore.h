#pragma once
// The rows of a result held compactly: per cell one type byte and one 8-byte slot
// (integers and doubles in place; texts, bytes, decimals and time stamps in a
// byte heap; LOB handles in a side list), in chunks of rows so that growing never
// copies what is held. A console result of a million rows takes about a tenth of
// the memory of the same rows as value objects.
//
// Values come out as dbValue copies (value, row, operator[]), or without a copy
// through the typed accessors (typeAt, integerAt, textAt, ...).
#include "db/dbi.h"

#include <memory>
#include <string_view>
#include <vector>

class rowStore {
public:
    // The variant index of a value (dbValue::index()).
    enum Type : uint8_t { null = 0, integer = 1, real = 2, text = 3, bytes = 4, time = 5, decimal = 6, lob = 7 };

    rowStore() = default;
    // All rows of a result set; the rows are released while they are taken in.
    rowStore(dbResultSet&& rows); // NOLINT: a result set converts implicitly
    rowStore(const dbResultSet& rows); // NOLINT
    rowStore(rowStore&&) noexcept = default;
    rowStore& operator=(rowStore&&) noexcept = default;
    rowStore(const rowStore& o);
    rowStore& operator=(const rowStore& o);

    size_t size() const { return rows_; }
    bool empty() const { return rows_ == 0; }
    // Values per row: the widest row taken in.
    size_t columns() const { return cols_; }
    void clear();

    void push_back(const dbRow& row);
    void push_back(dbRow&& row) { push_back(static_cast<const dbRow&>(row)); }
    // Cell by cell, row after row: a row is columns() cells. setColumns sets the
    // width of an empty store.
    void setColumns(size_t n);
    void add(const dbValue& v);
    void addNull() { cellDone(current(), null, 0); }
    void addInteger(int64_t i);
    void addReal(double d);
    void addText(std::string_view s, Type t = text);
    void addTime(const dbTimestamp& t);
    void addLob(std::shared_ptr<dbLob> l);
    // Takes the rows of page and empties it.
    void append(dbResultSet& page);
    void append(const rowStore& more);

    Type typeAt(size_t r, size_t c) const;
    bool isNullAt(size_t r, size_t c) const { return typeAt(r, c) == null; }
    int64_t integerAt(size_t r, size_t c) const;
    double realAt(size_t r, size_t c) const;
    // The characters of a text, the bytes of a byte string, a decimal's digits.
    std::string_view textAt(size_t r, size_t c) const;
    dbTimestamp timeAt(size_t r, size_t c) const;
    const std::shared_ptr<dbLob>& lobAt(size_t r, size_t c) const;

    dbValue value(size_t r, size_t c) const;
    dbRow row(size_t r) const;

    // rows[r][c] as with a result set (values are copies).
    class rowRef {
    public:
        rowRef(const rowStore& s, size_t r) : s_(s), r_(r) {}
        size_t size() const { return s_.cols_; }
        dbValue operator[](size_t c) const { return s_.value(r_, c); }
        dbValue at(size_t c) const;
    private:
        const rowStore& s_;
        size_t r_;
    };
    rowRef operator[](size_t r) const { return rowRef(*this, r); }
    rowRef at(size_t r) const;

    // Bytes held (for the benches).
    size_t bytesHeld() const;

private:
    static constexpr size_t chunkShift = 12;
    static constexpr size_t chunkRows = size_t(1) << chunkShift;
    struct chunk {
        std::vector<uint8_t> types;
        std::vector<uint64_t> words;
        std::string heap;
        std::vector<std::shared_ptr<dbLob>> lobs;
    };
    chunk& tail();
    chunk& current() { return fill_ == 0 ? tail() : *chunks_.back(); }
    void cellDone(chunk& ch, uint8_t type, uint64_t slot);
    void widen(size_t cols);
    // Adds cell (r, c) of o as it is held there.
    void addCell(const rowStore& o, size_t r, size_t c);
    const chunk& chunkOf(size_t r) const { return *chunks_[r >> chunkShift]; }
    size_t cell(size_t r, size_t c) const { return (r & (chunkRows - 1)) * cols_ + c; }
    std::string_view heapAt(const chunk& ch, uint64_t offset) const;

    std::vector<std::unique_ptr<chunk>> chunks_;
    size_t rows_ = 0, cols_ = 0;
    size_t fill_ = 0; // cells of the row being added
};
