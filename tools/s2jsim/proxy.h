#pragma once
// The proxy side of the ABAP proxy protocol: a request is one SQL statement
// followed by "\n\n"; the reply is "[ERROR]: " and a message, or CSV (header line,
// one line per row), followed by "\n\n". Statements run on hanasim's database, so
// the HANA spellings the program sends (system views, now(), add_seconds, ...)
// work as they do against hanasim.
#include "catalog.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace s2jsim {

// A statement matches a trigger when it contains its text ("" matches all).
using Trigger = std::optional<std::string>;

struct Options {
    // Misbehaviour for the tests.
    Trigger errorOn;                            // answer "[ERROR]: " and errorText instead of running
    std::string errorText = "simulated error";
    Trigger cutOn;                              // send part of the reply, then close the connection
    Trigger slowOn;                             // wait delayMs before answering
    int delayMs = 1000;
    std::string traceFile;  // every request received, one line each ("\n" written as \n)
    bool verbose = false;   // requests and failures to stderr
};

// One CSV field: quoted when it holds a delimiter, a quote or a line end, or is
// empty text (an unquoted empty field is null).
std::string csvField(const std::string& value, bool isNull);

class Proxy {
public:
    Proxy(hanasim::Catalog& catalog, Options options);
    ~Proxy();
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

    // The complete reply (with its closing "\n\n") to one statement.
    std::string answer(const std::string& statement);
    // Serves one client connection until it closes; the socket is closed after.
    void serve(int fd);

private:
    static bool matches(const Trigger& t, const std::string& statement);
    void trace(const std::string& statement);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    Options opt_;
    std::mutex traceMutex_;
};

}  // namespace s2jsim
