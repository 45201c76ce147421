#include "log.h"

#include <QDateTime>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>

namespace {
LogMode g_mode = LogMode::File;
int g_level = 3;
std::vector<std::string> g_components;
} // namespace

void setLogMode(LogMode mode) { g_mode = mode; }
void setLogLevel(int level) { g_level = level; }
void setLogComponents(const std::vector<std::string>& components) { g_components = components; }
void initLogLock(bool) {}

std::string logFilePath()
{
    return "tarnwick.log";
}

void log(const std::string& message, int level, bool noTimeStamp, bool noLineEnd, const char* component)
{
    std::string prefix;
    if (component) {
        if (std::find(g_components.begin(), g_components.end(), component) == g_components.end())
            return;
        prefix = std::string("[") + component + "] ";
    } else if (level > g_level) {
        return;
    }
    if (g_mode != LogMode::File)
        std::cout << "[l] " << prefix << message << std::endl;
    if (g_mode == LogMode::Screen)
        return;
    std::ofstream f(logFilePath(), std::ios::app | std::ios::binary);
    if (!noTimeStamp)
        f << QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss ").toStdString();
    f << prefix << message;
    if (!noLineEnd)
        f << "\n";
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

void turboClean() {}
void purgeLogs(int, std::optional<long long>) {}
