#pragma once
// Starts the ABAP proxy test server (tools/s2jsim) of this build on a free port,
// with a trace of every request it receives, and stops it when the object goes.
#include <QProcess>
#include <QString>
#include <QStringList>

#include "db/connConfig.h"
#include "testutil.h"

#include <stdexcept>
#include <string>
#include <vector>

class S2jsimServer {
public:
    // extra: further options (--cut-on, --slow-on, --error-on ...).
    explicit S2jsimServer(const QStringList& extra = {})
    {
        proc_.start(QStringLiteral(TARNWICK_BINARY_DIR "/tools/s2jsim/s2jsim"),
                    QStringList{"--port", "0", "--trace", QString::fromStdString(trace_)} + extra);
        QByteArray out;
        for (int waited = 0; !port_ && waited < 60 && proc_.waitForReadyRead(1000 * 60); ++waited) {
            out += proc_.readAllStandardOutput();
            const int at = out.indexOf("listening on 127.0.0.1:"), eol = out.indexOf('\n', at);
            if (at >= 0 && eol > at)
                port_ = out.mid(at + 23, eol - at - 23).trimmed().toInt();
        }
        if (!port_)
            throw std::runtime_error("s2jsim gave no port: " + out.toStdString() +
                                     proc_.readAllStandardError().toStdString());
    }
    ~S2jsimServer()
    {
        proc_.terminate();
        if (!proc_.waitForFinished(10000))
            proc_.kill();
        proc_.waitForFinished(5000);
    }
    S2jsimServer(const S2jsimServer&) = delete;
    S2jsimServer& operator=(const S2jsimServer&) = delete;

    int port() const { return port_; }
    // The requests received so far, in order ("\n" inside a statement as \n).
    std::vector<std::string> requests() const
    {
        std::vector<std::string> lines;
        std::string text = readFile(trace_), line;
        for (char c : text) {
            if (c != '\n') {
                line += c;
                continue;
            }
            lines.push_back(line);
            line.clear();
        }
        return lines;
    }
    connConfig config() const
    {
        connConfig c;
        c.dbi = "S2J";
        c.host = "127.0.0.1";
        c.port = port_;
        return c;
    }

private:
    TempDir dir_;
    std::string trace_ = dir_.file("requests.txt");
    QProcess proc_;
    int port_ = 0;
};
