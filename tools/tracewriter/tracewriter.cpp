/*
 * Turns generated demo samples into a semicolon-separated trace where a cell stays empty when its
 * value has not changed. writeFile() opens the file for write(), which resolves the columns, sets
 * up a landscape of one host and lets demodata::generate() call back for the sample times. The
 * callback writes a host line and then one line per service, all through one Encoder. The Encoder
 * compares each time and value with the last one written, so the order of the lines is part of the
 * encoding.
 */
#include "tracewriter.h"

#include "demodata.h"
#include "kpi/traceParser.h"

#include <charconv>
#include <cstring>
#include <stdexcept>

namespace tracewriter {

namespace {

// A trace column with the place of its value in the generator's sample.
struct OutColumn {
    std::string name;
    bool host;
    size_t index; // into hostColumns() or serviceColumns()
};

// Resolves each trace name to its mapping, then searches the generator's host or service columns
// for the mapped name. The position found is what write() later uses to index a sample, so an
// unknown name throws here.
std::vector<OutColumn> outColumns(const Options& opt)
{
    std::vector<std::string> names;
    if (opt.allColumns)
        for (const trace::KpiMapping& m : trace::mapKPIs())
            names.push_back(m.name);
    else
        names = defaultColumns();
    std::vector<OutColumn> out;
    for (const std::string& n : names) {
        const trace::KpiMapping* m = trace::findMapping(n);
        if (!m)
            throw std::runtime_error("no mapping for the trace column " + n);
        const auto& cols = m->host ? demodata::hostColumns() : demodata::serviceColumns();
        size_t i = 0;
        while (i < cols.size() && std::strcmp(cols[i].name, m->column) != 0)
            ++i;
        if (i == cols.size())
            throw std::runtime_error(std::string("the demo history has no column ") + m->column);
        out.push_back({n, m->host, i});
    }
    return out;
}

// Output with the per-column previous values of the delta encoding.
class Encoder {
public:
    // have_ is kept apart from prev_ because 0 is a real value: a first 0 must be written, not
    // taken for unchanged.
    Encoder(std::FILE* out, size_t columns) : out_(out), prev_(columns), have_(columns, false)
    {
        buf_.reserve(kFlush + 4096);
    }
    ~Encoder() { flush(); }

    void text(const std::string& s) { buf_ += s; }
    void sep() { buf_ += ';'; }
    void time(std::time_t t)
    {
        // Times 1000, 1000, 1010 come out as "1000", nothing, ">10". A step backwards is written
        // in full.
        if (haveTime_ && t == prevTime_)
            return;
        if (haveTime_ && t > prevTime_) {
            buf_ += '>';
            number(t - prevTime_);
        } else {
            number(t);
        }
        prevTime_ = t;
        haveTime_ = true;
    }
    // The shorter of absolute and relative; nothing when unchanged.
    void value(size_t col, std::int64_t v)
    {
        // The previous value is kept per column, not per service. A service line is therefore
        // encoded against the line of the service before it, and a reader has to decode in the
        // same order.
        if (have_[col] && v == prev_[col])
            return;
        char a[24], r[24];
        const size_t na = size_t(std::to_chars(a, a + sizeof a, v).ptr - a);
        // With no previous value nr stays 24, longer than the 20 characters an int64 can need, so
        // the absolute form wins below.
        size_t nr = sizeof r;
        if (have_[col]) {
            const std::int64_t d = v - prev_[col];
            r[0] = d > 0 ? '>' : '<';
            nr = size_t(std::to_chars(r + 1, r + sizeof r, d > 0 ? d : -d).ptr - r);
        }
        // From 1000 to 1003, ">3" beats "1003". From 5 to 7, "7" beats ">2", and on equal length
        // the absolute form is taken.
        buf_.append(nr < na ? r : a, nr < na ? nr : na);
        prev_[col] = v;
        have_[col] = true;
    }
    void endLine()
    {
        buf_ += '\n';
        ++lines_;
        // The buffer is checked only at line ends, which is why the constructor reserves 4096
        // bytes beyond the threshold for the line that crosses it.
        if (buf_.size() >= kFlush)
            flush();
    }
    // Buffered bytes count as well, so the size limit in write() does not lag behind by up to a
    // whole buffer.
    std::uint64_t bytes() const { return written_ + buf_.size(); }
    long long lines() const { return lines_; }
    void flush()
    {
        if (buf_.empty())
            return;
        if (std::fwrite(buf_.data(), 1, buf_.size(), out_) != buf_.size())
            throw std::runtime_error("cannot write the trace");
        written_ += buf_.size();
        buf_.clear();
    }

private:
    void number(std::int64_t v)
    {
        char b[24];
        buf_.append(b, size_t(std::to_chars(b, b + sizeof b, v).ptr - b));
    }
    static constexpr size_t kFlush = size_t(1) << 20;
    std::FILE* out_;
    std::string buf_;
    std::vector<std::int64_t> prev_;
    std::vector<bool> have_;
    std::time_t prevTime_ = 0;
    bool haveTime_ = false;
    std::uint64_t written_ = 0;
    long long lines_ = 0;
};

} // namespace

const std::vector<std::string>& defaultColumns()
{
    static const std::vector<std::string> c = {
        "cpuUsed", "memoryResident", "memoryTotalResident", "memorySize", "memoryUsed", "memoryLimit",
        "diskUsed", "diskSize", "networkIn", "networkOut",
        "indexserverCpu", "indexserverCpuSys", "indexserverMemUsed", "indexserverMemLimit", "indexserverHandles",
        "indexserverPingtime", "sqlConnections", "sqlTransactions", "sqlStatements", "indexserverThreads",
    };
    return c;
}

std::vector<TraceService> traceServices(const Options& opt)
{
    std::vector<TraceService> own;
    // Only services of the first demo host are taken, as the trace describes a single host.
    for (const demodata::Service& s : demodata::services())
        if (s.host == demodata::hosts().front())
            own.push_back({s.port, s.load});
    const size_t n = opt.services > 0 ? size_t(opt.services) : own.size();
    std::vector<TraceService> out;
    // With two own services and five wanted, indexes 2 and 3 repeat them on ports 100 higher, and
    // index 4 is the first again, 200 higher.
    for (size_t i = 0; i < n; ++i)
        out.push_back({own[i % own.size()].port + 100 * int(i / own.size()), own[i % own.size()].load});
    return out;
}

long long write(std::FILE* out, const Options& opt)
{
    if (opt.step <= 0 || (opt.hours <= 0 && opt.maxBytes == 0))
        throw std::runtime_error("step and hours must be positive");
    const std::vector<OutColumn> cols = outColumns(opt);
    const std::vector<TraceService> services = traceServices(opt);

    demodata::Landscape land;
    land.hosts = {opt.host};
    for (const TraceService& s : services)
        land.services.push_back({opt.host, s.port, "indexserver", "HXE", s.load});

    std::time_t end = opt.end ? opt.end : std::time(nullptr);
    // Rounds down to a multiple of the step: 1007 with step 10 becomes 1000.
    end -= end % opt.step;
    long samples = long(opt.hours) * 3600 / opt.step;
    if (opt.maxBytes)
        // at least 40 bytes a line: enough sample times to reach the size
        samples = long(opt.maxBytes / (40 * (services.size() + 1))) + 1;
    // Both ends count as samples: 24 hours at 10 seconds are 8640 samples, so start lies 8639
    // steps before end.
    const std::time_t start = end - std::time_t(samples - 1) * opt.step;

    Encoder enc(out, cols.size());
    enc.text("time;host;port");
    for (const OutColumn& c : cols)
        enc.text(";" + c.name);
    // The header passes through endLine() and is counted, hence the 1 subtracted from the result
    // at the end.
    enc.endLine();
    demodata::Options gen;
    gen.step = opt.step;
    gen.seed = opt.seed;
    // Kept in the order of land.services, since the callback pairs ports[k] with sv[k].
    std::vector<std::string> ports;
    for (const TraceService& s : services)
        ports.push_back(std::to_string(s.port));
    auto line = [&](std::time_t t, const std::string& port, bool host, const std::vector<std::int64_t>& v) {
        enc.time(t);
        enc.sep();
        enc.text(opt.host);
        enc.sep();
        enc.text(port);
        for (size_t c = 0; c < cols.size(); ++c) {
            // The separator is written even for columns of the other kind, so each line has the
            // same number of fields. Their stored values are left alone for the next line of that
            // kind.
            enc.sep();
            if (cols[c].host == host)
                enc.value(c, v[cols[c].index]);
        }
        enc.endLine();
    };
    demodata::generate(start, samples, start, double(end - start), gen, land,
                       [&](std::time_t t, const demodata::SampleValues& hv, const demodata::SampleValues& sv) {
                           // The landscape has one host, so its values are hv[0]; the empty port
                           // marks the host line.
                           line(t, std::string(), true, hv[0]);
                           for (size_t k = 0; k < sv.size(); ++k)
                               line(t, ports[k], false, sv[k]);
                           // The size is tested after a whole sample, so the service lines of the
                           // last time are complete and the trace may run slightly over maxBytes.
                           return !opt.maxBytes || enc.bytes() < opt.maxBytes;
                       });
    enc.flush();
    return enc.lines() - 1;
}

long long writeFile(const std::string& path, const Options& opt)
{
    // Binary mode keeps each line feed a single byte on Windows, in step with the Encoder's byte
    // count. An existing file is emptied.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    long long n = 0;
    try {
        n = write(f, opt);
    } catch (...) {
        // write() leaves the file open for its caller, so it is closed here before the exception
        // goes on. What was written so far stays on disk.
        std::fclose(f);
        throw;
    }
    // stdio may hold the last bytes until the close, so a full disk can show up only here.
    if (std::fclose(f) != 0)
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    return n;
}

} // namespace tracewriter
