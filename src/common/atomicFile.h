#pragma once
// Writing the program's own files (layout, saved connections) so that a failed or
// interrupted write never leaves a half-written file in their place.
#include <cstddef>
#include <string>
#include <vector>

// Writes text to path + ".tmp", flushes it to disk and renames it over path. The mode
// of an existing file is kept; a new file gets newMode (less the umask). A file that
// exists but is write-protected is not replaced. On failure the temporary file is
// removed, path stays as it was and error holds the reason.
bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error,
                         unsigned newMode = 0666);

// The same written piece by piece (files too large to hold as one text): open, write
// as often as needed, then commit renames the file over path. A writer destroyed or
// abandoned before commit removes its temporary file and leaves path as it was.
class atomicFileWriter {
public:
    atomicFileWriter() = default;
    atomicFileWriter(const atomicFileWriter&) = delete;
    atomicFileWriter& operator=(const atomicFileWriter&) = delete;
    ~atomicFileWriter();
    bool open(const std::string& path, std::string& error, unsigned newMode = 0666);
    // False once a write failed (commit then reports why).
    bool write(const char* data, size_t size);
    bool commit(std::string& error);
    void abandon();
    // The open temporary file (a library that writes a file by name may write it there).
    const std::string& tempPath() const { return tmp_; }

private:
    std::string path_, tmp_;
    int fd_ = -1;
    int err_ = 0;
    bool exists_ = false;
    unsigned mode_ = 0666;
};

// The temporary name writeFileAtomically uses for path.
std::string atomicTempName(const std::string& path);

// The names of the files in the program folder that are written atomically.
const std::vector<std::string>& atomicallyWrittenFiles();

// Removes what a killed process may have left of our own atomic writes in folder
// (only the temporary names of atomicallyWrittenFiles()); logs each removal.
void removeLeftoverTempFiles(const std::string& folder);
