#pragma once
// Exception types shared by the subsystems.
#include <stdexcept>
#include <string>

// A database failure: CONN when the connection is unusable, SQL for a statement
// error, 0 when the raising code did not classify it.
class dbException : public std::runtime_error {
public:
    enum Type { NONE = 0, CONN = 1, SQL = 2 };
    explicit dbException(const std::string& message, int type = NONE)
        : std::runtime_error(message), type(type) {}
    // The message as the user reads it.
    std::string text() const { return what(); }
    int type;
};

class customKPIException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class vrsException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class csvException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
