// hdbcli: runs SQL statements against a HANA server and prints the results.
#include "statements.h"
#include "table.h"

#include "hdb/cursor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs SQL statements over one connection and prints their results as tables. main reads the
// options, settles the password, and takes the statements from the arguments or, if there are
// none, from standard input, all before it connects. run then executes them one at a time and
// turns an hdb::Error into a message and a false result, so later statements still get their turn
// unless the connection is gone. Results go to standard output, errors and warnings to standard
// error.
void usage(FILE* to)
{
    std::fprintf(to,
        "usage: hdbcli [options] [SQL ...]\n"
        "Runs each SQL argument as one statement; without arguments reads statements\n"
        "separated by ';' from standard input.\n"
        "  -n, --host HOST        server host (default 127.0.0.1)\n"
        "  -p, --port N           SQL port (default 30015)\n"
        "  -u, --user NAME        user (default SYSTEM)\n"
        "  -w, --password PW      password (visible to other local users; prefer the environment)\n"
        "      --password-env VAR take the password from this environment variable\n"
        "                         (default: HDBCLI_PASSWORD)\n"
        "      --tls              connect with TLS, verifying the server certificate\n"
        "      --ca FILE          trusted CA certificates (PEM) instead of the system store\n"
        "      --insecure         with --tls: do not verify the certificate (testing only)\n"
        "      --dfv N            data format version to ask for (default 8)\n"
        "      --fetch-size N     rows per fetch request (default 10000)\n"
        "      --max-rows N       print at most N rows per result set (default: all)\n"
        "      --width N          cut longer values to N characters (default 60)\n"
        "      --quiet            print no timings\n"
        "      --help             this text\n"
        "Exit status: 0 all statements succeeded, 1 a statement failed, 2 usage, 3 no connection.\n");
}

// The steady clock does not jump when the system time is set, so the differences stay meaningful.
double msSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

struct Options {
    hdb::ConnectParams conn;
    size_t fetchSize = 10000;
    // The largest value stands for "no limit".
    size_t maxRows = SIZE_MAX;
    size_t width = 60;
    bool quiet = false;
    std::vector<std::string> sql;
};

// Runs one statement, prints its results; false when it failed.
bool run(hdb::Connection& c, const std::string& sql, const Options& o)
{
    auto t0 = std::chrono::steady_clock::now();
    try {
        auto cur = c.cursor();
        cur->fetchSize = o.fetchSize;
        cur->execute(sql);
        double execMs = msSince(t0);
        // Output is collected and written only once everything has been fetched, so a statement
        // that fails halfway prints its error and no partial table.
        std::string out;
        if (cur->hasOutputParameters()) {
            out += "Output parameters:\n";
            // With output parameters, result set 0 supplies their column descriptions; the loop
            // below therefore starts at 1.
            hdb::ResultSet& rs = cur->resultSet(0);
            out += hdbcli::formatTable(rs.columns(), cur->outputParameters(), o.width);
            out += '\n';
        }
        size_t first = cur->hasOutputParameters() ? 1 : 0;
        size_t totalRows = 0;
        for (size_t k = first; k < cur->resultSetCount(); ++k) {
            hdb::ResultSet& rs = cur->resultSet(k);
            rs.setFetchSize(o.fetchSize);
            std::vector<hdb::Value> flat;
            size_t n = rs.fetch(flat, o.maxRows);
            // Rows are left when the row limit stopped the fetch; the result set is then closed
            // without reading them.
            bool more = !rs.exhausted();
            if (more) rs.close();
            out += hdbcli::formatTable(rs.columns(), flat, o.width);
            out += std::to_string(n) + (n == 1 ? " row" : " rows") + (more ? " (more rows not shown)" : "") + "\n";
            totalRows += n;
            if (rs.hasLobColumns() && !rs.closedOnServer()) rs.close();
        }
        // Reached only when there is no table to show. A negative count means there is no row
        // count to report, hence the plain OK.
        if (cur->resultSetCount() == first && !cur->hasOutputParameters()) {
            if (cur->rowsAffected() >= 0)
                out += std::to_string(cur->rowsAffected()) + (cur->rowsAffected() == 1 ? " row" : " rows") +
                       " affected\n";
            else
                out += "OK\n";
        }
        // Taken before the text is written, so the second figure covers fetching and formatting.
        double totalMs = msSince(t0);
        // Written by length, so a zero byte inside a value does not cut the output short.
        std::fwrite(out.data(), 1, out.size(), stdout);
        if (!o.quiet) std::printf("(execute %.1f ms, fetch and print %.1f ms)\n", execMs, totalMs - execMs);
        std::printf("\n");
        // Flushed before the warnings, so that they follow their result when both streams go to
        // the same terminal.
        std::fflush(stdout);
        for (const hdb::ErrorEntry& w : cur->warnings()) std::fprintf(stderr, "warning %d: %s\n", w.code, w.text.c_str());
        return true;
    } catch (const hdb::Error& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "error %d", e.code);
        if (e.position > 0) std::fprintf(stderr, " at position %d", e.position);
        std::fprintf(stderr, ": %s\n", e.what());
        return false;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    o.conn.user = "SYSTEM";
    o.conn.dataFormatVersion = 8;
    o.conn.application = "hdbcli";
    std::string passwordEnv = "HDBCLI_PASSWORD";
    bool passwordGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument whatever it looks like, even one starting with a dash, and moves
        // i past it. Ends the program with status 2 if there is none.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "hdbcli: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        auto number = [&]() -> long {
            std::string v = value();
            char* end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            // The test on *end rejects trailing text such as "10x", which strtol alone would read
            // as 10.
            if (v.empty() || *end || n < 0) {
                std::fprintf(stderr, "hdbcli: %s needs a number, not '%s'\n", a.c_str(), v.c_str());
                std::exit(2);
            }
            return n;
        };
        // --ca switches TLS on by itself, --insecure does not. A fetch size of 0 is raised to 1.
        if (a == "-n" || a == "--host") o.conn.host = value();
        else if (a == "-p" || a == "--port") o.conn.port = int(number());
        else if (a == "-u" || a == "--user") o.conn.user = value();
        else if (a == "-w" || a == "--password") { o.conn.password = value(); passwordGiven = true; }
        else if (a == "--password-env") passwordEnv = value();
        else if (a == "--tls") o.conn.tls = true;
        else if (a == "--ca") { o.conn.caFile = value(); o.conn.tls = true; }
        else if (a == "--insecure") o.conn.tlsVerify = false;
        else if (a == "--dfv") o.conn.dataFormatVersion = int(number());
        else if (a == "--fetch-size") o.fetchSize = size_t(std::max(1L, number()));
        else if (a == "--max-rows") o.maxRows = size_t(number());
        else if (a == "--width") o.width = size_t(number());
        else if (a == "--quiet") o.quiet = true;
        else if (a == "--help" || a == "-h") { usage(stdout); return 0; }
        else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            // Only words starting with two dashes are rejected here; any other unmatched argument,
            // a single-dash one included, is taken as SQL.
            std::fprintf(stderr, "hdbcli: unknown option %s\n", a.c_str());
            usage(stderr);
            return 2;
        } else o.sql.push_back(a);
    }
    // A flag decides, not the password's text, so one given as empty still counts. Likewise, the
    // environment variable only has to exist.
    if (!passwordGiven) {
        const char* pw = std::getenv(passwordEnv.c_str());
        if (!pw) {
            std::fprintf(stderr, "hdbcli: no password: use --password or set %s\n", passwordEnv.c_str());
            return 2;
        }
        o.conn.password = pw;
    }
    if (o.sql.empty()) {
        // Reads to the end of input before splitting, so nothing runs until the input is closed.
        std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        o.sql = hdbcli::splitStatements(text);
    }

    hdb::Connection c;
    auto t0 = std::chrono::steady_clock::now();
    try {
        c.open(o.conn);
    } catch (const hdb::Error& e) {
        std::fprintf(stderr, "hdbcli: cannot connect: %s\n", e.what());
        return 3;
    }
    if (!o.quiet)
        std::printf("Connected to %s:%d as %s (%s, connection %d) in %.1f ms\n\n", o.conn.host.c_str(), o.conn.port,
                    o.conn.user.c_str(), c.authMethod().c_str(), c.connectionId(), msSince(t0));
    bool ok = true;
    for (const std::string& s : o.sql) {
        if (!o.quiet) std::printf("> %s\n", s.c_str());
        // run stands first on purpose: with ok in front, && would skip every statement after the
        // first failure.
        ok = run(c, s, o) && ok;
        if (!c.isConnected()) {
            std::fprintf(stderr, "hdbcli: connection lost, stopping\n");
            ok = false;
            break;
        }
    }
    // A failure while closing is ignored, because the exit status reflects the statements, whose
    // outcome is settled by now.
    try {
        c.close();
    } catch (const hdb::Error&) {
    }
    return ok ? 0 : 1;
}
