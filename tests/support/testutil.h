#pragma once
// Small helpers shared by the test programs.
#include <QString>
#include <string>

// A fresh temporary folder that is removed when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes text into a file of this folder and returns its path.
    std::string write(const std::string& name, const std::string& text) const;
private:
    std::string path_;
};

std::string readFile(const std::string& path);

// Runs the body with the working directory switched to dir.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir);
    ~ScopedCwd();
private:
    std::string old_;
};
