#pragma once
// Starts the HANA test server (tools/hanasim) of this build on a free port and
// stops it when the object goes. For tests of the driver, the database provider
// and connecting.
#include <QProcess>
#include <QString>
#include <QStringList>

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

    static QString binary() { return QStringLiteral(TARNWICK_BINARY_DIR "/tools/hanasim/hanasim"); }

    // dbFile: SQLite file of the server ("" for a temporary one); extra: further options.
    explicit HanasimServer(const QString& dbFile = {}, const QStringList& extra = {})
    {
        QStringList args{"--port", "0", "--user", user(), "--password", password(), "--pbkdf2-rounds", "1000"};
        if (!dbFile.isEmpty())
            args << "--db" << dbFile;
        args << extra;
        proc_.setProcessChannelMode(QProcess::SeparateChannels);
        proc_.start(binary(), args);
        if (!proc_.waitForStarted(20000))
            throw std::runtime_error("hanasim did not start: " + binary().toStdString());
        QByteArray out;
        while (proc_.waitForReadyRead(60000)) {
            out += proc_.readAllStandardOutput();
            const int at = out.indexOf("listening on 127.0.0.1:");
            if (at >= 0 && out.indexOf('\n', at) > at) {
                port_ = out.mid(at + 23, out.indexOf('\n', at) - at - 23).trimmed().toInt();
                break;
            }
        }
        if (!port_)
            throw std::runtime_error("hanasim gave no port: " + out.toStdString() +
                                     proc_.readAllStandardError().toStdString());
    }
    ~HanasimServer() { stop(); }
    HanasimServer(const HanasimServer&) = delete;
    HanasimServer& operator=(const HanasimServer&) = delete;

    int port() const { return port_; }
    // Process id, for tests that stop (SIGSTOP) or kill the server.
    qint64 pid() const { return proc_.processId(); }
    void stop()
    {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.terminate();
            if (!proc_.waitForFinished(10000)) {
                proc_.kill();
                proc_.waitForFinished(5000);
            }
        }
    }

private:
    QProcess proc_;
    int port_ = 0;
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
