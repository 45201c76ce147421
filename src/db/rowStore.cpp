/*
 * Stores rows as type bytes and 8-byte slots, grouped in chunks of 4096 rows. Adding goes through
 * one funnel: each typed add writes its payload, if any, to the current chunk's heap or LOB list,
 * and cellDone then records the cell and closes the row once it is full. Reading reverses this:
 * row and column give the chunk and cell index, and the slot is either the value itself or the
 * place where it lies. Because that index depends on the column count, the width is fixed before
 * cells go in, and a later wider row rebuilds the store.
 */
#include "db/rowStore.h"

#include <cstring>
#include <stdexcept>

namespace {

// Seven bits per byte, lowest first, with the top bit set on all but the last byte: 300 becomes AC
// 02, while lengths below 128 take a single byte. heapAt reads this form back.
void putLength(std::string& heap, size_t n)
{
    while (n >= 0x80) {
        heap.push_back(char(uint8_t(n) | 0x80));
        n >>= 7;
    }
    heap.push_back(char(n));
}

// A time stamp as 12 bytes when its fields are in their usual ranges, else as
// its seven fields in full (29 bytes): the length tells which.
constexpr size_t shortTime = 12, longTime = 29;

void putTime(std::string& heap, const dbTimestamp& t)
{
    // OR-ing the five fields tests them together: a value of 256 or more leaves a high bit set,
    // and a negative one turns into a huge unsigned number, so either selects the long form.
    const bool small = t.year >= 0 && t.year < 65536 && t.nanosecond >= 0 &&
                       uint32_t(t.month | t.day | t.hour | t.minute | t.second) < 256;
    char b[longTime];
    if (small) {
        const uint16_t y = uint16_t(t.year);
        const uint32_t ns = uint32_t(t.nanosecond);
        std::memcpy(b, &y, 2);
        b[2] = char(t.month), b[3] = char(t.day), b[4] = char(t.hour), b[5] = char(t.minute),
        b[6] = char(t.second), b[7] = char(t.kind);
        std::memcpy(b + 8, &ns, 4);
    } else {
        const int32_t f[7] = {t.year, t.month, t.day, t.hour, t.minute, t.second, t.nanosecond};
        std::memcpy(b, f, sizeof f);
        b[28] = char(t.kind);
    }
    const size_t n = small ? shortTime : longTime;
    putLength(heap, n);
    heap.append(b, n);
}

dbTimestamp getTime(std::string_view b)
{
    dbTimestamp t;
    if (b.size() == shortTime) {
        uint16_t y;
        uint32_t ns;
        std::memcpy(&y, b.data(), 2);
        std::memcpy(&ns, b.data() + 8, 4);
        t.year = y;
        // The casts through uint8_t keep stored values from 128 to 255 from coming back negative
        // where char is signed.
        t.month = uint8_t(b[2]), t.day = uint8_t(b[3]), t.hour = uint8_t(b[4]), t.minute = uint8_t(b[5]),
        t.second = uint8_t(b[6]);
        t.kind = dbTimestamp::Kind(uint8_t(b[7]));
        t.nanosecond = int(ns);
    } else if (b.size() == longTime) {
        int32_t f[7];
        std::memcpy(f, b.data(), sizeof f);
        t.year = f[0], t.month = f[1], t.day = f[2], t.hour = f[3], t.minute = f[4], t.second = f[5];
        t.nanosecond = f[6];
        t.kind = dbTimestamp::Kind(uint8_t(b[28]));
    }
    return t;
}

} // namespace

rowStore::rowStore(dbResultSet&& rows)
{
    // The named parameter is an lvalue, so this picks the overload that empties a page row by row;
    // shrink_to_fit then asks for the row vector's own memory back.
    append(rows);
    rows.shrink_to_fit();
}

rowStore::rowStore(const dbResultSet& rows)
{
    for (const dbRow& r : rows)
        push_back(r);
}

rowStore::rowStore(const rowStore& o)
{
    append(o);
}

rowStore& rowStore::operator=(const rowStore& o)
{
    // Without this test, assigning a store to itself would clear the rows it is about to copy.
    if (this != &o) {
        clear();
        append(o);
    }
    return *this;
}

void rowStore::clear()
{
    // The width is dropped too, so the next row or setColumns chooses it anew.
    chunks_.clear();
    rows_ = cols_ = fill_ = 0;
}

rowStore::chunk& rowStore::tail()
{
    // Relies on being called only at the start of a row: rows_ is then a multiple of 4096 exactly
    // when the last chunk is full. In the middle of a row, current() takes the last chunk
    // directly.
    if (chunks_.empty() || (rows_ & (chunkRows - 1)) == 0) {
        auto ch = std::make_unique<chunk>();
        if (!chunks_.empty()) { // a second chunk: the result is large, take the whole chunk at once
            ch->types.reserve(chunkRows * cols_);
            ch->words.reserve(chunkRows * cols_);
            chunk& last = *chunks_.back();
            // The previous chunk is complete and its heap will not grow again, so the spare
            // capacity can go.
            last.heap.shrink_to_fit();
        }
        chunks_.push_back(std::move(ch));
    }
    return *chunks_.back();
}

void rowStore::cellDone(chunk& ch, uint8_t type, uint64_t slot)
{
    ch.types.push_back(type);
    ch.words.push_back(slot);
    // With cols_ still 0 every single cell would end a row, so cell-by-cell filling needs
    // setColumns first.
    if (++fill_ >= cols_) {
        fill_ = 0;
        ++rows_;
    }
}

void rowStore::setColumns(size_t n)
{
    // Ignored once a cell has been added, since cells already placed were laid out for the old
    // width.
    if (rows_ == 0 && fill_ == 0)
        cols_ = n;
}

void rowStore::addInteger(int64_t i)
{
    uint64_t slot;
    std::memcpy(&slot, &i, 8);
    cellDone(current(), integer, slot);
}

void rowStore::addReal(double d)
{
    uint64_t slot;
    std::memcpy(&slot, &d, 8);
    cellDone(current(), real, slot);
}

void rowStore::addText(std::string_view s, Type t)
{
    chunk& ch = current();
    // The offset is taken before writing, so it points at the length prefix and not at the first
    // character.
    const uint64_t slot = ch.heap.size();
    putLength(ch.heap, s.size());
    ch.heap.append(s.data(), s.size());
    cellDone(ch, t, slot);
}

void rowStore::addTime(const dbTimestamp& t)
{
    chunk& ch = current();
    const uint64_t slot = ch.heap.size();
    putTime(ch.heap, t);
    cellDone(ch, time, slot);
}

void rowStore::addLob(std::shared_ptr<dbLob> l)
{
    chunk& ch = current();
    const uint64_t slot = ch.lobs.size();
    ch.lobs.push_back(std::move(l));
    cellDone(ch, lob, slot);
}

void rowStore::add(const dbValue& v)
{
    // The cases pair Type numbers with variant alternatives; if the two orders drifted apart,
    // std::get would throw.
    switch (v.index()) {
    case integer:
        return addInteger(std::get<int64_t>(v));
    case real:
        return addReal(std::get<double>(v));
    case text:
        return addText(std::get<std::string>(v));
    case bytes: {
        const auto& b = std::get<dbBytes>(v).data;
        return addText(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), bytes);
    }
    case time:
        return addTime(std::get<dbTimestamp>(v));
    case decimal:
        return addText(std::get<dbDecimal>(v).text, decimal);
    case lob:
        return addLob(std::get<std::shared_ptr<dbLob>>(v));
    default:
        return addNull();
    }
}

// Cells are found at row * cols_ + column, so raising cols_ in place would shift every row after
// the first. The rows are therefore added again to a new store whose width is set beforehand, and
// push_back fills the added columns with nulls. Only finished rows are carried over.
void rowStore::widen(size_t cols)
{
    rowStore wider;
    wider.cols_ = cols;
    for (size_t r = 0; r < rows_; ++r)
        wider.push_back(row(r));
    *this = std::move(wider);
}

void rowStore::push_back(const dbRow& row)
{
    if (row.size() > cols_) {
        if (rows_ > 0)
            widen(row.size());
        else
            cols_ = row.size();
    }
    if (cols_ == 0) { // a row of no values
        // Must come before the count goes up, as tail() decides from rows_ whether a new chunk is
        // due.
        tail();
        ++rows_;
        return;
    }
    for (const dbValue& v : row)
        add(v);
    for (size_t c = row.size(); c < cols_; ++c)
        addNull();
}

void rowStore::append(dbResultSet& page)
{
    for (dbRow& r : page) {
        push_back(r);
        // Swapping with an empty row frees the memory at once, so page and store are not both held
        // in full; clear() would usually keep the capacity.
        dbRow().swap(r);
    }
    page.clear();
}

void rowStore::append(const rowStore& more)
{
    // Widening happens once, before any row is copied. The opposite case needs no step: if this
    // store has 3 columns and the source 2, typeAt answers null for column 2 and addCell adds a
    // null.
    if (more.cols_ > cols_ && rows_ > 0)
        widen(more.cols_);
    else if (more.cols_ > cols_)
        cols_ = more.cols_;
    for (size_t r = 0; r < more.rows_; ++r) {
        if (cols_ == 0) {
            push_back(dbRow{});
            continue;
        }
        for (size_t c = 0; c < cols_; ++c)
            addCell(more, r, c);
    }
}

// Texts pass from heap to heap as views, without a dbValue in between; LOB handles are shared, not
// duplicated.
void rowStore::addCell(const rowStore& o, size_t r, size_t c)
{
    const Type t = o.typeAt(r, c);
    switch (t) {
    case integer:
        return addInteger(o.integerAt(r, c));
    case real:
        return addReal(o.realAt(r, c));
    case text:
    case bytes:
    case decimal:
        return addText(o.textAt(r, c), t);
    case time:
        return addTime(o.timeAt(r, c));
    case lob:
        return addLob(o.lobAt(r, c));
    default:
        return addNull();
    }
}

// Positions outside the store read as null. The other typed accessors do not check the range, so
// callers have to stay within it or ask here first.
rowStore::Type rowStore::typeAt(size_t r, size_t c) const
{
    if (r >= rows_ || c >= cols_)
        return null;
    return Type(chunkOf(r).types[cell(r, c)]);
}

// The slot is returned whatever the cell's type; for a text it would be a heap offset, so check
// typeAt beforehand.
int64_t rowStore::integerAt(size_t r, size_t c) const
{
    int64_t i;
    const uint64_t slot = chunkOf(r).words[cell(r, c)];
    std::memcpy(&i, &slot, 8);
    return i;
}

double rowStore::realAt(size_t r, size_t c) const
{
    double d;
    const uint64_t slot = chunkOf(r).words[cell(r, c)];
    std::memcpy(&d, &slot, 8);
    return d;
}

// The view points into the chunk's heap and is valid only until that heap changes or is freed. For
// AC 02 the loop computes 44 + (2 << 7) = 300.
std::string_view rowStore::heapAt(const chunk& ch, uint64_t offset) const
{
    const auto* p = reinterpret_cast<const uint8_t*>(ch.heap.data()) + offset;
    size_t n = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t b = *p++;
        n |= size_t(b & 0x7f) << shift;
        if (!(b & 0x80))
            break;
    }
    return {reinterpret_cast<const char*>(p), n};
}

std::string_view rowStore::textAt(size_t r, size_t c) const
{
    const chunk& ch = chunkOf(r);
    const size_t i = cell(r, c);
    const uint8_t t = ch.types[i];
    if (t != text && t != bytes && t != decimal)
        return {};
    return heapAt(ch, ch.words[i]);
}

dbTimestamp rowStore::timeAt(size_t r, size_t c) const
{
    const chunk& ch = chunkOf(r);
    const size_t i = cell(r, c);
    if (ch.types[i] != time)
        return {};
    return getTime(heapAt(ch, ch.words[i]));
}

const std::shared_ptr<dbLob>& rowStore::lobAt(size_t r, size_t c) const
{
    // Gives cells of other types an empty handle that outlives the call, since the result is a
    // reference.
    static const std::shared_ptr<dbLob> none;
    const chunk& ch = chunkOf(r);
    const size_t i = cell(r, c);
    return ch.types[i] == lob ? ch.lobs[ch.words[i]] : none;
}

dbValue rowStore::value(size_t r, size_t c) const
{
    // typeAt filters out positions beyond the rows or columns, so the unchecked accessors below
    // are reached only for existing cells.
    switch (typeAt(r, c)) {
    case integer:
        return integerAt(r, c);
    case real:
        return realAt(r, c);
    case text:
        return std::string(textAt(r, c));
    case bytes: {
        const std::string_view b = textAt(r, c);
        return dbBytes{std::vector<uint8_t>(b.begin(), b.end())};
    }
    case time:
        return timeAt(r, c);
    case decimal:
        return dbDecimal{std::string(textAt(r, c))};
    case lob:
        return lobAt(r, c);
    default:
        return {};
    }
}

dbRow rowStore::row(size_t r) const
{
    dbRow out;
    out.reserve(cols_);
    for (size_t c = 0; c < cols_; ++c)
        out.push_back(value(r, c));
    return out;
}

// Throws for a missing row, whereas operator[] accepts it and its cells read as null. The returned
// rowRef refers to this store and must not outlive it.
rowStore::rowRef rowStore::at(size_t r) const
{
    if (r >= rows_)
        throw std::out_of_range("row " + std::to_string(r) + " of " + std::to_string(rows_));
    return (*this)[r];
}

dbValue rowStore::rowRef::at(size_t c) const
{
    if (c >= s_.cols_)
        throw std::out_of_range("column " + std::to_string(c) + " of " + std::to_string(s_.cols_));
    return s_.value(r_, c);
}

// Counts capacities, not sizes, so reserved but unused room is included; LOBs count only as
// handles.
size_t rowStore::bytesHeld() const
{
    size_t n = chunks_.capacity() * sizeof(void*);
    for (const auto& ch : chunks_)
        n += sizeof(chunk) + ch->types.capacity() + ch->words.capacity() * 8 + ch->heap.capacity() +
             ch->lobs.capacity() * sizeof(std::shared_ptr<dbLob>);
    return n;
}
