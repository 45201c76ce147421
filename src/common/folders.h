#pragma once
// Where the program keeps its files.
//
// Portable mode: the executable's folder can be written, and it holds config.yaml,
// connections.yaml (and its key), layout.yaml and bkp/ as it always did.
// Installed mode: the executable's folder is read-only, or the program lies in an
// installed tree (<prefix>/bin beside <prefix>/share/tarnwick). The user's files then
// live in the user's configuration folder (QStandardPaths::AppConfigLocation),
// resources come from <prefix>/share/tarnwick, and the default folders of custom
// KPIs, context SQLs and scripts fall back to the installed examples until the user
// has folders of their own.
//
// programFolder() and setProgramFolder() (settings.h) answer "where the user's files
// live"; a folder set by setProgramFolder (tests) counts as portable.
#include <string>

// The folder of the running executable.
std::string executableFolder();
// <executable folder>/../share/tarnwick, cleaned; whether it exists is not checked.
std::string installedDataFolder();
// The user's configuration folder ("~/.config/tarnwick"), created when missing;
// empty when it cannot be created.
std::string userConfigFolder();
// True unless the program runs in installed mode (see above).
bool portableMode();
// The rule behind portableMode, for a given executable folder: portable when the
// folder can be written and no installed data folder lies beside it.
bool portableFolder(const std::string& executableDir);

// A default folder setting (customKPIsFolder, contextSQLsFolder, scriptsFolder): the
// configured value when the setting is present; else `name` relative to the working
// directory, which in installed mode gives way to the user's configuration folder's
// `name`, then to the installed examples, when it does not exist.
std::string defaultFolder(const std::string& setting, const std::string& name);

// One line for the log at start: which folders are used.
std::string foldersReport();
