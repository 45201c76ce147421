#pragma once
// A local HTTPS server for tests of the update check: a test CA and a server
// certificate for a chosen host name are made with the openssl command in a
// temporary folder, and a small Python server answers GET requests with the
// files of its document folder (404 for others). Every request is appended to
// requests.log as "<path> <User-Agent>".
#include "testutil.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <string>

class TlsServer {
public:
    // certHost: the name the server's certificate is issued for.
    explicit TlsServer(const std::string& certHost = "localhost")
    {
        makeCertificates(certHost);
        dir_.write("docs/.keep", "");
        const char* script = R"PY(
import http.server, ssl, sys, os
root, cert, key, reqlog = sys.argv[1:5]
class H(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=root, **k)
    def do_GET(self):
        with open(reqlog, "a") as f:
            f.write(self.path + " " + str(self.headers.get("User-Agent")) + "\n")
        super().do_GET()
    def log_message(self, *a):
        pass
srv = http.server.HTTPServer(("127.0.0.1", 0), H)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
print("port", srv.server_address[1], flush=True)
srv.serve_forever()
)PY";
        proc_.start("python3", {"-c", script, QString::fromStdString(dir_.file("docs")),
                                QString::fromStdString(dir_.file("server.pem")),
                                QString::fromStdString(dir_.file("server.key")),
                                QString::fromStdString(dir_.file("requests.log"))});
        if (!proc_.waitForStarted(20000))
            throw std::runtime_error("python3 did not start");
        QByteArray out;
        while (port_ == 0 && proc_.waitForReadyRead(20000)) {
            out += proc_.readAllStandardOutput();
            if (out.startsWith("port ") && out.contains('\n'))
                port_ = out.mid(5, out.indexOf('\n') - 5).trimmed().toInt();
        }
        if (!port_)
            throw std::runtime_error("HTTPS test server gave no port: " + proc_.readAllStandardError().toStdString());
    }
    ~TlsServer()
    {
        proc_.kill();
        proc_.waitForFinished(5000);
    }
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    int port() const { return port_; }
    // The address of a document on this server, by the name "localhost".
    std::string url(const std::string& path = "/version") const
    {
        return "https://localhost:" + std::to_string(port_) + path;
    }
    // The CA that signed the server's certificate (for sslCAFile).
    std::string caFile() const { return dir_.file("ca.pem"); }
    // Serves text at the path (below the document folder).
    void serve(const std::string& path, const std::string& text) const { dir_.write("docs" + path, text); }
    // The requests so far, one line each.
    std::string requests() const { return readFile(dir_.file("requests.log")); }

private:
    void run(const QStringList& args)
    {
        QProcess p;
        p.setWorkingDirectory(QString::fromStdString(dir_.path()));
        p.start("openssl", args);
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            throw std::runtime_error("openssl " + args.join(' ').toStdString() + ": " +
                                     p.readAllStandardError().toStdString());
    }
    void makeCertificates(const std::string& host)
    {
        const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        run(QStringList{"req", "-x509"} + ec +
            QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "30", "-subj",
                        "/O=Tarnwick Test/OU=Test CA/CN=Tarnwick Test CA", "-addext",
                        "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
        run(QStringList{"req"} + ec +
            QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj",
                        QString::fromStdString("/O=Tarnwick Test Server/CN=" + host)});
        dir_.write("server.ext", "subjectAltName=DNS:" + host +
                                     "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
             "server.pem", "-days", "30", "-extfile", "server.ext"});
    }

    TempDir dir_;
    QProcess proc_;
    int port_ = 0;
};
