// Whole-line logging to standard error.
#include "log.h"

#include <cerrno>
#include <mutex>
#include <unistd.h>

namespace hanasim {

// Builds the whole line first, then writes it under one process-wide lock, so a write cut short,
// say 10 of 25 bytes, is finished before another thread's line begins; other failures drop the
// rest.
void logLine(const std::string& text)
{
    static std::mutex mu;
    std::string line;
    line.reserve(text.size() + 10);
    line += "hanasim: ";
    line += text;
    line += '\n';
    std::lock_guard<std::mutex> lock(mu);
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

}  // namespace hanasim
