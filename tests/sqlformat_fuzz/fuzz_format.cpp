// libFuzzer target for the SQL formatter of the console editor: on any input the
// formatted text has the same tokens in the same order (blanks aside, nothing in
// it changed), and formatting it again gives the same text.
#include "consoles/sqlFormatter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string withoutBlanks(const std::string& s)
{
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v')
            out += c;
    return out;
}

[[noreturn]] void fail(const char* what, const std::string& in, const std::string& out)
{
    std::fprintf(stderr, "%s\n--- input\n%s\n--- output\n%s\n", what, in.c_str(), out.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string in(reinterpret_cast<const char*>(data), size);
    const std::string out = formatSql(in);
    if (!sameSqlTokens(in, out))
        fail("tokens changed", in, out);
    if (withoutBlanks(in) != withoutBlanks(out))
        fail("text other than blanks changed", in, out);
    const std::string again = formatSql(out);
    if (again != out)
        fail("not idempotent", out, again);
    // the stand-by layout (a blank between all tokens) must be safe on its own
    const std::string spaced = sqlLayout(in, sqlTokenize(in), {}, true);
    if (!sameSqlTokens(in, spaced))
        fail("spaced layout changed tokens", in, spaced);
    return 0;
}
