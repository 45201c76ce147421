#pragma once
// Lines of --verbose output on standard error. Sessions log from their own
// threads: each line goes out whole, in one write, so lines never run into
// each other.
#include <string>

namespace hanasim {

// Writes "hanasim: <text>\n" to standard error.
void logLine(const std::string& text);

}  // namespace hanasim
