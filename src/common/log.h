#pragma once
// The program's log: time-stamped lines in tarnwick.log in the working directory,
// on standard output, or both; filtered by level and by named components.
//
// Levels: 1 critical, 2 errors and warnings, 3 progress (default), 4 details,
// 5 debugging, 6 tracing. A component message is written only when its component
// is enabled, and then whatever its level.
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class LogMode { File, Screen, Duplicate };

// Copied from the settings by initGlobalSettings.
void setLogMode(LogMode mode);
void setLogLevel(int level);
void setLogComponents(const std::vector<std::string>& components);
LogMode logMode();
int logLevel();
std::vector<std::string> logComponents();
// Chooses the real mutex or the no-op lock (threadSafeLogging), once at start, and
// logs "threadSafeLogging enabled" or "threadSafeLogging disabled".
void initLogLock(bool threadSafe);
// The same, reading threadSafeLogging (default false) from the settings.
void initLogLock();

// Path of the log file (tarnwick.log in the working directory by default).
std::string logFilePath();

void log(const std::string& message, int level = 3, bool noTimeStamp = false, bool noLineEnd = false,
         const char* component = nullptr);
void log(const QString& message, int level = 3, bool noTimeStamp = false, bool noLineEnd = false,
         const char* component = nullptr);
inline void log(const char* message, int level = 3, bool noTimeStamp = false, bool noLineEnd = false,
                const char* component = nullptr)
{
    log(std::string(message), level, noTimeStamp, noLineEnd, component);
}

// Level 5, component "deb".
void deb(const std::string& message);
inline void deb(const QString& message) { deb(message.toStdString()); }
inline void deb(const char* message) { deb(std::string(message)); }

// A logger that prefixes every message with "[prefix] ".
class PrefixedLog {
public:
    explicit PrefixedLog(std::string prefix) : prefix_(std::move(prefix)) {}
    void operator()(const std::string& message, int level = 3, bool noTimeStamp = false,
                    bool noLineEnd = false) const;
    void operator()(const QString& message, int level = 3) const { (*this)(message.toStdString(), level); }
    void operator()(const char* message, int level = 3) const { (*this)(std::string(message), level); }
private:
    std::string prefix_;
};
PrefixedLog getlog(const std::string& prefix);

// Start-up truncation of an oversized log (logSizeMax / logSizeTarget), unless
// doNotTurboClean is set.
void turboClean();
// Mode 0: truncates an oversized log to its last lines; mode 13: deletes a stray
// ".log" file in the working directory.
void purgeLogs(int mode, std::optional<long long> knownSize = std::nullopt);

// Offset of the first line of the shortest run of whole last lines of the file that
// is larger than target bytes; nullopt when the file is not larger than target or
// cannot be read. Reads only the tail of the file.
std::optional<long long> seekSize(const std::string& path, long long target);
