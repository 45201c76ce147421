/*
 * Filters messages by level or component, writes them to standard output, the log file or both,
 * and cuts the file back once it has grown too large. The overloads and PrefixedLog end in the
 * std::string form of log(), which filters, prints, then appends under an optional lock. Mode,
 * level, component list and lock choice are process-wide state. Truncation runs from turboClean()
 * through purgeLogs() to truncateLog(), which asks seekSize() where to cut and then renames a
 * shorter copy over the log.
 */
#include "log.h"
#include "profiler.h"
#include "format.h"
#include "settings.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::atomic<LogMode> g_mode{LogMode::File};
std::atomic<int> g_level{3};
// Replaced as a whole, so worker threads read a complete list.
std::shared_ptr<const std::vector<std::string>> g_components = std::make_shared<std::vector<std::string>>();

// The log lock: a real timed mutex, used only when threadSafeLogging chose it.
std::timed_mutex g_lock;
std::atomic<bool> g_threadSafe{false};

std::string timeStamp(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[64];
    const size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

// write() may take only part of the text, so this repeats from the first unwritten byte. After a
// false result errno still holds the reason, which appendToFile() puts into its error line.
bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Opens the file anew for each message, so once truncateLog() has renamed a new file into place
// the next line goes there. O_APPEND makes each write start at the current end of the file.
void appendToFile(const std::string& line, const std::string& stamp)
{
    const int fd = ::open(logFilePath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return; // the message is lost; logging never stops the program
    if (!writeAll(fd, line)) {
        // Written straight to the descriptor, because log() would lead back into this function.
        const std::string err = stamp + "[log write error: " + std::strerror(errno) + "]\n";
        writeAll(fd, err);
    }
    ::close(fd);
}

// Gives -1 when the size cannot be read, for example because there is no file yet; the callers
// then leave the log alone.
long long fileSize(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    return (long long)st.st_size;
}

// A size setting after its range check; ok turns false when the value was not usable.
long long limitSetting(const char* name, long long def, bool& ok)
{
    bool valid = true;
    const std::optional<double> v = cfgNumber(name, &valid);
    // Combined with the earlier result, so one unusable setting stays noted across both calls.
    ok = ok && valid;
    return v ? (long long)*v : def;
}

void truncateLog(std::optional<long long> knownSize)
{
    const std::string path = logFilePath();
    const long long size = knownSize ? *knownSize : fileSize(path);
    if (size < 0)
        return;

    bool ok = true;
    long long maxSize = limitSetting("logSizeMax", 10485760, ok);
    long long target = limitSetting("logSizeTarget", 1048576, ok);
    // The two limits fall back together, because replacing just one could leave maxSize at or
    // below target. For example, maxSize 500000 with target 1048576 becomes 10485760 and 1048576.
    // A maxSize of 0 passes this test, since it switches truncation off.
    if (!ok || target < 0 || (maxSize != 0 && maxSize <= target)) {
        maxSize = 10485760;
        target = 1048576;
    }
    if (maxSize == 0 || size < maxSize)
        return;
    log("turboclean check: " + std::to_string(maxSize) + "/" + std::to_string(target) + ", size=" +
            std::to_string(size) + "...",
        5);

    // The file as it is now: it may have shrunk or vanished since its size was taken.
    if (fileSize(path) < maxSize)
        return;
    const std::optional<long long> cut = seekSize(path, target);
    if (!cut)
        return;
    // Logged before the file is opened for copying, so this line is part of the tail that is kept.
    log("turboclean seek(" + intToStr(*cut) + ")", 4);

    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return;
    // The copy is built beside the log, so rename() can replace the log in one step. If copying
    // fails, the old log is still in place and just the temporary file is removed.
    const std::string tmp = path + ".truncating";
    FILE* out = std::fopen(tmp.c_str(), "wb");
    if (!out) {
        std::fclose(in);
        return;
    }
    bool good = fseeko(in, off_t(*cut), SEEK_SET) == 0;
    const std::string head = "...truncated on " + timeStamp("%Y-%m-%d %H:%M:%S") + "...\n";
    good = good && std::fwrite(head.data(), 1, head.size(), out) == head.size();
    std::vector<char> buf(1 << 20);
    while (good) {
        const size_t n = std::fread(buf.data(), 1, buf.size(), in);
        if (n == 0) {
            // A read of zero bytes means either end of file or an error, and the copy is complete
            // only in the first case.
            good = !std::ferror(in);
            break;
        }
        good = std::fwrite(buf.data(), 1, n, out) == n;
    }
    std::fclose(in);
    // fclose() writes out what is still buffered, so its result decides success too. It comes
    // first in the expression so that the file is closed even after an earlier failure.
    good = (std::fclose(out) == 0) && good;
    if (!good || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        log("[!] log truncation failed: " + std::string(std::strerror(errno)), 2);
        return;
    }
    log("turboclean written: (" + intToStr(fileSize(path)) + ")", 4);
}
} // namespace

void setLogMode(LogMode mode) { g_mode = mode; }
void setLogLevel(int level) { g_level = level; }
void setLogComponents(const std::vector<std::string>& components)
{
    // A reader that has already loaded the old list keeps it alive through its own shared_ptr
    // until it is done.
    std::atomic_store(&g_components, std::shared_ptr<const std::vector<std::string>>(
                                         std::make_shared<std::vector<std::string>>(components)));
}
LogMode logMode() { return g_mode; }
int logLevel() { return g_level; }
std::vector<std::string> logComponents() { return *std::atomic_load(&g_components); }

void initLogLock(bool threadSafe)
{
    // Set before logging, so the message below already follows the new choice.
    g_threadSafe = threadSafe;
    log(threadSafe ? "threadSafeLogging enabled" : "threadSafeLogging disabled");
}

void initLogLock()
{
    initLogLock(cfgTrue("threadSafeLogging"));
}

std::string logFilePath()
{
    return "tarnwick.log";
}

void log(const std::string& message, int level, bool noTimeStamp, bool noLineEnd, const char* component)
{
    PROFILE_FUNCTION("log");
    std::string prefix;
    if (component) {
        // With a component given, the level is not looked at; the list alone decides.
        auto comps = std::atomic_load(&g_components);
        if (std::find(comps->begin(), comps->end(), component) == comps->end())
            return;
        prefix = std::string("[") + component + "] ";
    } else if (level > g_level) {
        return;
    }
    const LogMode mode = g_mode;
    if (mode != LogMode::File) {
        std::string line = "[l] " + prefix + message;
        if (!noLineEnd)
            line += '\n';
        std::cout << line << std::flush;
    }
    if (mode == LogMode::Screen)
        return;

    const std::string stamp = timeStamp("%Y-%m-%d %H:%M:%S ");
    std::string line = noTimeStamp ? std::string() : stamp;
    line += prefix;
    line += message;
    if (!noLineEnd)
        line += '\n';

    bool locked = false;
    if (g_threadSafe) {
        PROFILE_SCOPE("log mutex lock");
        // The wait is limited to 200 ms. After that the line is written without the lock, so a
        // stuck holder delays a message but does not lose it; locked records whether there is
        // anything to release.
        locked = g_lock.try_lock_for(std::chrono::milliseconds(200));
    }
    appendToFile(line, stamp);
    if (locked)
        g_lock.unlock();
}

void log(const QString& message, int level, bool noTimeStamp, bool noLineEnd, const char* component)
{
    log(message.toStdString(), level, noTimeStamp, noLineEnd, component);
}

void deb(const std::string& message)
{
    log(message, 5, false, false, "deb");
}

void PrefixedLog::operator()(const std::string& message, int level, bool noTimeStamp, bool noLineEnd) const
{
    log("[" + prefix_ + "] " + message, level, noTimeStamp, noLineEnd);
}

PrefixedLog getlog(const std::string& prefix)
{
    return PrefixedLog(prefix);
}

// Example: "aaa\nbbb\nccc\n" has 12 bytes. With target 3, p is 8, the line end at 7 is found and
// the cut is 8, keeping 4 bytes. With target 4, p is 7, which is itself a line end but lies
// outside the scan, so the one at 3 gives cut 4 and 8 bytes are kept.
std::optional<long long> seekSize(const std::string& path, long long target)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fileno(f), &st) != 0 || target < 0 || (long long)st.st_size <= target) {
        std::fclose(f);
        return std::nullopt;
    }
    // The kept tail starts at the line that holds byte p: that is the shortest run of
    // whole last lines that exceeds target. Its start is found by scanning backwards
    // from p for the previous line end, one block at a time.
    const long long p = (long long)st.st_size - target - 1;
    long long end = p; // scan [.., end)
    std::vector<char> buf(64 * 1024);
    std::optional<long long> cut;
    while (!cut) {
        // Reaching the start of the file without a line end means byte p is in the first line, so
        // the whole file is kept.
        if (end <= 0) {
            cut = 0;
            break;
        }
        const long long begin = std::max(0LL, end - (long long)buf.size());
        const size_t len = size_t(end - begin);
        // A failed seek or short read leaves cut empty, and the caller then does not truncate.
        if (fseeko(f, off_t(begin), SEEK_SET) != 0 || std::fread(buf.data(), 1, len, f) != len)
            break;
        for (size_t i = len; i-- > 0;)
            if (buf[i] == '\n') {
                cut = begin + (long long)i + 1;
                break;
            }
        end = begin;
    }
    std::fclose(f);
    return cut;
}

void turboClean()
{
    if (cfgTrue("doNotTurboClean"))
        return;
    const long long size = fileSize(logFilePath());
    if (size < 0)
        return;
    purgeLogs(0, size);
}

// Modes other than 0 and 13 do nothing. knownSize spares a second size lookup for the first check,
// and truncateLog() measures again before it cuts.
void purgeLogs(int mode, std::optional<long long> knownSize)
{
    if (mode == 13) {
        ::unlink(".log");
        return;
    }
    if (mode == 0)
        truncateLog(knownSize);
}
