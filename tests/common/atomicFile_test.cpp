// Atomic writes of the program's own files and the removal of what an interrupted
// write left behind.
#include "common/atomicFile.h"
#include "globals_fixture.h"

#include <fstream>
#include <sys/stat.h>

using AtomicFile = GlobalsTest;

namespace {
// Returns the permission bits together with setuid, setgid and sticky, or 0 if the file can't be
// examined.
mode_t modeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
} // namespace

TEST_F(AtomicFile, ReplacesKeepingTheModeAndLeavesNoTemporaryFile)
{
    std::string error;
    const std::string fresh = dir.file("connections.yaml");
    ASSERT_TRUE(writeFileAtomically(fresh, "a: 1\n", error, 0600)) << error;
    EXPECT_EQ(readFile(fresh), "a: 1\n");
    EXPECT_EQ(modeOf(fresh), 0600u);

    const std::string existing = dir.write("layout.yaml", "old\n");
    // Set explicitly because the mode of a newly written file depends on the umask. 0640 differs
    // from the 0600 passed below, which shows that the argument counts only for new files.
    ASSERT_EQ(::chmod(existing.c_str(), 0640), 0);
    ASSERT_TRUE(writeFileAtomically(existing, "new\n", error, 0600)) << error;
    EXPECT_EQ(readFile(existing), "new\n");
    EXPECT_EQ(modeOf(existing), 0640u);
    EXPECT_FALSE(std::ifstream(existing + ".tmp").good());

    // a leftover temporary file of an earlier run is no obstacle
    dir.write("layout.yaml.tmp", "half writ");
    ASSERT_TRUE(writeFileAtomically(existing, "newer\n", error)) << error;
    EXPECT_EQ(readFile(existing), "newer\n");
    EXPECT_FALSE(std::ifstream(existing + ".tmp").good());

    // The folder is missing, so creating the temporary file already fails. The error names that
    // file, not the target, and adds the system's reason.
    EXPECT_FALSE(writeFileAtomically(dir.file("no/folder/x.yaml"), "x", error));
    EXPECT_NE(error.find("cannot create " + dir.file("no/folder/x.yaml.tmp") + ": No such file or directory"),
              std::string::npos)
        << error;
}

TEST_F(AtomicFile, StartRemovesOnlyOurOwnLeftovers)
{
    const std::vector<std::string> ours = {"layout.yaml.tmp", "connections.yaml.tmp"};
    // Near misses that must survive: the finished file, unknown names ending in .tmp, a longer
    // suffix and a matching name in a subfolder. Only exact names directly in the given folder
    // count.
    const std::vector<std::string> others = {"layout.yaml", "notes.tmp", "layout.yaml.tmp2", "config.yaml.tmp",
                                             "sub/layout.yaml.tmp"};
    for (const auto& n : ours)
        dir.write(n, "leftover");
    for (const auto& n : others)
        dir.write(n, "keep");
    // A link whose name merely begins like a leftover. Its target, layout.yaml, must keep its
    // content.
    ASSERT_EQ(::symlink(dir.file("layout.yaml").c_str(), dir.file("connections.yaml.tmp.link").c_str()), 0);

    removeLeftoverTempFiles(dir.path());
    for (const auto& n : ours) {
        EXPECT_FALSE(std::ifstream(dir.file(n)).good()) << n;
        EXPECT_NE(logText().find("Removed the leftover of an interrupted write: " + dir.file(n)), std::string::npos);
    }
    for (const auto& n : others)
        EXPECT_EQ(readFile(dir.file(n)), "keep") << n;
    removeLeftoverTempFiles(dir.path()); // nothing left: nothing happens
}
