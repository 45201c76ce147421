// Fuzz target: the trace parser over one to four inputs (the data split at 0x01
// bytes), each in a buffer of exactly its size so that any read beyond an input
// is caught. The only acceptable failure is a trace::Error; a trace that was read
// must hold its samples in strictly increasing time order.
#include "kpi/traceParser.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::unique_ptr<char[]>> buffers;
    std::vector<trace::Input> inputs;
    size_t start = 0;
    for (size_t i = 0; i <= size && inputs.size() < 4; ++i) {
        if (i < size && data[i] != 1)
            continue;
        const size_t n = i - start;
        buffers.emplace_back(new char[n ? n : 1]);
        if (n)
            std::memcpy(buffers.back().get(), data + start, n);
        trace::Input in;
        in.name = "input" + std::to_string(inputs.size());
        in.data = n ? buffers.back().get() : nullptr;
        in.size = n;
        in.shift = double(inputs.size()) * 3600;
        inputs.push_back(in);
        start = i + 1;
    }
    trace::Trace t;
    try {
        t.read(inputs);
    } catch (const trace::Error&) {
        if (!t.entries.empty())
            std::abort();
        return 0;
    }
    for (const trace::Entry& e : t.entries) {
        if (e.size == 0 || e.values.size() != t.kpisOf(e).size())
            std::abort();
        for (size_t i = 1; i < e.size; ++i)
            if (!(e.time[i] > e.time[i - 1]))
                std::abort();
    }
    return 0;
}
