#pragma once
// Build constants shown in the log, the window title, the About dialog and the
// update check's request, and the project's addresses on the web.

namespace constants {
inline constexpr const char* version = "0.95";
inline constexpr const char* build_date = "2023-09-19 14:17:16";
inline constexpr bool isbeta = false;

// The platform this binary was built for, as the User-Agent and the log show it.
#if defined(__linux__)
#define TARNWICK_OS "Linux"
#elif defined(__APPLE__)
#define TARNWICK_OS "macOS"
#elif defined(_WIN32)
#define TARNWICK_OS "Windows"
#else
#define TARNWICK_OS "Unknown OS"
#endif
#if defined(__x86_64__) || defined(_M_X64)
#define TARNWICK_ARCH "x86_64"
#elif defined(__aarch64__) || defined(_M_ARM64)
#define TARNWICK_ARCH "arm64"
#elif defined(__i386__) || defined(_M_IX86)
#define TARNWICK_ARCH "x86"
#else
#define TARNWICK_ARCH "unknown architecture"
#endif
inline constexpr const char* platform = TARNWICK_OS " " TARNWICK_ARCH;
#undef TARNWICK_OS
#undef TARNWICK_ARCH

// The project's web site; help pages are paths below it ("/doc", "/variables"...).
inline constexpr const char* webSite = "https://tarnwick-charts.example.org";
// The site's name as the link texts show it.
inline constexpr const char* webSiteName = "tarnwick-charts.example.org";
// The update server's version document (the setting updatesURL replaces it).
inline constexpr const char* updatesURL = "https://tarnwick-charts.example.org/version";
} // namespace constants
