#include "kpi/traceParser.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <numeric>
#include <sys/mman.h>
#include <type_traits>
#include <sys/stat.h>
#include <unistd.h>

namespace trace {

// ---------------------------------------------------------------- mapping

const std::vector<KpiMapping>& mapKPIs()
{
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

Block::Block(size_t bytes) : bytes_(bytes)
{
    if (bytes == 0)
        return;
    if (bytes >= kMapFrom) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        madvise(p, bytes, MADV_HUGEPAGE);
#endif
        p_ = p;
        mapped_ = true;
    } else {
        p_ = std::malloc(bytes);
        if (!p_)
            throw std::bad_alloc();
    }
}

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

enum Kind : uint8_t { kSkip, kTime, kHost, kPort, kKpi };

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}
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

void skipField(const char*& f)
{
    while (!isEnd(*f))
        ++f;
}

// Unsigned decimal digits at f (at least one); false on overflow.
inline bool digits(const char*& f, uint64_t& out)
{
    unsigned d = unsigned(*f - '0');
    if (d > 9)
        return false;
    uint64_t v = d;
    ++f;
    while ((d = unsigned(*f - '0')) <= 9) {
        if (v > (std::numeric_limits<uint64_t>::max() - 9) / 10)
            return false;
        v = v * 10 + d;
        ++f;
    }
    out = v;
    return true;
}

// A decimal number with an optional fraction.
inline bool decimal(const char*& f, double& out)
{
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
    if (isEnd(*f))
        return true;
    while (isSpace(*f))
        ++f;
    return isEnd(*f);
}

struct Header {
    std::vector<uint8_t> kind;
    std::vector<int> kpi; // per column: index into Trace::kpis, -1 for others
    std::vector<std::string> names;
    int timeCol = -1, hostCol = -1, portCol = -1;
    bool portFirst = true; // the port column comes before every KPI column
    long line = 0;         // line number of the header
    size_t dataStart = 0;  // offset after the header line
};

// What pass 1 learns of one input and pass 2 uses.
struct FileState {
    Header h;
    bool hasHeader = false;
    bool headerInTail = false; // the header is the last line: no data lines
    size_t bodyEnd = 0;  // offset after the last line break
    std::string tail;    // a last line without line break, with one added
    std::string host;
    std::vector<std::string> ports; // in order of first appearance
    std::vector<size_t> counts;
    std::vector<int> entry;         // port -> entry index
};

// Progress over both passes; releases mapped pages behind the reading position.
class Reporter {
public:
    Reporter(const Progress& p, uint64_t total) : progress_(p), total_(total) {}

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
            const size_t upto = off / page * page;
            if (upto > released_) {
                madvise(const_cast<char*>(in_->data) + released_, upto - released_, MADV_DONTNEED);
                released_ = upto;
            }
        }
        report(off - start_);
        start_ = off;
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
    static constexpr size_t kStep = size_t(16) << 20;
    const Progress& progress_;
    uint64_t total_;
    uint64_t done_ = 0;
    const Input* in_ = nullptr;
    size_t released_ = 0;
    size_t start_ = 0;
    const char* next_ = nullptr;
};

// Calls fn(line start, its '\n', line number) for every line from offset `from`
// on, the last line without line break included unless `tail` is false; stops
// when fn returns false.
template <class F>
void forLines(const Input& in, const FileState& fs, size_t from, long lineNo, bool tail, Reporter& rep, F fn)
{
    rep.begin(in, from);
    if (in.data) {
        const char* p = in.data + from;
        const char* end = in.data + fs.bodyEnd;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            if (!fn(p, nl, lineNo))
                return;
            ++lineNo;
            p = nl + 1;
            if (p >= rep.next())
                rep.at(p);
        }
    }
    if (tail && !fs.tail.empty())
        fn(fs.tail.data(), fs.tail.data() + fs.tail.size() - 1, lineNo);
    rep.end();
}

int findPort(const std::vector<std::string>& ports, std::string_view port)
{
    for (size_t i = 0; i < ports.size(); ++i)
        if (ports[i].size() == port.size() && std::memcmp(ports[i].data(), port.data(), port.size()) == 0)
            return int(i);
    return -1;
}

std::string shown(const char* s)
{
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

int Trace::find(std::string_view host, std::string_view port) const
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].host == host && entries[i].port == port)
            return int(i);
    return -1;
}

void Trace::read(const std::vector<Input>& inputs, const Progress& progress)
{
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
    for (const char* s = p;; ++p) {
        if (p < nl && *p != ';')
            continue;
        const std::string_view name = trimmed(s, p);
        const int col = int(h.kind.size());
        uint8_t kind = kSkip;
        int kpi = -1;
        if (equalNoCase(name, "time") && h.timeCol < 0)
            kind = kTime, h.timeCol = col;
        else if (equalNoCase(name, "host") && h.hostCol < 0)
            kind = kHost, h.hostCol = col;
        else if (equalNoCase(name, "port") && h.portCol < 0)
            kind = kPort, h.portCol = col;
        else if (equalNoCase(name, "tenant") && tenantCol < 0)
            tenantCol = col;
        else if (const KpiMapping* m = findMapping(name)) {
            bool twice = false;
            for (size_t c = 0; c < h.kpi.size(); ++c)
                twice = twice || (h.kpi[c] >= 0 && kpis[size_t(h.kpi[c])].mapping == m);
            if (!twice) {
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
        } else if (std::find(ignored.begin(), ignored.end(), name) == ignored.end())
            ignored.emplace_back(name);
        h.kind.push_back(kind);
        h.kpi.push_back(kpi);
        h.names.emplace_back(name);
        if (p >= nl)
            break;
        s = p + 1;
    }
    if (h.portCol < 0 && tenantCol >= 0) {
        h.portCol = tenantCol;
        h.kind[size_t(tenantCol)] = kPort;
    }
    if (h.timeCol < 0)
        throw Error(in.name, lineNo, "the header has no time column");
    if (h.hostCol < 0)
        throw Error(in.name, lineNo, "the header has no host column");
    h.portFirst = h.portCol < 0 || firstKpi < 0 || h.portCol < firstKpi;
}

// Pass 1 over one input: header, ports, samples per port, host name.
void countInput(const Input& in, FileState& fs, std::vector<Kpi>& kpis, std::vector<std::string>& ignored,
                Reporter& rep)
{
    if (in.data && in.size) {
        const char* last = static_cast<const char*>(memrchr(in.data, '\n', in.size));
        fs.bodyEnd = last ? size_t(last - in.data) + 1 : 0;
        if (fs.bodyEnd < in.size)
            fs.tail.assign(in.data + fs.bodyEnd, in.size - fs.bodyEnd).push_back('\n');
    }
    forLines(in, fs, 0, 1, true, rep, [&](const char* p, const char* nl, long lineNo) {
        if (blankLine(p, nl))
            return true;
        parseHeader(in, fs, p, nl, lineNo, kpis, ignored);
        fs.hasHeader = true;
        fs.headerInTail = !fs.tail.empty() && p == fs.tail.data();
        fs.h.dataStart = fs.headerInTail ? fs.bodyEnd : size_t(nl - in.data) + 1;
        return false;
    });
    if (!fs.hasHeader)
        return;
    const Header& h = fs.h;
    const int hostCol = h.hostCol, portCol = h.portCol;
    int need = std::max(hostCol, portCol);
    forLines(in, fs, h.dataStart, h.line + 1, !fs.headerInTail, rep, [&](const char* p, const char* nl, long) {
        if (isSpace(*p) || *p == '\n') {
            if (blankLine(p, nl))
                return true;
        }
        std::string_view port("0", 1);
        if (portCol >= 0)
            port = std::string_view();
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
        int i = findPort(fs.ports, port);
        if (i < 0) {
            fs.ports.emplace_back(port);
            fs.counts.push_back(0);
            i = int(fs.ports.size()) - 1;
        }
        ++fs.counts[size_t(i)];
        return true;
    });
    if (!fs.ports.empty() && fs.host.empty())
        throw Error(in.name, 0, "the host column holds no host name");
}

struct KpiSlots {
    std::vector<int> slot; // kpi index -> position in its type's list
};

// Pass 2 over one input: decodes every data line into the entries' arrays.
void fillInput(const Input& in, const FileState& fs, const std::vector<Kpi>& kpis, const KpiSlots& slots,
               std::vector<Entry>& entries, std::vector<size_t>& capacity, Reporter& rep)
{
    const Header& h = fs.h;
    const size_t ncols = h.kind.size();
    const size_t nports = fs.ports.size();
    // per port of this input: the destination array of each column, null for columns it does not store
    std::vector<int64_t*> rows(nports * ncols, nullptr);
    std::vector<size_t> start(nports);
    for (size_t lp = 0; lp < nports; ++lp) {
        Entry& e = entries[size_t(fs.entry[lp])];
        start[lp] = e.size;
        for (size_t c = 0; c < ncols; ++c)
            if (h.kind[c] == kKpi && kpis[size_t(h.kpi[c])].mapping->host == e.isHost())
                rows[lp * ncols + c] = e.values[size_t(slots.slot[size_t(h.kpi[c])])].data();
    }
    std::vector<int64_t> prev(ncols, 0);
    std::vector<uint8_t> have(ncols, 0);
    double prevT = 0;
    bool haveT = false;
    const int portCol = h.portCol;
    const uint8_t* kind = h.kind.data();

    forLines(in, fs, h.dataStart, h.line + 1, !fs.headerInTail, rep, [&](const char* p, const char* nl, long lineNo) {
        if (isSpace(*p) || *p == '\n') {
            if (blankLine(p, nl))
                return true;
        }
        auto bad = [&](const char* what) { throw Error(in.name, lineNo, what); };
        auto badValue = [&](size_t c, const char* s, const char* what) {
            throw Error(in.name, lineNo,
                        "the value \"" + shown(s) + "\" of column " + h.names[c] + " is " + what);
        };
        int lp = -1;
        Entry* e = nullptr;
        size_t idx = 0;
        int64_t* const* row = nullptr;
        auto resolve = [&](std::string_view port) {
            lp = findPort(fs.ports, port);
            if (lp < 0)
                bad("the file changed while it was read");
            e = &entries[size_t(fs.entry[size_t(lp)])];
            idx = e->size;
            if (idx >= capacity[size_t(fs.entry[size_t(lp)])])
                bad("the file changed while it was read");
            row = rows.data() + size_t(lp) * ncols;
        };
        if (portCol < 0)
            resolve(std::string_view("0", 1));
        else if (!h.portFirst) {
            const char* f = p;
            for (int c = 0; c < portCol && *f != '\n'; ++c) {
                skipField(f);
                if (*f == ';')
                    ++f;
            }
            const char* s = f;
            skipField(f);
            resolve(trimmed(s, f));
        }
        double t = 0;
        const char* f = p;
        for (size_t c = 0; c < ncols; ++c) {
            if (c) {
                if (*f != ';')
                    throw Error(in.name, lineNo,
                                "the line has " + std::to_string(c) + " fields, the header " + std::to_string(ncols));
                ++f;
            }
            const char* s = f;
            switch (kind[c]) {
            case kKpi: {
                int64_t* dst = row[c];
                if (!dst) {
                    skipField(f);
                    break;
                }
                while (isSpace(*f))
                    ++f;
                const char ch = *f;
                int64_t v = -1;
                if (isEnd(ch)) {
                    v = have[c] ? prev[c] : -1;
                } else {
                    uint64_t d = 0;
                    if (ch == '>' || ch == '<') {
                        ++f;
                        if (!digits(f, d) || d > uint64_t(std::numeric_limits<int64_t>::max()))
                            badValue(c, s, "not an integer");
                        if (!have[c])
                            badValue(c, s, "relative, but the column has no value before");
                        if (ch == '>' ? __builtin_add_overflow(prev[c], int64_t(d), &v)
                                      : __builtin_sub_overflow(prev[c], int64_t(d), &v))
                            badValue(c, s, "out of range");
                    } else {
                        const bool neg = ch == '-';
                        f += neg;
                        if (!digits(f, d) || d > uint64_t(std::numeric_limits<int64_t>::max()))
                            badValue(c, s, "not an integer");
                        v = neg ? -int64_t(d) : int64_t(d);
                    }
                    if (!fieldEnds(f))
                        badValue(c, s, "not an integer");
                    prev[c] = v;
                    have[c] = 1;
                }
                dst[idx] = v;
                break;
            }
            case kTime: {
                while (isSpace(*f))
                    ++f;
                const char ch = *f;
                if (isEnd(ch)) {
                    if (!haveT)
                        bad("the first data line has no time");
                    t = prevT;
                    break;
                }
                double d = 0;
                if (ch == '>') {
                    ++f;
                    if (!decimal(f, d) || !fieldEnds(f))
                        badValue(c, s, "not a number of seconds");
                    if (!haveT)
                        bad("the first data line has no time");
                    t = prevT + d;
                } else {
                    if (!decimal(f, t) || !fieldEnds(f))
                        badValue(c, s, "not a number of seconds");
                }
                prevT = t;
                haveT = true;
                break;
            }
            case kPort:
                skipField(f);
                if (lp < 0)
                    resolve(trimmed(s, f));
                break;
            default:
                skipField(f);
            }
        }
        e->time[idx] = t + in.shift;
        e->size = idx + 1;
        return true;
    });

    // columns this input does not have hold no value for its samples
    for (size_t lp = 0; lp < nports; ++lp) {
        Entry& e = entries[size_t(fs.entry[lp])];
        for (Array<int64_t>& a : e.values) {
            bool covered = false;
            for (size_t c = 0; c < ncols && !covered; ++c)
                covered = rows[lp * ncols + c] == a.data();
            if (!covered)
                std::fill(a.data() + start[lp], a.data() + e.size, int64_t(-1));
        }
    }
}

// Samples in time order; of equal times the first stays.
void orderSamples(Entry& e)
{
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
    for (size_t i = 0; i < n; ++i)
        if (keep.empty() || t[perm[i]] != t[keep.back()])
            keep.push_back(perm[i]);
    perm.clear();
    perm.shrink_to_fit();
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
    uint64_t total = 0;
    for (const Input& in : inputs)
        total += 2 * uint64_t(in.size);
    Reporter rep(progress, total);

    std::vector<FileState> files(inputs.size());
    std::vector<size_t> capacity;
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
            e.time = Array<double>(capacity[i]);
            for (size_t j = 0; j < kpisOf(e).size(); ++j)
                e.values.emplace_back(capacity[i]);
        }
    } catch (const std::bad_alloc&) {
        size_t samples = 0;
        for (size_t c : capacity)
            samples += c;
        throw Error(inputs.front().name, 0, "not enough memory for " + std::to_string(samples) + " samples");
    }

    for (size_t i = 0; i < inputs.size(); ++i)
        if (files[i].hasHeader)
            fillInput(inputs[i], files[i], kpis, slots, entries, capacity, rep);
    for (Entry& e : entries)
        orderSamples(e);
}

// ---------------------------------------------------------------- files

namespace {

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
        if (size_ == 0)
            return;
        void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (p == MAP_FAILED)
            throw Error(path, 0, std::string("cannot map the file: ") + std::strerror(errno));
        data_ = static_cast<const char*>(p);
        madvise(p, size_, MADV_SEQUENTIAL);
    }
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
    clear();
    std::vector<MappedFile> maps;
    maps.reserve(paths.size());
    std::vector<Input> inputs;
    for (size_t i = 0; i < paths.size(); ++i) {
        maps.emplace_back(paths[i]);
        Input in;
        in.name = paths[i];
        in.data = maps.back().data();
        in.size = maps.back().size();
        in.shift = i < shifts.size() ? shifts[i] : 0;
        in.releasable = true;
        inputs.push_back(std::move(in));
    }
    read(inputs, progress);
}

} // namespace trace
