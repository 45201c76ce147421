#pragma once
// The holder of layout.yaml: the user's working state between runs, kept as one
// YAML map in memory (keys in the order they were first set).
#include <yaml-cpp/yaml.h>
#include <string>

class Layout {
public:
    // With read set, layout.yaml is read from the folder (the program's folder by
    // default); a missing, unreadable, broken or empty file gives the defaults
    // {pos: null, size: [1400, 800]}. Without read the map starts empty.
    explicit Layout(bool read, std::string folder = std::string());

    // The value, or a null node when the key is absent.
    YAML::Node operator[](const std::string& key) const;
    void set(const std::string& key, const YAML::Node& value);
    template <class T>
    void set(const std::string& key, const T& value)
    {
        set(key, YAML::Node(value));
    }
    bool has(const std::string& key) const;
    void remove(const std::string& key);

    // The "running" flag: set while a program uses this layout, removed by every
    // exit write. The second-instance check goes by the folder's lock
    // (instanceLock) and reads the flag only where no lock file can be made.
    bool running() const;
    void setRunning(bool on);

    // Writes the whole map to layout.yaml, replacing the file; false (and
    // "layout dump issue" in the log) when that fails, the old file stays. A file
    // that was there but could not be used is first renamed to layout.yaml.unreadable.
    bool dump() const;

    std::string filePath() const;

    // The map itself.
    YAML::Node lo;

private:
    std::string folder_;
    // The file was there but unreadable or not a YAML mapping: renamed to
    // layout.yaml.unreadable before the first write.
    mutable bool keepAside_ = false;
};

// The layout map as YAML text: top level in block style, collections of plain
// values in flow style.
std::string layoutToYaml(const YAML::Node& map);
