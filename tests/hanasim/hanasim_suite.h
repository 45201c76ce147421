#pragma once
// A test suite that shares one hanasim server (on a fresh database) among its tests.
#include "hanasim_process.h"
#include "testutil.h"

#include "hdb/connection.h"

#include "hdb/cursor.h"
#include "hdb/errors.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

// The server's error code for a statement, 0 when it ran.
inline int errorCodeOf(hdb::Connection& c, const std::string& sql)
{
    try {
        c.cursor()->execute(sql);
        return 0;
    } catch (const hdb::DatabaseError& e) {
        return e.code;
    }
}

// A statement and the error code it must give (0: it runs).
struct sqlCode {
    const char* sql;
    int code;
};

// Runs each statement in order and checks its code.
inline void expectCodes(hdb::Connection& c, std::initializer_list<sqlCode> cases)
{
    for (const sqlCode& k : cases)
        EXPECT_EQ(errorCodeOf(c, k.sql), k.code) << k.sql;
}

class HanasimSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        server_ = new HanasimProcess(dir_->file("suite.sqlite"));
    }
    static void TearDownTestSuite()
    {
        delete server_;
        delete dir_;
        server_ = nullptr;
        dir_ = nullptr;
    }
    // Our client's parameters for the suite's server.
    static hdb::ConnectParams connectParams(int dataFormatVersion = 8)
    {
        hdb::ConnectParams p;
        p.port = server_->port();
        p.user = HanasimProcess::user();
        p.password = HanasimProcess::password();
        p.dataFormatVersion = dataFormatVersion;
        return p;
    }
    static inline TempDir* dir_ = nullptr;
    static inline HanasimProcess* server_ = nullptr;
};
