// The hdbcli tool against hanasim.
#include "hanasim_process.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> cli(const HanasimLoginServer& s, std::vector<std::string> more)
{
    std::vector<std::string> a{HDBCLI_PATH, "--port", std::to_string(s.port()), "--user", s.options().user};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

std::string passwordEnv(const HanasimLoginServer& s) { return "HDBCLI_PASSWORD=" + s.options().password; }

}  // namespace

TEST(Hdbcli, PrintsADayOfOneServiceAsATable)
{
    HanasimLoginServer& s = HanasimLoginServer::plain();
    ProcessResult r = runProcess(
        cli(s, {"--quiet", "select time, host, port, cpu, memory_used from m_load_history_service where port = 30003 "
                           "and time >= add_seconds(now(), -86400) order by time"}),
        {passwordEnv(s)});
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind with position 0 can match at the very start alone, so this checks that the header is
    // the first output.
    EXPECT_EQ(r.out.rfind("TIME ", 0), 0u) << r.out.substr(0, 200);
    EXPECT_NE(r.out.find("| HOST "), std::string::npos);
    EXPECT_NE(r.out.find("-+-"), std::string::npos);
    size_t at = r.out.find(" rows\n");
    ASSERT_NE(at, std::string::npos);
    // The count stands between the last line break before " rows" and that word. Without such a
    // line break npos + 1 wraps to 0, the start of the output.
    size_t start = r.out.rfind('\n', at) + 1;
    EXPECT_GE(std::stoi(r.out.substr(start, at - start)), 8000);
}

TEST(Hdbcli, ReadsStatementsFromStdinAndReportsErrors)
{
    HanasimLoginServer& s = HanasimLoginServer::plain();
    // The semicolons inside the quotes and the comment must not split a statement. The call after
    // the failing select must still run, while the exit status reports the failure.
    ProcessResult r = runProcess(cli(s, {"--quiet"}), {passwordEnv(s)},
                                 "select 'a;b' as x from dummy;\n-- comment; here\nselect * form dummy;\n"
                                 "call hanasim_proc_with_output(2, ?, ?)");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("a;b"), std::string::npos) << r.out;
    // Positions count from the start of the comment line sent along with the statement: 17
    // characters with its line break, then "form" at 10, makes 27.
    EXPECT_NE(r.err.find("error 257 at position 27: sql syntax error"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Hello from hanasim: 2 rows"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 rows"), std::string::npos);
}

TEST(Hdbcli, RefusesToStartWithoutPasswordOrServer)
{
    HanasimLoginServer& s = HanasimLoginServer::plain();
    // runProcess hands over just this list and PATH, so a password set in the tester's own
    // environment cannot reach the tool.
    EXPECT_EQ(runProcess(cli(s, {"select * from dummy"}), {"HDBCLI_PASSWORD_UNUSED=1"}).status, 2);
    ProcessResult wrong = runProcess(cli(s, {"select * from dummy"}), {"HDBCLI_PASSWORD=wrong"});
    EXPECT_EQ(wrong.status, 3);
    EXPECT_NE(wrong.err.find("cannot connect"), std::string::npos) << wrong.err;
}
