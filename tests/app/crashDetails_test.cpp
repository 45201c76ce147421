/*
 * Checks that an exception can be reported with its type, its message and the stack of the place
 * that threw it. A stack is recorded at the throw, kept per thread, and read back through
 * currentException() inside the handler or lastThrowStack() even after it; describeStack() then
 * turns it into text with function names and source lines. The helpers throw or capture at a known
 * depth, so the tests know which frames to expect. A later throw on the same thread replaces the
 * recorded stack, so it must be read before that.
 */
#include "app/callStack.h"
#include "app/exceptionHandler.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Calls itself down to depth 0, so a depth of 3 leaves four frames of this function on the stack:
// 3, 2, 1 and 0.
[[gnu::noinline]] void throwingHelperForTest(int depth)
{
    if (depth == 0)
        throw std::invalid_argument("bad value 42");
    throwingHelperForTest(depth - 1);
    // Work after the call keeps it from becoming a tail call, which would reuse the frame and
    // leave fewer of them to count.
    asm volatile("");
}

// Nothing can fail between allocation and throw, so the call that throws is the
// function's last instruction and its return address lies behind the function.
struct Plain {
};
// Names the line of the throw statement, three lines down. Nothing may be inserted between here
// and the throw unless the offset changes with it.
const int plainThrowLine = __LINE__ + 3;
[[noreturn, gnu::noinline]] void throwPlain()
{
    throw Plain{};
}

[[gnu::noinline]] RawStack capturingHelperForTest(int skip)
{
    RawStack s = captureStack(skip);
    // As above, this keeps the capture from being a tail call, so the helper's own frame is on the
    // stack.
    asm volatile("");
    return s;
}

// Whether this program carries line tables (a .debug_line section): builds
// without debug information (Release) cannot name source lines.
bool hasLineTables()
{
    // /proc/self/exe is the running program itself. The structures used here fit 64-bit ELF files
    // only, so another class counts as having no line tables.
    std::ifstream f("/proc/self/exe", std::ios::binary);
    Elf64_Ehdr eh{};
    if (!f.read(reinterpret_cast<char*>(&eh), sizeof eh) || eh.e_ident[EI_CLASS] != ELFCLASS64)
        return false;
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    f.seekg(std::streamoff(eh.e_shoff));
    // The index of the name section is checked before it is used, since it comes from the file.
    if (sections.empty() || eh.e_shstrndx >= sections.size() ||
        !f.read(reinterpret_cast<char*>(sections.data()), std::streamsize(sections.size() * sizeof(Elf64_Shdr))))
        return false;
    const Elf64_Shdr& names = sections[eh.e_shstrndx];
    std::string table(names.sh_size, '\0');
    f.seekg(std::streamoff(names.sh_offset));
    if (!f.read(table.data(), std::streamsize(table.size())))
        return false;
    // sh_name is an offset into the name table, where each name ends with a zero byte, so a string
    // built from that position holds just one name.
    for (const Elf64_Shdr& s : sections)
        if (s.sh_name < table.size() && std::string(table.c_str() + s.sh_name) == ".debug_line")
            return true;
    return false;
}

} // namespace

TEST(CrashDetails, TextHasTypeMessageAndFrames)
{
    // The home folder is shortened to "..", and the two characters \n inside a frame become a real
    // line break: g()\ninner is printed on two lines under one >> mark.
    const QString text = ExceptionHandler::detailsText(
        "dbException", "connection lost", {"f() at /home/u/src/a.cpp:12 in /home/u/bin/tarnwick", "g()\\ninner"},
        "/home/u");
    EXPECT_EQ(text.toStdString(), "dbException: connection lost\n\n"
                                  ">> f() at ../src/a.cpp:12 in ../bin/tarnwick\n"
                                  ">> g()\ninner\n");
}

TEST(CrashDetails, CaughtExceptionCarriesItsThrowSite)
{
    CrashReport r;
    try {
        throwingHelperForTest(3);
    } catch (...) {
        // Called inside the handler, while the exception is still the current one.
        r = ExceptionHandler::currentException();
    }
    EXPECT_EQ(r.type, "std::invalid_argument");
    EXPECT_EQ(r.message, "bad value 42");
    EXPECT_EQ(r.thread, currentThreadNumber());
    const std::vector<std::string> frames = describeStack(r.stack);
    ASSERT_GE(frames.size(), 4u);
    // innermost first: the throwing function, then its callers
    EXPECT_NE(frames[0].find("throwingHelperForTest"), std::string::npos) << frames[0];
    EXPECT_NE(frames[0].find("crashDetails_test.cpp:"), std::string::npos) << frames[0];
    int helperFrames = 0;
    for (const auto& f : frames)
        helperFrames += f.find("throwingHelperForTest") != std::string::npos;
    // Each match adds 1, and the four calls from depth 3 down to 0 must all be there.
    EXPECT_GE(helperFrames, 4);
}

TEST(CrashDetails, ThrowSiteLineIsTheThrowStatement)
{
    try {
        throwPlain();
    } catch (const Plain&) {
    }
    const std::vector<std::string> frames = describeStack(lastThrowStack());
    ASSERT_FALSE(frames.empty());
    // As the return address lies behind throwPlain, the right name comes out only if the lookup
    // uses an address within the call.
    EXPECT_NE(frames[0].find("throwPlain"), std::string::npos) << frames[0];
    // The function name above is checked in any build; only the source line needs debug
    // information.
    if (!hasLineTables())
        GTEST_SKIP() << "this build has no line tables (no debug information): source lines not checked";
    EXPECT_NE(frames[0].find("crashDetails_test.cpp:" + std::to_string(plainThrowLine)), std::string::npos)
        << frames[0];
}

TEST(CrashDetails, CapturedStackStartsAtTheCaller)
{
    // skip counts frames above the caller: 1 drops the helper and starts at this test
    const std::vector<std::string> own = describeStack(capturingHelperForTest(0));
    const std::vector<std::string> outer = describeStack(capturingHelperForTest(1));
    ASSERT_GE(own.size(), 2u);
    ASSERT_FALSE(outer.empty());
    EXPECT_NE(own[0].find("capturingHelperForTest"), std::string::npos) << own[0];
    EXPECT_NE(own[1].find("CapturedStackStartsAtTheCaller"), std::string::npos) << own[1];
    EXPECT_NE(outer[0].find("CapturedStackStartsAtTheCaller"), std::string::npos) << outer[0];
}

TEST(CrashDetails, ThrowSitesAreKeptPerThread)
{
    try {
        throwingHelperForTest(0);
    } catch (...) {
    }
    const RawStack mine = lastThrowStack();
    // The new thread must start without a recorded stack and get its own by throwing. join() makes
    // sure that this throw has happened before the first thread's stack is compared.
    std::thread([] {
        EXPECT_TRUE(lastThrowStack().empty());
        try {
            throw std::runtime_error("other thread");
        } catch (...) {
        }
        EXPECT_FALSE(lastThrowStack().empty());
    }).join();
    EXPECT_EQ(lastThrowStack(), mine);
}

TEST(CrashDetails, NonStandardExceptionsAreNamed)
{
    // Not derived from std::exception, so there is no what() to ask and a fixed text stands in for
    // the message. The type is only searched for "Odd", because the full name of a local type
    // includes the function around it.
    struct Odd {
        int code;
    };
    CrashReport r;
    try {
        throw Odd{7};
    } catch (...) {
        r = ExceptionHandler::currentException();
    }
    EXPECT_NE(r.type.find("Odd"), std::string::npos);
    EXPECT_EQ(r.message, "(no message)");
}
