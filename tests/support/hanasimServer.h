#pragma once
// The HANA test server (tools/hanasim) of this build with the test user, started
// by hanasimLauncher. For tests of the driver, the database provider and connecting.
#include <QString>
#include <QStringList>

#include "hanasimLauncher.h"

#include "common/cfgManager.h"
#include "common/settings.h"
#include "db/connConfig.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <memory>

#include <stdexcept>
#include <string>

class HanasimServer {
public:
    static const char* user() { return "TESTER"; }
    static const char* password() { return "Secret-1"; }

    static QString binary() { return QString::fromStdString(hanasimLauncher::binary()); }

    // dbFile: SQLite file of the server ("" for a temporary one); extra: further options.
    explicit HanasimServer(const QString& dbFile = {}, const QStringList& extra = {})
        : proc_(arguments(dbFile, extra), quiet())
    {
    }

    int port() const { return proc_.port(); }
    // Process id, for tests that stop (SIGSTOP) or kill the server.
    qint64 pid() const { return proc_.pid(); }
    void stop() { proc_.stop(); }

private:
    static std::vector<std::string> arguments(const QString& dbFile, const QStringList& extra)
    {
        std::vector<std::string> args{"--user", user(), "--password", password(), "--pbkdf2-rounds", "1000"};
        if (!dbFile.isEmpty())
            args.insert(args.end(), {"--db", dbFile.toStdString()});
        for (const QString& e : extra)
            args.push_back(e.toStdString());
        return args;
    }
    static hanasimLauncher::Options quiet()
    {
        hanasimLauncher::Options o;
        o.stderrFile = "/dev/null";
        return o;
    }
    hanasimLauncher proc_;
};

// A HANA connection configuration for the given hanasim port, as the dialog makes it.
inline connConfig hanasimConfig(int port, const std::string& password = HanasimServer::password())
{
    connConfig c;
    c.dbi = "HDB";
    c.host = "127.0.0.1";
    c.port = port;
    c.user = HanasimServer::user();
    c.password = cfgManager::encode(password);
    return c;
}

// Base of test suites that talk to hanasim: one server per suite, and every test in
// a folder of its own (log, program files) with empty settings.
class HanasimTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new HanasimServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        cwd = std::make_unique<ScopedCwd>(dir.path());
        setProgramFolder(dir.path());
        cfgReplace({});
    }
    void TearDown() override
    {
        cfgReplace({});
        setProgramFolder("");
    }
    std::string logText() const { return readFile(dir.file("tarnwick.log")); }

    static inline HanasimServer* server = nullptr;
    TempDir dir;
    std::unique_ptr<ScopedCwd> cwd;
};
