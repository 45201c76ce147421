/*
 * Runs the logger against a real file in the fixture's temporary folder and reads the result back
 * with logText. The first tests cover line format, filters, output targets and locking. For
 * truncation, makeLog builds a log of an exact size, turboClean shortens it, and checkTruncated
 * compares the result with the cut that expectedCut works out on its own. The limits come from the
 * settings, so a config must be loaded before turboClean is called. Mode, level and components are
 * global and are reset by the fixture between tests.
 */
#include "globals_fixture.h"

#include <QRegularExpression>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using Log = GlobalsTest;

namespace {
// A final newline adds no empty entry, so the size of the result is the number of log lines.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}
} // namespace

TEST_F(Log, LineFormatPrefixesAndFlags)
{
    log("plain");
    getlog("HDB")("connected", 3);
    log("no stamp", 3, true);
    // The third flag leaves out the time stamp and the fourth the line end, so this call and the
    // next build one line. Five calls thus give four lines.
    log("part ", 3, false, true);
    log("rest", 3, true);
    const auto l = lines(logText());
    ASSERT_EQ(l.size(), 4u);
    const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ");
    EXPECT_TRUE(stamp.match(QString::fromStdString(l[0])).hasMatch());
    // The stamp takes 19 characters and a space, so the message starts at 20.
    EXPECT_EQ(l[0].substr(20), "plain");
    EXPECT_EQ(l[1].substr(20), "[HDB] connected");
    EXPECT_EQ(l[2], "no stamp");
    EXPECT_EQ(l[3].substr(20), "part rest");
}

TEST_F(Log, LevelsAndComponents)
{
    setLogLevel(2);
    log("level3", 3);
    log("level2", 2);
    log("level1", 1);
    deb("debug dropped");
    // The level is lowered here, yet deb now gets through: its component is listed. The
    // "variables" message has a low enough level and is still dropped, because that component is
    // not listed.
    setLogLevel(1);
    setLogComponents({"deb"});
    deb("debug kept");
    log("variables dropped", 1, false, false, "variables");
    const std::string t = logText();
    EXPECT_EQ(t.find("level3"), std::string::npos);
    EXPECT_NE(t.find("level2"), std::string::npos);
    EXPECT_NE(t.find("level1"), std::string::npos);
    EXPECT_EQ(t.find("debug dropped"), std::string::npos);
    EXPECT_NE(t.find("[deb] debug kept"), std::string::npos);
    EXPECT_EQ(t.find("variables dropped"), std::string::npos);
}

TEST_F(Log, ScreenModeWritesNoFile)
{
    setLogMode(LogMode::Screen);
    // Capturing has to start before the first message and ends with GetCapturedStdout, so the
    // second half of the test starts it again.
    testing::internal::CaptureStdout();
    log("to screen");
    deb("dropped");
    turboClean(); // no file: nothing to truncate, nothing fails
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[l] to screen\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("tarnwick.log")));

    setLogMode(LogMode::Duplicate);
    testing::internal::CaptureStdout();
    getlog("csv")("both");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[l] [csv] both\n");
    EXPECT_NE(logText().find("[csv] both"), std::string::npos);
}

TEST_F(Log, ThreadSafeLoggingKeepsLinesWhole)
{
    // The lock is switched on before the first thread starts and off only after the last is
    // joined. Both calls write a line of their own.
    initLogLock(true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                log("thread " + std::to_string(t) + " line " + std::to_string(i) + " " + std::string(100, 'x'));
        });
    for (auto& th : threads)
        th.join();
    initLogLock(false);
    const auto l = lines(logText());
    // 4 threads * 200 lines + the two lines of the switch = 802.
    ASSERT_EQ(l.size(), 802u);
    EXPECT_EQ(l[0].substr(20), "threadSafeLogging enabled");
    EXPECT_EQ(l.back().substr(20), "threadSafeLogging disabled");
    // Anchored at both ends, so a line that was torn or mixed with another thread's text cannot
    // match.
    const QRegularExpression whole("^\\S+ \\S+ thread \\d line \\d+ x{100}$");
    // Skips the first and last line, which belong to the lock switch.
    for (size_t i = 1; i + 1 < l.size(); ++i)
        ASSERT_TRUE(whole.match(QString::fromStdString(l[i])).hasMatch()) << l[i];
}

namespace {
// A log of exactly `size` bytes of lines of varying length, many holding
// multi-byte characters.
std::string makeLog(size_t size)
{
    std::string text;
    text.reserve(size);
    int i = 0;
    while (text.size() < size) {
        std::string line = "2024-01-01 00:00:00 line " + std::to_string(i) + " äöü € 漢字 " +
                           std::string(size_t(i * 37 % 120), 'a' + char(i % 26)) + "\n";
        ++i;
        // The last line is replaced by filler so that the total comes out exact: with 10 bytes
        // left it is nine z and a newline. The loop condition leaves at least one byte, so the
        // subtraction cannot wrap.
        if (text.size() + line.size() > size)
            line = std::string(size - text.size() - 1, 'z') + "\n";
        text += line;
    }
    return text;
}

// Start of the shortest run of whole last lines longer than target.
size_t expectedCut(const std::string& text, size_t target)
{
    // Walks back from the end, one line per round. The text must end in a newline, as makeLog's
    // does.
    size_t start = text.size();
    while (start > 0) {
        // start - 1 is the newline that ends the line before, so the search begins one further
        // back. For "one\ntwo\n", start is 8, the newline is found at 3 and the line starts at 4.
        size_t prev = text.rfind('\n', start - 2);
        prev = prev == std::string::npos ? 0 : prev + 1;
        start = prev;
        // Longer, not equal: a run of exactly target bytes gets one more line.
        if (text.size() - start > target)
            return start;
    }
    return 0;
}

// Expects one marker line followed by the unchanged tail of the old log, so nothing may have been
// logged after the cut.
void checkTruncated(const std::string& before, const std::string& after, size_t target)
{
    const size_t nl = after.find('\n');
    ASSERT_NE(nl, std::string::npos);
    const QRegularExpression head("^\\.\\.\\.truncated on \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\.\\.$");
    EXPECT_TRUE(head.match(QString::fromStdString(after.substr(0, nl))).hasMatch()) << after.substr(0, nl);
    const std::string body = after.substr(nl + 1);
    const size_t cut = expectedCut(before, target);
    // Compared as a bool so that a failure prints two sizes and not megabytes of log.
    EXPECT_TRUE(body == before.substr(cut)) << "body of " << body.size() << " bytes, expected " << before.size() - cut;
    EXPECT_GT(body.size(), target);
    EXPECT_LE(body.size() - body.find('\n') - 1, target); // one line less would not reach it
    // Bytes of a character cut in half would be replaced on the way through QString and come back
    // different.
    EXPECT_TRUE(QString::fromUtf8(body.data(), int(body.size())).toUtf8().toStdString() == body);
}
} // namespace

TEST_F(Log, StartupTruncationKeepsWholeLastLines)
{
    // No config is loaded, so the default limits apply.
    const std::string before = makeLog(12000000);
    dir.write("tarnwick.log", before);
    turboClean();
    const std::string after = logText();
    checkTruncated(before, after, 1048576);
    // The tail passes the target by at most one line, about 170 bytes here, and the marker line
    // adds 39.
    EXPECT_LT(after.size(), 1048576u + 400u);
}

TEST_F(Log, TruncationLogLinesAndLimits)
{
    // At this level turboClean reports its own steps in the same log, which the default level 3
    // leaves out.
    setLogLevel(5);
    const std::string before = makeLog(30000);
    dir.write("tarnwick.log", before);
    writeConfig("raduga: []\nlogSizeMax: 20000\nlogSizeTarget: 5000\n");
    ASSERT_TRUE(loadConfig());
    turboClean();
    const std::string after = logText();
    // the check line is written to the log before the cut point is sought
    const std::string check = "turboclean check: 20000/5000, size=30000...";
    // The 20 filler characters stand for the time stamp; only its length matters. Since the check
    // line makes the log longer, the cut lies further on than in the prepared text alone.
    const size_t cut = expectedCut(before + std::string(20, 'x') + check + "\n", 5000);
    EXPECT_NE(after.find(check), std::string::npos);
    EXPECT_NE(after.find("turboclean seek(" + intToStr(cut) + ")"), std::string::npos);
    // Makes sure the cut is large enough for a separator, so the check above really covers a
    // grouped number.
    EXPECT_NE(intToStr(cut).find(','), std::string::npos);
    // the "written" line follows the rewrite and reports the new size
    const size_t w = after.find("turboclean written: (");
    ASSERT_NE(w, std::string::npos);
    // Everything before the "written" line. Its length must be the size that line names.
    const std::string upToWritten = after.substr(0, after.rfind('\n', w) + 1);
    EXPECT_NE(after.find("(" + intToStr(upToWritten.size()) + ")"), std::string::npos);
    // Only as many bytes as the old tail had are compared, because turboClean's own lines follow
    // them.
    EXPECT_TRUE(after.substr(after.find('\n') + 1, before.size() - cut) == before.substr(cut));
}

TEST_F(Log, LimitFallbacksAndSwitches)
{
    struct Case {
        const char* config;
        size_t size;
        bool truncated;
        size_t target;
    };
    // The first two rows share a config: the small log stays and the large one is cut, which shows
    // that a rejected pair means default limits and not no limit. Sizes 8000 and 7999 mark the
    // edge: reaching the maximum is enough.
    const Case cases[] = {
        {"logSizeMax: 1000\nlogSizeTarget: 2000\n", 20000, false, 0},   // invalid pair: defaults
        {"logSizeMax: 1000\nlogSizeTarget: 2000\n", 11000000, true, 1048576},
        {"logSizeMax: 0\n", 12000000, false, 0},                          // never truncated
        {"logSizeMax: 8000.5\nlogSizeTarget: 100\n", 20000, false, 0},   // not whole: defaults
        {"logSizeMax: 8000\nlogSizeTarget: 100\ndoNotTurboClean: true\n", 20000, false, 0},
        {"logSizeMax: 8000\nlogSizeTarget: 0\n", 8000, true, 0},         // at the limit: keeps the last line
        {"logSizeMax: 8000\nlogSizeTarget: 3000\n", 7999, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.config) + " size " + std::to_string(c.size));
        const std::string before = makeLog(c.size);
        // Written before the config is loaded, so that a warning about a limit lands behind the
        // prepared text, where the last check looks for it.
        dir.write("tarnwick.log", before);
        writeConfig(std::string("raduga: []\n") + c.config);
        ASSERT_TRUE(loadConfig());
        turboClean();
        const std::string after = logText();
        if (c.truncated)
            checkTruncated(before, after, c.target);
        else // untouched; a rejected limit only adds its own warning line
            EXPECT_TRUE(after == before || (after.rfind(before, 0) == 0 &&
                                             after.find(" [!] setting logSizeMax: 8000.5 is not a whole number",
                                                        before.size()) != std::string::npos &&
                                             after.find('\n', before.size()) == after.size() - 1))
                << after.size() << " bytes, expected " << before.size();
    }
}

TEST_F(Log, SeekSizeEdges)
{
    // Lines start at 0, 4 and 8, and the file has 13 bytes.
    dir.write("a.log", "one\ntwo\nthree");
    EXPECT_EQ(seekSize(dir.file("a.log"), 4), 8);  // "three" alone exceeds 4
    EXPECT_EQ(seekSize(dir.file("a.log"), 5), 4);  // "three" is 5 bytes: "two\n" is needed too
    // "two\nthree" is exactly 9 bytes, which is not more than 9, so the first line is needed too.
    EXPECT_EQ(seekSize(dir.file("a.log"), 9), 0);
    EXPECT_EQ(seekSize(dir.file("a.log"), 12), 0);
    // Not even the whole file is longer than 13. This gives no value rather than 0, which would
    // mean keeping everything.
    EXPECT_EQ(seekSize(dir.file("a.log"), 13), std::nullopt);
    EXPECT_EQ(seekSize(dir.file("missing.log"), 1), std::nullopt);
}

TEST_F(Log, PurgeMode13RemovesStrayLogOnly)
{
    dir.write(".log", "x");
    dir.write("tarnwick.log", "keep\n");
    // The real log must keep its exact content, so this mode may not write a message there either.
    purgeLogs(13);
    EXPECT_FALSE(std::filesystem::exists(dir.file(".log")));
    EXPECT_EQ(logText(), "keep\n");
    purgeLogs(13); // nothing to delete: no failure
}
