// The built program, started in a temporary folder on the offscreen platform, made
// to fail on purpose (TARNWICK_TEST_FAIL) with the crash box closing itself
// (TARNWICK_TEST_CRASHBOX).
#include "testutil.h"

#include "app/constants.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

// The defaults read as a failed run; runFailing overwrites them all.
struct ProgramRun {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    std::string log;
    std::string box;
    std::string layout;
    std::string stderrText;
};

// Also the title expected when the window's construction fails, although no worker thread is
// involved there.
const std::string childTitle = "title: Fatal error in child thread, check the details in tarnwick.log file\n";

// `display` empty: the offscreen platform; else the X11 platform on that display.
ProgramRun runFailing(const TempDir& dir, const char* mode, bool withConfig = true, const QString& display = {})
{
    // QFile::copy does not overwrite, so a second run in the same folder must delete this copy
    // first.
    const QString program = QString::fromStdString(dir.file("tarnwick"));
    // the program reads config.yaml and layout.yaml beside itself: run a copy
    if (!QFile::copy(TARNWICK_BINARY_DIR "/src/app/tarnwick", program))
        ADD_FAILURE() << "build the tarnwick target first: " << TARNWICK_BINARY_DIR "/src/app/tarnwick";
    if (withConfig)
        dir.write("config.yaml", "loglevel: 5\n");
    QProcess p;
    // Starts from the inherited environment, so that the program finds its libraries as the test
    // does, and replaces just the variables named here.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (display.isEmpty()) {
        env.insert("QT_QPA_PLATFORM", "offscreen");
    } else {
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", display);
    }
    // An empty mode requests no failure; the test without a display uses it because start-up fails
    // by itself there.
    if (*mode)
        env.insert("TARNWICK_TEST_FAIL", mode);
    env.insert("TARNWICK_TEST_CRASHBOX", QString::fromStdString(dir.file("box.txt")));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(dir.path()));
    p.start(program, QStringList());
    ProgramRun r;
    // Two minutes. A program that hangs is killed and waited for, so the exit fields and files
    // read below are final, while finished stays false.
    r.finished = p.waitForFinished(120000);
    if (!r.finished)
        p.kill(), p.waitForFinished();
    r.status = p.exitStatus();
    r.code = p.exitCode();
    r.stderrText = p.readAllStandardError().toStdString();
    r.log = readFile(dir.file("tarnwick.log"));
    r.box = readFile(dir.file("box.txt"));
    r.layout = readFile(dir.file("layout.yaml"));
    return r;
}

bool has(const std::string& text, const std::string& what)
{
    return text.find(what) != std::string::npos;
}

// What the failures that reach the crash box have in common. A reported crash ends the program in
// an orderly way with code 0, so the exit code does not tell that it crashed; the log and the box
// do.
void expectCommon(const ProgramRun& r)
{
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.status, QProcess::NormalExit);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(has(r.log, "[!] fatal exception\n---------\n")) << r.log;
    EXPECT_TRUE(has(r.log, "[thread] crashed: ")) << r.log;
    EXPECT_TRUE(has(r.log, "Show the crash message...")) << r.log;
    EXPECT_TRUE(has(r.box, "text: Unhandled exception occured. Check the log file for details.\n\n"
                           "If you want to report this issue, press \"Show Details\" and copy the call stack.\n"))
        << r.box;
}

} // namespace

TEST(CrashEndToEnd, MenuHandlerFailure)
{
    TempDir dir;
    const ProgramRun r = runFailing(dir, "menu");
    expectCommon(r);
    // The line break matters: the title for child threads begins with the same words and would
    // match without it.
    EXPECT_TRUE(has(r.box, "title: Fatal error\n")) << r.box;
    // The window existed when the handler failed, so the box belongs to it.
    EXPECT_TRUE(has(r.box, "parent: window\n"));
    // The closing ">> " starts the first frame, so the match also proves that a stack follows the
    // message.
    EXPECT_TRUE(has(r.box, "details:\nstd::runtime_error: test failure in a menu handler\n\n>> ")) << r.box;
    // the throw site is in the stack, with its source line
    EXPECT_TRUE(has(r.box, "testHooks.cpp:")) << r.box;
    EXPECT_TRUE(has(r.log, "std::runtime_error: test failure in a menu handler")) << r.log;
    // crash backups and layout ran; the layout no longer claims a running instance
    EXPECT_TRUE(has(r.log, "Crash backups done..."));
    EXPECT_TRUE(has(r.log, "crash layout dumped"));
    EXPECT_TRUE(has(r.log, "Layout dump done..."));
    EXPECT_TRUE(has(r.layout, "size: [")) << r.layout;
    EXPECT_FALSE(has(r.layout, "running")) << r.layout;
    // the working directory is shown as ".."
    EXPECT_FALSE(has(r.box, dir.path())) << r.box;
    // start-up banner
    EXPECT_TRUE(has(r.log, std::string("Starting Tarnwick 0.95/") + constants::platform + " build 2023-09-19 14:17:16\n")) << r.log;
    // QT_VERSION_STR is the version this test was compiled with; what the program prints after the
    // slash is left open.
    EXPECT_TRUE(has(r.log, "Qt version: " QT_VERSION_STR "/")) << r.log;
    EXPECT_TRUE(has(r.log, "init finish()"));
}

TEST(CrashEndToEnd, WorkerThreadFailuresUseTheChildThreadTitle)
{
    // Each mode throws a different exception type with its own message, so the report of one
    // cannot pass for another.
    const struct {
        const char* mode;
        const char* details;
    } cases[] = {
        {"thread", "details:\nstd::runtime_error: test failure in a worker thread\n\n>> "},
        {"guarded", "details:\nstd::logic_error: test failure in a guarded worker\n\n>> "},
        {"slot", "details:\nstd::out_of_range: test failure in a worker slot\n\n>> "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // A new folder for each mode, so that no log, box or layout of the previous run is read by
        // mistake.
        TempDir dir;
        const ProgramRun r = runFailing(dir, c.mode);
        expectCommon(r);
        EXPECT_TRUE(has(r.box, childTitle)) << r.box;
        EXPECT_TRUE(has(r.box, "parent: window\n"));
        EXPECT_TRUE(has(r.box, c.details)) << r.box;
        EXPECT_TRUE(has(r.box, "testHooks.cpp:")) << r.box;
        EXPECT_TRUE(has(r.log, "crash layout dumped"));
    }
}

TEST(CrashEndToEnd, FailureDuringWindowConstruction)
{
    TempDir dir;
    const ProgramRun r = runFailing(dir, "construct");
    expectCommon(r);
    EXPECT_TRUE(has(r.box, childTitle)) << r.box;
    // There is no finished window yet, so the box has no parent and no crash layout is written,
    // although the backup step still reports that it is done.
    EXPECT_TRUE(has(r.box, "parent: none\n"));
    EXPECT_TRUE(has(r.log, "Crash backups done..."));
    EXPECT_FALSE(has(r.log, "crash layout dumped"));
}

TEST(CrashEndToEnd, FatalSignalIsLoggedWithItsStack)
{
    TempDir dir;
    const ProgramRun r = runFailing(dir, "segv");
    // Looked for separately because this line comes from the signal handling itself and does not
    // depend on the box that follows.
    EXPECT_TRUE(has(r.log, "[!] fatal signal: SIGSEGV (segmentation fault)\n>> ")) << r.log;
    // best effort beyond the raw lines: the regular report and box
    expectCommon(r);
    // With no exception to describe, the signal takes the place of type and message.
    EXPECT_TRUE(has(r.box, "details:\nsignal: SIGSEGV (segmentation fault)\n\n>> ")) << r.box;
}

TEST(CrashEndToEnd, NoDisplayEndsWithAReportOnStandardError)
{
    // an X display that does not exist: the application object cannot be built
    TempDir dir;
    const ProgramRun r = runFailing(dir, "", true, ":97");
    // Stops here on a hang, since the exit code of a killed program says nothing.
    ASSERT_TRUE(r.finished) << "the program hung without a display";
    // The abort signal is caught and reported, and the program then exits by itself; hence a
    // normal exit with a code other than 0.
    EXPECT_EQ(r.status, QProcess::NormalExit);
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(has(r.stderrText, "fatal error before the window could open")) << r.stderrText;
    EXPECT_TRUE(has(r.stderrText, "signal: SIGABRT")) << r.stderrText;
    EXPECT_TRUE(has(r.log, "[!] fatal exception\n---------\n")) << r.log;
    // A message box needs the application object, so standard error and the log are all there is.
    EXPECT_TRUE(r.box.empty()) << r.box;
}

TEST(CrashEndToEnd, CrashWritesBackupsAndALayoutFromWhichTheNextStartRestores)
{
    TempDir dir;
    const std::string file = dir.write("a.sql", "select 1 from dummy");
    // The text differs from that of the file, so the last two checks can tell if either was
    // written over the other.
    const std::string backup = dir.write("bkp/a.sqbkp", "select 'typed before' from dummy");
    // An entry holds file, backup, cursor position and scroll position, here 7 and 0.
    const std::string entry = "[" + file + ", " + backup + ", 7, 0]";
    // One complete entry, one console with neither file nor backup, and one with two fields in
    // place of four.
    dir.write("layout.yaml", "tabs:\n  - " + entry + "\n  - [~, ~, 0, 0]\n  - [not, four]\n");
    const ProgramRun first = runFailing(dir, "menu");
    expectCommon(first);
    EXPECT_TRUE(has(first.log, "openFile: " + file + ", " + backup)) << first.log;
    // The backups have to be on disk before the layout is written, because the layout names them
    // for the next start.
    const size_t saved = first.log.find("bkp/a.sqbkp backup saved");
    ASSERT_NE(saved, std::string::npos) << first.log;
    EXPECT_LT(saved, first.log.find("crash layout dumped"));
    // the console without file or backup is not recorded, the broken entry was skipped
    EXPECT_TRUE(has(first.layout, "tabs:\n  - " + entry + "\n")) << first.layout;
    EXPECT_FALSE(has(first.layout, "not, four")) << first.layout;

    // Clears the way for the copy that runFailing makes again. The layout and the backup stay, and
    // the second run starts from them.
    std::remove(dir.file("tarnwick").c_str());
    const ProgramRun second = runFailing(dir, "menu");
    expectCommon(second);
    EXPECT_TRUE(has(second.log, "openFile: " + file + ", " + backup)) << second.log;
    // After two crashes and a restore, backup and file still hold their own texts.
    EXPECT_EQ(readFile(backup), "select 'typed before' from dummy");
    EXPECT_EQ(readFile(file), "select 1 from dummy");
}
