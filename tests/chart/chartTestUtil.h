#pragma once
// Helpers shared by the chart tests.
#include <ctime>

// Epoch seconds of a local date-time (daylight saving decided by the zone).
inline double localEpoch(int y, int mo, int d, int h, int mi, int s = 0)
{
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return double(std::mktime(&tm));
}
