/*
 * Keeps the working state in one yaml-cpp map: the constructor loads it, set() and remove() change
 * it in memory, and dump() writes it out. A small recursive emitter turns the map into text and
 * picks flow or block style for each nested collection. A file that exists but cannot be used sets
 * keepAside_ during loading, and dump() moves that file away before writing.
 */
#include "layout.h"

#include "common/atomicFile.h"
#include "common/log.h"
#include "common/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

bool isPlain(const YAML::Node& n)
{
    return n.IsScalar() || n.IsNull();
}

// Tests a map's values but not its keys. An empty collection passes, so it is written in flow
// style.
bool allPlain(const YAML::Node& n)
{
    for (auto it = n.begin(); it != n.end(); ++it) {
        if (n.IsMap() ? !isPlain(it->second) : !isPlain(*it))
            return false;
    }
    return true;
}

void emitNode(YAML::Emitter& out, const YAML::Node& n);

// Sets no style: emitNode asks for flow first where it fits, while layoutToYaml calls this
// directly, so the top level stays in block style even when its values are plain.
void emitEntries(YAML::Emitter& out, const YAML::Node& map)
{
    out << YAML::BeginMap;
    for (auto it = map.begin(); it != map.end(); ++it) {
        out << YAML::Key;
        emitNode(out, it->first);
        out << YAML::Value;
        emitNode(out, it->second);
    }
    out << YAML::EndMap;
}

void emitNode(YAML::Emitter& out, const YAML::Node& n)
{
    switch (n.Type()) {
    case YAML::NodeType::Sequence:
        if (allPlain(n))
            out << YAML::Flow;
        out << YAML::BeginSeq;
        for (const auto& item : n)
            emitNode(out, item);
        out << YAML::EndSeq;
        break;
    case YAML::NodeType::Map:
        if (allPlain(n))
            out << YAML::Flow;
        emitEntries(out, n);
        break;
    case YAML::NodeType::Scalar:
        out << n;
        break;
    default:
        out << YAML::Null;
    }
}

YAML::Node defaults()
{
    YAML::Node m(YAML::NodeType::Map);
    m["pos"] = YAML::Node(YAML::NodeType::Null);
    YAML::Node size(YAML::NodeType::Sequence);
    size.push_back(1400);
    size.push_back(800);
    m["size"] = size;
    return m;
}

} // namespace

std::string layoutToYaml(const YAML::Node& map)
{
    YAML::Emitter out;
    out << YAML::Block;
    emitEntries(out, map);
    return std::string(out.c_str()) + "\n";
}

Layout::Layout(bool read, std::string folder)
    : lo(YAML::NodeType::Map), folder_(std::move(folder))
{
    if (!read)
        return;
    const std::string path = filePath();
    std::ifstream f(path, std::ios::binary);
    if (f) {
        std::stringstream text;
        // An empty file yields "" here, which Load turns into a null node, so keepAside_ stays
        // false.
        text << f.rdbuf();
        try {
            YAML::Node doc = YAML::Load(text.str());
            if (doc.IsMap() && doc.size() > 0) {
                lo = doc;
                return;
            }
            // An empty file or an empty mapping holds nothing to keep.
            keepAside_ = !(doc.IsNull() || doc.IsMap());
        } catch (const std::exception&) {
            keepAside_ = true;
        }
    } else {
        struct stat st {};
        keepAside_ = ::stat(path.c_str(), &st) == 0; // there, but not readable
    }
    if (keepAside_)
        log("layout.yaml cannot be used, it will be kept as " + path + ".unreadable before it is written", 2);
    log("no layout, using defaults");
    lo = defaults();
}

std::string Layout::filePath() const
{
    return (folder_.empty() ? programFolder() : folder_) + "/layout.yaml";
}

YAML::Node Layout::operator[](const std::string& key) const
{
    // yaml-cpp's const operator[] looks a key up without adding it. The node returned below is a
    // handle on the map's own data, so writing through it changes the layout.
    const YAML::Node& map = lo;
    YAML::Node v = map[key];
    if (!v.IsDefined())
        return YAML::Node(YAML::NodeType::Null);
    return v;
}

void Layout::set(const std::string& key, const YAML::Node& value)
{
    lo[key] = value;
}

bool Layout::has(const std::string& key) const
{
    const YAML::Node& map = lo;
    // A key holding null counts as present: with the defaults has("pos") is true, although
    // operator[] gives null as for an absent key.
    return map[key].IsDefined();
}

void Layout::remove(const std::string& key)
{
    lo.remove(key);
}

bool Layout::running() const
{
    YAML::Node v = (*this)["running"];
    bool on = false;
    return v.IsScalar() && YAML::convert<bool>::decode(v, on) && on;
}

void Layout::setRunning(bool on)
{
    if (on)
        set("running", true);
    else
        remove("running");
}

bool Layout::dump() const
{
    // Written beside the target first and renamed over it, so a failed write
    // never leaves a half-written layout behind.
    const std::string target = filePath();
    std::string error;
    if (keepAside_) {
        // The user's own file that could not be read goes aside, not away.
        const std::string kept = target + ".unreadable";
        // ENOENT means the file has gone since loading, so the write goes on; another error ends
        // the dump before anything is replaced.
        if (std::rename(target.c_str(), kept.c_str()) == 0) {
            log("The unreadable layout file was kept as: " + kept, 2);
        } else if (errno != ENOENT) {
            log("layout dump issue");
            log("[w] cannot keep " + target + " as " + kept + ": " + std::strerror(errno), 4);
            return false;
        }
        // Without this the next dump() would rename the layout just written over the kept file.
        keepAside_ = false;
    }
    if (!writeFileAtomically(target, layoutToYaml(lo), error)) {
        log("layout dump issue");
        log("[w] " + error, 4);
        return false;
    }
    return true;
}
