/*
 * Captures call stacks as raw return addresses and turns them into text in a separate, slower
 * step. captureStack unwinds at most 64 frames and drops the innermost ones that belong to the
 * capture itself. describeStack parses the C library's symbol texts, lets addSourceLines ask
 * addr2line about frames of the executable, and joins the results. A lookup that fails leaves its
 * fields empty, so there is still one text for each frame.
 */
#include "callStack.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>

namespace {

struct Frame {
    std::string module;
    std::string function;
    std::string offset;
    std::string source; // file:line when known
    void* address = nullptr;
};

std::string demangle(const std::string& name)
{
    // A name that is not a mangled C++ name, such as main, gives a nonzero status and is returned
    // unchanged. The demangler allocates its result with malloc, hence the free deleter.
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                               std::free);
    return status == 0 && out ? std::string(out.get()) : name;
}

// "module(symbol+0x1f) [0x55d0c1c2a3b4]"
Frame parseSymbol(const char* text, void* address)
{
    Frame f;
    f.address = address;
    std::string s(text ? text : "");
    auto open = s.find('(');
    auto close = s.find(')', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) {
        f.module = s;
        return f;
    }
    // "app(_Z3foov+0x1f)" gives module "app", function "foo()" and offset "+0x1f". "app(+0x1f)"
    // has no symbol, so the function stays empty for addr2line to fill.
    f.module = s.substr(0, open);
    std::string inner = s.substr(open + 1, close - open - 1);
    auto plus = inner.rfind('+');
    std::string sym = plus == std::string::npos ? inner : inner.substr(0, plus);
    if (plus != std::string::npos)
        f.offset = inner.substr(plus);
    if (!sym.empty())
        f.function = demangle(sym);
    return f;
}

std::string selfPath()
{
    char buf[4096];
    // readlink adds no terminating zero, so one byte is kept back for it.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    buf[n] = 0;
    return buf;
}

bool isPositionIndependent(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    Elf64_Ehdr h{};
    if (!f.read(reinterpret_cast<char*>(&h), sizeof h))
        return true;
    // ET_DYN marks an image loaded at a base chosen at run time. A fixed executable has the same
    // addresses in memory as in its file.
    return h.e_type == ET_DYN;
}

// Function names and source lines from the executable's debug information, where
// the addr2line tool is present. Frames of shared libraries keep what the dynamic
// symbol table gave.
void addSourceLines(std::vector<Frame>& frames)
{
    const QString tool = QStandardPaths::findExecutable("addr2line");
    const std::string exe = selfPath();
    if (tool.isEmpty() || exe.empty())
        return;
    const bool pie = isPositionIndependent(exe);
    QStringList args{"-f", "-C", "-e", QString::fromStdString(exe)};
    std::vector<size_t> which;
    for (size_t i = 0; i < frames.size(); ++i) {
        Dl_info info{};
        if (!dladdr(frames[i].address, &info) || !info.dli_fname)
            continue;
        // The loader may report a relative path or a symbolic link, while /proc/self/exe gives the
        // resolved one.
        if (QFileInfo(info.dli_fname).canonicalFilePath() != QString::fromStdString(exe))
            continue;
        // return addresses point behind the call, which may be the next line or
        // function (a call that never returns ends its block): step back into it
        auto addr = reinterpret_cast<uintptr_t>(frames[i].address) - 1;
        // addr2line wants addresses relative to the image: return address 0x555555555234 with base
        // 0x555555554000 becomes 0x1233, the step back included.
        if (pie)
            addr -= reinterpret_cast<uintptr_t>(info.dli_fbase);
        args << QString("0x%1").arg(static_cast<qulonglong>(addr), 0, 16);
        which.push_back(i);
    }
    // Without addresses on its command line addr2line reads them from standard input and would
    // wait there.
    if (which.empty())
        return;
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(1000);
        return;
    }
    const QStringList lines = QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n');
    for (size_t k = 0; k < which.size() && 2 * k + 1 < static_cast<size_t>(lines.size()); ++k) {
        Frame& f = frames[which[k]];
        const std::string fn = lines[int(2 * k)].toStdString();
        const std::string src = lines[int(2 * k + 1)].toStdString();
        if (f.function.empty() && fn != "??")
            f.function = fn;
        if (src.rfind("??", 0) != 0) {
            // "a.cpp:12 (discriminator 3)" is cut to "a.cpp:12". The line number is then split off
            // so that cleanPath sees just the path.
            auto disc = src.find(" (discriminator");
            QString where = QString::fromStdString(disc == std::string::npos ? src : src.substr(0, disc));
            const int colon = where.lastIndexOf(':');
            if (colon > 0)
                where = QDir::cleanPath(where.left(colon)) + where.mid(colon);
            f.source = where.toStdString();
        }
    }
}

} // namespace

int callerFrame(void* const* frames, int count, void* caller, int fallback)
{
    for (int i = 0; i < count; ++i) {
        if (frames[i] == caller)
            return i;
    }
    // Limited to count, so the result can serve as a start index even when the stack is shorter
    // than the fallback.
    return std::min(count, fallback);
}

[[gnu::noinline]] RawStack captureStack(int skip)
{
    void* frames[64];
    const int n = backtrace(frames, 64);
    // With 20 frames, the caller found at index 2 and skip 1, the stack starts at index 3. A skip
    // past the end gives an empty stack. Inlining this function would make the return address that
    // of another frame.
    const int first = std::min(n, callerFrame(frames, n, __builtin_return_address(0), 1) + skip);
    return RawStack(frames + first, frames + n);
}

std::vector<std::string> describeStack(const RawStack& stack)
{
    std::vector<std::string> out;
    if (stack.empty())
        return out;
    char** symbols = backtrace_symbols(stack.data(), static_cast<int>(stack.size()));
    std::vector<Frame> frames;
    for (size_t i = 0; i < stack.size(); ++i)
        frames.push_back(parseSymbol(symbols ? symbols[i] : nullptr, stack[i]));
    // The array and its strings are one allocation, so a single free is enough, and it must come
    // after parseSymbol has copied the texts.
    std::free(symbols);
    addSourceLines(frames);
    for (const Frame& f : frames) {
        std::string text = f.function.empty() ? "??" : f.function;
        // The offset is left out when a source line already gives the position.
        if (!f.offset.empty() && f.source.empty())
            text += " " + f.offset;
        if (!f.source.empty())
            text += " at " + f.source;
        text += " in " + f.module;
        out.push_back(text);
    }
    return out;
}

quint64 currentThreadNumber()
{
    return static_cast<quint64>(syscall(SYS_gettid));
}
