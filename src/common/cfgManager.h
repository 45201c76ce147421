#pragma once
// The store of saved connections: connections.yaml, one flow-style entry per name,
// passwords as Fernet tokens written with YAML's binary type.
//
// The key comes from the setting connectionsKey; without it a key is generated once
// (OpenSSL's random source) and kept beside the connections file in a file only the
// user can read. Passwords and keys never go to the log.
#include <yaml-cpp/yaml.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One saved connection as the dialog reads and writes it. Keys the program does not
// know stay in the stored entry and are written back unchanged.
struct connEntry {
    std::string name;
    std::string dbi;                  // "HDB", "S2J", "SLT"
    std::string user;
    std::optional<std::string> pwd;   // Fernet token, none for an empty password
    std::string hostport;             // "host:port", or the database file for SQLite
    bool ssl = false;
    std::optional<bool> readonly;     // SQLite only
};

class cfgManager {
public:
    // file: the connections file; none means connections.yaml in programFolder().
    explicit cfgManager(const std::optional<std::string>& file = std::nullopt);

    // Fills the store from the file (empty when missing or unreadable).
    void reload();
    // Stores the entry under its name: in place of an entry of that name (keys this
    // program does not know are kept), else appended. Then dump().
    void updateConf(const connEntry& entry);
    // Removes the name when present, then dump().
    void removeConf(const std::string& name);
    // Writes the whole store; false (and a log line) when the file cannot be written.
    bool dump();

    const std::string& fname() const { return fname_; }
    // Names in store order.
    std::vector<std::string> names() const;
    bool contains(const std::string& name) const;
    // The typed view of an entry; none when the name is unknown or not a mapping.
    std::optional<connEntry> entry(const std::string& name) const;
    // The raw entries, in order.
    const std::vector<std::pair<std::string, YAML::Node>>& configs() const { return configs_; }

    // Token of a password; none for an empty text. Throws when no key is available.
    static std::optional<std::string> encode(const std::string& password);
    // The password of a token; none for none or an empty token. Throws fernetError
    // for a token that does not decrypt with the key, std::runtime_error without key.
    static std::optional<std::string> decode(const std::optional<std::string>& token);

    // Where the generated key of a connections file is kept.
    static std::string keyFilePath(const std::string& connectionsFile);
    // The default connections file: the setting connectionsFile, else
    // connections.yaml in programFolder().
    static std::string defaultFile();
    // Chooses the key source for the given connections file (the process keeps one
    // cipher); done by the constructor, and lazily by encode/decode.
    static void prepareCipher(const std::string& connectionsFile);

private:
    std::string fname_;
    // The file exists but could not be read as connections: it is copied aside
    // before the first write replaces it.
    bool unreadable_ = false;
    std::vector<std::pair<std::string, YAML::Node>> configs_;
};
