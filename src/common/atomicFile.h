#pragma once
// Writing the program's own files (layout, saved connections) so that a failed or
// interrupted write never leaves a half-written file in their place.
#include <string>
#include <vector>

// Writes text to path + ".tmp", flushes it to disk and renames it over path. The mode
// of an existing file is kept; a new file gets newMode (less the umask). A file that
// exists but is write-protected is not replaced. On failure the temporary file is
// removed, path stays as it was and error holds the reason.
bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error,
                         unsigned newMode = 0666);

// The temporary name writeFileAtomically uses for path.
std::string atomicTempName(const std::string& path);

// The names of the files in the program folder that are written atomically.
const std::vector<std::string>& atomicallyWrittenFiles();

// Removes what a killed process may have left of our own atomic writes in folder
// (only the temporary names of atomicallyWrittenFiles()); logs each removal.
void removeLeftoverTempFiles(const std::string& folder);
