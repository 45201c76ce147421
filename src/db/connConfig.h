#pragma once
// The connection configuration: one connection's settings as the connection dialog
// builds them, handed to data providers, consoles and drivers.
//
// The password is only ever held as a Fernet token (cfgManager::encode/decode).
#include <yaml-cpp/yaml.h>
#include <optional>
#include <string>

struct connConfig {
    // The host field could be parsed; false means no connection can be attempted.
    bool ok = true;
    // Why ok is false.
    std::optional<std::string> error;

    std::string name;                    // saved connection name, "" when none
    std::string dbi;                     // driver code: "HDB", "SLT", "S2J" ("" when unset)
    std::string host;                    // host name, or the database file for SQLite
    std::optional<int> port;             // none for SQLite and when parsing failed
    std::string user;
    std::optional<std::string> password; // Fernet token, none for an empty password
    bool noreload = false;               // "Skip initial KPIs load"
    bool ssl = false;
    std::optional<bool> readonly;        // SQLite only

    std::optional<std::string> usage;    // the database's usage after a successful connect
    bool secondary = false;              // the copy handed to a secondary console
    std::optional<std::string> setToName; // dialog input: saved name to preselect
    // Not stored: the connect and login may take this long at most (0: the
    // driver's default of 10 seconds).
    int connectTimeoutMs = 0;

    // Nothing at all was given (the dialog then only focuses the host field).
    bool isEmpty() const;

    // Reads the keys of a YAML map (the `server` setting, layout entries); missing
    // or unconvertible keys keep their defaults. "pwd" is accepted for "password".
    static connConfig fromYaml(const YAML::Node& node);
    // The map form, keys in the order of the fields; absent optionals are omitted,
    // port is written as "" and password as null when absent.
    YAML::Node toYaml() const;
};
