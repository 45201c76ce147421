/*
 * Loads the saved connections from a YAML file into an ordered list of name and node pairs, edits
 * that list and writes it back as a whole. Passwords stay in the list as encrypted tokens; encode
 * and decode convert them with one cipher shared by the whole process, whose key comes from a
 * setting or from a key file beside the connections file. reload also records what stood in the
 * way of reading: blocked_ forbids saving, while unreadable_ makes dump copy the old file aside
 * before replacing it. updateConf and removeConf both end in dump.
 */
#include "cfgManager.h"

#include "atomicFile.h"
#include "fernet.h"
#include "log.h"
#include "settings.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace {
// The long form of !!binary, which is how yaml-cpp reports the tag of a parsed node.
const char* kBinaryTag = "tag:yaml.org,2002:binary";

// The driver codes whose capability record (db/dbi_builtin.cpp) has no
// credentials: the connection file keeps no user or password for them. The store
// lies below the driver layer, so it holds its own copy of the rule.
bool noCredentials(const std::string& dbi)
{
    return dbi == "S2J" || dbi == "SLT";
}

std::string trimmed(std::string s)
{
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

// ---- the process's cipher ----

struct CipherState {
    // Guards the other members. prepared tells a key that has not been looked for yet from a
    // search that found none, where fernet is empty too.
    std::mutex mutex;
    bool prepared = false;
    std::shared_ptr<const Fernet> fernet;
    std::string keyFile; // empty when the key comes from the settings
};

CipherState& cipherState()
{
    static CipherState s;
    return s;
}

std::optional<std::string> readKeyFile(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    // Tests the permission bits of group and others: 0644 leaves 044 and triggers the chmod. The
    // key is read even when the chmod fails.
    if (st.st_mode & 077) {
        if (::chmod(path.c_str(), 0600) == 0)
            log("[W] connections key file was readable by others, restricted to the user: " + path, 2);
        else
            log("[W] connections key file is readable by others: " + path, 2);
    }
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return std::nullopt;
    std::stringstream ss;
    ss << f.rdbuf();
    return trimmed(ss.str());
}

// Writes a new key into a file that is created for the user alone.
bool writeKeyFile(const std::string& path, const std::string& key)
{
    // O_EXCL makes the call fail when the file exists, so an existing key is not overwritten;
    // passwords encrypted with it could no longer be decrypted.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        log("[!] cannot create the connections key file " + path + ": " + std::strerror(errno), 2);
        return false;
    }
    std::string text = key + "\n";
    // A short write counts as a failure, and the incomplete file is removed below so that it is
    // not taken for a key later.
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ok = (::fsync(fd) == 0) && ok;
    ::close(fd);
    if (!ok) {
        ::unlink(path.c_str());
        log("[!] cannot write the connections key file " + path, 2);
    }
    return ok;
}

// The caller must hold st.mutex. The setting wins over the key file, and every call starts afresh,
// dropping the cipher of an earlier call.
void prepareLocked(CipherState& st, const std::string& connectionsFile)
{
    st.prepared = true;
    st.fernet.reset();
    st.keyFile.clear();
    std::string key = trimmed(cfg("connectionsKey", ""));
    if (!key.empty()) {
        try {
            st.fernet = std::make_shared<const Fernet>(key);
        } catch (const std::exception&) {
            log("[!] the setting connectionsKey is not a valid key (32 bytes in url-safe base64): "
                "saved passwords cannot be stored or read",
                2);
        }
        // Returns even when the setting holds an invalid key. keyFile is then still empty, which
        // keeps cipher() from generating a key file that the setting would override anyway.
        return;
    }
    st.keyFile = cfgManager::keyFilePath(connectionsFile);
    if (auto k = readKeyFile(st.keyFile)) {
        try {
            st.fernet = std::make_shared<const Fernet>(*k);
        } catch (const std::exception&) {
            log("[!] the connections key file does not hold a valid key: " + st.keyFile, 2);
        }
    }
}

// Returns the process's cipher, or null without a usable key. The returned shared pointer keeps
// the cipher alive for the caller even if prepareCipher replaces it after the lock is released.
std::shared_ptr<const Fernet> cipher(bool create)
{
    CipherState& st = cipherState();
    std::lock_guard<std::mutex> lock(st.mutex);
    if (!st.prepared)
        prepareLocked(st, cfgManager::defaultFile());
    // A new key is made only when no key file exists. A file with an invalid key stays as it is,
    // so the user can still repair it.
    if (!st.fernet && create && !st.keyFile.empty() && !QFileInfo::exists(QString::fromStdString(st.keyFile))) {
        std::string key = Fernet::generateKey();
        if (writeKeyFile(st.keyFile, key)) {
            log("A new key for the saved passwords was generated: " + st.keyFile);
            st.fernet = std::make_shared<const Fernet>(key);
        }
        std::fill(key.begin(), key.end(), '\0');
    }
    return st.fernet;
}

// ---- entries ----

std::optional<std::string> text(const YAML::Node& n)
{
    // Null, lists and maps count as missing, so callers fall back to their defaults.
    if (!n.IsDefined() || n.IsNull() || !n.IsScalar())
        return std::nullopt;
    return n.Scalar();
}

bool boolean(const YAML::Node& n, bool def)
{
    if (!n.IsDefined() || !n.IsScalar())
        return def;
    try {
        return n.as<bool>();
    } catch (...) {
        return def;
    }
}

// The bytes of a scalar of YAML's binary type (line breaks and blanks allowed).
std::optional<std::string> binaryBytes(const YAML::Node& n)
{
    std::string b64 = n.Scalar();
    // A long binary scalar may be spread over several lines, and that white space is not part of
    // the Base64 text.
    b64.erase(std::remove_if(b64.begin(), b64.end(), [](unsigned char c) { return std::isspace(c); }), b64.end());
    return base64Decode(b64);
}

YAML::Node binaryNode(const std::string& bytes)
{
    YAML::Node n(base64Encode(bytes));
    n.SetTag(kBinaryTag);
    return n;
}

// Length of the valid UTF-8 sequence at text[i], 0 when the bytes there are not one
// (overlong forms, surrogates and code points above U+10FFFF included).
size_t utf8SequenceAt(const std::string& text, size_t i)
{
    const auto b = [&](size_t k) { return (unsigned char)text[k]; };
    const unsigned char c = b(i);
    if (c < 0x80)
        return 1;
    size_t len;
    unsigned cp;
    // C0 and C1 are left out because they could only begin overlong forms. The mask keeps the
    // payload bits of the lead byte.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + len > text.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 2, then 130, then 8364, which is
        // U+20AC.
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Rejects what the lead byte alone cannot rule out: E0 80 80 has the right shape but yields 0,
    // which is below 0x800 and so overlong.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return len;
}

bool validUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const size_t n = utf8SequenceAt(text, i);
        if (!n)
            return false;
        i += n;
    }
    return true;
}

// The text with every byte that is not part of valid UTF-8 written as \xNN.
std::string escapedUtf8(const std::string& text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t n = utf8SequenceAt(text, i);
        if (n) {
            out.append(text, i, n);
            i += n;
        } else {
            // Only one byte is skipped, so a valid sequence right after a bad byte is still
            // recognised: a, FF, b becomes a\xFFb.
            const unsigned char c = (unsigned char)text[i++];
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool allTextsValidUtf8(const YAML::Node& n)
{
    // Tags are checked along with the values, since they are text of the file too. Lists and maps
    // are searched recursively, keys included.
    if (n.IsScalar())
        return validUtf8(n.Scalar()) && validUtf8(n.Tag());
    if (n.IsSequence())
        return std::all_of(n.begin(), n.end(), [](const YAML::Node& item) { return allTextsValidUtf8(item); });
    if (n.IsMap())
        for (auto it = n.begin(); it != n.end(); ++it)
            if (!allTextsValidUtf8(it->first) || !allTextsValidUtf8(it->second))
                return false;
    return true;
}

// Reads the whole file; 0, or the errno of the failure.
int readWholeFile(const std::string& path, std::string& content)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    content.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // errno is saved first because close may change it.
            int err = errno;
            ::close(fd);
            return err;
        }
        if (n == 0)
            break;
        content.append(buf, size_t(n));
    }
    ::close(fd);
    return 0;
}

void emitValue(YAML::Emitter& out, const YAML::Node& v)
{
    // Bytes that decode are written through YAML::Binary, which produces the !!binary form again.
    // A scalar that is not valid Base64 is written as it stands, so saving does not lose it.
    if (v.IsScalar() && v.Tag() == kBinaryTag) {
        auto bytes = binaryBytes(v);
        if (bytes) {
            out << YAML::Binary(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
            return;
        }
    }
    out << v;
}
} // namespace

cfgManager::cfgManager(const std::optional<std::string>& file)
    : fname_(file && !file->empty() ? *file : programFolder() + "/connections.yaml")
{
    // This switches the cipher for the whole process, not just for this object: encode and decode
    // are static and use the key belonging to the manager constructed last.
    prepareCipher(fname_);
    reload();
}

std::string cfgManager::defaultFile()
{
    std::string f = cfg("connectionsFile", "");
    return f.empty() ? programFolder() + "/connections.yaml" : f;
}

std::string cfgManager::keyFilePath(const std::string& connectionsFile)
{
    // completeBaseName drops only the last suffix, so connections.yaml leads to connections.key
    // and my.conn.yaml to my.conn.key in the same folder.
    QFileInfo fi(QString::fromStdString(connectionsFile));
    return (fi.path() + "/" + fi.completeBaseName() + ".key").toStdString();
}

void cfgManager::prepareCipher(const std::string& connectionsFile)
{
    CipherState& st = cipherState();
    std::lock_guard<std::mutex> lock(st.mutex);
    prepareLocked(st, connectionsFile);
}

void cfgManager::reload()
{
    // All four are reset together, because they describe one reading of the file; a block or
    // problem from an earlier attempt must not outlast it.
    configs_.clear();
    unreadable_ = false;
    blocked_.clear();
    problems_.clear();
    log("Opening connections file: " + fname_, 3);
    std::string content;
    if (int err = readWholeFile(fname_, content)) {
        log("Cannot open the file, using defaults...", 2);
        // A file that does not exist is the normal first start: the list is empty and saving is
        // allowed. Any other error sets blocked_, which makes dump refuse.
        if (err != ENOENT) {
            // Saving now would replace connections the user still has.
            blocked_ = "the connections file " + fname_ + " exists but cannot be read (" + std::strerror(err) +
                       "); it was left as it is";
            log("[!] " + blocked_, 2);
            problems_.push_back("Saving is not possible: " + blocked_ + ".");
        }
        return;
    }
    YAML::Node doc;
    try {
        doc = YAML::Load(content);
    } catch (const std::exception&) {
        // The empty sequence is not a map, so a syntax error takes the same path as a document of
        // the wrong kind.
        doc = YAML::Node(YAML::NodeType::Sequence); // reported below
    }
    // An empty file simply means no connections and is not reported as a problem.
    if (!doc.IsDefined() || doc.IsNull())
        return;
    if (!doc.IsMap()) {
        log("Error reading yaml file", 2);
        unreadable_ = true;
        problems_.push_back("The connections file cannot be read as YAML; it will be kept as " + fname_ +
                            ".unreadable at the next save.");
        return;
    }
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        // A list or map used as a key is turned into its YAML text, so the entry still has a name.
        std::string name = it->first.IsScalar() ? it->first.Scalar() : YAML::Dump(it->first);
        if (!validUtf8(name) || !allTextsValidUtf8(it->second)) {
            // YAML can only hold UTF-8: written back, these bytes would change.
            const std::string what = validUtf8(name) ? "holds text that is not valid UTF-8" : "has a name that is not valid UTF-8";
            const std::string msg = "The connection entry \"" + escapedUtf8(name) + "\" " + what +
                                    " and is left out; the file will be kept as " + fname_ + ".unreadable at the next save.";
            log("[!] " + msg, 2);
            problems_.push_back(msg);
            unreadable_ = true;
            continue;
        }
        // YAML nodes are handles to shared data; the clone makes the entry independent of the
        // parsed document.
        configs_.emplace_back(name, YAML::Clone(it->second));
    }
}

std::vector<std::string> cfgManager::names() const
{
    std::vector<std::string> out;
    for (const auto& c : configs_)
        out.push_back(c.first);
    return out;
}

bool cfgManager::contains(const std::string& name) const
{
    return std::any_of(configs_.begin(), configs_.end(), [&](const auto& c) { return c.first == name; });
}

// Gives nullopt for an unknown name and also for an entry that is not a map, although contains()
// is true for the latter. Missing fields get defaults.
std::optional<connEntry> cfgManager::entry(const std::string& name) const
{
    auto it = std::find_if(configs_.begin(), configs_.end(), [&](const auto& c) { return c.first == name; });
    if (it == configs_.end() || !it->second.IsMap())
        return std::nullopt;
    const YAML::Node& n = it->second;
    connEntry e;
    e.name = name;
    e.dbi = text(n["dbi"]).value_or("HDB");
    e.user = text(n["user"]).value_or("");
    try {
        // A malformed token does not make the entry unusable: the reason goes into pwdProblem, pwd
        // stays unset and the other fields are still read.
        e.pwd = tokenOf(n["pwd"]);
    } catch (const std::invalid_argument& ex) {
        e.pwdProblem = ex.what();
    }
    e.hostport = text(n["hostport"]).value_or("");
    e.ssl = boolean(n["ssl"], false);
    // readonly has three states: a missing or null value leaves it unset, which differs from an
    // explicit false.
    if (n["readonly"].IsDefined() && !n["readonly"].IsNull())
        e.readonly = boolean(n["readonly"], false);
    return e;
}

// The list is changed before the file is written. When this returns false, the new entry is in
// memory but not on disk, and a later successful save will include it.
bool cfgManager::updateConf(const connEntry& e)
{
    static const char* known[] = {"dbi", "user", "pwd", "hostport", "ssl", "readonly"};
    YAML::Node n(YAML::NodeType::Map);
    n["dbi"] = e.dbi;
    n["user"] = e.user;
    n["pwd"] = e.pwd ? binaryNode(*e.pwd) : YAML::Node(YAML::NodeType::Null);
    n["hostport"] = e.hostport;
    n["ssl"] = e.ssl;
    // Because readonly is among the known keys, an unset value also drops a readonly that the
    // saved entry had; the loop below does not carry it over.
    if (e.readonly)
        n["readonly"] = *e.readonly;

    auto it = std::find_if(configs_.begin(), configs_.end(), [&](const auto& c) { return c.first == e.name; });
    if (it == configs_.end()) {
        configs_.emplace_back(e.name, n);
    } else {
        // Keys added by hand to the saved entry survive the update.
        if (it->second.IsMap())
            for (auto k = it->second.begin(); k != it->second.end(); ++k) {
                // A key that is not a scalar becomes an empty string, which matches no known name,
                // so it is carried over.
                std::string key = k->first.IsScalar() ? k->first.Scalar() : std::string();
                if (std::find(std::begin(known), std::end(known), key) == std::end(known))
                    n[k->first] = k->second;
            }
        it->second = n;
    }
    return dump();
}

// An unknown name changes nothing in the list, but the file is still written.
bool cfgManager::removeConf(const std::string& name)
{
    configs_.erase(std::remove_if(configs_.begin(), configs_.end(), [&](const auto& c) { return c.first == name; }),
                   configs_.end());
    return dump();
}

bool cfgManager::dump()
{
    lastError_.clear();
    const auto fail = [this](const std::string& why) {
        lastError_ = why;
        log("layout dump issue:" + why, 2);
        return false;
    };
    // Checked before anything else, so a file that could not be read is neither copied nor
    // replaced.
    if (!blocked_.empty())
        return fail(blocked_);

    YAML::Emitter out;
    out << YAML::BeginMap;
    for (const auto& [name, node] : configs_) {
        out << YAML::Key << name << YAML::Value;
        // An entry that is not a map cannot be edited here and is written back as it was read.
        if (!node.IsMap()) {
            out << node;
            continue;
        }
        std::string dbi = text(node["dbi"]).value_or("");
        out << YAML::Flow << YAML::BeginMap;
        for (auto k = node.begin(); k != node.end(); ++k) {
            std::string key = k->first.IsScalar() ? k->first.Scalar() : std::string();
            // For S2J and SLT the credentials are left out of the file only; the node in memory
            // keeps them until the next reload.
            if (noCredentials(dbi) && (key == "user" || key == "pwd"))
                continue;
            out << YAML::Key << k->first << YAML::Value;
            emitValue(out, k->second);
        }
        out << YAML::EndMap;
    }
    out << YAML::EndMap;
    // The emitter is checked before any file is touched, so a failure here leaves the disk
    // unchanged.
    if (!out.good())
        return fail(out.GetLastError());

    if (unreadable_) {
        // Keep what the user wrote before it is replaced.
        const QString src = QString::fromStdString(fname_);
        const QString kept = src + ".unreadable";
        // QFile::copy does not overwrite, so an older kept file has to go first. If the copy then
        // fails, the save stops before the original is replaced.
        QFile::remove(kept);
        QFile from(src);
        if (from.exists() && !from.copy(kept))
            return fail("cannot keep the unreadable connections file as " + kept.toStdString() + " (" +
                        from.errorString().toStdString() + "); it was left as it is");
        log("The unreadable connections file was kept as: " + kept.toStdString(), 2);
        // Cleared once the copy exists, so later saves do not replace the kept file with one this
        // program wrote.
        unreadable_ = false;
    }
    std::string error;
    // 0600 applies when the file is new; an existing one keeps its mode.
    if (!writeFileAtomically(fname_, std::string(out.c_str()) + "\n", error, 0600))
        return fail(error);
    return true;
}

std::optional<std::string> cfgManager::encode(const std::string& password)
{
    // An empty password gives no token, so it neither needs a key nor causes one to be generated.
    if (password.empty())
        return std::nullopt;
    auto f = cipher(true);
    if (!f)
        throw std::runtime_error("no key for the saved passwords (connectionsKey)");
    return f->encrypt(password);
}

// Gives the token as stored, without decrypting it: a !!binary scalar is decoded from Base64, any
// other scalar is taken literally. Missing, null and empty values mean no password, and the wrong
// kinds throw invalid_argument, which entry() turns into pwdProblem.
std::optional<std::string> cfgManager::tokenOf(const YAML::Node& value)
{
    if (!value.IsDefined() || value.IsNull())
        return std::nullopt;
    if (value.IsSequence())
        throw std::invalid_argument("a list stands where the password token belongs");
    if (!value.IsScalar())
        throw std::invalid_argument("a map stands where the password token belongs");
    std::optional<std::string> token = value.Scalar();
    if (value.Tag() == kBinaryTag) {
        token = binaryBytes(value);
        if (!token)
            throw std::invalid_argument("the !!binary password token is not Base64");
    }
    if (token->empty())
        return std::nullopt;
    return token;
}

std::optional<std::string> cfgManager::decode(const std::optional<std::string>& token)
{
    if (!token || token->empty())
        return std::nullopt;
    // No key is generated here, since a new one could not decrypt a token made with another key.
    auto f = cipher(false);
    if (!f)
        throw std::runtime_error("no key to read the saved passwords (connectionsKey)");
    return f->decrypt(*token);
}
