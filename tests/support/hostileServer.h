#pragma once
// Starts tests/support/hostile_server.py in one of its modes (a server that hangs,
// trickles bytes, announces huge replies, drops the connection or never ends a
// reply) on a free port, and stops it when the object goes.
#include <QProcess>
#include <QString>

#include <stdexcept>
#include <string>

class HostileServer {
public:
    explicit HostileServer(const QString& mode)
    {
        proc_.start(QStringLiteral("python3"),
                    {QStringLiteral(TARNWICK_SOURCE_DIR "/tests/support/hostile_server.py"), mode});
        QByteArray out;
        while (!port_ && proc_.waitForReadyRead(10000)) {
            out += proc_.readAllStandardOutput();
            if (out.startsWith("port ") && out.contains('\n'))
                port_ = out.mid(5, out.indexOf('\n') - 5).trimmed().toInt();
        }
        if (!port_)
            throw std::runtime_error("hostile server gave no port: " + out.toStdString() +
                                     proc_.readAllStandardError().toStdString());
    }
    ~HostileServer()
    {
        proc_.kill();
        proc_.waitForFinished(5000);
    }
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;
    int port() const { return port_; }

private:
    QProcess proc_;
    int port_ = 0;
};
