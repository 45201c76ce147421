#pragma once
// hanasim for the benchmarks: the server of this build tree (or $HANASIM) on a
// free port with the bench user, and the connection configuration to reach it.
#include "common/cfgManager.h"
#include "db/connConfig.h"

#include "common/settings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

class BenchHanasim {
public:
    // Starts the server on the database file; false (with a message) when it
    // does not come up.
    bool start(const QString& dbFile, const QStringList& extraArgs = {})
    {
        const QString path =
            qEnvironmentVariable("HANASIM", QCoreApplication::applicationDirPath() + "/../tools/hanasim/hanasim");
        process.start(path, QStringList{"--port", "0", "--user", "BENCH", "--password", "Bench-1", "--db", dbFile} +
                                extraArgs);
        QByteArray out;
        while (!port && process.waitForReadyRead(120000)) {
            out += process.readAllStandardOutput();
            const int at = out.indexOf("listening on 127.0.0.1:");
            if (at >= 0 && out.indexOf('\n', at) > at)
                port = out.mid(at + 23, out.indexOf('\n', at) - at - 23).trimmed().toInt();
        }
        if (!port)
            std::fprintf(stderr, "hanasim did not start (%s)\n", qPrintable(path));
        return port != 0;
    }

    connConfig config() const
    {
        connConfig c;
        c.dbi = "HDB";
        c.host = "127.0.0.1";
        c.port = port;
        c.user = "BENCH";
        c.password = cfgManager::encode("Bench-1");
        return c;
    }

    ~BenchHanasim()
    {
        process.terminate();
        process.waitForFinished(10000);
    }

    QProcess process;
    int port = 0;
};

// main() of the benchmarks against hanasim: an offscreen QApplication, a fresh
// program folder, the server on a database file in it (server points to it while
// the benchmarks run), then the benchmarks and after, when given.
inline int runHanasimBenchmarks(int argc, char** argv, BenchHanasim*& server, void (*after)() = nullptr)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    setProgramFolder(dir.path().toStdString());
    BenchHanasim sim;
    if (!sim.start(dir.filePath("sim.db")) || sim.process.processId() <= 0)
        return 1;
    server = &sim;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (after)
        after();
    server = nullptr;
    return 0;
}
