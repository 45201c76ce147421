/*
 * Replaces files by writing a temporary neighbour and renaming it over the target. open checks the
 * target and creates the temporary file, write collects the first error in err_, and commit or
 * abandon ends the attempt. fd_ tells whether an attempt is under way, and it is what the
 * destructor's cleanup depends on.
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
    // The name stays in the target's folder, since rename cannot cross file systems.
    return path + ".tmp";
}

const std::vector<std::string>& atomicallyWrittenFiles()
{
    static const std::vector<std::string> names = {"layout.yaml", "connections.yaml"};
    return names;
}

atomicFileWriter::~atomicFileWriter()
{
    abandon();
}

bool atomicFileWriter::open(const std::string& path, std::string& error, unsigned newMode)
{
    abandon();
    struct stat st {};
    mode_ = newMode;
    exists_ = ::stat(path.c_str(), &st) == 0;
    if (exists_) {
        if (!S_ISREG(st.st_mode)) {
            error = "not a regular file: " + path;
            return false;
        }
        // A rename needs write permission on the folder, not on the file, so a write-protected
        // target has to be refused here.
        if (::access(path.c_str(), W_OK) != 0) {
            error = reason("cannot write", path, errno);
            return false;
        }
        mode_ = st.st_mode & 07777;
    }
    path_ = path;
    tmp_ = atomicTempName(path);
    ::unlink(tmp_.c_str()); // a leftover of an interrupted write
    // While it replaces an existing file, the temporary one is open to the user alone; commit
    // gives it the old mode.
    fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists_ ? 0600 : mode_t(mode_));
    if (fd_ < 0) {
        error = reason("cannot create", tmp_, errno);
        return false;
    }
    err_ = 0;
    return true;
}

bool atomicFileWriter::write(const char* data, size_t size)
{
    size_t done = 0;
    while (fd_ >= 0 && !err_ && done < size) {
        // A write may take fewer bytes than asked, so the loop goes on from done; an interrupted
        // call is repeated.
        ssize_t n = ::write(fd_, data + done, size - done);
        if (n < 0) {
            if (errno != EINTR)
                err_ = errno;
            continue;
        }
        done += size_t(n);
    }
    return fd_ >= 0 && !err_;
}

bool atomicFileWriter::commit(std::string& error)
{
    if (fd_ < 0) {
        error = "no file is open";
        return false;
    }
    int err = err_;
    if (!err && exists_ && ::fchmod(fd_, mode_t(mode_)) != 0)
        err = errno;
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete content.
    if (!err && ::fsync(fd_) != 0)
        err = errno;
    if (::close(fd_) != 0 && !err)
        err = errno;
    // Marks the attempt as ended, so the destructor does not close the descriptor a second time.
    fd_ = -1;
    if (!err && ::rename(tmp_.c_str(), path_.c_str()) != 0) {
        error = reason("cannot replace", path_, errno);
        ::unlink(tmp_.c_str());
        return false;
    }
    if (err) {
        error = reason("cannot write", tmp_, err);
        ::unlink(tmp_.c_str());
        return false;
    }
    return true;
}

void atomicFileWriter::abandon()
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(tmp_.c_str());
}

bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error, unsigned newMode)
{
    atomicFileWriter f;
    if (!f.open(path, error, newMode))
        return false;
    // The result can be ignored, because commit reports a remembered write error.
    f.write(text.data(), text.size());
    return f.commit(error);
}

void removeLeftoverTempFiles(const std::string& folder)
{
    for (const std::string& name : atomicallyWrittenFiles()) {
        const std::string tmp = atomicTempName(folder + "/" + name);
        struct stat st {};
        // lstat does not follow a symbolic link, so a link under the temporary name is left alone.
        if (::lstat(tmp.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (::unlink(tmp.c_str()) == 0)
            log("Removed the leftover of an interrupted write: " + tmp);
        else
            log(reason("[!] cannot remove the leftover of an interrupted write", tmp, errno), 2);
    }
}
