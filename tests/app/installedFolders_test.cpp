// The built program started as an installed program runs: from a read-only folder,
// and from an installed tree (bin/ beside share/tarnwick/). A short session
// (TARNWICK_TEST_SESSION=files: "Open demo", a console with unsaved text, a saved
// connection, File > Exit) leaves every kind of file the program writes for the
// user; each must be in the user's configuration folder and none beside the program.
#include "asNobody.h"
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct InstalledCase {
    const char* name;
    bool readOnlyFolder; // the program's folder cannot be written
    bool installedTree;  // <prefix>/bin/tarnwick beside <prefix>/share/tarnwick
};

void PrintTo(const InstalledCase& c, std::ostream* os)
{
    *os << c.name;
}

// Every file below a folder, relative to it, sorted.
QStringList filesBelow(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

bool copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QFileInfo& fi : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + "/" + fi.fileName();
        if (fi.isDir() ? !copyTree(fi.filePath(), target) : !QFile::copy(fi.filePath(), target))
            return false;
    }
    return true;
}

// The program and the resources the run copies from. The build and source trees may
// lie below a folder only their owner can enter (a clone in `mktemp -d`), so as root
// they are first staged where user nobody can read them; the staged folder is handed
// to the run as nobody in TARNWICK_TEST_STAGE.
struct sources {
    QString program;  // the tarnwick binary
    QString tree;     // holds resources/ico, resources/snd and sql
};

sources stagedSources()
{
    const QString staged = qEnvironmentVariable("TARNWICK_TEST_STAGE");
    if (!staged.isEmpty())
        return {staged + "/tarnwick", staged};
    const sources built{QStringLiteral(TARNWICK_BINARY_DIR "/src/app/tarnwick"), QStringLiteral(TARNWICK_SOURCE_DIR)};
    if (::geteuid() != 0)
        return built;
    static TempDir stage; // lives until the program ends, like the runs that read it
    const QString to = QString::fromStdString(stage.path());
    ::chmod(stage.path().c_str(), 0755);
    QFile::copy(built.program, to + "/tarnwick");
    for (const char* sub : {"resources/ico", "resources/snd", "sql"})
        copyTree(built.tree + "/" + sub, to + "/" + sub);
    for (QDirIterator it(to, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext();)
        ::chmod(it.next().toLocal8Bit().constData(), 0755);
    qputenv("TARNWICK_TEST_STAGE", to.toLocal8Bit());
    return {to + "/tarnwick", to};
}

} // namespace

class InstalledFolders : public ::testing::TestWithParam<InstalledCase> {};

TEST_P(InstalledFolders, UserFilesGoToTheConfigFolderAndNothingBesideTheProgram)
{
    const sources from = stagedSources();
    RUN_AS_NOBODY();
    const InstalledCase c = GetParam();
    TempDir dir;
    const QString prefix = QString::fromStdString(dir.file("prefix"));
    const QString bin = prefix + "/bin";
    const QString home = QString::fromStdString(dir.file("home"));
    const QString work = QString::fromStdString(dir.file("work"));
    for (const QString& f : {bin, home, work})
        ASSERT_TRUE(QDir().mkpath(f));
    ASSERT_TRUE(QFile::copy(from.program, bin + "/tarnwick")) << "build the tarnwick target first";
    if (c.installedTree) {
        for (const char* sub : {"resources/ico", "resources/snd", "sql"})
            ASSERT_TRUE(copyTree(from.tree + "/" + sub, prefix + "/share/tarnwick/" + QFileInfo(sub).fileName()));
    }
    const QStringList programFilesBefore = filesBelow(prefix);
    if (c.readOnlyFolder)
        ASSERT_EQ(::chmod(bin.toLocal8Bit().constData(), 0555), 0);

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home);
    env.remove("XDG_CONFIG_HOME");
    env.insert("TARNWICK_TEST_SESSION", "files");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work);
    p.start(bin + "/tarnwick", QStringList());
    const bool finished = p.waitForFinished(120000);
    if (!finished)
        p.kill(), p.waitForFinished();
    ::chmod(bin.toLocal8Bit().constData(), 0755);
    const std::string log = readFile((work + "/tarnwick.log").toStdString());
    ASSERT_TRUE(finished) << log;
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    const QString user = home + "/.config/tarnwick";
    // the log names the folders once; no config.yaml is no question at the start
    EXPECT_NE(log.find("Folders (installed): program " + bin.toStdString() +
                       ", settings, connections, layout and backups " + user.toStdString()),
              std::string::npos)
        << log;
    if (c.installedTree)
        EXPECT_NE(log.find("resources " + (prefix + "/share/tarnwick").toStdString() + ", custom KPIs " +
                           (prefix + "/share/tarnwick/sql").toStdString()),
                  std::string::npos)
            << log;

    const QStringList userFiles = filesBelow(user);
    for (const char* f : {"layout.yaml", "connections.yaml", "connections.key", "demo.sqlite"})
        EXPECT_TRUE(userFiles.contains(f)) << f << " missing in " << userFiles.join(", ").toStdString();
    const QStringList backups = QDir(user + "/bkp").entryList({"*.sqbkp"}, QDir::Files);
    ASSERT_EQ(backups.size(), 1) << userFiles.join(", ").toStdString();
    const std::string backup = (user + "/bkp/" + backups[0]).toStdString();
    EXPECT_NE(readFile(backup).find("typed, never saved"), std::string::npos);
    const std::string layout = readFile((user + "/layout.yaml").toStdString());
    EXPECT_NE(layout.find(backup), std::string::npos) << layout;
    EXPECT_NE(readFile((user + "/connections.yaml").toStdString()).find("demo.sqlite"), std::string::npos);

    EXPECT_EQ(filesBelow(prefix), programFilesBefore);
    EXPECT_EQ(filesBelow(work), QStringList{"tarnwick.log"});
}

INSTANTIATE_TEST_SUITE_P(Runs, InstalledFolders,
                         ::testing::Values(InstalledCase{"ReadOnlyFolder", true, false},
                                           InstalledCase{"InstalledTree", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });
