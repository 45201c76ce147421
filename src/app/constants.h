#pragma once
// Build constants shown in the log, the window title, the About dialog and the
// update check's request.

namespace constants {
inline constexpr const char* version = "0.95";
inline constexpr const char* build_date = "2023-09-19 14:17:16";
inline constexpr bool isbeta = false;
inline constexpr const char* platform = "MacOS (M1 - Rosetta)";

// The project's web site; help pages are paths below it ("/doc", "/variables"...).
inline constexpr const char* webSite = "https://tarnwick-charts.example.org";
} // namespace constants
