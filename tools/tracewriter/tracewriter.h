#pragma once
// Writes the demo load history (tools/demodata) as a nameserver history trace:
// one host and its services, time and values delta-encoded as the nameserver
// writes them.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace tracewriter {

struct Options {
    std::time_t end = 0;        // last sample time (0 = now), rounded down to the step
    int hours = 24;             // length of the trace, unless maxBytes is given
    int step = 10;              // seconds between samples
    std::uint64_t maxBytes = 0; // write about this many bytes instead (ends at a line)
    int services = 0;           // services of the host; 0: the demo host's own
    bool allColumns = false;    // every mapped trace column instead of the usual 20
    std::string host = "hana01";
    std::uint32_t seed = 20240601;
};

// The KPI columns written without allColumns: ten host and ten service columns.
const std::vector<std::string>& defaultColumns();
// The services of the trace: the demo host's services, repeated on ports 100
// further up when more are asked for.
struct TraceService {
    int port;
    double load;
};
std::vector<TraceService> traceServices(const Options& opt);

// Writes the trace; returns the number of data lines. Throws std::runtime_error.
long long write(std::FILE* out, const Options& opt);
long long writeFile(const std::string& path, const Options& opt);

} // namespace tracewriter
