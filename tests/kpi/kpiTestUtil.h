#pragma once
// Helpers for the KPI model tests: log capture and settings that are restored.
#include "common/log.h"
#include "common/settings.h"
#include "logCapture.h"
#include "testutil.h"

#include <memory>

// Restores the whole settings map when it goes away.
class SettingsGuard {
public:
    SettingsGuard() : saved_(*cfgSnapshot()) {}
    ~SettingsGuard() { cfgReplace(saved_); }

private:
    SettingsMap saved_;
};
