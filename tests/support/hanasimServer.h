#pragma once
// Starts the HANA test server (tools/hanasim) of this build on a free port and
// stops it when the object goes. For tests of the driver, the database provider
// and connecting.
#include <QProcess>
#include <QString>
#include <QStringList>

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
