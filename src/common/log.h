#pragma once
// The program's log: time-stamped lines in tarnwick.log in the working directory,
// on standard output, or both; filtered by level and by named components.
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
// Chooses the real mutex or the no-op lock (threadSafeLogging), once at start.
void initLogLock(bool threadSafe);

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

// Start-up truncation of an oversized log (logSizeMax / logSizeTarget).
void turboClean();
void purgeLogs(int mode, std::optional<long long> knownSize = std::nullopt);
