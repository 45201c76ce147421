#pragma once
// Reading nameserver history traces: the column mapping and both passes over the
// text. Plain C++ without Qt, so that the parser can be built and fuzzed alone.
//
// A trace is ";"-separated text. The first non-blank line names the columns
// (time, host, port or tenant, KPI columns); every further line is one sample of
// the host (empty port) or of one service. Time and KPI values are encoded
// against the value the same column had on the previous data line of the file:
// empty = the same, ">n" = plus n, "<n" = minus n (KPIs only), anything else is
// absolute.
//
// Memory: pass 1 counts the samples of every (host, port) of all inputs; the
// arrays are then allocated once at their final size (not initialised, large
// ones on huge pages) and pass 2 writes every sample into them. No allocation
// happens per line. Mapped input pages already read are released as the passes
// go on, so that the resident size stays near the arrays' size.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace trace {

// One entry of the built-in mapping: trace column -> load-history column.
struct KpiMapping {
    const char* name;   // as the trace writes it, e.g. "cpuUsed"
    bool host;          // host type (else service)
    const char* column; // load-history column, e.g. "CPU"
};
// The mapping (mapKPIs), host entries first.
const std::vector<KpiMapping>& mapKPIs();
// The mapping of a column name, compared case-insensitively; nullptr when unmapped.
const KpiMapping* findMapping(std::string_view name);

// A trace that cannot be read. what() names the file and, when known, the line.
class Error : public std::runtime_error {
public:
    Error(const std::string& file, long line, const std::string& message);
    std::string file;
    long line; // 1-based; 0 when the failure is not tied to a line
};

// A contiguous array allocated once and not initialised; movable, not copyable.
class Block {
public:
    Block() = default;
    // populate: large blocks are faulted in at once (else page by page as written,
    // or by populate() from another thread)
    explicit Block(size_t bytes, bool populate = true);
    Block(Block&& o) noexcept;
    Block& operator=(Block&& o) noexcept;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block();
    void* data() const { return p_; }
    size_t bytes() const { return bytes_; }
    bool mapped() const { return mapped_; }
    // Faults in the pages of [from, to) of a mapped block; false when the system cannot.
    bool populate(size_t from, size_t to) const;

private:
    void release();
    void* p_ = nullptr;
    size_t bytes_ = 0;
    bool mapped_ = false;
};

template <class T>
class Array {
public:
    Array() = default;
    explicit Array(size_t n, bool populate = true) : block_(n * sizeof(T), populate), n_(n) {}
    const Block& block() const { return block_; }
    T* data() const { return static_cast<T*>(block_.data()); }
    T& operator[](size_t i) const { return data()[i]; }
    size_t capacity() const { return n_; }
    size_t bytes() const { return block_.bytes(); }

private:
    Block block_;
    size_t n_ = 0;
};

// A mapped KPI column (union over all inputs, in order of first appearance).
struct Kpi {
    std::string name;          // as written in the first header that has it
    const KpiMapping* mapping; // never null
};

// The samples of one host or service.
struct Entry {
    std::string host;
    std::string port;          // empty for the host itself
    bool isHost() const { return port.empty(); }
    size_t size = 0;           // samples stored, in time order after read()
    Array<double> time;        // seconds since the epoch, shift of the input added
    // one array per KPI of the entry's type: values[j] belongs to
    // kpis[hostKpis[j]] (host entries) or kpis[serviceKpis[j]] (services);
    // -1 where an input had no such column
    std::vector<Array<int64_t>> values;
};

// One input text. `data` must stay valid during read().
struct Input {
    std::string name;       // for messages: the file path
    const char* data = nullptr;
    size_t size = 0;
    double shift = 0;       // seconds added to every time of this input
    bool releasable = false;// data is a private file mapping whose read pages may be dropped
};

// Progress of read(): bytes done of both passes over all inputs, and the total.
// Returning false stops the read with an Error "import cancelled".
using Progress = std::function<bool(uint64_t done, uint64_t total)>;

// The parsed trace.
class Trace {
public:
    std::vector<Kpi> kpis;
    std::vector<int> hostKpis;    // indexes into kpis of host type
    std::vector<int> serviceKpis; // indexes into kpis of service type
    std::vector<Entry> entries;   // in order of first appearance
    std::vector<std::string> ignored; // header columns without a mapping (the first 100)

    // Reads the inputs in turn: the samples of every (host, port) of all inputs
    // are combined in time order; of samples with equal times the first read is
    // kept. Throws Error (the Trace is then empty).
    void read(const std::vector<Input>& inputs, const Progress& progress = {});

    // Memory-maps the files and reads them; shifts[i] belongs to paths[i].
    void readFiles(const std::vector<std::string>& paths, const std::vector<double>& shifts,
                   const Progress& progress = {});

    // Bytes held by the arrays.
    size_t arrayBytes() const;
    void clear();

    // Index of the entry of host and port, or -1.
    int find(std::string_view host, std::string_view port) const;
    // The KPI indexes of an entry's type.
    const std::vector<int>& kpisOf(const Entry& e) const { return e.isHost() ? hostKpis : serviceKpis; }

private:
    void readUnchecked(const std::vector<Input>& inputs, const Progress& progress);
};

} // namespace trace
