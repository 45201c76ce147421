/*
 * Decodes semicolon-separated monitoring traces into arrays of times and integer values, one entry
 * per host and port. readFiles maps the files and hands them to read, which empties the result on
 * failure and leaves the work to readUnchecked. The text is walked twice: countInput parses the
 * header and counts samples per port, then the arrays are allocated at their final size and
 * FillPass decodes the lines straight into them. A FileState per input carries what the first pass
 * learned to the second. While the second pass runs, a Populator thread faults in the array pages;
 * afterwards orderSamples sorts each entry by time and drops repeated times.
 */
#include "kpi/traceParser.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <fcntl.h>
#include <limits>
#include <new>
#include <numeric>
#include <thread>
#include <sys/mman.h>
#include <type_traits>
#include <sys/stat.h>
#include <unistd.h>

namespace trace {

// ---------------------------------------------------------------- mapping

const std::vector<KpiMapping>& mapKPIs()
{
    // Rows are identified by address: a Kpi keeps a pointer to its row and parseHeader compares
    // such pointers, so the table is built once and stays constant. The first texts are distinct;
    // the last ones may repeat between a true and a false row, as CPU does.
    static const std::vector<KpiMapping> m = {
        {"cpuUsed", true, "CPU"},
        {"memoryResident", true, "MEMORY_RESIDENT"},
        {"memoryTotalResident", true, "MEMORY_TOTAL_RESIDENT"},
        {"memorySize", true, "MEMORY_SIZE"},
        {"memoryUsed", true, "MEMORY_USED"},
        {"memoryLimit", true, "MEMORY_ALLOCATION_LIMIT"},
        {"diskUsed", true, "DISK_USED"},
        {"diskSize", true, "DISK_SIZE"},
        {"networkIn", true, "NETWORK_IN"},
        {"networkOut", true, "NETWORK_OUT"},
        {"swapIn", true, "SWAP_IN"},
        {"swapOut", true, "SWAP_OUT"},
        {"indexserverCpu", false, "CPU"},
        {"indexserverCpuSys", false, "SYSTEM_CPU"},
        {"indexserverMemUsed", false, "MEMORY_USED"},
        {"indexserverMemLimit", false, "MEMORY_ALLOCATION_LIMIT"},
        {"indexserverHandles", false, "HANDLE_COUNT"},
        {"indexserverPingtime", false, "PING_TIME"},
        {"sqlConnections", false, "CONNECTION_COUNT"},
        {"internalConnections", false, "INTERNAL_CONNECTION_COUNT"},
        {"externalConnections", false, "EXTERNAL_CONNECTION_COUNT"},
        {"idleConnections", false, "IDLE_CONNECTION_COUNT"},
        {"sqlTransactions", false, "TRANSACTION_COUNT"},
        {"internalTransactions", false, "INTERNAL_TRANSACTION_COUNT"},
        {"externalTransactions", false, "EXTERNAL_TRANSACTION_COUNT"},
        {"userTransactions", false, "USER_TRANSACTION_COUNT"},
        {"sqlBlockedTrans", false, "BLOCKED_TRANSACTION_COUNT"},
        {"sqlStatements", false, "STATEMENT_COUNT"},
        {"cidRange", false, "COMMIT_ID_RANGE"},
        {"mvccNum", false, "MVCC_VERSION_COUNT"},
        {"pendingRequestCount", false, "PENDING_SESSION_COUNT"},
        {"acquiredRecordLocks", false, "RECORD_LOCK_COUNT"},
        {"searchCount", false, "CS_READ_COUNT"},
        {"indexingCount", false, "CS_WRITE_COUNT"},
        {"mergeCount", false, "CS_MERGE_COUNT"},
        {"unloadCount", false, "CS_UNLOAD_COUNT"},
        {"indexserverThreads", false, "ACTIVE_THREAD_COUNT"},
        {"waitingThreads", false, "WAITING_THREAD_COUNT"},
        {"totalThreads", false, "TOTAL_THREAD_COUNT"},
        {"activeSqlExecutors", false, "ACTIVE_SQL_EXECUTOR_COUNT"},
        {"waitingSqlExecutors", false, "WAITING_SQL_EXECUTOR_COUNT"},
        {"totalSqlExecutors", false, "TOTAL_SQL_EXECUTOR_COUNT"},
        {"dataWriteSize", false, "DATA_WRITE_SIZE"},
        {"dataWriteTime", false, "DATA_WRITE_TIME"},
        {"logWriteSize", false, "LOG_WRITE_SIZE"},
        {"logWriteTime", false, "LOG_WRITE_TIME"},
        {"dataReadSize", false, "DATA_READ_SIZE"},
        {"dataReadTime", false, "DATA_READ_TIME"},
        {"logReadSize", false, "LOG_READ_SIZE"},
        {"logReadTime", false, "LOG_READ_TIME"},
        {"dataBackupWriteSize", false, "DATA_BACKUP_WRITE_SIZE"},
        {"dataBackupWriteTime", false, "DATA_BACKUP_WRITE_TIME"},
        {"logBackupWriteSize", false, "LOG_BACKUP_WRITE_SIZE"},
        {"logBackupWriteTime", false, "LOG_BACKUP_WRITE_TIME"},
        {"mutexCollisionCount", false, "MUTEX_COLLISION_COUNT"},
        {"readWriteLockCollisionCount", false, "READ_WRITE_LOCK_COLLISION_COUNT"},
        {"admissinControlAdmitCount", false, "ADMISSION_CONTROL_ADMIT_COUNT"},
        {"admissionControlRejectCount", false, "ADMISSION_CONTROL_REJECT_COUNT"},
        {"admissionControlWaitingRequests", false, "ADMISSION_CONTROL_QUEUE_SIZE"},
        {"admissionControlWaitTime", false, "ADMISSION_CONTROL_WAIT_TIME"},
    };
    return m;
}

namespace {

// Folds ASCII letters without asking the locale; bytes outside A to Z come back unchanged.
char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

} // namespace

// Linear search in table order, ignoring ASCII case; null when no row has the name. parseHeader
// calls it per header column, not per data line, so the scan costs little.
const KpiMapping* findMapping(std::string_view name)
{
    for (const KpiMapping& m : mapKPIs())
        if (equalNoCase(name, m.name))
            return &m;
    return nullptr;
}

// ---------------------------------------------------------------- errors, memory

Error::Error(const std::string& f, long l, const std::string& message)
    : std::runtime_error(f + (l > 0 ? ", line " + std::to_string(l) : std::string()) + ": " + message),
      file(f), line(l)
{
}

namespace {
// Arrays from this size on get pages of their own (huge pages where the system allows).
constexpr size_t kMapFrom = size_t(4) << 20;
} // namespace

// The size alone decides where the memory comes from, and mapped_ records it for release(). Memory
// from malloc has undefined contents, so whoever fills an array must write each element up to the
// entry's size; clearMissing does this for columns an input does not have. Zero bytes give a null
// pointer and no allocation.
Block::Block(size_t bytes, bool populate) : bytes_(bytes)
{
    if (bytes == 0)
        return;
    if (bytes >= kMapFrom) {
        // reserved first, then asked for huge pages and filled in one go: the
        // arrays are written completely anyway, page faults one by one cost more
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        // The result is ignored because huge pages are a request: the mapping works without them.
        madvise(p, bytes, MADV_HUGEPAGE);
#endif
        p_ = p;
        mapped_ = true;
        if (populate)
            this->populate(0, bytes);
    } else {
        p_ = std::malloc(bytes);
        if (!p_)
            throw std::bad_alloc();
    }
}

// True when the range is backed by pages, or empty in a mapped block; false for malloc memory and
// when the system refuses the request. Faulting pages in leaves bytes already written as they are,
// so the Populator thread can run this while the decoder writes to the same block.
bool Block::populate(size_t from, size_t to) const
{
#ifdef MADV_POPULATE_WRITE
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // madvise wants a start on a page boundary, so the start is rounded down: with 4096-byte pages
    // 10000 becomes 8192.
    from = from / page * page;
    to = std::min(to, bytes_);
    if (!mapped_ || from >= to)
        return mapped_;
    return madvise(static_cast<char*>(p_) + from, to - from, MADV_POPULATE_WRITE) == 0;
#else
    (void)from;
    (void)to;
    return false;
#endif
}

// The source keeps a null pointer, which release() takes as nothing to free. The memory itself
// does not move, so pointers into it stay valid.
Block::Block(Block&& o) noexcept : p_(o.p_), bytes_(o.bytes_), mapped_(o.mapped_)
{
    o.p_ = nullptr;
    o.bytes_ = 0;
}

Block& Block::operator=(Block&& o) noexcept
{
    if (this != &o) {
        release();
        p_ = o.p_;
        bytes_ = o.bytes_;
        mapped_ = o.mapped_;
        o.p_ = nullptr;
        o.bytes_ = 0;
    }
    return *this;
}

Block::~Block()
{
    release();
}

// mapped_ has to match the way the constructor got the memory, since munmap and free cannot stand
// in for each other. Clearing p_ makes a second call do nothing.
void Block::release()
{
    if (!p_)
        return;
    if (mapped_)
        munmap(p_, bytes_);
    else
        std::free(p_);
    p_ = nullptr;
}

// ---------------------------------------------------------------- the text

namespace {

// The role parseHeader gives a column. kSkip covers unknown names, repeated names and a tenant
// column that stands next to a port column.
enum Kind : uint8_t { kSkip, kTime, kHost, kPort, kKpi };

// A carriage return counts as white space, so lines ending in \r\n decode like lines ending in \n.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}
// There is no quoting: a semicolon ends a field wherever it stands.
bool isEnd(char c)
{
    return c == ';' || c == '\n';
}

std::string_view trimmed(const char* s, const char* e)
{
    while (s < e && isSpace(*s))
        ++s;
    while (e > s && isSpace(e[-1]))
        --e;
    return std::string_view(s, size_t(e - s));
}

bool blankLine(const char* p, const char* nl)
{
    for (; p < nl; ++p)
        if (!isSpace(*p))
            return false;
    return true;
}

// Has no end pointer and relies on a line break at or after f. Leaves f on the terminator, so the
// caller can tell a further field from the end of the line.
void skipField(const char*& f)
{
    while (!isEnd(*f))
        ++f;
}

// Every read of the parser may look up to 15 bytes beyond a line break: the
// inputs' last lines are read from a copy with this much padding.
constexpr size_t kPad = 16;

// memcpy permits any alignment. On little-endian x86 the first character lands in the lowest byte,
// which the two digit functions below depend on.
uint64_t load8(const char* p)
{
    uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
}

// Number of leading decimal digits of the 8 bytes in x (first byte lowest).
unsigned digitCount8(uint64_t x)
{
    // Adding 0x46 sets the top bit of bytes above '9' (0x3A + 0x46 = 0x80), subtracting 0x30 sets
    // it for bytes below '0', and x itself covers bytes from 0x80 on. Carries and borrows run
    // towards later characters, so the lowest flag is exact. For "12;" it is bit 23, and 23 >> 3
    // gives 2 digits.
    const uint64_t other =
        ((x + 0x4646464646464646ULL) | (x - 0x3030303030303030ULL) | x) & 0x8080808080808080ULL;
    return other ? unsigned(__builtin_ctzll(other)) >> 3 : 8;
}

// Value of the first n (1..8) digits of x.
uint64_t digitsValue8(uint64_t x, unsigned n)
{
    // Neighbours are joined in three steps. For "123" and n = 3 the shift leaves the digits 0 0 0
    // 0 0 1 2 3; 2561 is 10 * 256 + 1 and joins pairs to 0 0 1 23, the next factor joins with 100
    // to 0 123, the last with 10000 to 123. With n = 0 the shift would be 64 bits, which is
    // undefined, so callers test n first.
    x <<= (8 - n) * 8; // leading zeros
    x = ((x & 0x0F0F0F0F0F0F0F0FULL) * 2561) >> 8;
    x = ((x & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
    return ((x & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
}

// Unsigned decimal digits at f (at least one), eight at a time; false on overflow.
inline bool digits(const char*& f, uint64_t& out)
{
    static const uint64_t pow10[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    uint64_t x = load8(f);
    unsigned n = digitCount8(x);
    if (n == 0)
        return false;
    uint64_t v = digitsValue8(x, n);
    f += n;
    // Up to 16 digits take two loads and cannot overflow 64 bits: 123456789 becomes 12345678 * 10
    // + 9. Digits after the sixteenth are added singly, with a check before each multiplication.
    if (n == 8) {
        x = load8(f);
        n = digitCount8(x);
        if (n) {
            v = v * pow10[n] + digitsValue8(x, n);
            f += n;
            unsigned d;
            while (n == 8 && (d = unsigned(*f - '0')) <= 9) {
                // On overflow out is not set and f stays on the digit that did not fit; kpiValue
                // relies on both.
                if (v > (std::numeric_limits<uint64_t>::max() - 9) / 10)
                    return false;
                v = v * 10 + d;
                ++f;
            }
        }
    }
    out = v;
    return true;
}

// A decimal number with an optional fraction.
inline bool decimal(const char*& f, double& out)
{
    // At least one digit must come before the point and no sign is accepted: "12.5" gives 12 + 5 *
    // 0.1, "12." gives 12, ".5" fails.
    uint64_t whole = 0;
    if (!digits(f, whole))
        return false;
    double v = double(whole);
    if (*f == '.') {
        ++f;
        double scale = 0.1;
        while (unsigned(*f - '0') <= 9) {
            v += (*f - '0') * scale;
            scale *= 0.1;
            ++f;
        }
    }
    out = v;
    return true;
}

// The rest of a field after its value: white space only.
inline bool fieldEnds(const char*& f)
{
    // Accepts "15 ;" and rejects "15x;" and "1 5;". On success f stands on the terminator.
    if (isEnd(*f))
        return true;
    while (isSpace(*f))
        ++f;
    return isEnd(*f);
}

// kind, kpi and names run parallel, with one element per header column. A column index of -1 means
// the header has no such column; once parseHeader has returned, that is possible for portCol but
// not for timeCol or hostCol.
struct Header {
    std::vector<uint8_t> kind;
    std::vector<int> kpi; // per column: index into Trace::kpis, -1 for others
    std::vector<std::string> names;
    int timeCol = -1, hostCol = -1, portCol = -1;
    bool portFirst = true; // the port column comes before every KPI column
    long line = 0;         // line number of the header
    size_t dataStart = 0;  // offset after the header line
};

// Port texts of one input. Lines of different ports take turns, so the search
// starts after the port found last; texts of up to 8 bytes compare as one number.
class PortTable {
public:
    // s has 8 readable bytes.
    int find(const char* s, size_t n) const
    {
        const size_t count = names_.size();
        if (n <= 8 && count) {
            const uint64_t key = load8(s) & mask(n);
            // With four ports and last_ = 1 the order tried is 2, 3, 0, 1, so ports that take
            // turns are found at the first try.
            size_t i = size_t(last_ + 1) < count ? size_t(last_ + 1) : 0;
            for (size_t j = 0; j < count; ++j) {
                // Texts longer than 8 bytes are stored with key 0, the same key as the empty text;
                // the length test tells them apart.
                if (keys_[i] == key && names_[i].size() == n)
                    return last_ = int(i);
                if (++i == count)
                    i = 0;
            }
            return -1;
        }
        return findSlow(std::string_view(s, n));
    }
    int findSlow(std::string_view port) const
    {
        for (size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == port)
                return int(i);
        return -1;
    }
    // Does not look for duplicates, so callers search first. The returned index also addresses
    // counts and entry in FileState, which is why ports keep their order and are not removed.
    int add(std::string_view port)
    {
        names_.emplace_back(port);
        uint64_t key = 0;
        std::memcpy(&key, port.data(), std::min<size_t>(port.size(), 8));
        keys_.push_back(port.size() <= 8 ? key : 0);
        return int(names_.size()) - 1;
    }
    size_t size() const { return names_.size(); }
    const std::string& operator[](size_t i) const { return names_[i]; }
    bool empty() const { return names_.empty(); }

private:
    // Cuts off the bytes behind the text, which belong to the next field: n = 2 gives 0xFFFF. A
    // length of 8 is handled apart because a shift by 64 bits is undefined.
    static uint64_t mask(size_t n) { return n >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * n)) - 1; }
    std::vector<std::string> names_;
    std::vector<uint64_t> keys_;
    mutable int last_ = -1;
};

// What pass 1 learns of one input and pass 2 uses.
struct FileState {
    Header h;
    bool hasHeader = false;
    // The input is read in place up to bodyEnd (after a line break at least kPad
    // bytes before its end); the rest is read from `tail`, a copy ending with a
    // line break and followed by kPad zeros. Offsets from bodyEnd on count in the tail.
    size_t bodyEnd = 0;
    std::string tail;
    size_t tailLen = 0; // without the padding
    std::string host;
    PortTable ports; // in order of first appearance
    std::vector<size_t> counts;
    std::vector<int> entry;         // port -> entry index
};

// Progress over both passes; releases mapped pages behind the reading position.
class Reporter {
public:
    Reporter(const Progress& p, uint64_t total) : progress_(p), total_(total) {}

    // Starts a new walk over an input. released_ goes back to 0 because the second pass brings the
    // pages in again and they have to be released again behind it.
    void begin(const Input& in, size_t from)
    {
        in_ = &in;
        released_ = 0;
        next_ = in.data ? in.data + std::min(in.size, from + kStep) : nullptr;
        start_ = from;
    }
    // p lies inside the current input.
    void at(const char* p)
    {
        const size_t off = size_t(p - in_->data);
        if (in_->releasable) {
            static const size_t page = size_t(sysconf(_SC_PAGESIZE));
            // Whole pages behind p are given up, while the page p stands on stays. For a file
            // mapping that was not written to, a released page is read from the file again when
            // the second pass needs it. madvise requires in_->data to lie on a page boundary.
            const size_t upto = off / page * page;
            if (upto > released_) {
                madvise(const_cast<char*>(in_->data) + released_, upto - released_, MADV_DONTNEED);
                released_ = upto;
            }
        }
        report(off - start_);
        start_ = off;
        // forLines compares its position with next_ after a line, so this function runs about once
        // per 4 MB of text and not once per line.
        next_ = in_->data + std::min(in_->size, off + kStep);
    }
    void end()
    {
        if (in_ && in_->data)
            at(in_->data + in_->size);
    }
    const char* next() const { return next_; }

private:
    void report(uint64_t bytes)
    {
        done_ += bytes;
        if (progress_ && !progress_(std::min(done_, total_), total_))
            throw Error(in_->name, 0, "import cancelled");
    }
    static constexpr size_t kStep = size_t(4) << 20;
    const Progress& progress_;
    uint64_t total_;
    uint64_t done_ = 0;
    const Input* in_ = nullptr;
    size_t released_ = 0;
    size_t start_ = 0;
    const char* next_ = nullptr;
};

// Calls fn(line start, line number) for every line from offset `from` on (see
// FileState); fn returns the line's line break, or nullptr to stop.
template <class F>
void forLines(const Input& in, const FileState& fs, size_t from, long lineNo, Reporter& rep, F fn)
{
    // Progress counts in offsets of the input itself, so a start inside the tail is reported as
    // bodyEnd.
    rep.begin(in, std::min(from, fs.bodyEnd));
    // false when fn stopped
    auto walk = [&](const char* p, const char* end, bool inPlace) {
        while (p < end) {
            const char* nl = fn(p, lineNo);
            if (!nl)
                return false;
            ++lineNo;
            p = nl + 1;
            // Pointers into the tail do not belong to in.data, and at() would compute a wrong
            // offset from them, so progress is reported here for the in-place part and by end()
            // for the rest.
            if (inPlace && p >= rep.next())
                rep.at(p);
        }
        return true;
    };
    // The body comes first, then the tail, with line numbers running on. An offset from bodyEnd on
    // is converted: with bodyEnd 1000, from = 1020 starts at byte 20 of the tail. When fn stops
    // the walk, end() is not called and the rest does not count as read.
    if (from < fs.bodyEnd) {
        if (!walk(in.data + from, in.data + fs.bodyEnd, true))
            return;
        from = fs.bodyEnd;
    }
    if (walk(fs.tail.data() + (from - fs.bodyEnd), fs.tail.data() + fs.tailLen, false))
        rep.end();
}

// rawmemchr has no length limit. It ends because the in-place part closes with a line break and
// countInput makes sure that the tail does too.
const char* lineBreak(const char* p)
{
    return static_cast<const char*>(rawmemchr(p, '\n'));
}

std::string shown(const char* s)
{
    // Cuts a field to 40 characters for a message; a field of exactly 40 gets no dots.
    const char* e = s;
    while (!isEnd(*e) && e - s < 40)
        ++e;
    std::string v(s, size_t(e - s));
    if (!isEnd(*e))
        v += "...";
    return v;
}

} // namespace

// ---------------------------------------------------------------- Trace

void Trace::clear()
{
    kpis.clear();
    hostKpis.clear();
    serviceKpis.clear();
    entries.clear();
    ignored.clear();
}

size_t Trace::arrayBytes() const
{
    size_t n = 0;
    for (const Entry& e : entries) {
        n += e.time.bytes();
        for (const auto& v : e.values)
            n += v.bytes();
    }
    return n;
}

// Exact comparison, letter case included; -1 when there is no such entry. readUnchecked uses it to
// collect samples of several inputs with the same host and port in one entry.
int Trace::find(std::string_view host, std::string_view port) const
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].host == host && entries[i].port == port)
            return int(i);
    return -1;
}

void Trace::read(const std::vector<Input>& inputs, const Progress& progress)
{
    // The caller is left with either a complete trace or an empty one: old contents go first, and
    // any failure clears what was read so far before it is passed on.
    clear();
    try {
        readUnchecked(inputs, progress);
    } catch (...) {
        clear();
        throw;
    }
}

namespace {

// The header of an input: its column kinds; new mapped columns are added to kpis.
void parseHeader(const Input& in, FileState& fs, const char* p, const char* nl, long lineNo,
                 std::vector<Kpi>& kpis, std::vector<std::string>& ignored)
{
    Header& h = fs.h;
    h.line = lineNo;
    int tenantCol = -1;
    int firstKpi = -1;
    std::vector<const KpiMapping*> mapped; // at most one per mapping
    // The line break closes a name just as a semicolon does, so "time;host;" yields three columns,
    // the last with an empty name, and data lines then need three fields as well.
    for (const char* s = p;; ++p) {
        if (p < nl && *p != ';')
            continue;
        const std::string_view name = trimmed(s, p);
        const int col = int(h.kind.size());
        uint8_t kind = kSkip;
        int kpi = -1;
        // The first column of each of these names takes the role. A second one falls through to
        // the mapping search, finds no row there and ends as a skipped column.
        if (equalNoCase(name, "time") && h.timeCol < 0)
            kind = kTime, h.timeCol = col;
        else if (equalNoCase(name, "host") && h.hostCol < 0)
            kind = kHost, h.hostCol = col;
        else if (equalNoCase(name, "port") && h.portCol < 0)
            kind = kPort, h.portCol = col;
        else if (equalNoCase(name, "tenant") && tenantCol < 0)
            tenantCol = col;
        else if (const KpiMapping* m = findMapping(name)) {
            // a column named twice: the first one counts
            const bool twice = std::find(mapped.begin(), mapped.end(), m) != mapped.end();
            if (!twice) {
                mapped.push_back(m);
                // kpis is shared by all inputs. A mapping met in an earlier input keeps its index,
                // so files with different column orders fill the same arrays.
                for (size_t k = 0; k < kpis.size() && kpi < 0; ++k)
                    if (kpis[k].mapping == m)
                        kpi = int(k);
                if (kpi < 0) {
                    kpis.push_back(Kpi{std::string(name), m});
                    kpi = int(kpis.size()) - 1;
                }
                kind = kKpi;
                if (firstKpi < 0)
                    firstKpi = col;
            }
        } else if (ignored.size() < 100 && std::find(ignored.begin(), ignored.end(), name) == ignored.end())
            ignored.emplace_back(name); // the first hundred are enough to tell
        h.kind.push_back(kind);
        h.kpi.push_back(kpi);
        h.names.emplace_back(name);
        if (p >= nl)
            break;
        s = p + 1;
    }
    // A tenant column serves as the port when there is no port column. This can be decided only
    // after the whole header, since a port column may follow the tenant.
    if (h.portCol < 0 && tenantCol >= 0) {
        h.portCol = tenantCol;
        h.kind[size_t(tenantCol)] = kPort;
    }
    if (h.timeCol < 0)
        throw Error(in.name, lineNo, "the header has no time column");
    if (h.hostCol < 0)
        throw Error(in.name, lineNo, "the header has no host column");
    // When false, generalLine has to look up the port before it starts on the columns, because a
    // KPI value cannot be stored until the port is known.
    h.portFirst = h.portCol < 0 || firstKpi < 0 || h.portCol < firstKpi;
}

// Pass 1 over one input: header, ports, samples per port, host name.
void countInput(const Input& in, FileState& fs, std::vector<Kpi>& kpis, std::vector<std::string>& ignored,
                Reporter& rep)
{
    if (in.data && in.size) {
        // Reads run past a line break, so the in-place part must end with one that has kPad bytes
        // behind it. For 100 bytes the break is searched in the first 84; found at offset 70, it
        // gives bodyEnd 71 and a tail of 29 bytes. Without such a break, as in an input of up to
        // 16 bytes, everything goes to the tail.
        const size_t scan = in.size > kPad ? in.size - kPad : 0;
        const char* last = scan ? static_cast<const char*>(memrchr(in.data, '\n', scan)) : nullptr;
        fs.bodyEnd = last ? size_t(last - in.data) + 1 : 0;
        fs.tail.assign(in.data + fs.bodyEnd, in.size - fs.bodyEnd);
        if (fs.tail.back() != '\n')
            fs.tail.push_back('\n');
        fs.tailLen = fs.tail.size();
        fs.tail.append(kPad, '\0');
    }
    const std::less<const char*> before;
    forLines(in, fs, 0, 1, rep, [&](const char* p, long lineNo) -> const char* {
        const char* nl = lineBreak(p);
        if (blankLine(p, nl))
            return nl;
        parseHeader(in, fs, p, nl, lineNo, kpis, ignored);
        fs.hasHeader = true;
        // The header itself may lie in the tail, and then the offset is put back into the input's
        // count. p can point into either of two buffers, and std::less orders unrelated pointers
        // where < does not have to.
        const bool inTail = !before(p, fs.tail.data()) && before(p, fs.tail.data() + fs.tail.size());
        fs.h.dataStart = inTail ? fs.bodyEnd + size_t(nl - fs.tail.data()) + 1 : size_t(nl - in.data) + 1;
        return nullptr;
    });
    if (!fs.hasHeader)
        return;
    const Header& h = fs.h;
    const int hostCol = h.hostCol, portCol = h.portCol;
    // The last column a line is split up to. Once a host name is found it drops to portCol, so
    // later host fields are not read; without a port column it becomes -1 and the lines are no
    // longer split at all.
    int need = std::max(hostCol, portCol);
    forLines(in, fs, h.dataStart, h.line + 1, rep, [&](const char* p, long) -> const char* {
        // Only a line that starts with white space or a line break can be blank. FillPass::run
        // applies the same rule; if the two differed, the counts would not match the samples
        // stored.
        if (isSpace(*p) || *p == '\n') {
            const char* nl = lineBreak(p);
            if (blankLine(p, nl))
                return nl;
        }
        std::string_view port(p, 0);
        const char* f = p;
        for (int c = 0; c <= need; ++c) {
            const char* s = f;
            skipField(f);
            if (c == portCol)
                port = trimmed(s, f);
            else if (c == hostCol && fs.host.empty()) {
                const std::string_view host = trimmed(s, f);
                if (!host.empty()) {
                    fs.host.assign(host.data(), host.size());
                    need = portCol;
                }
            }
            if (*f == '\n')
                break; // a short line: pass 2 names it
            ++f;
        }
        // Without a port column all lines belong to one port named "0". That literal is shorter
        // than the 8 bytes find() reads, hence findSlow().
        int i = portCol < 0 ? fs.ports.findSlow("0") : fs.ports.find(port.data(), port.size());
        if (i < 0) {
            i = fs.ports.add(portCol < 0 ? std::string_view("0") : port);
            fs.counts.push_back(0);
        }
        ++fs.counts[size_t(i)];
        return *f == '\n' ? f : lineBreak(f);
    });
    // Entries are keyed by host, so samples without one cannot be placed. A header with no data
    // lines passes and adds no entry.
    if (!fs.ports.empty() && fs.host.empty())
        throw Error(in.name, 0, "the host column holds no host name");
}

// An entry holds arrays just for the KPIs of its own type, so the overall KPI index does not fit
// there. For KPIs of the types host, service, host the slots are 0, 0, 1.
struct KpiSlots {
    std::vector<int> slot; // kpi index -> position in its type's list
};

// Kept out of line and marked cold, so that building the message adds no code to the decoding
// functions, which are forced inline.
[[noreturn]] __attribute__((noinline, cold)) void lineError(const Input& in, long lineNo, const std::string& what)
{
    throw Error(in.name, lineNo, what);
}

[[noreturn]] __attribute__((noinline, cold)) void valueError(const Input& in, long lineNo, const Header& h, size_t c,
                                                             const char* s, const char* what)
{
    throw Error(in.name, lineNo, "the value \"" + shown(s) + "\" of column " + h.names[c] + " is " + what);
}

// Pass 2 over one input: decodes every data line into the entries' arrays.
// The steps: the destinations of each port's columns (constructor), a line's
// field ends (fieldEnds), the common line (fastLine), any other line with the
// fault named (generalLine), and the columns the input does not have (clearMissing).
class FillPass {
public:
    FillPass(const Input& in, const FileState& fs, const std::vector<Kpi>& kpis, const KpiSlots& slots,
             std::vector<Entry>& entries, std::vector<size_t>& capacity)
        : in_(in), fs_(fs), h_(fs.h), entries_(entries), capacity_(capacity), ncols_(h_.kind.size()),
          nports_(fs.ports.size()), rows_(nports_ * ncols_, nullptr), start_(nports_),
          prevValues_(ncols_, -1), haveValues_(ncols_, 0), firstStep_(nports_ + 1, 0), endsBuf_(ncols_ + 16)
    {
        // per port of this input: the destination array of each column, null for columns it does not store
        for (size_t lp = 0; lp < nports_; ++lp) {
            // An earlier input may already have stored samples in this entry; the new ones are
            // appended, and clearMissing needs to know where they began.
            Entry& e = entries_[size_t(fs.entry[lp])];
            start_[lp] = e.size;
            // A service column on a host's line, or the reverse, keeps a null destination and its
            // text is not decoded. The raw pointers hold through the whole pass because the arrays
            // already have their full capacity.
            for (size_t c = 0; c < ncols_; ++c)
                if (h_.kind[c] == kKpi && kpis[size_t(h_.kpi[c])].mapping->host == e.isHost())
                    rows_[lp * ncols_ + c] = e.values[size_t(slots.slot[size_t(h_.kpi[c])])].data();
        }
        const uint8_t* const kind = h_.kind.data();
        for (size_t lp = 0; lp < nports_; ++lp) {
            firstStep_[lp] = steps_.size();
            for (size_t c = 0; c < ncols_; ++c)
                if (kind[c] == kTime || (kind[c] == kKpi && rows_[lp * ncols_ + c]))
                    steps_.push_back(Step{c, kind[c] == kTime ? nullptr : rows_[lp * ncols_ + c]});
        }
        firstStep_[nports_] = steps_.size();
    }

    void run(Reporter& rep)
    {
        forLines(in_, fs_, h_.dataStart, h_.line + 1, rep, [&](const char* p, long lineNo) -> const char* {
            // Blank lines were not counted by the first pass and are passed over here too. A line
            // that is indented but not blank skips fastLine and goes to generalLine.
            if (isSpace(*p) || *p == '\n') {
                const char* nl = lineBreak(p);
                if (blankLine(p, nl))
                    return nl;
            } else if (const char* end = fastLine(p, lineNo)) {
                return end;
            }
            return generalLine(p, lineNo);
        });
        clearMissing();
    }

private:
    // The columns a line of a port stores, in column order; dst is null for the time.
    struct Step {
        size_t col;
        int64_t* dst;
    };

    // a KPI field from f on (s: its start, not empty, not blank); f is left after the value
    __attribute__((always_inline)) int64_t kpiValue(const char*& f, const char* s, size_t c, long lineNo)
    {
        int64_t* const prev = prevValues_.data();
        uint8_t* const have = haveValues_.data();
        char ch = *f;
        uint64_t d = 0;
        int64_t v;
        if (unsigned(ch - '0') <= 9) {
            // The result can be ignored: on overflow d stays 0 and f stands on a digit, so
            // fieldEnds() below fails and the value is reported.
            digits(f, d);
            if (d > uint64_t(std::numeric_limits<int64_t>::max()))
                valueError(in_, lineNo, h_, c, s, "not an integer");
            v = int64_t(d);
        } else if (ch == '>' || ch == '<') {
            ++f;
            if (!digits(f, d) || d > uint64_t(std::numeric_limits<int64_t>::max()))
                valueError(in_, lineNo, h_, c, s, "not an integer");
            // A relative value builds on the last one decoded in this column, whichever port's
            // line held it: after 100, ">5" gives 105 and then "<10" gives 95. The -1 that
            // prevValues_ starts with is no base for this, so haveValues_ is asked.
            if (!have[c])
                valueError(in_, lineNo, h_, c, s, "relative, but the column has no value before");
            if (ch == '>' ? __builtin_add_overflow(prev[c], int64_t(d), &v)
                          : __builtin_sub_overflow(prev[c], int64_t(d), &v))
                valueError(in_, lineNo, h_, c, s, "out of range");
        } else {
            const bool neg = ch == '-';
            f += neg;
            if (!digits(f, d) || d > uint64_t(std::numeric_limits<int64_t>::max()))
                valueError(in_, lineNo, h_, c, s, "not an integer");
            // d is at most the largest int64_t here, so the negation cannot overflow.
            v = neg ? -int64_t(d) : int64_t(d);
        }
        if (!fieldEnds(f))
            valueError(in_, lineNo, h_, c, s, "not an integer");
        prev[c] = v;
        have[c] = 1;
        return v;
    }

    // the time field at f (column c); f is left at its end
    __attribute__((always_inline)) double timeValue(const char*& f, size_t c, long lineNo)
    {
        // Time runs on across the lines of all ports: an empty field repeats the previous time and
        // ">" adds to it. The fields 1000, ">10" and an empty one give 1000, 1010 and 1010. At the
        // start of an input there is nothing to build on, which is an error.
        const char* s = f;
        while (isSpace(*f))
            ++f;
        const char ch = *f;
        if (isEnd(ch)) {
            if (!haveT_)
                lineError(in_, lineNo, "the first data line has no time");
            return prevT_;
        }
        double d = 0, t = 0;
        if (ch == '>') {
            ++f;
            if (!decimal(f, d) || !fieldEnds(f))
                valueError(in_, lineNo, h_, c, s, "not a number of seconds");
            if (!haveT_)
                lineError(in_, lineNo, "the first data line has no time");
            t = prevT_ + d;
        } else {
            if (!decimal(f, t) || !fieldEnds(f))
                valueError(in_, lineNo, h_, c, s, "not a number of seconds");
        }
        prevT_ = t;
        haveT_ = true;
        return t;
    }

    // The offsets of the line's field ends (";" or the line break) into endsBuf_,
    // sixteen bytes at a time; false when the line has fewer fields than the header.
    __attribute__((always_inline)) bool fieldEndsOf(const char* p)
    {
        const __m128i semi = _mm_set1_epi8(';'), brk = _mm_set1_epi8('\n');
        uint32_t* const ends = endsBuf_.data(); // locals: the stores below cannot move them
        const size_t ncols = ncols_;
        size_t k = 0;
        const char* q = p;
        for (;;) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            const unsigned nlMask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, brk)));
            unsigned m = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, semi))) | nlMask;
            // nlMask ^ (nlMask - 1) keeps the bits up to and including the lowest one set: binary
            // 01000 gives 01111. Separators above it belong to the next line.
            if (nlMask)
                m &= nlMask ^ (nlMask - 1); // up to the first line break
            const uint32_t base = uint32_t(q - p);
            while (m && k < ncols) {
                ends[k++] = base + unsigned(__builtin_ctz(m));
                m &= m - 1;
            }
            // Fields beyond the header's count are not looked for. For "10;h;3" and three columns
            // the ends are 2, 4 and 6, the last being the line break; field c starts one past the
            // end of field c - 1.
            if (k == ncols)
                return true;
            // Offsets are kept in 32 bits, so a line that runs past 1 GB without enough separators
            // is left to generalLine as well.
            if (nlMask || base > (uint32_t(1) << 30))
                return false;
            q += 16;
        }
    }

    // Common case: the field ends of the line first, then only the columns the
    // line's port stores. Null for lines with fewer fields than the header, or a
    // port that cannot be stored: they take generalLine, which names the fault.
    __attribute__((always_inline)) const char* fastLine(const char* p, long lineNo)
    {
        // The null returns all come before a value is decoded. prevT_, prevValues_ and the entry
        // are therefore unchanged when generalLine reads the same line again.
        if (!fieldEndsOf(p))
            return nullptr;
        const uint32_t* const ends = endsBuf_.data();
        int lp = 0;
        if (h_.portCol >= 0) {
            const char* s = h_.portCol ? p + ends[h_.portCol - 1] + 1 : p;
            const std::string_view port = trimmed(s, p + ends[h_.portCol]);
            lp = fs_.ports.find(port.data(), port.size());
        }
        if (lp < 0)
            return nullptr;
        const int* const entryOf = fs_.entry.data();
        Entry& e = entries_[size_t(entryOf[lp])];
        const size_t idx = e.size;
        // The capacity comes from the first pass. A full entry means the text is no longer what
        // was counted, and storing would write past the arrays.
        if (idx >= capacity_[size_t(entryOf[lp])])
            return nullptr;
        double t = 0;
        int64_t* const prev = prevValues_.data();
        const Step* st = steps_.data() + firstStep_[size_t(lp)];
        const Step* const stEnd = steps_.data() + firstStep_[size_t(lp) + 1];
        for (; st != stEnd; ++st) {
            const size_t c = st->col;
            const char* s = c ? p + ends[c - 1] + 1 : p;
            const char* f = s;
            if (!st->dst) {
                t = timeValue(f, c, lineNo);
                continue;
            }
            // An empty or blank field repeats the column's previous value. White space before a
            // number is skipped, while s keeps the field's start for the error text.
            if (f == p + ends[c] || isSpace(*f)) {
                while (isSpace(*f))
                    ++f;
                if (isEnd(*f)) {
                    st->dst[idx] = prev[c];
                    continue;
                }
            }
            st->dst[idx] = kpiValue(f, s, c, lineNo);
        }
        // The shift goes into the stored time and not into prevT_, otherwise relative times would
        // add it again on each line. The size grows last, once the line's columns are stored at
        // idx.
        e.time[idx] = t + in_.shift;
        e.size = idx + 1;
        const char* last = p + ends[ncols_ - 1];
        return *last == '\n' ? last : lineBreak(last);
    }

    // Any line, field by field; a fault is named.
    const char* generalLine(const char* p, long lineNo)
    {
        // Has to store the same values as fastLine, since valid indented lines come here directly:
        // a change to the rules for empty, relative or blank fields belongs in both.
        const size_t ncols = ncols_;
        const int portCol = h_.portCol;
        const uint8_t* const kind = h_.kind.data();
        int64_t* const prev = prevValues_.data();
        // the destination of the line: its entry, the next index there, the column arrays
        Entry* e = nullptr;
        size_t idx = 0;
        int64_t* const* row = nullptr;
        auto resolve = [&](const char* s, const char* f) {
            const std::string_view port = trimmed(s, f);
            const int lp = portCol < 0 ? 0 : fs_.ports.find(port.data(), port.size());
            const size_t entry = lp < 0 ? 0 : size_t(fs_.entry[size_t(lp)]);
            if (lp < 0 || entries_[entry].size >= capacity_[entry])
                lineError(in_, lineNo, "the file changed while it was read");
            e = &entries_[entry];
            idx = e->size;
            row = rows_.data() + size_t(lp) * ncols;
        };
        // KPI columns need the destination row before they are decoded, so the port is looked up
        // ahead unless its column comes first. A line too short to reach the port resolves to the
        // empty port the first pass counted for it, and then fails on its field count below.
        if (portCol < 0)
            resolve(p, p);
        else if (!h_.portFirst) {
            const char* f = p;
            for (int c = 0; c < portCol && *f != '\n'; ++c) {
                skipField(f);
                if (*f == ';')
                    ++f;
            }
            const char* s = f;
            skipField(f);
            resolve(s, f);
        }
        double t = 0;
        const char* f = p;
        for (size_t c = 0; c < ncols; ++c) {
            if (c) {
                // f stands on the line break too early: with five header columns and the line
                // "10;h;3" the loop stops at c = 3 and reports 3 fields against 5.
                if (*f != ';')
                    lineError(in_, lineNo,
                              "the line has " + std::to_string(c) + " fields, the header " + std::to_string(ncols));
                ++f;
            }
            const char* s = f;
            switch (kind[c]) {
            case kKpi: {
                int64_t* const dst = row[c];
                if (!dst) {
                    skipField(f);
                    break;
                }
                while (isSpace(*f))
                    ++f;
                if (isEnd(*f)) {
                    dst[idx] = prev[c];
                    break;
                }
                dst[idx] = kpiValue(f, s, c, lineNo);
                break;
            }
            case kTime:
                t = timeValue(f, c, lineNo);
                break;
            case kPort:
                skipField(f);
                if (!row)
                    resolve(s, f);
                break;
            default:
                skipField(f);
            }
        }
        e->time[idx] = t + in_.shift;
        e->size = idx + 1;
        return *f == '\n' ? f : lineBreak(f);
    }

    // columns this input does not have hold no value for its samples
    void clearMissing()
    {
        // A column is recognised by its destination pointer. If the entry held 100 samples and
        // this input added 50 without the column, indexes 100 to 149 are set to -1; they would
        // otherwise keep whatever the memory held.
        for (size_t lp = 0; lp < nports_; ++lp) {
            Entry& e = entries_[size_t(fs_.entry[lp])];
            for (Array<int64_t>& a : e.values) {
                bool covered = false;
                for (size_t c = 0; c < ncols_ && !covered; ++c)
                    covered = rows_[lp * ncols_ + c] == a.data();
                if (!covered)
                    std::fill(a.data() + start_[lp], a.data() + e.size, int64_t(-1));
            }
        }
    }

    const Input& in_;
    const FileState& fs_;
    const Header& h_;
    std::vector<Entry>& entries_;
    std::vector<size_t>& capacity_;
    const size_t ncols_, nports_;
    std::vector<int64_t*> rows_; // port * ncols + column -> destination array
    std::vector<size_t> start_;  // per port: the entry's size before this input
    // a column without a value yet holds -1, which is what an empty field then stores
    std::vector<int64_t> prevValues_;
    std::vector<uint8_t> haveValues_;
    double prevT_ = 0;
    bool haveT_ = false;
    std::vector<Step> steps_;
    std::vector<size_t> firstStep_;
    std::vector<uint32_t> endsBuf_;
};

void fillInput(const Input& in, const FileState& fs, const std::vector<Kpi>& kpis, const KpiSlots& slots,
               std::vector<Entry>& entries, std::vector<size_t>& capacity, Reporter& rep)
{
    FillPass(in, fs, kpis, slots, entries, capacity).run(rep);
}

// Faults in the mapped blocks on a thread of its own, each in kSlices slices taken
// in turn, until done or destroyed.
class Populator {
public:
    explicit Populator(std::vector<const Block*> blocks) : blocks_(std::move(blocks))
    {
        bool any = false;
        for (const Block* b : blocks_)
            any = any || b->mapped();
        // Blocks from malloc cannot be populated, so a trace with small arrays only starts no
        // thread.
        if (any)
            thread_ = std::thread([this] { run(); });
    }
    Populator(const Populator&) = delete;
    Populator& operator=(const Populator&) = delete;
    ~Populator()
    {
        // Relaxed order is enough because the flag carries no data and join() does the
        // synchronising. The wait lasts at most for the slice in progress.
        stop_.store(true, std::memory_order_relaxed);
        if (thread_.joinable())
            thread_.join();
    }

private:
    static constexpr size_t kSlices = 64;
    void run()
    {
        // Slices form the outer loop so that all arrays advance together, the way the second pass
        // fills them. A 128 MB block gets 2 MB per turn; the last slice runs to bytes() and takes
        // up the remainder of the division.
        for (size_t k = 0; k < kSlices; ++k)
            for (const Block* b : blocks_) {
                if (stop_.load(std::memory_order_relaxed))
                    return;
                if (b->mapped() && !b->populate(b->bytes() / kSlices * k, k + 1 == kSlices ? b->bytes()
                                                                                          : b->bytes() / kSlices * (k + 1)))
                    return; // pages then come in as they are written
            }
    }
    std::vector<const Block*> blocks_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Samples in time order; of equal times the first stays.
void orderSamples(Entry& e)
{
    // Strictly rising times return without sorting or allocating. Equal neighbours count as
    // unordered, because one of them has to go.
    const size_t n = e.size;
    bool ordered = true;
    for (size_t i = 1; i < n && ordered; ++i)
        ordered = e.time[i] > e.time[i - 1];
    if (ordered)
        return;
    std::vector<size_t> perm(n);
    std::iota(perm.begin(), perm.end(), size_t(0));
    const double* t = e.time.data();
    std::stable_sort(perm.begin(), perm.end(), [t](size_t a, size_t b) { return t[a] < t[b]; });
    std::vector<size_t> keep;
    keep.reserve(n);
    // The stable sort leaves equal times in reading order, so the first one read is kept. Times
    // 10, 30, 20, 20 give perm 0, 2, 3, 1 and keep 0, 2, 1.
    for (size_t i = 0; i < n; ++i)
        if (keep.empty() || t[perm[i]] != t[keep.back()])
            keep.push_back(perm[i]);
    // Released before tmp is allocated, to hold down the peak memory on large entries.
    perm.clear();
    perm.shrink_to_fit();
    // One buffer serves both element types, double and int64_t, each 8 bytes wide; memcpy moves
    // the bits without converting. keep is final by now, so the time array can be rewritten first.
    std::vector<int64_t> tmp(keep.size());
    auto apply = [&](auto* a) {
        using T = std::remove_pointer_t<decltype(a)>;
        for (size_t j = 0; j < keep.size(); ++j)
            std::memcpy(&tmp[j], &a[keep[j]], sizeof(T));
        std::memcpy(a, tmp.data(), keep.size() * sizeof(T));
    };
    apply(e.time.data());
    for (Array<int64_t>& v : e.values)
        apply(v.data());
    e.size = keep.size();
}

} // namespace

void Trace::readUnchecked(const std::vector<Input>& inputs, const Progress& progress)
{
    // Each byte counts twice, once per pass.
    uint64_t total = 0;
    for (const Input& in : inputs)
        total += 2 * uint64_t(in.size);
    Reporter rep(progress, total);

    std::vector<FileState> files(inputs.size());
    // Runs parallel to entries: an element is added together with each new entry.
    std::vector<size_t> capacity;
    // All inputs are counted before any array is allocated, since a later one can add KPIs or
    // further samples to an entry of an earlier one.
    for (size_t i = 0; i < inputs.size(); ++i) {
        FileState& fs = files[i];
        countInput(inputs[i], fs, kpis, ignored, rep);
        for (size_t lp = 0; lp < fs.ports.size(); ++lp) {
            int e = find(fs.host, fs.ports[lp]);
            if (e < 0) {
                entries.emplace_back();
                entries.back().host = fs.host;
                entries.back().port = fs.ports[lp];
                capacity.push_back(0);
                e = int(entries.size()) - 1;
            }
            // Inputs that share a host and port add up: 300 and 200 samples make a capacity of
            // 500.
            capacity[size_t(e)] += fs.counts[lp];
            fs.entry.push_back(e);
        }
    }
    if (entries.empty())
        throw Error(inputs.empty() ? std::string() : inputs.front().name, 0, "the trace holds no samples");

    KpiSlots slots;
    for (size_t k = 0; k < kpis.size(); ++k) {
        std::vector<int>& list = kpis[k].mapping->host ? hostKpis : serviceKpis;
        slots.slot.push_back(int(list.size()));
        list.push_back(int(k));
    }
    try {
        for (size_t i = 0; i < entries.size(); ++i) {
            Entry& e = entries[i];
            e.time = Array<double>(capacity[i], false);
            for (size_t j = 0; j < kpisOf(e).size(); ++j)
                e.values.emplace_back(capacity[i], false);
        }
    } catch (const std::bad_alloc&) {
        size_t samples = 0;
        for (size_t c : capacity)
            samples += c;
        throw Error(inputs.front().name, 0, "not enough memory for " + std::to_string(samples) + " samples");
    }

    {
        // Fresh pages are zeroed by the system on first touch, which costs as much as
        // decoding: another thread faults the arrays in, slice by slice in the order
        // pass 2 fills them, while this one decodes.
        std::vector<const Block*> blocks;
        for (const Entry& e : entries) {
            blocks.push_back(&e.time.block());
            for (const Array<int64_t>& v : e.values)
                blocks.push_back(&v.block());
        }
        // The enclosing block ends the thread before orderSamples runs. When fillInput throws, the
        // destructor likewise joins it before read() frees the blocks it points to.
        Populator populator(std::move(blocks));
        // Inputs are filled in the order given. Where two of them overlap, orderSamples keeps the
        // sample of the earlier input for an equal time.
        for (size_t i = 0; i < inputs.size(); ++i)
            if (files[i].hasHeader)
                fillInput(inputs[i], files[i], kpis, slots, entries, capacity, rep);
    }
    for (Entry& e : entries)
        orderSamples(e);
}

// ---------------------------------------------------------------- files

namespace {

// Owns the descriptor and the mapping of one input file and gives both back on destruction, so the
// data pointer is valid no longer than the object.
class MappedFile {
public:
    explicit MappedFile(const std::string& path)
    {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            throw Error(path, 0, std::string("cannot open the file: ") + std::strerror(errno));
        struct stat st {};
        if (fstat(fd_, &st) != 0)
            throw Error(path, 0, std::string("cannot read the file: ") + std::strerror(errno));
        if (!S_ISREG(st.st_mode))
            throw Error(path, 0, "not a regular file");
        size_ = size_t(st.st_size);
        // mmap refuses a length of zero. data_ stays null, and countInput takes that as an input
        // without a header.
        if (size_ == 0)
            return;
        void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (p == MAP_FAILED)
            throw Error(path, 0, std::string("cannot map the file: ") + std::strerror(errno));
        data_ = static_cast<const char*>(p);
        madvise(p, size_, MADV_SEQUENTIAL);
    }
    // Lets std::vector hold these objects. The source gives up its descriptor and mapping,
    // otherwise both would be released twice.
    MappedFile(MappedFile&& o) noexcept : fd_(o.fd_), data_(o.data_), size_(o.size_)
    {
        o.fd_ = -1;
        o.data_ = nullptr;
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile& operator=(MappedFile&&) = delete;
    ~MappedFile()
    {
        if (data_)
            munmap(const_cast<char*>(data_), size_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    const char* data() const { return data_; }
    size_t size() const { return size_; }

private:
    int fd_ = -1;
    const char* data_ = nullptr;
    size_t size_ = 0;
};

} // namespace

void Trace::readFiles(const std::vector<std::string>& paths, const std::vector<double>& shifts,
                      const Progress& progress)
{
    // Cleared here as well, because a file that cannot be opened throws before read() is reached.
    clear();
    std::vector<MappedFile> maps;
    maps.reserve(paths.size());
    std::vector<Input> inputs;
    for (size_t i = 0; i < paths.size(); ++i) {
        // All files are opened before any is decoded, so a bad path fails early. The inputs hold
        // bare pointers into the mappings, and maps must therefore live until read() returns.
        maps.emplace_back(paths[i]);
        Input in;
        in.name = paths[i];
        in.data = maps.back().data();
        in.size = maps.back().size();
        // Files beyond the end of shifts are read with no shift.
        in.shift = i < shifts.size() ? shifts[i] : 0;
        // Allowed since these pages can be read from the file again. Memory without a file behind
        // it would lose its contents when Reporter gives the pages up.
        in.releasable = true;
        inputs.push_back(std::move(in));
    }
    read(inputs, progress);
}

} // namespace trace
