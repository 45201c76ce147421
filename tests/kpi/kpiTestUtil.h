#pragma once
// Helpers for the KPI model tests: log capture and settings that are restored.
#include "common/log.h"
#include "common/settings.h"
#include "testutil.h"

#include <memory>

// Sends the log to tarnwick.log in a fresh folder (working directory switched
// there) at level 6; text() is what was written so far.
class LogCapture {
public:
    LogCapture() : cwd_(dir_.path()), level_(logLevel()), mode_(logMode())
    {
        setLogMode(LogMode::File);
        setLogLevel(6);
    }
    ~LogCapture()
    {
        setLogLevel(level_);
        setLogMode(mode_);
    }
    std::string text() const { return readFile(dir_.file("tarnwick.log")); }
    bool contains(const std::string& s) const { return text().find(s) != std::string::npos; }

private:
    TempDir dir_;
    ScopedCwd cwd_;
    int level_;
    LogMode mode_;
};

// Restores the whole settings map when it goes away.
class SettingsGuard {
public:
    SettingsGuard() : saved_(*cfgSnapshot()) {}
    ~SettingsGuard() { cfgReplace(saved_); }

private:
    SettingsMap saved_;
};
