#pragma once
// Exceptions of the HANA protocol library.
//
//   Error                 base of everything thrown here
//   ├── DatabaseError     the server answered with an error, or the connection was lost
//   │     └── ProtocolError  bytes from the peer that do not form a valid message
//   ├── OperationalError  an operation on a closed / dead connection
//   └── InterfaceError    wrong use of the library (bad parameters, unsupported replies)
#include <cstdint>
#include <stdexcept>
#include <string>

namespace hdb {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& text, int code = 0, int position = 0)
        : std::runtime_error(text), code(code), position(position) {}
    const std::string text() const { return what(); }
    int code;       // server error code, 0 for client-side errors
    int position;   // character position in the SQL text, 0 when none
};

class DatabaseError : public Error {
public:
    DatabaseError(const std::string& text, int code = 0, int position = 0,
                  std::string sqlState = {}, int level = 1)
        : Error(text, code, position), sqlState(std::move(sqlState)), level(level) {}
    std::string sqlState;
    int level;  // 0 warning, 1 error, 2 fatal
    // For a batch execution: the 0-based parameter row that failed, -1 when unknown.
    int64_t failedRow = -1;
};

// Malformed or truncated protocol data. The connection that produced it is no
// longer usable.
class ProtocolError : public DatabaseError {
public:
    explicit ProtocolError(const std::string& text) : DatabaseError("Protocol error: " + text, -10807) {}
};

class OperationalError : public Error {
public:
    using Error::Error;
};

class InterfaceError : public Error {
public:
    using Error::Error;
};

// Prefix of every error text that means the connection is gone.
constexpr const char* kLostConnection = "Lost connection to HANA server";

}  // namespace hdb
