/*
 * Replaces a file by filling a temporary one beside it and renaming that over the target. The
 * order matters: write, set the mode, fsync, close, rename. The first failure is the one reported,
 * and the temporary file is then unlinked. removeLeftoverTempFiles clears what a killed run left
 * behind.
 */
#include "atomicFile.h"

#include "log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string reason(const std::string& what, const std::string& path, int err)
{
    return what + " " + path + ": " + std::strerror(err);
}
} // namespace

std::string atomicTempName(const std::string& path)
{
    // The same folder as path, because rename cannot cross file systems.
    return path + ".tmp";
}

const std::vector<std::string>& atomicallyWrittenFiles()
{
    static const std::vector<std::string> names = {"layout.yaml", "connections.yaml"};
    return names;
}

bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error, unsigned newMode)
{
    struct stat st {};
    mode_t mode = mode_t(newMode);
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists) {
        if (!S_ISREG(st.st_mode)) {
            error = "not a regular file: " + path;
            return false;
        }
        // rename needs write permission on the folder, not on the file, so without this check a
        // write-protected file would be replaced.
        if (::access(path.c_str(), W_OK) != 0) {
            error = reason("cannot write", path, errno);
            return false;
        }
        mode = st.st_mode & 07777;
    }

    const std::string tmp = atomicTempName(path);
    ::unlink(tmp.c_str()); // a leftover of an interrupted write
    // For an existing file the new content stays private to the user until fchmod sets the old
    // mode.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : mode);
    if (fd < 0) {
        error = reason("cannot create", tmp, errno);
        return false;
    }
    size_t done = 0;
    int err = 0;
    // write may take fewer bytes than asked, so the loop continues from done.
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        done += size_t(n);
    }
    if (!err && exists && ::fchmod(fd, mode) != 0)
        err = errno;
    // Flushed before the rename, or a crash could leave path naming incomplete data.
    if (!err && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && !err)
        err = errno;
    if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) {
        error = reason("cannot replace", path, errno);
        ::unlink(tmp.c_str());
        return false;
    }
    if (err) {
        error = reason("cannot write", tmp, err);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

void removeLeftoverTempFiles(const std::string& folder)
{
    for (const std::string& name : atomicallyWrittenFiles()) {
        const std::string tmp = atomicTempName(folder + "/" + name);
        struct stat st {};
        // lstat looks at the name itself, so a symbolic link is skipped rather than followed.
        if (::lstat(tmp.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (::unlink(tmp.c_str()) == 0)
            log("Removed the leftover of an interrupted write: " + tmp);
        else
            log(reason("[!] cannot remove the leftover of an interrupted write", tmp, errno), 2);
    }
}
