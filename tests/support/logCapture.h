#pragma once
#include "common/log.h"
#include "testutil.h"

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
