#include "layout.h"

#include "common/log.h"
#include "common/settings.h"

#include <cstdio>
#include <fstream>

namespace {

bool isPlain(const YAML::Node& n)
{
    return n.IsScalar() || n.IsNull();
}

bool allPlain(const YAML::Node& n)
{
    for (auto it = n.begin(); it != n.end(); ++it) {
        if (n.IsMap() ? !isPlain(it->second) : !isPlain(*it))
            return false;
    }
    return true;
}

void emitNode(YAML::Emitter& out, const YAML::Node& n);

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
    try {
        YAML::Node doc = YAML::LoadFile(filePath());
        if (doc.IsMap() && doc.size() > 0) {
            lo = doc;
            return;
        }
    } catch (const std::exception&) {
    }
    log("no layout, using defaults");
    lo = defaults();
}

std::string Layout::filePath() const
{
    return (folder_.empty() ? programFolder() : folder_) + "/layout.yaml";
}

YAML::Node Layout::operator[](const std::string& key) const
{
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
    const std::string tmp = target + ".tmp";
    try {
        const std::string text = layoutToYaml(lo);
        {
            std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
            if (!f)
                throw std::runtime_error("cannot open " + tmp);
            f << text;
            f.flush();
            if (!f)
                throw std::runtime_error("cannot write " + tmp);
        }
        if (std::rename(tmp.c_str(), target.c_str()) != 0)
            throw std::runtime_error("cannot replace " + target);
    } catch (const std::exception& e) {
        std::remove(tmp.c_str());
        log("layout dump issue");
        log(std::string("[w] ") + e.what(), 4);
        return false;
    }
    return true;
}
