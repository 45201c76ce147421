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
    // Why the stored pwd is not a usable token ("" when it is): a list or a map in its
    // place, or a !!binary value that is not Base64. pwd is then none.
    std::string pwdProblem;
};

class cfgManager {
public:
    // file: the connections file; none means connections.yaml in programFolder().
    explicit cfgManager(const std::optional<std::string>& file = std::nullopt);

    // Fills the store from the file (empty when missing or unreadable). Entries whose
    // name or texts are not valid UTF-8 are not taken (YAML cannot write them back
    // unchanged); the file is then kept aside before the first write replaces it.
    void reload();
    // Stores the entry under its name: in place of an entry of that name (keys this
    // program does not know are kept), else appended. Then dump(); its result.
    bool updateConf(const connEntry& entry);
    // Removes the name when present, then dump(); its result.
    bool removeConf(const std::string& name);
    // Writes the whole store; false (a log line, and the reason in lastError()) when
    // the file cannot be written. A file that exists but could not be read is never
    // replaced; one that could not be parsed is copied aside first.
    bool dump();
    // Why the last dump() failed.
    const std::string& lastError() const { return lastError_; }
    // What reload() found wrong with the file, one message per problem, for the user.
    const std::vector<std::string>& problems() const { return problems_; }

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
    // The token a YAML value holds: the bytes of a !!binary scalar (the form dump()
    // writes) or the text of a plain scalar; none for null or an empty value. Throws
    // std::invalid_argument for a list, a map or a !!binary value that is not Base64.
    static std::optional<std::string> tokenOf(const YAML::Node& value);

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
    // The file exists but could not be opened (permissions): it is never replaced.
    std::string blocked_;
    std::string lastError_;
    std::vector<std::string> problems_;
    std::vector<std::pair<std::string, YAML::Node>> configs_;
};
