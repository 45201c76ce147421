#pragma once
// The main window's title from the connection state.
#include <QString>
#include <optional>
#include <string>

struct WindowTitleInputs {
    // user name of the primary connection configuration, when there is one
    std::optional<std::string> primaryUser;
    bool hasDataProvider = false;
    // database properties of the first data provider
    std::optional<std::string> sid;
    std::optional<std::string> tenant;
    std::optional<std::string> dbVersion;
    // the chart's time-zone difference in seconds
    long long timeZoneDelta = 0;
    // a file data source (SQLite): its file name stands for user@SID
    std::optional<std::string> fileName;
};

// "Tarnwick Charts [0.95]" without connection, else e.g.
// "Tarnwick Charts [SYSTEM HXE@HXE, 2.00.060 - 0.95]".
QString windowTitleText(const WindowTitleInputs& in);
