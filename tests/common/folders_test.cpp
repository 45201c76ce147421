// Portable or installed: decided by the executable's folder alone.
#include "asNobody.h"
#include "testutil.h"

#include "common/folders.h"

#include <QDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(Folders, WritableFolderIsPortableUnlessAnInstalledTreeLiesAround)
{
    RUN_AS_NOBODY();
    TempDir dir;
    const std::string bin = dir.file("prefix/bin");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(bin)));
    EXPECT_TRUE(portableFolder(bin)); // a build tree, a copied folder

    ASSERT_EQ(::chmod(bin.c_str(), 0555), 0);
    EXPECT_FALSE(portableFolder(bin)); // read-only: the user's files go elsewhere
    ::chmod(bin.c_str(), 0755);

    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.file("prefix/share/tarnwick"))));
    EXPECT_FALSE(portableFolder(bin)); // <prefix>/bin beside <prefix>/share/tarnwick, even when writable
}

TEST(Folders, TheRunningTestIsPortableAndNamesItsFolders)
{
    // the test programs lie in the build tree, which can be written
    EXPECT_TRUE(portableMode());
    const std::string line = foldersReport();
    EXPECT_EQ(line.rfind("Folders (portable): program " + executableFolder() + ", ", 0), 0u) << line;
    EXPECT_NE(line.find(", custom KPIs "), std::string::npos) << line;
}
