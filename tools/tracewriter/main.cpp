// tarnwick-tracewriter: writes the demo load history as a nameserver history trace.
#include "tracewriter.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

// "1G", "300M", "64k" or a plain number of bytes; 0 when not a size.
std::uint64_t parseSize(const char* s)
{
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    // Text without a leading number leaves end at s. Zero and negative sizes are refused too,
    // which leaves 0 free to mean failure.
    if (end == s || v <= 0)
        return 0;
    double f = 1;
    switch (*end) {
    case 'k': case 'K': f = 1024.0; ++end; break;
    case 'm': case 'M': f = 1024.0 * 1024; ++end; break;
    case 'g': case 'G': f = 1024.0 * 1024 * 1024; ++end; break;
    default: break;
    }
    // Nothing may follow the suffix: "1.5k" gives 1536, but "10MB" gives 0 because of the B.
    return *end ? 0 : std::uint64_t(v * f);
}

int usage()
{
    // The result becomes the exit status, 2 for a bad command line as against 1 for a failed
    // write.
    std::cerr << "usage: tarnwick-tracewriter [--hours N | --size BYTES[k|M|G]] [--step SECONDS]\n"
                 "                            [--services N] [--all-columns] [--host NAME] <file.trc>\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    tracewriter::Options opt;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        // An option that lacks its value fails this test, matches no branch because of its dash,
        // and ends in usage().
        const bool more = i + 1 < argc;
        if (!std::strcmp(argv[i], "--hours") && more)
            opt.hours = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--size") && more) {
            opt.maxBytes = parseSize(argv[++i]);
            // In Options a maxBytes of 0 means no size was given, so a bad size must stop here or
            // the trace would silently follow hours instead.
            if (!opt.maxBytes)
                return usage();
        } else if (!std::strcmp(argv[i], "--step") && more)
            opt.step = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--services") && more)
            opt.services = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--host") && more)
            opt.host = argv[++i];
        else if (!std::strcmp(argv[i], "--all-columns"))
            opt.allColumns = true;
        else if (argv[i][0] != '-' && !path)
            path = argv[i];
        else
            return usage();
    }
    // Hours are not checked here; write() throws when they are not positive and no size is set.
    if (!path || opt.step <= 0 || opt.services < 0)
        return usage();
    try {
        const long long lines = tracewriter::writeFile(path, opt);
        std::cout << lines << " trace lines written to " << path << "\n";
    } catch (const std::exception& e) {
        std::cerr << "tarnwick-tracewriter: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
