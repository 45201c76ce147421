/*
 * Decides by the effective user id whether a test body may run in place, and otherwise starts the
 * same executable with a filter for just the current test. The child's merged output and exit code
 * are reduced to a NobodyRun value. RUN_AS_NOBODY() turns that value into going on, returning,
 * failing or skipping.
 */
#pragma once
// File modes do not hold for root, and the tests run as root. A permission test
// starts with RUN_AS_NOBODY(): as root it runs the same test again in a child process
// as user nobody (setpriv) and reports the child's result; in the child, or when not
// root at all, the test body runs. Where no child can be started the test is skipped
// with the reason.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

enum class NobodyRun { Here, Passed, Failed, Skipped, Impossible };

// Must be called from within a running test, because the filter is built from the current test's
// suite and name. For Here, output stays untouched.
inline NobodyRun rerunAsNobody(std::string& output)
{
    if (::geteuid() != 0)
        return NobodyRun::Here;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QString("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name());
    char exe[4096];
    // readlink does not write a terminating zero; one byte is held back so that it can be added at
    // exe[n].
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        output = "cannot find the test program to run it as nobody";
        return NobodyRun::Impossible;
    }
    exe[n] = '\0';
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child must not depend on a display, nor on the home and runtime directories of the user
    // who started the tests.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", "/tmp");
    env.remove("XDG_RUNTIME_DIR");
    p.setProcessEnvironment(env);
    // Error output joins standard output, so one readAll() gives the whole text for the searches
    // below and for the failure message.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory("/tmp");
    p.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", QString::fromLocal8Bit(exe), filter});
    if (!p.waitForStarted(10000)) {
        output = "setpriv cannot be started (util-linux): " + p.errorString().toStdString();
        return NobodyRun::Impossible;
    }
    // The result is not looked at: after 240 s the code goes on with what has been printed, and a
    // started test without its PASSED line counts as Failed.
    p.waitForFinished(240000);
    output = p.readAll().toStdString();
    if (output.find("[==========]") == std::string::npos) // the test program did not run
        return NobodyRun::Impossible;
    // Has to come before the pass check: a skipped test ends with exit code 0 but is not counted
    // as passed, so it would be reported as Failed.
    if (output.find("[  SKIPPED ]") != std::string::npos)
        return NobodyRun::Skipped;
    // The exit code alone is not enough, since a filter that matches no test also ends with 0. The
    // text asks for exactly one passed test.
    const bool passed = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 &&
                        output.find("[  PASSED  ] 1 test") != std::string::npos;
    return passed ? NobodyRun::Passed : NobodyRun::Failed;
}

// A macro and not a function, because return and GTEST_SKIP() have to leave the test body itself.
// GTEST_SKIP() returns, so those cases need no break.
#define RUN_AS_NOBODY()                                                                                     \
    do {                                                                                                    \
        std::string nobodyOutput_;                                                                          \
        switch (rerunAsNobody(nobodyOutput_)) {                                                             \
        case NobodyRun::Here:                                                                               \
            break;                                                                                          \
        case NobodyRun::Passed:                                                                             \
            return;                                                                                         \
        case NobodyRun::Failed:                                                                             \
            ADD_FAILURE() << "as user nobody:\n" << nobodyOutput_;                                          \
            return;                                                                                         \
        case NobodyRun::Skipped:                                                                            \
            GTEST_SKIP() << "skipped as user nobody:\n" << nobodyOutput_;                                   \
        case NobodyRun::Impossible:                                                                         \
            GTEST_SKIP() << "permission test needs a non-root user, which cannot be used here:\n"           \
                         << nobodyOutput_;                                                                  \
        }                                                                                                   \
    } while (0)
