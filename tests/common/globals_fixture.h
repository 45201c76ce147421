#pragma once
// A fixture that runs each test in a fresh working folder with empty settings, the
// default log settings and a fixed number format, and restores them afterwards.
#include "common/format.h"
#include "common/log.h"
#include "common/settings.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <memory>

class GlobalsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cwd_ = std::make_unique<ScopedCwd>(dir.path());
        setProgramFolder(dir.path());
        cfgReplace({});
        resetLog();
        NumberFormat f;
        f.thousandsSeparator = ",";
        f.decimalPoint = ".";
        setNumberFormat(f);
    }
    void TearDown() override
    {
        cfgReplace({});
        resetLog();
        setProgramFolder("");
        cwd_.reset();
    }
    static void resetLog()
    {
        setLogMode(LogMode::File);
        setLogLevel(3);
        setLogComponents({});
    }
    std::string logText() const { return readFile(dir.file("tarnwick.log")); }
    void writeConfig(const std::string& yaml) const { dir.write("config.yaml", yaml); }

    TempDir dir;
private:
    std::unique_ptr<ScopedCwd> cwd_;
};
